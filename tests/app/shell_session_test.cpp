/*
 * Seeds a profile with session.json, backup copies, a folder lock or an "opening" file, builds a
 * window on it, acts on the shell and reads the files back to see what was restored, written,
 * pruned or left alone. SessionTest adds the seeding helpers and a teardown to ShellTest, which
 * supplies window_, shell(), config() and docs(). What a window is to restore must be on disk
 * before that window is built. Saves, backups and pruning can run in the background and some work
 * is held until the first paint, so tests wait for these before they judge the files.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "src/preview/markdown/markdown_preview_pane.h"
#include "src/preview/markdown/markdown_view.h"

#include "tests/support/eventually.h"
#include "tests/support/qt_test_support.h"

#include <QEvent>
#include <QTest>
#include <QToolButton>

#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;
using nlohmann::json;

namespace {

// The ids differ in the last digit alone. An entry that carries id_b is paired with
// backups/<id_b>.md, so the text a tab shows tells which copy it came from.
const std::string id_a = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string id_b = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string id_c = "0a1b2c3d-0000-4000-8000-00000000000c";
const std::string id_d = "0a1b2c3d-0000-4000-8000-00000000000d";

// Sees the events of the objects it is installed on.
class EventWatcher : public QObject {
public:
    explicit EventWatcher(std::function<void(QEvent*)> seen) : seen_(std::move(seen)) {}

protected:
    // Returning false passes the event on to the watched object, so a test can observe a paint
    // without swallowing it.
    bool eventFilter(QObject*, QEvent* event) override
    {
        seen_(event);
        return false;
    }

private:
    std::function<void(QEvent*)> seen_;
};

} // namespace

class SessionTest : public ShellTest {
protected:
    void TearDown() override
    {
        // Work held for a window's first paint is process-wide: it all runs
        // before the window goes, or later tests would wait behind it.
        if (window_ && window_->isVisible()) {
            // A window that is not visible gets no paint, so there is nothing to wait for. A test
            // that uses open_held_window must therefore show its window before it ends, or the
            // held work stays behind for the next test.
            EXPECT_TRUE(wait_until([] { return !kit::work_held_for_paint(); }));
        }
        ShellTest::TearDown();
    }
    void write_session(const json& session)
    {
        // A write the last window queued must not overwrite this one.
        kit::wait_for_background_work();
        fs::create_directories(config());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a window is built on it.
        std::ofstream(config() / "session.json", std::ios::binary) << session.dump(2);
    }
    // A window built as at start-up: the work held for the first paint is
    // released when it comes.
    void open_held_window(std::vector<fs::path> launch)
    {
        // The hold starts before the window is built, so that work queued during construction is
        // already caught by it. The release needs the finished window, whose paint it waits for;
        // until a test shows the window, the work stays held.
        kit::hold_work_until_painted();
        window_ = create_main_window({std::move(launch), std::nullopt});
        kit::release_held_work_after_paint(*window_);
    }
    // The id becomes the file stem unchecked, so a test can also plant names that are not ids,
    // such as "notes" or "../settings".
    void write_backup(const std::string& id, const std::string& text)
    {
        fs::create_directories(config() / "backups");
        std::ofstream(config() / "backups" / (id + ".md"), std::ios::binary) << text;
    }
    // The path is a json value because null stands for a document without a file. The dirty flag
    // is false in each entry made here, so a restored tab that reports unsaved changes got them
    // from comparing texts, not from the session.
    static json entry(const json& path, const std::string& id, const std::string& mode = "Edit")
    {
        return {{"path", path}, {"backup_id", id}, {"mode", mode}, {"dirty", false}};
    }
};

TEST_F(SessionTest, RestoresEachEntryByItsRoadInOrder)
{
    // Six entries give four tabs. a.md has no copy and loads from disk; gone.md is missing but its
    // copy rescues it as an untitled tab; the null path has neither file nor copy and is dropped;
    // b.md differs from its copy and comes back dirty; c.md equals its copy and comes back clean;
    // gone-too.md has no copy under id_a and is dropped.
    const fs::path a = write_file("a.md", "# a\n");
    const fs::path b = write_file("b.md", "on disk\n");
    const fs::path c = write_file("c.md", "same\n");
    write_backup(id_b, "from backup\n");
    write_backup(id_c, "same\n");
    write_backup(id_d, "rescued\n");
    write_session({{"documents",
                       {entry(a.string(), id_a, "Preview"), entry((docs() / "gone.md").string(), id_d),
                           entry(nullptr, "0a1b2c3d-0000-4000-8000-0000000000ff"), entry(b.string(), id_b),
                           entry(c.string(), id_c), entry((docs() / "gone-too.md").string(), id_a)}},
        {"active", 3}});
    const std::string written = read_config("session.json");

    open_window();
    ASSERT_EQ(tab_titles(), (std::vector<std::string>{"a.md", "未命名-2", "b.md", "c.md"}));
    // Index 3 among the entries is the dropped null path's successor b.md, yet the active tab is
    // c.md: the saved index is applied to the restored tabs. The untitled counter stands at 4, so
    // the next new document is number 5.
    EXPECT_EQ(shell().tabs_controller().active(), 3u);
    EXPECT_EQ(shell().tabs_controller().untitled_counter(), 4u);
    EXPECT_EQ(read_config("session.json"), written) << "restoring writes nothing";

    const DocumentView& first = *shell().document_at(0);
    EXPECT_EQ(first.mode(), ViewMode::Preview);
    EXPECT_FALSE(first.is_dirty());

    const TextDocument& rescued = text_at(1);
    EXPECT_FALSE(rescued.file().path);
    EXPECT_EQ(rescued.editor_text(), "rescued\n");
    EXPECT_TRUE(rescued.is_dirty());
    EXPECT_EQ(rescued.file().backup_id, id_d) << "the copy keeps its owner";

    const TextDocument& changed = text_at(2);
    EXPECT_EQ(changed.editor_text(), "from backup\n");
    EXPECT_TRUE(changed.is_dirty());
    EXPECT_EQ(changed.file().backup_id, id_b);

    EXPECT_FALSE(shell().document_at(3)->is_dirty());

    // The next save keeps the copies of unsaved documents and drops the rest.
    shell().tabs_controller().new_document();
    EXPECT_EQ(shell().active_document()->file().title(), "未命名-5");
    // The new document triggered a save, and pruning may still be under way in the background.
    // Without this wait the check that the copy of c.md is gone could run too early.
    kit::wait_for_background_work();
    EXPECT_TRUE(fs::exists(config() / "backups" / (id_b + ".md")));
    EXPECT_TRUE(fs::exists(config() / "backups" / (id_d + ".md")));
    EXPECT_FALSE(fs::exists(config() / "backups" / (id_c + ".md")));
}

TEST_F(SessionTest, TheActiveIndexCountsRestoredTabs)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    const fs::path c = write_file("c.md", "c\n");
    // Index 7 lies past the two restored tabs, so the last one, index 1, becomes active.
    write_session({{"documents", {entry(a.string(), id_a), entry(b.string(), id_b)}}, {"active", 7}});
    open_window();
    EXPECT_EQ(shell().tabs_controller().active(), 1u);

    // The first window has to go before the session is replaced, so that it cannot save its own
    // tabs over the new file.
    window_.reset();
    write_session(
        {{"documents", {entry((docs() / "gone.md").string(), id_a), entry(b.string(), id_b), entry(c.string(), id_c)}},
            {"active", 1}});
    open_window();
    // gone.md has neither file nor copy, so the tabs are b.md and c.md. Index 1 is then c.md,
    // although entry 1 of the file was b.md.
    EXPECT_EQ(shell().active_document()->file().title(), "c.md");
}

TEST_F(SessionTest, AnUnreadableSessionRestoresNothingAndPrunesNoBackup)
{
    write_backup(id_a, "precious\n");
    fs::create_directories(config());
    std::ofstream(config() / "session.json") << "{ broken";
    open_window();
    EXPECT_EQ(shell().tab_count(), 0u);
    // Restoring writes nothing by itself, so a new document is needed to set off the save that
    // would prune. The copy must outlive it: an unreadable session cannot tell which copies still
    // have an owner.
    shell().tabs_controller().new_document();
    kit::wait_for_background_work();
    EXPECT_TRUE(fs::exists(config() / "backups" / (id_a + ".md")));
}

TEST_F(SessionTest, AReadableSessionPrunesOrphanedBackups)
{
    write_backup(id_a, "orphan\n");
    write_backup("notes", "any stem no open document owns\n");
    write_session({{"documents", json::array()}, {"active", 0}});
    open_window();
    // The same trigger as with the broken session, but this one was read and lists no documents,
    // so both copies are known to be orphans and go.
    shell().tabs_controller().new_document();
    kit::wait_for_background_work();
    EXPECT_FALSE(fs::exists(config() / "backups" / (id_a + ".md")));
    EXPECT_FALSE(fs::exists(config() / "backups" / "notes.md"));
}

TEST_F(SessionTest, ABackupIdThatIsNoUuidIsNeverRead)
{
    // From the backups folder this name leads to config()/settings.md, and that file does exist.
    // Getting no tab thus shows that the id was refused, not that nothing was found under it.
    write_backup("../settings", "not mine\n");
    write_session({{"documents", {entry(nullptr, "../settings")}}, {"active", 0}});
    open_window();
    EXPECT_EQ(shell().tab_count(), 0u);
}

TEST_F(SessionTest, SessionAndSettingsAfterEachTrigger)
{
    const fs::path a = write_file("a.md", "a\n");
    open_window();
    EXPECT_FALSE(config_exists("session.json")) << "construction writes nothing";

    // Opening a file updates both files: the session gains the entry, and the settings gain the
    // path at the head of the recent files.
    shell().open_path_checked(a);
    json session = read_json("session.json");
    ASSERT_EQ(session["documents"].size(), 1u);
    EXPECT_EQ(session["documents"][0]["path"], a.string());
    EXPECT_EQ(session["documents"][0]["kind"], "text");
    EXPECT_FALSE(session["documents"][0].contains("engine_preview"));
    EXPECT_EQ(read_json("settings.json")["recent_files"][0], a.string());

    shell().tabs_controller().new_document();
    session = read_json("session.json");
    EXPECT_TRUE(session["documents"][1]["path"].is_null());
    EXPECT_EQ(session["active"], 1);

    // Switching a shown panel saves nothing; hiding and showing it does.
    remove_config("session.json");
    remove_config("settings.json");
    // The first click changes to another panel while the sidebar stays open. The second hits the
    // panel now shown and hides the sidebar, which is what gets saved.
    shell().activity_click(SidePanel::Outline);
    EXPECT_FALSE(config_exists("session.json"));
    shell().activity_click(SidePanel::Outline);
    EXPECT_FALSE(shell().sidebar_visible());
    EXPECT_EQ(read_json("settings.json")["sidebar_visible"], false);
    EXPECT_TRUE(config_exists("session.json"));
    shell().dispatch(Action(ActionType::ToggleSidebar));
    EXPECT_EQ(read_json("settings.json")["sidebar_visible"], true);

    shell().toggle_open_files_section();
    EXPECT_EQ(read_json("settings.json")["open_files_collapsed"], true);
    shell().toggle_file_tree_section();
    EXPECT_EQ(read_json("settings.json")["file_tree_collapsed"], true);

    // The explorer row activates without saving; the tab strip saves.
    remove_config("session.json");
    // Tab 1 was active before this quiet change to tab 0. Selecting tab 1 afterwards is again a
    // real change, and its save records index 1.
    shell().tabs_controller().activate_tab_quietly(0);
    EXPECT_FALSE(config_exists("session.json"));
    shell().tabs_controller().select_tab(1);
    EXPECT_EQ(read_json("session.json")["active"], 1);

    // The width reaches the file with the next session save only.
    shell().set_sidebar_width(300.0f);
    EXPECT_NE(read_json("settings.json")["sidebar_width"], 300.0);
    // Closing a tab saves the session, and the width set above goes out to the settings along with
    // it.
    shell().tabs_controller().close_tab_at(1);
    EXPECT_EQ(read_json("settings.json")["sidebar_width"], 300.0);
    EXPECT_EQ(read_json("session.json")["documents"].size(), 1u);

    // The theme is a settings change alone.
    remove_config("session.json");
    // The old value is kept for comparison, so the check does not depend on which theme is the
    // default.
    const auto before = read_json("settings.json")["theme"];
    shell().dispatch(Action(ActionType::ToggleTheme));
    EXPECT_NE(read_json("settings.json")["theme"], before);
    EXPECT_FALSE(config_exists("session.json"));
}

TEST_F(SessionTest, ClosingTheWindowWritesPendingBackups)
{
    open_window();
    shell().tabs_controller().new_document();
    TextDocument& document = active_text();
    document.insert_at_selection("typed just now");
    const fs::path backup = config() / "backups" / (document.file().backup_id + ".md");
    // No backup pass has run yet, so the text exists in the editor alone. Closing the window has
    // to write it out without waiting for the next pass.
    EXPECT_FALSE(fs::exists(backup));
    window_->close();
    EXPECT_EQ(read_file(backup), "typed just now");
}

// A quit writes each unsaved text into its backup copy once: a copy the disk
// already holds, from a backup pass or an earlier step of the quit, is not
// written again, while one removed since is.
TEST_F(SessionTest, AQuitWritesEachBackupCopyOnceAndNeverLosesTheNewestText)
{
    const fs::path file = write_file("kept.md", "saved\n");
    open_window({file});
    TextDocument& document = text_at(0);
    const fs::path backup = config() / "backups" / (document.file().backup_id + ".md");
    // A mark no write of the program makes: it stays while nothing writes.
    const auto mark = [&] { std::ofstream(backup, std::ios::binary) << "untouched"; };

    document.set_editor_text("by the pass\n");
    document.run_backup_pass();
    kit::wait_for_background_work();
    ASSERT_EQ(read_file(backup), "by the pass\n");
    mark();
    // The text is the one the pass has just written, so the quit must skip the copy, and the mark
    // survives. A rewrite would put "by the pass" back in its place.
    shell().prepare_to_quit();
    EXPECT_EQ(read_file(backup), "untouched");

    document.set_editor_text("typed since\n");
    shell().prepare_to_quit();
    EXPECT_EQ(read_file(backup), "typed since\n");
    mark();
    shell().prepare_to_quit();
    EXPECT_EQ(read_file(backup), "untouched");

    // Back at the saved text the copy goes; typed again, it comes back.
    document.set_editor_text("saved\n");
    // The text equals the file again, so the copy is no longer needed and is removed in the
    // background. The wait makes sure it is gone before the text changes once more.
    kit::wait_for_background_work();
    ASSERT_FALSE(fs::exists(backup));
    // This is the very text the earlier quit wrote. A comparison with the last written text alone
    // would skip it, so the removal of the copy has to count as well.
    document.set_editor_text("typed since\n");
    shell().prepare_to_quit();
    EXPECT_EQ(read_file(backup), "typed since\n");
    // Quitting keeps unsaved text in the copy and leaves the document's own file as it was.
    EXPECT_EQ(read_file(file), "saved\n");
}

TEST_F(SessionTest, TheCloseHookCanKeepTheWindowOpen)
{
    open_window();
    bool asked = false;
    // A hook that returns false refuses the close: close() then reports false and the window stays
    // visible.
    window_->set_close_hook([&] {
        asked = true;
        return false;
    });
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(SessionTest, LaunchPathsOpenAfterTheRestoredTabs)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    write_session({{"documents", {entry(a.string(), id_a)}}, {"active", 0}});
    // b.md is new and opens behind the restored a.md. The launch path a.md is already open, so it
    // adds no third tab but makes tab 0 active, being last in the list.
    open_window({b, a});
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_EQ(shell().tabs_controller().active(), 0u) << "a path already open is only activated";
}

TEST_F(SessionTest, LargeImageAndOversizedEntriesTakeTheirOwnRoads)
{
    const fs::path big = sized_file("grown.md", 10 * 1024 * 1024 + 1);
    const fs::path huge = sized_file("huge.log", 30 * 1024 * 1024);
    const fs::path image = write_file("p.png", "x");
    // entry() sets no kind, so grown.md comes back as a text document in spite of its size. The
    // other entries name their kind, which decides how they are opened.
    json large = entry(huge.string(), id_a);
    large["kind"] = "large";
    json picture = entry(image.string(), id_b);
    picture["kind"] = "image";
    // A large document has no text of its own to fall back on here: without a path and without a
    // copy, the entry yields no tab.
    json pathless = entry(nullptr, id_c);
    pathless["kind"] = "large";
    write_session({{"documents", {entry(big.string(), id_d), large, picture, pathless}}, {"active", 0}});
    open_window();

    ASSERT_EQ(tab_titles(), (std::vector<std::string>{"grown.md", "huge.log", "p.png"}));
    EXPECT_EQ(shell().document_at(0)->kind(), DocumentKind::Text);
    // The text document gets its tab at once and its content later, which the wait at the end of
    // the test confirms.
    EXPECT_TRUE(shell().document_at(0)->not_loaded());
    EXPECT_EQ(shell().document_at(1)->kind(), DocumentKind::Large);
    EXPECT_EQ(shell().document_at(2)->kind(), DocumentKind::Image);
    // Only the roads that load in the background remember the file.
    const auto& recent = shell().settings().recent_files;
    // The latest file comes first: grown.md was restored before huge.log, so it stands second. The
    // image is left out.
    EXPECT_EQ(recent, (std::vector<fs::path>{huge, big}));
    EXPECT_TRUE(wait_until([&] { return !shell().document_at(0)->not_loaded(); }, 20000));
}

TEST_F(SessionTest, ARelativePathComesBackUntitledAndNeverNamesAFileOfTheCurrentFolder)
{
    const fs::path other = write_file("note.md", "another folder's note\n");
    write_backup(id_a, "unsaved text of the first folder\n");
    write_session({{"documents", {entry("note.md", id_a)}}, {"active", 0}});
    const fs::path previous = fs::current_path();
    // note.md really exists in this folder, so a relative path resolved against the current folder
    // would find it. The folder is changed for the construction alone and put back at once, since
    // it belongs to the whole process.
    fs::current_path(docs());
    open_window();
    fs::current_path(previous);

    ASSERT_EQ(tab_titles(), (std::vector<std::string>{"未命名-1"}));
    EXPECT_EQ(text_at(0).editor_text(), "unsaved text of the first folder\n");
    // The save set off here must keep the copy, which now belongs to the untitled tab, and must
    // store null instead of the relative path.
    shell().tabs_controller().new_document();
    EXPECT_EQ(read_file(config() / "backups" / (id_a + ".md")), "unsaved text of the first folder\n");
    EXPECT_EQ(read_json("session.json")["documents"][0]["path"], nullptr);
    EXPECT_EQ(read_file(other), "another folder's note\n");
}

TEST_F(SessionTest, AnEngineEntryWithoutAProfileFolderComesBackByItsKind)
{
    // With no profile variable set, the session is read from glyph-desk below XDG_CONFIG_HOME. The
    // file is therefore written by hand there, and the variable must stay set until the window has
    // been built.
    unsetenv("SCRIVLET_PROFILE_DIR");
    setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    const fs::path config_folder = root_ / "xdg" / "glyph-desk";
    const fs::path a = write_file("a.md", "# a\n");
    json engine = entry(a.string(), id_a);
    engine["engine_preview"] = true;
    fs::create_directories(config_folder);
    std::ofstream(config_folder / "session.json") << json{{"documents", {engine}}, {"active", 0}}.dump();
    open_window();
    unsetenv("XDG_CONFIG_HOME");

    ASSERT_EQ(tab_titles(), (std::vector<std::string>{"a.md"}));
    // The entry asks for the engine preview, but without a profile folder it is opened as an
    // ordinary text document with the file's content.
    EXPECT_FALSE(shell().document_at(0)->engine_backed());
    EXPECT_EQ(text_at(0).editor_text(), "# a\n");
}

TEST_F(SessionTest, ANameThatIsNotUtf8KeepsTheOtherEntriesAndTheSettingsWritten)
{
    // These bytes are a valid file name on Linux but not valid UTF-8. The json library throws by
    // default when it dumps such a string, so one odd name could keep the whole session or
    // settings file from being written.
    const fs::path odd = write_file("\xB2\xE2\xCA\xD4.md", "gbk name\n");
    open_window({odd});
    shell().tabs_controller().new_document();
    text_at(1).set_editor_text("typed after it\n");
    const std::string backup_id = shell().document_at(1)->file().backup_id;
    shell().settings_controller().toggle_theme();

    const json session = read_json("session.json");
    ASSERT_EQ(session["documents"].size(), 2u);
    // The entry stays in the list with a null path, so the document after it keeps its place and
    // its backup id. In the recent files the name is left out altogether.
    EXPECT_EQ(session["documents"][0]["path"], nullptr);
    EXPECT_EQ(session["documents"][1]["backup_id"], backup_id);
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");
    EXPECT_EQ(read_json("settings.json")["recent_files"], json::array());
}

TEST_F(SessionTest, ASecondProcessOnTheProfileNeitherRestoresNorRewritesTheSession)
{
    const fs::path a = write_file("a.md", "a\n");
    write_backup(id_a, "unsaved\n");
    write_session({{"documents", {entry(a.string(), id_a)}}, {"active", 0}});
    const std::string written = read_config("session.json");
    // The owner holds the lock on the configuration folder, as a running
    // instance does.
    const int owner = ::open(config().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(owner, 0);
    // A flock lock belongs to the open file description, so a second open of the folder conflicts
    // with it even inside this process. That lets one test play both the owner and the newcomer.
    // LOCK_NB makes a lock that is already taken fail at once instead of blocking.
    ASSERT_EQ(::flock(owner, LOCK_EX | LOCK_NB), 0);

    window_ = create_main_window({{}, write_file("b.md", "b\n")});
    // The one tab is b.md. Had the session been restored, a.md would make it two.
    EXPECT_TRUE(wait_until([&] { return shell().tab_count() == 1; }));
    shell().tabs_controller().new_document();
    // A new document normally saves the session and prunes. Without the lock on the profile it
    // must do neither, or the owner's list and copies would be lost.
    EXPECT_EQ(read_config("session.json"), written);
    EXPECT_TRUE(fs::exists(config() / "backups" / (id_a + ".md")));
    ::close(owner);
}

// A process beside a running instance (one it could not hand its paths
// to) keeps its unsaved text where the instance's pruning cannot reach it,
// and the next start of the profile brings that text back.
TEST_F(SessionTest, AGuestKeepsItsTextFromTheOwnersPruningAndTheNextStartBringsItBack)
{
    const fs::path a = write_file("a.md", "a\n");
    write_backup(id_a, "the owner's unsaved text\n");
    write_session({{"documents", {entry(a.string(), id_a)}}, {"active", 0}});
    const int owner = ::open(config().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(owner, 0);
    ASSERT_EQ(::flock(owner, LOCK_EX | LOCK_NB), 0);

    open_window();
    shell().tabs_controller().new_document();
    active_text().insert_at_selection("the guest's unsaved text");
    // This is the whole end of a guest: close, quit, destroy. Its text must be on disk before the
    // owner's pruning below, which keeps id_a alone.
    window_->close();
    shell().prepare_to_quit();
    window_.reset();
    // The owner's next session write prunes what none of its tabs owns.
    prune_backups(config() / "backups", std::vector<std::string>{id_a});
    ::close(owner);

    // The lock is free again, so this window owns the profile. It restores the session's a.md
    // first and appends the guest's text as an untitled second tab.
    open_window();
    ASSERT_EQ(shell().tab_count(), 2u);
    EXPECT_EQ(text_at(0).editor_text(), "the owner's unsaved text\n");
    const TextDocument& taken_back = text_at(1);
    EXPECT_EQ(taken_back.editor_text(), "the guest's unsaved text");
    EXPECT_TRUE(taken_back.is_dirty());
    EXPECT_EQ(taken_back.file().title(), "未命名-2");
    // Once the profile's session lists it, its copy is the profile's own.
    shell().tabs_controller().new_document();
    const auto listed = read_json("session.json")["documents"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]["backup_id"], taken_back.file().backup_id);
    EXPECT_EQ(read_file(config() / "backups" / (taken_back.file().backup_id + ".md")), "the guest's unsaved text");
    // The copy now lies in the backups folder under the id the session lists. With nothing left
    // under runs, the same text cannot be taken back a second time.
    EXPECT_TRUE(fs::is_empty(config() / "runs"));
}

// The window cannot keep unsaved text in a backup copy (a full disk, say):
// closing asks, and only the user's answer lets that text go.
TEST_F(SessionTest, ClosingWithoutABackupCopyAsksAndLosesNothingUnasked)
{
    // Each row gives the button to press, whether the window then closes, and what doc.md holds
    // afterwards. Cancel and discard leave the file alone; save writes the edited text.
    const struct {
        const char* button;
        bool closes;
        const char* on_disk;
    } cases[] = {
        {"unkept-text-cancel", false, "saved\n"},
        {"unkept-text-save", true, "typed saved\n"},
        {"unkept-text-discard", true, "saved\n"},
    };
    fs::create_directories(config());
    // A plain file where the backups folder belongs makes each attempt to keep a copy fail, which
    // is what brings up the question.
    std::ofstream(config() / "backups") << "in the way";
    for (const auto& [button, closes, on_disk] : cases) {
        SCOPED_TRACE(button);
        const fs::path doc = write_file("doc.md", "saved\n");
        window_.reset();
        open_window({doc});
        // The caret is at the start, so "saved\n" becomes "typed saved\n", the text expected after
        // the save button.
        active_text().insert_at_selection("typed ");
        // Hidden in the notification area, as before the tray's quit.
        window_->hide();
        // close() is refused in all three cases, because the answer comes later through the
        // dialog. The window has to be visible again so that the question can be seen.
        EXPECT_FALSE(window_->close());
        EXPECT_TRUE(window_->isVisible());
        ASSERT_TRUE(wait_until([&] { return dialog(QStringLiteral("unkept-text-dialog")) != nullptr; }));
        click_dialog_button(QStringLiteral("unkept-text-dialog"), QString::fromUtf8(button));
        EXPECT_TRUE(wait_until([&] { return window_->isVisible() != closes; }));
        EXPECT_EQ(read_file(doc), on_disk);
    }
}

// A quit that changed nothing, a first start's above all, writes nothing.
TEST_F(SessionTest, AQuitThatChangedNothingWritesNothing)
{
    open_window();
    shell().prepare_to_quit();
    kit::wait_for_background_work();
    // Not even the profile folder may appear when nothing was changed.
    EXPECT_FALSE(fs::exists(root_ / "profile"));

    shell().toggle_sidebar();
    shell().prepare_to_quit();
    EXPECT_FALSE(read_json("settings.json")["sidebar_visible"].get<bool>());
    const auto written = fs::last_write_time(config() / "settings.json");
    // The missing session file and the settings file's write time both serve as marks. The session
    // file goes before the window is destroyed, so a write made by the destruction would show up
    // as well.
    fs::remove(config() / "session.json");
    window_.reset();
    open_window();
    shell().prepare_to_quit();
    EXPECT_EQ(fs::last_write_time(config() / "settings.json"), written);
    EXPECT_FALSE(fs::exists(config() / "session.json"));
}

// At start-up the window paints first; the session of the launch is
// written right after.
TEST_F(SessionTest, TheLaunchSessionIsWrittenAfterTheFirstPaint)
{
    const fs::path a = write_file("a.md", "# a\n");
    open_held_window({a});
    ASSERT_EQ(shell().tab_count(), 1u);
    finish_background_work();
    // The window has not been shown, so no paint can have come. With the background work finished,
    // the hold is the one thing left that keeps the session from being written.
    ASSERT_TRUE(kit::work_held_for_paint()) << "only the first paint lets the write go";
    EXPECT_FALSE(config_exists("session.json"));

    window_->show();
    ASSERT_TRUE(wait_until([&] { return config_exists("session.json"); }));
    EXPECT_EQ(read_json("session.json")["documents"][0]["path"], a.string());
    EXPECT_TRUE(wait_until([] { return !kit::work_held_for_paint(); }));
}

TEST_F(SessionTest, RestoredTextFollowsTheFirstPaintAndAQuitBeforeItKeepsIt)
{
    const fs::path a = write_file("a.md", "# saved\n");
    write_backup(id_a, "# unsaved\n");
    write_session({{"documents", {entry(a.string(), id_a)}}, {"active", 0}});
    open_held_window({});
    TextDocument& document = text_at(0);
    EXPECT_TRUE(document.editor()->text().isEmpty()) << "filled after the paint";
    EXPECT_TRUE(document.is_dirty());
    // "# unsaved\n" has ten characters, the line break included. The count and the dirty state are
    // already right while the editor is still empty.
    EXPECT_EQ(document.file().stats.chars, 10u);

    // A quit before the paint keeps the restored text, not the empty editor.
    shell().prepare_to_quit();
    EXPECT_EQ(read_file(config() / "backups" / (id_a + ".md")), "# unsaved\n");

    window_->show();
    ASSERT_TRUE(wait_until([&] { return !document.editor()->text().isEmpty(); }));
    EXPECT_EQ(document.editor()->text().toStdString(), "# unsaved\n");
    EXPECT_TRUE(document.is_dirty());
    // Filling the editor is not an undo step; otherwise an undo would empty the document.
    EXPECT_FALSE(document.editor()->isUndoAvailable());
}

// Until the first paint an editor keeps its opening text aside: what reads
// or edits the document meanwhile must find that text, and an edit must land
// where it would have landed in it.
TEST_F(SessionTest, AKeyTypedBeforeTheFirstPaintEditsTheOpeningText)
{
    const fs::path file = write_file("a.md", "第一行\r\nb\r\n");
    open_held_window({file});
    TextDocument& document = text_at(0);
    kit::CodeEditor& editor = *document.editor();
    // The readings are taken before the window is shown, because the paint would fill the editor
    // and hide what the early key had to work with.
    const bool held = editor.text().isEmpty();
    const std::string read_before = document.editor_text();
    const bool dirty_before = document.is_dirty();

    // The key must first bring the held text into the editor and then act at the caret, which is
    // at the start. Typed into an empty editor, it would leave "x" alone or be overwritten by the
    // later fill.
    QTest::keyClick(&editor, Qt::Key_X);
    const std::string typed = "x第一行\nb\n";
    const std::string after_key = document.editor_text();
    const std::string on_screen = editor.text().toStdString();
    const bool dirty_after_key = document.is_dirty();
    const auto chars_after_key = document.file().stats.chars;
    shell().prepare_to_quit();
    // The copy is read before the save, since a saved document no longer needs one and it may be
    // removed.
    const std::string backup = read_file(config() / "backups" / (document.file().backup_id + ".md"));
    shell().tabs_controller().save_active();

    window_->show();
    EXPECT_TRUE(wait_until([&] { return !kit::work_held_for_paint(); }));
    EXPECT_TRUE(held);
    EXPECT_EQ(read_before, "第一行\nb\n");
    EXPECT_FALSE(dirty_before);
    EXPECT_EQ(after_key, typed) << "the key lands at the caret, before the opening text";
    EXPECT_EQ(on_screen, typed);
    EXPECT_TRUE(dirty_after_key);
    // Characters are counted, not bytes: x, three Chinese characters, a line break, b and a line
    // break make 7, while the UTF-8 text takes 13 bytes.
    EXPECT_EQ(chars_after_key, 7u);
    EXPECT_EQ(backup, typed);
    EXPECT_EQ(read_file(file), "x第一行\r\nb\r\n") << "saved in the file's own line endings";
    // The paint does not put the opening text in a second time.
    finish_background_work();
    EXPECT_EQ(editor.text().toStdString(), typed);
    EXPECT_FALSE(document.is_dirty());
    editor.undo();
    EXPECT_EQ(document.editor_text(), "第一行\nb\n") << "only the key is undone";
}

TEST_F(SessionTest, ALineCommandBeforeTheFirstPaintWorksOnTheRestoredText)
{
    // The file has two lines and the copy three, so the line "a" in the sorted result proves that
    // the restored text was sorted and not the file's.
    const fs::path file = write_file("a.md", "c\nb\n");
    write_backup(id_a, "c\nb\na\n");
    write_session({{"documents", {entry(file.string(), id_a)}}, {"active", 0}});
    open_held_window({});
    TextDocument& document = text_at(0);
    const bool held = document.editor()->text().isEmpty();
    const std::string read_before = document.editor_text();

    shell().dispatch(Action(ActionType::SortLines));
    // The sorted text comes back from a worker.
    const bool sorted = wait_until([&] { return document.editor_text() != read_before; });
    const std::string after_sort = document.editor_text();
    // Work still being held means that the paint has not come, so the sort ran on the text kept
    // aside.
    const bool painted_meanwhile = !kit::work_held_for_paint();
    shell().prepare_to_quit();
    const std::string backup = read_file(config() / "backups" / (id_a + ".md"));
    shell().tabs_controller().save_active();

    window_->show();
    EXPECT_TRUE(wait_until([&] { return !kit::work_held_for_paint(); }));
    EXPECT_TRUE(held);
    EXPECT_EQ(read_before, "c\nb\na\n") << "the backup's text, not the file's";
    EXPECT_TRUE(sorted);
    EXPECT_FALSE(painted_meanwhile) << "the command ran before the paint";
    EXPECT_EQ(after_sort, "a\nb\nc\n");
    EXPECT_EQ(backup, "a\nb\nc\n");
    EXPECT_EQ(read_file(file), "a\nb\nc\n");
    // Gives a late fill the chance to run, which would put the unsorted text back.
    pump_events(20);
    EXPECT_EQ(document.editor()->text().toStdString(), "a\nb\nc\n");
}

TEST_F(SessionTest, TheWindowPaintsBeforeTheLaunchDocumentFillsItsEditorAndPreview)
{
    const std::string text = "# a\n\ntext\n";
    const fs::path a = write_file("a.md", text);
    open_held_window({a});
    TextDocument& document = text_at(0);
    const auto* pane = window_->findChild<preview::MarkdownPreviewPane*>();
    ASSERT_NE(pane, nullptr) << "opened in split mode";

    struct {
        bool painted = false;
        QString title;
        QString editor;
        std::string preview;
    } at_paint;
    // An event filter runs before the window handles the event, so this catches the state at the
    // moment of the first paint. Later paints are ignored, as the editor and preview may be filled
    // by then.
    EventWatcher watcher([&](QEvent* event) {
        if (event->type() != QEvent::Paint || at_paint.painted)
            return;
        at_paint = {true, window_->windowTitle(), document.editor()->text(), pane->markdown_view()->text().flatten()};
    });
    // Installed before the window is shown, or the first paint could be missed. Qt drops the
    // filter when the watcher is destroyed, so it may go before the window does.
    window_->installEventFilter(&watcher);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return pane->markdown_view()->text() == text; }));
    EXPECT_TRUE(at_paint.painted);
    EXPECT_EQ(at_paint.title, QStringLiteral("a.md — Scrivlet"));
    EXPECT_TRUE(at_paint.editor.isEmpty());
    EXPECT_TRUE(at_paint.preview.empty());
    EXPECT_EQ(document.editor()->text().toStdString(), text);
    EXPECT_FALSE(document.is_dirty());
}

TEST_F(SessionTest, FailingWritesWarnOncePerKindUntilTheyWorkAgain)
{
    // A file where the backups folder belongs fails every backup, root or not.
    fs::create_directories(config());
    std::ofstream(config() / "backups") << "in the way";
    // A folder in the place of session.json makes each session write fail. The two new documents
    // below cause more than one failure, but a single warning is expected.
    fs::create_directories(config() / "session.json");
    open_window();
    shell().tabs_controller().new_document();
    shell().tabs_controller().new_document();
    const QString backup_warning = QStringLiteral("无法写入未保存内容的备份：路径中有一部分不是文件夹");
    const QString session_warning = QStringLiteral("无法保存打开的文档列表（session.json）：目标不是可写的普通文件");
    EXPECT_TRUE(wait_until([&] { return times_shown(session_warning) == 1; }));

    for (std::size_t i = 0; i < 2; ++i) {
        text_at(i).set_editor_text("unsaved " + std::to_string(i));
        text_at(i).run_backup_pass();
    }
    EXPECT_TRUE(wait_until([&] { return times_shown(backup_warning) == 1; }));
    // All passes must have reported before the count is checked, or a second warning could still
    // be on its way.
    finish_background_work();
    EXPECT_EQ(times_shown(backup_warning), 1) << "one warning for the kind, not one per document";
    EXPECT_EQ(times_shown(session_warning), 1);

    // A success in between, then the next failure is shown again, even when
    // the next pass starts before the success came back to the window.
    fs::remove(config() / "backups");
    TextDocument& first = text_at(0);
    first.set_editor_text("written");
    first.run_backup_pass();
    // The wait is for the file itself, not for the window to learn of the success, so the next
    // failing pass can start while that news is still pending.
    EXPECT_TRUE(eventually([&] { return fs::exists(config() / "backups" / (first.file().backup_id + ".md")); }));
    EXPECT_EQ(times_shown(backup_warning), 1);
    fs::remove_all(config() / "backups");
    std::ofstream(config() / "backups") << "in the way again";
    first.set_editor_text("failing again");
    first.run_backup_pass();
    EXPECT_TRUE(wait_until([&] { return times_shown(backup_warning) == 2; }));
}

TEST_F(SessionTest, TheNewestStateReachesTheDiskAfterABurstAndAtQuit)
{
    open_window();
    for (int i = 0; i < 4; ++i)
        shell().tabs_controller().new_document();
    shell().tabs_controller().select_tab(1);
    shell().tabs_controller().close_tab_at(3);
    shell().tabs_controller().select_tab(2);
    // Four tabs, less the closed one, leave three, and the last selection was tab 2. Any earlier
    // state in the file would show other numbers.
    json session = read_json("session.json");
    EXPECT_EQ(session["documents"].size(), 3u);
    EXPECT_EQ(session["active"], 2);

    // Quit right after changes whose writes may still wait on the pool: the
    // file holds the last state at once, and nothing older overwrites it.
    shell().tabs_controller().new_document();
    shell().tabs_controller().select_tab(1);
    shell().prepare_to_quit();
    // The fifth step of adding a tab and selecting tab 1 gives four documents with index 1. The
    // file is parsed straight after the quit and read again below, where an older write landing
    // late would make the two differ.
    session = json::parse(read_file(config() / "session.json"));
    EXPECT_EQ(session["documents"].size(), 4u);
    EXPECT_EQ(session["active"], 1);
    EXPECT_EQ(read_json("session.json"), session);
}

TEST_F(SessionTest, ADocumentThatStoppedTheLastRunOpensWithoutItsPreview)
{
    const fs::path a = write_file("a.md", "# a\n");
    const fs::path b = write_file("b.md", "# b\n");
    write_session({{"documents", {entry(a.string(), id_a, "Split"), entry(b.string(), id_b, "Split")}}, {"active", 0}});
    // What a run leaves while it builds the preview of b.md and never ends.
    std::ofstream(config() / "opening", std::ios::binary) << std::string("path:" + b.string() + '\0');

    // The file left above names b.md as the document whose preview was being built when the run
    // stopped. The window must use it to hold that preview back while a.md, which is not named,
    // opens as usual.
    open_window();
    EXPECT_FALSE(fs::exists(config() / "opening")) << "a.md was shown, b.md not built";
    DocumentView& held = *shell().document_at(1);
    // The session says Split, but the held document comes up in Edit mode, so no preview is built
    // for it.
    EXPECT_EQ(held.mode(), ViewMode::Edit);
    EXPECT_TRUE(held.preview_held());
    EXPECT_EQ(shell().document_at(0)->mode(), ViewMode::Split);
    EXPECT_TRUE(wait_until([&] {
        return notices().contains(QStringLiteral("上次打开 b.md 时程序未正常结束，已以编辑模式打开，未生成预览"));
    }));

    // Activating the tab and rendering the window would normally build a waiting view. The count
    // of preview widgets stays at one, so the hold outlasts both.
    shell().tabs_controller().select_tab(1);
    window_->render();
    const auto previews = [&] { return window_->findChildren<QWidget*>(QStringLiteral("markdown-preview")).size(); };
    EXPECT_EQ(previews(), 1) << "only a.md's preview is built";

    // Choosing the split view by hand ends the hold, and the second preview is built.
    shell().tabs_controller().set_view_mode(ViewMode::Split);
    EXPECT_TRUE(wait_until([&] {
        window_->render();
        return previews() == 2;
    }));
    EXPECT_FALSE(held.preview_held());
}

TEST_F(SessionTest, TheOpeningListNamesADocumentOnlyWhileItsViewIsBuilt)
{
    const fs::path a = write_file("a.md", "# a\n");
    const fs::path b = write_file("b.md", "# b\n");
    write_session({{"documents", {entry(a.string(), id_a, "Split"), entry(b.string(), id_b, "Split")}}, {"active", 0}});
    {
        AppShell bare(nullptr, ShellLaunch{{}, std::nullopt});
        EXPECT_FALSE(fs::exists(config() / "opening")) << "built documents whose views wait are not named";
        // The flag marks the start and end of building a view, and the file names the document
        // between the two calls. A run that stops in between leaves the name behind for the next
        // start.
        bare.document_view_building(*bare.document_at(1), true);
        // A record is "path:", the path and a closing NUL, which the comparison includes.
        EXPECT_EQ(read_file(config() / "opening"), "path:" + b.string() + '\0');
        bare.document_view_building(*bare.document_at(1), false);
        EXPECT_FALSE(fs::exists(config() / "opening"));
        std::ofstream(config() / "opening") << "left by another run";
    }
    EXPECT_EQ(read_file(config() / "opening"), "left by another run") << "an end with nothing opening leaves it";

    // The leftover text names no document that is open here, so nothing is held back, and the file
    // is gone once the views are built.
    open_window();
    EXPECT_FALSE(fs::exists(config() / "opening"));
    EXPECT_FALSE(shell().document_at(1)->preview_held());
}

TEST_F(SessionTest, AFailedAutosaveIsShownAndTheBackupKept)
{
    write_settings({{"autosave", true}});
    const fs::path file = write_file("locked.md", "old\n");
    // Read permission alone makes the autosave fail while the backups folder stays writable, so
    // the two outcomes can be told apart.
    fs::permissions(file, fs::perms::owner_read);
    open_window({file});
    TextDocument& document = text_at(0);
    document.set_editor_text("new\n");
    // With autosave on, the pass tries the file itself. When that fails, the new text must still
    // reach the copy and the document must stay dirty, or the user would believe it was saved.
    document.run_backup_pass();
    EXPECT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("自动保存失败：目标不是可写的普通文件")); }));
    EXPECT_EQ(read_file(file), "old\n");
    EXPECT_EQ(read_file(config() / "backups" / (document.file().backup_id + ".md")), "new\n");
    EXPECT_TRUE(document.is_dirty());
}
