/*
 * Pins the JSON text of a session and what comes of reading it back. The text tests compare the
 * written form byte for byte and parse it again; the reading tests feed the parser shortened,
 * array-shaped and faulty input, where a fault yields no session at all. The pruning and file
 * tests run in a profile folder that the fixture clears before the test body starts, so they ask
 * for their paths inside the body and create the folders they need.
 */
#include "src/settings/session.h"

#include <fstream>

#include <gtest/gtest.h>

#include "src/platform/durable_steps.h"
#include "src/util/profile_dirs.h"
#include "tests/settings/temp_profile.h"
#include "tests/support/durable_publication.h"

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

constexpr const char* id_a = "0f8e0c2a-5b1d-4c3e-9a7b-2d4f6e8a0b1c";
// The upper-case hex digits are accepted as a UUID and are expected back unchanged, not folded to
// lower case.
constexpr const char* id_b = "6A7B8C9D-0E1F-4A2B-8C3D-4E5F6A7B8C9D";

} // namespace

TEST(SessionText, EmptySessionIsFourLines)
{
    EXPECT_EQ(serialize_session(Session{}), "{\n  \"documents\": [],\n  \"active\": 0\n}");
}

TEST(SessionText, DocumentsInTabOrderWithEngineEditorOnlyWhenSet)
{
    Session session;
    // The last value of an entry is written as engine_preview, and only when true: this document
    // gets no such line, the next one does. A missing path is still written, as null.
    session.documents.push_back({"/n/a.md", id_a, ViewMode::Split, true, DocumentKind::Text, false});
    session.documents.push_back({std::nullopt, id_b, ViewMode::Edit, false, DocumentKind::Large, true});
    session.active = 1;
    const std::string text = serialize_session(session);
    EXPECT_EQ(text,
        std::string("{\n"
                    "  \"documents\": [\n"
                    "    {\n"
                    "      \"path\": \"/n/a.md\",\n"
                    "      \"backup_id\": \"")
            + id_a
            + "\",\n"
              "      \"mode\": \"Split\",\n"
              "      \"dirty\": true,\n"
              "      \"kind\": \"text\"\n"
              "    },\n"
              "    {\n"
              "      \"path\": null,\n"
              "      \"backup_id\": \""
            + id_b
            + "\",\n"
              "      \"mode\": \"Edit\",\n"
              "      \"dirty\": false,\n"
              "      \"kind\": \"large\",\n"
              "      \"engine_preview\": true\n"
              "    }\n"
              "  ],\n"
              "  \"active\": 1\n"
              "}");
    EXPECT_EQ(parse_session(text), session);
}

TEST(SessionText, PathWithoutUtf8FormIsWrittenAsNullAndTheRestStays)
{
    Session session;
    // 0xB2 continues a UTF-8 sequence that never began, and 0xE2 begins one that the dot cannot
    // continue, so this name has no UTF-8 form, though a POSIX file name may hold such bytes.
    session.documents.push_back({"/n/\xB2\xE2.md", id_a, ViewMode::Split, true, DocumentKind::Text, false});
    session.documents.push_back({"/n/b.md", id_b, ViewMode::Edit, false, DocumentKind::Text, false});
    const auto parsed = parse_session(serialize_session(session));
    ASSERT_TRUE(parsed);
    Session expected = session;
    // Only the path is lost; the entry keeps its place, backup id, mode and dirty flag.
    expected.documents[0].path.reset();
    EXPECT_EQ(*parsed, expected);
}

TEST(SessionReading, AcceptsMinimalAndArrayForms)
{
    // Path, kind and active are absent and take their defaults; the unknown key is skipped,
    // whatever its value.
    const auto minimal = parse_session(std::string(R"({"documents": [{"backup_id": ")") + id_a
        + R"(", "mode": "Preview", "dirty": false, "extra": [1]}]})");
    ASSERT_TRUE(minimal);
    ASSERT_EQ(minimal->documents.size(), 1u);
    EXPECT_EQ(minimal->documents[0],
        (SessionDocument{std::nullopt, id_a, ViewMode::Preview, false, DocumentKind::Text, false}));
    EXPECT_EQ(minimal->active, 0u);

    // The array form goes by position: documents, then active; within a document path, id, mode,
    // dirty, kind, engine_preview. The first document stops after dirty and gets the defaults for
    // the last two.
    const auto array = parse_session(std::string(R"([[[null, ")") + id_a + R"(", "Edit", true], ["/x", ")" + id_b
        + R"(", {"Split": null}, false, "csv", true]], 7])");
    ASSERT_TRUE(array);
    ASSERT_EQ(array->documents.size(), 2u);
    EXPECT_EQ(array->documents[0].kind, DocumentKind::Text);
    EXPECT_EQ(array->documents[1], (SessionDocument{"/x", id_b, ViewMode::Split, false, DocumentKind::Csv, true}));
    // The index is not checked against the list: 7 is kept although there are two documents.
    EXPECT_EQ(array->active, 7u);

    EXPECT_EQ(parse_session("{}"), Session{});
    // This is 2^64 - 1, the largest value accepted; one more is among the faults below.
    EXPECT_EQ(parse_session("{\"active\": 18446744073709551615}")->active, 18446744073709551615u);
}

TEST(SessionReading, BackupIdThatIsNoUuidIsDropped)
{
    // The ids hold path separators, nothing, 32 digits without hyphens, and a final g, which is no
    // hex digit. Each costs the document its id but neither the document nor the session.
    for (const char* id :
        {"../../settings", "", "0f8e0c2a5b1d4c3e9a7b2d4f6e8a0b1c", "0f8e0c2a-5b1d-4c3e-9a7b-2d4f6e8a0b1g"}) {
        const auto session = parse_session(std::string(R"({"documents": [{"path": "/a", "backup_id": ")") + id
            + R"(", "mode": "Edit", "dirty": true}]})");
        ASSERT_TRUE(session) << id;
        EXPECT_EQ(session->documents.at(0).path, fs::path("/a"));
        EXPECT_FALSE(session->documents[0].backup_id) << id;
    }
}

TEST(SessionReading, AnyFaultDropsTheWholeFile)
{
    const std::string doc = std::string(R"("backup_id": ")") + id_a + "\"";
    // A missing dirty flag, a repeated known key, a wrong type or a misspelt mode is enough. A
    // number as backup id is a fault, unlike a malformed string. A document array needs four to
    // six elements, and active must be written as a plain integer, so 1.0 and 1e2 fail although
    // they are whole.
    const std::string invalid[] = {
        "",
        "\xEF\xBB\xBF{}",
        "[[], 0, 1]",
        "{\"documents\": {}}",
        "{\"documents\": [], \"documents\": []}",
        "{\"documents\": [{" + doc + ", \"mode\": \"Edit\"}]}",
        "{\"documents\": [{" + doc + ", \"mode\": \"split\", \"dirty\": true}]}",
        "{\"documents\": [{" + doc + ", \"mode\": \"Edit\", \"dirty\": true, \"kind\": \"pdf\"}]}",
        "{\"documents\": [{" + doc + ", \"mode\": \"Edit\", \"dirty\": true, \"dirty\": true}]}",
        "{\"documents\": [{" + doc + ", \"mode\": \"Edit\", \"dirty\": true, \"path\": 3}]}",
        "{\"documents\": [{" + doc + ", \"mode\": \"Edit\", \"dirty\": true, \"engine_preview\": null}]}",
        "{\"documents\": [{\"backup_id\": 5, \"mode\": \"Edit\", \"dirty\": true}]}",
        "{\"documents\": [[null, \"x\", \"Edit\"]]}",
        "{\"documents\": [[null, \"x\", \"Edit\", true, \"text\", false, 1]]}",
        "{\"active\": -1}",
        "{\"active\": 1.0}",
        "{\"active\": 1e2}",
        "{\"active\": 18446744073709551616}",
        "{\"active\": \"1\"}",
        "{\"active\": 0} ,",
    };
    for (const auto& text : invalid)
        EXPECT_FALSE(parse_session(text)) << text;
}

using BackupPruningTest = TempProfileTest;

TEST_F(BackupPruningTest, DeletesOnlyLowerCaseMdFilesOfClosedDocuments)
{
    const fs::path folder = backups_dir();
    const std::vector<std::string> live = {"A", "B"};
    prune_backups(folder, live); // a missing folder is no error

    // Also creates the backups folder itself. The inner folder has the right suffix and no live
    // id, and must stay because it is no file.
    fs::create_directories(folder / "closed-folder.md");
    // C.md and C.MD must be two files here, so the test needs a case-sensitive file system. The
    // name .md counts as a stem without an extension in std::filesystem.
    for (const char* name : {"A.md", "B.md", "C.md", "C.MD", "C.txt", ".md", "C", "notes.md.bak"})
        std::ofstream(folder / name) << "x";
    prune_backups(folder, live);

    for (const char* kept : {"A.md", "B.md", "C.MD", "C.txt", ".md", "C", "notes.md.bak", "closed-folder.md"})
        EXPECT_TRUE(fs::exists(folder / kept)) << kept;
    EXPECT_FALSE(fs::exists(folder / "C.md"));
}

using SessionFileTest = TempProfileTest;

TEST_F(SessionFileTest, MissingFileRestoresNothingButAllowsPruning)
{
    const LoadedSession loaded = Session::load();
    EXPECT_FALSE(loaded.session);
    EXPECT_TRUE(loaded.backups_prunable);
}

TEST_F(SessionFileTest, UnreadableFileRestoresNothingAndForbidsPruning)
{
    // Without this folder the write below would fail silently and the test would see a missing
    // file, for which pruning is allowed.
    fs::create_directories(root_ / "config");
    // The text breaks off, so the ids it named are unknown; pruning with an empty list would treat
    // every backup as that of a closed document.
    std::ofstream(session_file_path()) << "{\"documents\": [";
    const LoadedSession loaded = Session::load();
    EXPECT_FALSE(loaded.session);
    EXPECT_FALSE(loaded.backups_prunable);
}

TEST_F(SessionFileTest, SavedSessionLoadsBack)
{
    Session session;
    session.documents.push_back({"/n/a.md", id_a, ViewMode::Split, true, DocumentKind::Text, false});
    const scrivlet::platform::StepRecorder recorder;
    // The config folder does not exist yet, so saving has to create it. The recorder must be alive
    // before this call to see its steps.
    ASSERT_TRUE(session.save());
    EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), session_file_path()));
    EXPECT_EQ(session_file_path(), root_ / "config" / "session.json");
    const LoadedSession loaded = Session::load();
    EXPECT_EQ(loaded.session, session);
    EXPECT_TRUE(loaded.backups_prunable);
}
