// The large editor's document holder: whether there is anything to save after
// edits, saves taken before later edits and a replayed recovery point, and the
// storage's history stepped as far as it goes, the text collected for a
// copy with its limit, a copy saved under a new name, and a bulk job's
// output taken only when it was made from the text now held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/storage/sources.h"
#include "src/text/large_edit/versioned_document.h"
#include "tests/engine/engine_test_support.h"

namespace scrivlet::large_editor {
namespace {

using engine::testing::document_text;
namespace fs = std::filesystem;

// The folder is declared before the text because members are built in that order: open() writes
// a.txt into it first. Destruction runs the other way, so the document goes before its folder.
struct Fixture {
    engine::testing::TempDir dir;
    VersionedDocument text;

    explicit Fixture(bool replayed = false) : text(open(dir, replayed), replayed) {}

    static engine::EngineDocument open(const engine::testing::TempDir& dir, bool replayed)
    {
        engine::testing::write_file(dir / "a.txt", "x");
        engine::EngineDocument document = engine::testing::open_document(dir / "a.txt");
        if (replayed) // a replay leaves the storage past its first revision
            (void)document.apply_edits(std::vector<engine::TextEdit>{{1, 1, "r"}});
        return document;
    }

    // Edits the storage directly, so the holder must be told the new revision through show_version
    // afterwards. A failed ASSERT here leaves only this helper; the calling test goes on.
    void append(std::string_view bytes)
    {
        const std::uint64_t end = text.document().length();
        auto revision = text.document().apply_edits(std::vector<engine::TextEdit>{{end, end, bytes}});
        ASSERT_TRUE(revision.has_value());
        text.show_version(*revision);
    }
};

// Walks "x" to "xab" with a save taken at "xa". Being dirty depends on which version was saved,
// not on whether a save happened.
TEST(VersionedDocumentTest, DirtyUntilTheShownVersionIsTheSavedOne)
{
    EXPECT_FALSE(Fixture().text.is_dirty());
    EXPECT_TRUE(Fixture(true).text.is_dirty());

    Fixture fixture;
    fixture.append("a");
    const std::uint64_t taken = fixture.text.version();
    EXPECT_TRUE(fixture.text.is_dirty());
    fixture.append("b"); // typed while the save of "xa" was written
    // Marks the version of "xa", although "xab" is now shown, so the text has to stay dirty until
    // the current version is marked too.
    fixture.text.mark_saved(taken);
    EXPECT_TRUE(fixture.text.is_dirty());
    fixture.text.mark_saved(fixture.text.version());
    EXPECT_FALSE(fixture.text.is_dirty());
    EXPECT_EQ(document_text(fixture.text.document()), "xab");
}

TEST(VersionedDocumentTest, StepsTheStorageHistoryAndReportsOneOutOfStep)
{
    Fixture fixture;
    fixture.append("a");
    fixture.append("b");
    fixture.append("c");
    struct Step {
        bool undo;
        std::uint64_t steps;
        std::string text;
        std::optional<EditErrorCode> error;
    };
    // The steps run on one document, so each row starts from the text the row before it left, and
    // their order matters. Zero steps succeed and change nothing. Asking for five undos when three
    // exist reports the error but still ends at "x".
    const Step steps[] = {
        {true, 2, "xa", {}}, {false, 0, "xa", {}}, {false, 2, "xabc", {}},
        {false, 1, "xabc", EditErrorCode::HistoryOutOfStep}, // nothing left to redo
        {true, 5, "x", EditErrorCode::HistoryOutOfStep}, // the three there were stay undone
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        auto stepped = fixture.text.step_storage(step.steps, step.undo);
        // Turns the result into an optional error, nothing on success, so that one comparison
        // covers both outcomes. The text is compared after failures as well.
        EXPECT_EQ(stepped ? std::nullopt : std::optional(stepped.error().code), step.error);
        EXPECT_EQ(document_text(fixture.text.document()), step.text);
    }
}

TEST(VersionedDocumentTest, CollectsTheTextToCopyWithinItsLimit)
{
    constexpr std::uint64_t limit = VersionedDocument::copy_limit;
    engine::testing::TempDir dir;
    // "é" is two bytes at 2..4; the long run of 'a' starts at 16.
    engine::testing::write_file(dir / "a.txt", "caf\u00e9 au lait\n" + std::string(limit + 8, 'a'));
    // The first line fills bytes 0..14, with its accented letter at 3..5, and the file is limit +
    // 22 bytes long. The ranges meant to break the limit therefore lie wholly inside the file and
    // cannot fail as reads.
    const VersionedDocument text(engine::testing::open_document(dir / "a.txt"), false);
    struct Case {
        const char* name;
        std::vector<EditRange> ranges;
        std::optional<std::string> copied; // nothing: refused with `error`
        EditErrorCode error = EditErrorCode::InvalidRange;
    };
    // Ranges that hold text are joined by one newline, and carets add neither text nor newline.
    // The newline counts towards the limit: {0, 1} gives 1 byte and {17, 16 + limit} gives limit -
    // 1, which fit exactly until the separator makes limit + 1. The last range starts inside the
    // file but ends past it, at limit + 30.
    const Case cases[] = {
        {"no ranges", {}, ""},
        {"only carets", {{3, 3}, {7, 7}}, ""},
        {"one line each, carets left out", {{0, 3}, {5, 5}, {6, 8}}, "caf\nau"},
        {"a whole cluster", {{3, 5}}, "\u00e9"},
        {"half a cluster", {{3, 4}}, std::nullopt, EditErrorCode::InvalidUtf8},
        {"exactly the limit", {{16, 16 + limit}}, std::string(limit, 'a')},
        {"one byte past it", {{15, 16 + limit}}, std::nullopt, EditErrorCode::CopyTooLarge},
        {"the separator past it", {{0, 1}, {17, 16 + limit}}, std::nullopt, EditErrorCode::CopyTooLarge},
        {"past the end", {{limit + 20, limit + 30}}, std::nullopt, EditErrorCode::Read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto copied = text.copy_text(c.ranges);
        if (c.copied) {
            ASSERT_TRUE(copied.has_value());
            EXPECT_EQ(*copied, *c.copied);
        } else {
            // The ASSERT has to come first, since error() may only be asked of a result that holds
            // no value.
            ASSERT_FALSE(copied.has_value());
            EXPECT_EQ(copied.error().code, c.error);
        }
    }
}

TEST(VersionedDocumentTest, SavesACopyOnlyUnderANewName)
{
    using Code = engine::EngineErrorCode;
    struct Case {
        const char* name;
        // A function and not a path, because each case gets a fresh folder, and some cases must
        // first put a file or link there.
        std::function<fs::path(const engine::testing::TempDir&)> target;
        std::optional<Code> error; // nothing: the copy holds the text shown
    };
    const Case cases[] = {
        {"a new name", [](const auto& dir) { return dir / "copy.txt"; }, {}},
        {"the document itself", [](const auto& dir) { return dir / "a.txt"; }, Code::SaveTargetChanged},
        {"a link to the document",
            [](const auto& dir) {
                // The link has a name of its own but leads to the document, so it is refused with
                // the same code as the document itself and not as just another existing file.
                fs::create_symlink(dir / "a.txt", dir / "link.txt");
                return dir / "link.txt";
            },
            Code::SaveTargetChanged},
        {"an existing file",
            [](const auto& dir) {
                engine::testing::write_file(dir / "old.txt", "kept");
                return dir / "old.txt";
            },
            Code::Io},
        {"a dangling link",
            [](const auto& dir) {
                // The link's target does not exist, yet the name is taken. A copy written through
                // the link would create nowhere.txt, which the later comparison of names would
                // reveal.
                fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
                return dir / "dangling.txt";
            },
            Code::Io},
        {"a folder's name only", [](const auto& dir) { return dir.path() / ""; }, Code::NotOrdinaryFile},
        {"a missing folder", [](const auto& dir) { return dir / "missing" / "copy.txt"; }, Code::Io},
        {"the source changed on disk",
            [](const auto& dir) {
                // Touches the document's own file, not the target: the copy must fail although its
                // new name is free.
                engine::testing::touch_later(dir / "a.txt");
                return dir / "copy.txt";
            },
            Code::BackingFileChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.append("ab"); // unsaved: the copy carries the text shown, not the file
        const auto before = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(fixture.dir.path()))
                names.push_back(entry.path().filename().string());
            // Directory iteration has no specified order, so the names are sorted to make two
            // listings comparable.
            std::ranges::sort(names);
            return names;
        };
        const fs::path target = c.target(fixture.dir);
        // Taken after target() has run, because that call may itself create files or links; listed
        // earlier, they would look like leftovers of the save.
        const auto names = before();
        auto saved = fixture.text.save_copy(target);
        if (!c.error) {
            ASSERT_TRUE(saved.has_value());
            EXPECT_EQ(engine::testing::read_file(target), "xab");
            EXPECT_TRUE(fixture.text.is_dirty()) << "a copy leaves the document unsaved";
            continue;
        }
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().code(), *c.error);
        EXPECT_EQ(before(), names) << "no file made or left behind";
        // The appended "ab" lives only in the open document, so the file on disk must still hold
        // the single "x".
        EXPECT_EQ(engine::testing::read_file(fixture.dir / "a.txt"), "x");
    }
}

TEST(VersionedDocumentTest, AdoptsOnlyBulkOutputMadeFromTheTextHeld)
{
    // The function alters a matching output, or the document behind it, just before adoption. The
    // error is kept as a bare number because the expected codes come from two enums, the engine's
    // and the bulk job's.
    struct Case {
        const char* name;
        std::function<void(Fixture&, engine::BulkOutput&)> change;
        std::string text; // empty: the storage can no longer be read
        std::optional<std::uint8_t> error;
    };
    const auto engine_code = [](engine::EngineErrorCode code) { return static_cast<std::uint8_t>(code); };
    const auto bulk_code = [](engine::BulkErrorCode code) { return static_cast<std::uint8_t>(code); };
    engine::testing::TempDir other_dir;
    engine::testing::write_file(other_dir / "b.txt", "x");
    const engine::EngineDocument other = engine::testing::open_document(other_dir / "b.txt");
    std::stop_source cancelled;
    cancelled.request_stop();
    // The first row leaves everything matching and gets "OUT"; the others change one thing each.
    // With changed set to false adoption succeeds but keeps "xa", even though the scratch file
    // holds other bytes. In the failing rows whose storage can still be read, the text stays what
    // it was before the call.
    const Case cases[] = {
        {"made from this revision", [](Fixture&, engine::BulkOutput&) {}, "OUT", {}},
        {"nothing changed", [](Fixture&, engine::BulkOutput& output) { output.changed = false; }, "xa", {}},
        {"another document's", [&](Fixture&, engine::BulkOutput& output) { output.token = other.token(); }, "xa",
            bulk_code(engine::BulkErrorCode::ForeignSnapshot)},
        {"an edit since", [](Fixture& fixture, engine::BulkOutput&) { fixture.append("b"); }, "xab",
            engine_code(engine::EngineErrorCode::StaleVersion)},
        {"the source changed on disk",
            [](Fixture& fixture, engine::BulkOutput&) { engine::testing::touch_later(fixture.dir / "a.txt"); }, "",
            engine_code(engine::EngineErrorCode::BackingFileChanged)},
        {"cancelled", [&](Fixture&, engine::BulkOutput& output) { output.cancel_flag = cancelled.get_token(); }, "xa",
            bulk_code(engine::BulkErrorCode::Cancelled)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.append("a");
        auto scratch = engine::create_scratch_file();
        ASSERT_TRUE(scratch.has_value());
        ASSERT_EQ(::pwrite(scratch->get(), "OUT", 3, 0), 3);
        // Token and revision are taken after the append, so they describe "xa" as now held. The
        // length equals the three bytes written to the scratch file.
        engine::BulkOutput output{.changed = true,
            .output = std::move(*scratch),
            .token = fixture.text.document().token(),
            .revision = fixture.text.document().revision(),
            .output_length = 3};
        // Must follow the building of the output: the "an edit since" case appends "b" here, which
        // moves the document past the revision recorded above.
        c.change(fixture, output);
        auto adopted = fixture.text.adopt_bulk_output(output);
        EXPECT_EQ(adopted ? std::nullopt : std::optional(adopted.error().code()), c.error);
        if (!c.text.empty()) {
            EXPECT_EQ(document_text(fixture.text.document()), c.text);
        }
    }
}

} // namespace
} // namespace scrivlet::large_editor
