/*
 * Drives the tab strip of a running shell: opening, switching, closing and saving tabs, revealing
 * a file in the folder tree, and keeping the active tab scrolled into view. Tests act through the
 * tabs controller or by dispatching actions, then read the outcome from tab titles, the active
 * index, notices, dialogs and the JSON files of the profile. Closing through the controller asks
 * nothing, while a dispatched close may put up a dialog that the test must answer. Tab indices
 * follow the order of opening. Where a test must prove that a step writes the session, it first
 * deletes session.json.
 */
#include "tests/app/shell_fixture.h"

#include "src/app/sidebar/folder_tree_view.h"
#include "src/document/document_view.h"
#include "src/util/profile_dirs.h"

#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

// Edits through the document's own selection, so the text gains "edit" at the caret. A failed
// ASSERT leaves only this helper; the calling test runs on.
void make_dirty(DocumentView& view)
{
    TextDocument& document = scrivlet::test::text_of(&view);
    document.insert_at_selection("edit");
    ASSERT_TRUE(document.is_dirty());
}

// Tabs of the files A, B, C and D.
class TabsTest : public ShellTest {
protected:
    // Written in the order A to D, so that once reopen has opened them, tab 0 is A and tab 3 is D.
    std::vector<fs::path> four_files()
    {
        std::vector<fs::path> files;
        for (const char* name : {"A", "B", "C", "D"})
            files.push_back(write_file(name, "x\n"));
        return files;
    }
    // Gives a case a fresh strip whatever the last one left behind. Closing index 0 until none is
    // left needs no dialog, and opening in list order sets the indices the cases rely on.
    void reopen(const std::vector<fs::path>& files)
    {
        while (shell().tab_count() > 0)
            shell().tabs_controller().close_tab_at(0);
        for (const auto& file : files)
            shell().open_path_checked(file);
    }
};

} // namespace

TEST_F(TabsTest, ClosingATabHandsTheActiveIndexOnByTheRule)
{
    // Indices are those before the close. With {2, 1}, C is active in A B C D; closing B leaves A
    // C D, and C must stay active although its index drops from 2 to 1.
    struct Case {
        std::size_t active;
        std::size_t closed;
        const char* now_active;
    };
    const Case cases[] = {
        {3, 3, "C"}, // the last tab active and closed: the new last one
        {2, 1, "C"}, // a tab left of the active one: the same document stays
        {2, 2, "D"}, // the active tab: its right-hand neighbour
        {1, 3, "B"}, // a tab right of the active one: unchanged
    };
    const auto files = four_files();
    open_window();
    for (const auto& c : cases) {
        reopen(files);
        shell().tabs_controller().select_tab(c.active);
        shell().tabs_controller().close_tab_at(c.closed);
        EXPECT_EQ(shell().active_document()->file().title(), c.now_active) << c.active << " " << c.closed;
        // Read right after the close, so the session must already be on disk with the three
        // remaining tabs.
        EXPECT_EQ(read_json("session.json")["documents"].size(), 3u);
    }
    // Empties the strip from the front; the last close has no neighbour to hand the active index
    // to, so it must come to rest at 0.
    while (shell().tab_count() > 1)
        shell().tabs_controller().close_tab_at(0);
    shell().tabs_controller().close_tab_at(0);
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    // There is no expectation here: the call only has to return without touching the empty strip.
    shell().tabs_controller().close_tab_at(0); // nothing to close
}

// The backup is planted by hand instead of waiting for one to be written. Its path is worked out
// before the close, because the document reference must not be used once its tab is gone.
TEST_F(ShellTest, ClosingATabRemovesItsBackupEvenWhenUnsaved)
{
    open_window();
    shell().tabs_controller().new_document();
    DocumentView& document = *shell().active_document();
    make_dirty(document);
    const fs::path backup = backup_path(document.file().backup_id);
    fs::create_directories(backup.parent_path());
    // The path climbs out of the documents folder into the profile. The ASSERT below confirms that
    // it lands on the same file as backup_path, without which the final check would pass for
    // nothing.
    write_file("../profile/config/backups/" + document.file().backup_id + ".md", "edit");
    ASSERT_TRUE(fs::exists(backup));
    shell().tabs_controller().close_tab_at(0);
    EXPECT_FALSE(fs::exists(backup));
}

// Closing 未命名-1 does not free its number: the next new document becomes 未命名-3, so a title is not
// handed out twice while the window runs. The newest tab, at index 1, is active.
TEST_F(ShellTest, UntitledNumbersOnlyGrow)
{
    open_window();
    shell().tabs_controller().new_document();
    shell().tabs_controller().new_document();
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"未命名-1", "未命名-2"}));
    shell().tabs_controller().close_tab_at(0);
    shell().tabs_controller().new_document();
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"未命名-2", "未命名-3"}));
    EXPECT_EQ(shell().tabs_controller().active(), 1u);
}

TEST_F(TabsTest, EachCloseScopeClosesItsTabs)
{
    // The index names the tab the command was given on. Left at 2 closes A and B and keeps C
    // itself; Left at 0 and Right at 3 find nothing to close. Saved at 0 empties the strip, since
    // no file here was edited. Index 4 is past the last tab and is refused even for All, which has
    // no other need of it.
    struct Case {
        CloseScope scope;
        std::uint64_t index;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {CloseScope::This, 1, {"A", "C", "D"}}, {CloseScope::Others, 2, {"C"}}, {CloseScope::Left, 2, {"C", "D"}},
        {CloseScope::Left, 0, {"A", "B", "C", "D"}}, {CloseScope::Right, 1, {"A", "B"}},
        {CloseScope::Right, 3, {"A", "B", "C", "D"}}, {CloseScope::All, 0, {}}, {CloseScope::Saved, 0, {}},
        {CloseScope::All, 4, {"A", "B", "C", "D"}}, // past the end
    };
    const auto files = four_files();
    open_window();
    for (const auto& c : cases) {
        reopen(files);
        shell().dispatch(Action(TabCloseAction{c.index, c.scope}));
        EXPECT_EQ(tab_titles(), c.left) << static_cast<int>(c.scope) << " at " << c.index;
    }
}

TEST_F(ShellTest, ClosingUnsavedTabsAsksFirst)
{
    std::vector<fs::path> files;
    for (const char* name : {"A", "B", "C", "D", "E"})
        files.push_back(write_file(name, "x\n"));
    open_window(files);
    make_dirty(*shell().document_at(1));

    // "关闭其他" on the fourth tab with B unsaved: asks, then closes 4, 2, 1, 0.
    shell().dispatch(Action(TabCloseAction{3, CloseScope::Others}));
    QDialog* asked = dialog(QStringLiteral("close-tabs-dialog"));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("close-tabs-dialog-message"))->text(),
        QStringLiteral("1 个标签页有未保存的更改，关闭后这些更改将丢失。"));
    // Nothing may close while the question is open, not even the tabs without changes; only the
    // discard button lets the closing go ahead.
    EXPECT_EQ(shell().tab_count(), 5u);
    click_dialog_button(QStringLiteral("close-tabs-dialog"), QStringLiteral("close-tabs-discard"));
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"D"});
    EXPECT_EQ(shell().tabs_controller().active(), 0u);

    // "关闭已保存" never asks; an unsaved tab stays.
    shell().open_path_checked(files[0]);
    // A reopens behind D, so index 1 is A. With A edited and D clean, closing the saved tabs
    // removes D, even though the command was given on D's own index 0.
    make_dirty(*shell().document_at(1));
    shell().dispatch(Action(TabCloseAction{0, CloseScope::Saved}));
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"A"});

    // "关闭" on an inactive unsaved tab activates it and asks about saving it.
    shell().open_path_checked(files[1]);
    // B was just opened and is active, so the command on index 0 targets the inactive A.
    // Activating A first shows the user the document the question is about.
    shell().dispatch(Action(TabCloseAction{0, CloseScope::This}));
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    ASSERT_NE(dialog(QStringLiteral("save-before-close-dialog")), nullptr);
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("cancel-close"));
    // Cancelling keeps both tabs, the edited A as well as B.
    EXPECT_EQ(shell().tab_count(), 2u);
}

TEST_F(ShellTest, SaveBeforeCloseSavesThenCloses)
{
    const fs::path file = write_file("a.md", "old\n");
    open_window({file});
    active_text().set_editor_text("new\n");
    // The change is reported by hand after the text is replaced, before the dirty flag is read.
    active_text().on_text_changed();
    ASSERT_TRUE(shell().active_document()->is_dirty());

    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(read_file(file), "new\n");

    shell().open_path_checked(file);
    // The second round starts from the saved file, so after discarding, the disk must still hold
    // "new\n" with no trace of "lost ".
    active_text().insert_at_selection("lost ");
    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("discard-and-close"));
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(read_file(file), "new\n");
}

TEST_F(ShellTest, TheSaveGuardReportsEachOutcome)
{
    const fs::path file = write_file("a.md", "text\n");
    // One byte over 20 MiB, which makes the file open as read-only. It is opened last and is
    // therefore the active tab for the first save.
    const fs::path large = sized_file("big.log", 20 * 1024 * 1024 + 1);
    open_window({file, large});

    shell().tabs_controller().save_active();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("只读大文件不支持保存，请使用「另存为副本」")});

    shell().tabs_controller().select_tab(0);
    active_text().insert_at_selection("more ");
    // With the old session gone, the read below can only succeed if saving wrote a new one, and
    // that one must list the document as clean.
    remove_config("session.json");
    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("已保存")));
    EXPECT_EQ(read_file(file), "more text\n");
    const auto session = read_json("session.json");
    EXPECT_EQ(session["documents"][0]["dirty"], false);
}

TEST_F(ShellTest, NextAndPreviousWrapAndSave)
{
    open_window();
    shell().tabs_controller().new_document();
    remove_config("session.json");
    // With a single tab there is nowhere to go, so the command must not even write the session.
    shell().dispatch(Action(ActionType::NextTab));
    EXPECT_FALSE(config_exists("session.json")) << "one tab: nothing happens";

    shell().tabs_controller().new_document();
    shell().tabs_controller().new_document();
    shell().tabs_controller().select_tab(0);
    // From 0 of three tabs, one step back wraps to 2, and the step forward from 2 wraps to 0. The
    // session must follow both moves.
    shell().dispatch(Action(ActionType::PreviousTab));
    EXPECT_EQ(shell().tabs_controller().active(), 2u);
    EXPECT_EQ(read_json("session.json")["active"], 2);
    shell().dispatch(Action(ActionType::NextTab));
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    EXPECT_EQ(read_json("session.json")["active"], 0);
}

TEST_F(ShellTest, EveryDirtyFlipRewritesTheSession)
{
    const fs::path file = write_file("a.md", "text\n");
    open_window({file});
    TextDocument& document = active_text();
    document.insert_at_selection("x");
    EXPECT_EQ(read_json("session.json")["documents"][0]["dirty"], true);
    // Putting the original text back clears the flag: dirty depends on the difference from the
    // saved text, not on whether an edit ever took place. The session must record the return to
    // clean as well.
    document.set_editor_text("text\n");
    document.on_text_changed();
    EXPECT_EQ(read_json("session.json")["documents"][0]["dirty"], false);
}

TEST_F(ShellTest, RevealInTreeExpandsTheFoldersAboveTheFile)
{
    const fs::path file = write_file("project/src/deep/main.md", "x\n");
    const fs::path outside = write_file("elsewhere.md", "y\n");
    write_settings({{"file_tree_collapsed", true}, {"sidebar_visible", false}});
    open_window({docs() / "project", file});
    // Shows the sidebar, switches it to the outline and hides it again. Revealing a file then has
    // three things to undo: the hidden sidebar, the wrong panel and the collapsed tree.
    shell().dispatch(Action(ActionType::ToggleSidebar));
    shell().activity_click(SidePanel::Outline);
    shell().dispatch(Action(ActionType::ToggleSidebar));
    ASSERT_FALSE(shell().sidebar_visible());

    // A file outside the open folder yields a notice only; the sidebar must stay as the user left
    // it.
    shell().dispatch(Action(TabFileAction{outside, TabFileOp::RevealInTree}));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("该文件不在当前打开的文件夹中")});
    EXPECT_FALSE(shell().sidebar_visible());

    remove_config("session.json");
    shell().dispatch(Action(TabFileAction{file, TabFileOp::RevealInTree}));
    EXPECT_TRUE(shell().sidebar_visible());
    EXPECT_EQ(shell().side_panel(), SidePanel::Explorer);
    EXPECT_FALSE(shell().file_tree_collapsed());
    // The set holds the opened folder itself and the folders down to the file's parent, but not
    // the file, which is selected instead.
    EXPECT_EQ(shell().tree().expanded_dirs(),
        (std::set<fs::path>{docs() / "project", docs() / "project" / "src", docs() / "project" / "src" / "deep"}));
    EXPECT_EQ(shell().tree().tree_selection(), file);
    EXPECT_TRUE(config_exists("session.json"));
    EXPECT_EQ(read_json("settings.json")["file_tree_collapsed"], false);

    // Folding closes the top folder too, so the set ends up empty.
    shell().dispatch(Action(ActionType::FoldAll));
    EXPECT_TRUE(shell().tree().expanded_dirs().empty());
}

namespace {

// Whether `widget` lies wholly inside the viewport of the scroll area around it.
bool in_scroll_view(QWidget* widget)
{
    // Starts above the widget and stops at the nearest scroll area. A null widget or one without
    // such an area gives false, so callers can poll while a tab does not exist yet.
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            // Both rectangles must share one coordinate system, hence the mapping to the viewport.
            // A tab cut off by a single pixel at either edge fails the containment check.
            const QRect placed(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
            return widget->isVisible() && scroll->viewport()->rect().contains(placed);
        }
    }
    return false;
}

} // namespace

TEST_F(ShellTest, RevealInTreeScrollsTheSidePanelToTheFile)
{
    for (int i = 0; i < 80; ++i)
        write_file("project/file-" + std::to_string(100 + i) + ".md", "x\n");
    const fs::path target = docs() / "project" / "file-175.md";
    MainWindow& window = open_window({docs() / "project", target});
    // In a window 600 px high, 80 rows would fit only if they were under 8 px tall, so the target
    // has to be scrolled to.
    window.resize(1000, 600);
    pump_events(10);
    shell().dispatch(Action(TabFileAction{target, TabFileOp::RevealInTree}));
    auto* tree = window.findChild<sidebar::FolderTreeView*>();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(wait_until([&] {
        // The row is looked up anew on each try, and a negative row counts as not there yet.
        const int row = tree->rows().row_of(target);
        return row >= 0 && tree->viewport()->rect().contains(tree->visualRect(tree->model()->index(row, 0)));
    }));
}

TEST_F(ShellTest, TheActiveTabIsScrolledIntoViewWhenTheStripOverflows)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 14; ++i)
        files.push_back(write_file("a-rather-long-document-name-" + std::to_string(i) + ".md", "x\n"));
    MainWindow* window = &open_window(files);
    window->resize(1000, 700);
    // Finds the tab by its id, not its position, and looks it up afresh on each call. The window
    // pointer is captured by reference, so after the restart the same lambda searches the new
    // window.
    auto active_tab = [&] {
        return window->findChild<QWidget*>(QStringLiteral("tab-")
            + QString::number(shell().tabs_controller().tab_id(shell().tabs_controller().active())));
    };
    shell().dispatch(Action(ActionType::NewFile));
    EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));

    shell().dispatch(Action(ActionType::NextTab)); // to the first tab
    EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));
    shell().dispatch(Action(ActionType::PreviousTab)); // back to the last
    EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));

    // A restart restores the last tab as the active one.
    window_.reset();
    window = &open_window();
    window->resize(1000, 700);
    // Fifteen tabs were open with the last one active. The bound makes sure that the restored
    // active tab lies far enough along the strip for scrolling to matter.
    ASSERT_GT(shell().tabs_controller().active(), 10u);
    EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));
}

// A new theme builds the tabs anew; the strip still shows the active one,
// as it does after a new width.
TEST_F(ShellTest, TheActiveTabStaysInViewWhenTheStripIsLaidOutAgain)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(write_file("document-" + std::to_string(i) + ".md", "x\n"));
    MainWindow& window = open_window(files);
    window.resize(1000, 700);
    // Thirty tabs come before this one, so a strip that fell back to its start would lose it from
    // view.
    shell().tabs_controller().select_tab(30);
    const auto active_tab = [&] {
        return window.findChild<QWidget*>(QStringLiteral("tab-")
            + QString::number(shell().tabs_controller().tab_id(shell().tabs_controller().active())));
    };
    ASSERT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));

    for (const ActionType change : {ActionType::ToggleTheme, ActionType::ToggleTheme}) {
        // The pointer turns null once the old tab widget is destroyed, which tells a rebuilt tab
        // from the one that was in view before.
        const QPointer<QWidget> before = active_tab();
        shell().dispatch(Action(change));
        // The tabs are made anew, then laid out at the next turns.
        ASSERT_TRUE(wait_until([&] { return before.isNull() && active_tab() && active_tab()->isVisible(); }));
        EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));
        // More turns of the event loop give a late layout pass the chance to move the strip, which
        // a single successful look would miss.
        pump_events(20);
        EXPECT_TRUE(in_scroll_view(active_tab())) << "and stays there";
    }
    window.resize(900, 700);
    EXPECT_TRUE(wait_until([&] { return in_scroll_view(active_tab()); }));
}
