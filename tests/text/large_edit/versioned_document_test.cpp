// The large editor's document holder: whether there is anything to save after
// edits, saves taken before later edits and a replayed recovery point, and the
// storage's history stepped as far as it goes, and the text collected for a
// copy with its limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/text/large_edit/versioned_document.h"
#include "tests/engine/engine_test_support.h"

namespace scrivlet::large_editor {
namespace {

using engine::testing::document_text;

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

    void append(std::string_view bytes)
    {
        const std::uint64_t end = text.document().length();
        auto revision = text.document().apply_edits(std::vector<engine::TextEdit>{{end, end, bytes}});
        ASSERT_TRUE(revision.has_value());
        text.show_version(*revision);
    }
};

TEST(VersionedDocumentTest, DirtyUntilTheShownVersionIsTheSavedOne)
{
    EXPECT_FALSE(Fixture().text.is_dirty());
    EXPECT_TRUE(Fixture(true).text.is_dirty());

    Fixture fixture;
    fixture.append("a");
    const std::uint64_t taken = fixture.text.version();
    EXPECT_TRUE(fixture.text.is_dirty());
    fixture.append("b"); // typed while the save of "xa" was written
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
    const Step steps[] = {
        {true, 2, "xa", {}}, {false, 0, "xa", {}}, {false, 2, "xabc", {}},
        {false, 1, "xabc", EditErrorCode::HistoryOutOfStep}, // nothing left to redo
        {true, 5, "x", EditErrorCode::HistoryOutOfStep}, // the three there were stay undone
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        auto stepped = fixture.text.step_storage(step.steps, step.undo);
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
    const VersionedDocument text(engine::testing::open_document(dir / "a.txt"), false);
    struct Case {
        const char* name;
        std::vector<EditRange> ranges;
        std::optional<std::string> copied; // nothing: refused with `error`
        EditErrorCode error = EditErrorCode::InvalidRange;
    };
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
            ASSERT_FALSE(copied.has_value());
            EXPECT_EQ(copied.error().code, c.error);
        }
    }
}

} // namespace
} // namespace scrivlet::large_editor
