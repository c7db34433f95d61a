/*
 * Drives the application window as a user would, through clicks, keys, menus, dialogs and
 * dispatched actions, and compares the outcome in tree rows, tabs, notices, settings and files on
 * disk. Tests usually write their files first, then open a window on a folder. Folder listings
 * arrive in the background, so rows are read through helpers that first let the tree settle. Input
 * is followed by pumping events, and widgets are looked up after a render, because both the
 * handling and the widgets may lag behind the state.
 */
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/folder_tree_panel.h"
#include "src/app/sidebar/folder_tree_view.h"
#include "src/document/document_view.h"
#include "src/document/large_view_document.h"
#include "src/kit/executor.h"

#include "tests/app/shell_fixture.h"
#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <functional>

namespace fs = std::filesystem;

namespace scrivlet::test {
namespace {

class SidebarShellTest : public ShellTest {
protected:
    sidebar::FolderTreeView* tree_view() { return window_->findChild<sidebar::FolderTreeView*>(); }

    // Renders until every listing the tree asked for has arrived.
    void settle_tree()
    {
        // An arriving listing can reveal an expanded folder that is itself still unread, so the
        // question is asked again after each render. The body runs at least once, which lets a
        // render request the first listing.
        do {
            finish_background_work();
            window_->render();
        } while (shell().tree().reading());
    }

    // The ids of the tree rows now shown, as paths below docs().
    std::vector<std::string> tree_rows()
    {
        settle_tree();
        std::vector<std::string> rows;
        sidebar::FolderTreeView* view = tree_view();
        // An empty result can therefore mean a hidden tree as well as a tree without rows.
        if (!view->isVisibleTo(window_.get()))
            return rows;
        // A row id is "tree-" plus the full path. With docs() at /tmp/d,
        // "tree-/tmp/d/project/docs" is returned as "project/docs"; rows with other ids are left
        // out.
        const QString prefix = QStringLiteral("tree-") + QString::fromStdString(docs().string()) + QStringLiteral("/");
        const QAbstractItemModel* model = view->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QString id = model->index(i, 0).data(sidebar::FolderTreeModel::RowIdRole).toString();
            if (id.startsWith(prefix))
                rows.push_back(id.mid(prefix.size()).toStdString());
        }
        return rows;
    }

    QModelIndex row(const fs::path& path)
    {
        settle_tree();
        // A path without a row gives a negative position and so an invalid index, which callers
        // must expect.
        const int at = tree_view()->rows().row_of(path);
        return at < 0 ? QModelIndex() : tree_view()->model()->index(at, 0);
    }

    bool highlighted(const fs::path& path)
    {
        // Data of an invalid index is an empty QVariant, so a path without a row reads as not
        // highlighted and does not fail by itself.
        return row(path).data(sidebar::FolderTreeModel::HighlightedRole).toBool();
    }

    void click_row(const fs::path& path)
    {
        const QModelIndex index = row(path);
        // The assertion leaves only this helper; the calling test goes on and fails at its next
        // check.
        ASSERT_TRUE(index.isValid()) << path;
        sidebar::FolderTreeView* view = tree_view();
        // The click is aimed at the row's rectangle in the viewport, so a row out of sight has to
        // be scrolled in first.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        pump_events(10);
    }

    QToolButton* button(const char* id)
    {
        // Rendering first brings the buttons in line with the current state before one is looked
        // up.
        window_->render();
        return window_->findChild<QToolButton*>(QString::fromUtf8(id));
    }

    void confirm_name(const QString& dialog_id, const QString& input_id, const QString& button_id, const QString& text)
    {
        QDialog* shown = dialog(dialog_id);
        ASSERT_NE(shown, nullptr) << dialog_id.toStdString();
        // setText replaces the name the dialog proposes; typed keys could end up added to it.
        shown->findChild<QLineEdit*>(input_id)->setText(text);
        click_dialog_button(dialog_id, button_id);
    }

    static QStringList menu_texts(const QMenu* menu, bool enabled_only = false)
    {
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            // Separators are kept even when only enabled items are wanted, so such a list can end
            // in several "-" in a row.
            if (action->isSeparator())
                texts << QStringLiteral("-");
            else if (!enabled_only || action->isEnabled())
                texts << action->text();
        }
        return texts;
    }
};

TEST_F(SidebarShellTest, AnOpenFolderListsLazilyAndClicksExpandOrOpen)
{
    write_file("project/docs/a.md", "# a\n");
    write_file("project/b.md", "b\n");
    open_window({docs() / "project"});
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"project/docs", "project/b.md"}));
    // The row of "docs" comes from its parent's listing; its own folder is not read until it is
    // opened.
    EXPECT_FALSE(shell().tree().dir_cache().contains(docs() / "project" / "docs"));

    click_row(docs() / "project" / "docs");
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"project/docs", "project/docs/a.md", "project/b.md"}));
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "project" / "docs");
    EXPECT_TRUE(highlighted(docs() / "project" / "docs"));

    click_row(docs() / "project" / "docs" / "a.md");
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"a.md"});
    // A second click on an open file goes to its existing tab and adds none.
    click_row(docs() / "project" / "docs" / "a.md");
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"a.md"});

    // Clicking an open folder closes it but leaves it selected.
    click_row(docs() / "project" / "docs");
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"project/docs", "project/b.md"}));
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "project" / "docs");
}

TEST_F(SidebarShellTest, ThousandsOfFilesCostOnlyTheRowsInSight)
{
    for (int i = 0; i < 3000; ++i)
        write_file("many/note-" + std::to_string(i) + ".md", "");
    open_window({docs() / "many"});
    EXPECT_EQ(tree_rows().size(), 3000U);
    const auto* section = window_->findChild<QWidget*>(QStringLiteral("file-tree-section"));
    // The rows live in the model and are painted by the view. One widget per row would make at
    // least 3000 here.
    EXPECT_LT(section->findChildren<QWidget*>().size(), 100);
}

// A folder opened in a large tree, and its listing arriving, insert its own
// rows; the rest of the tree is not walked again.
TEST_F(SidebarShellTest, AFolderListingArrivingTouchesOnlyItsRows)
{
    for (int i = 0; i < 500; ++i)
        write_file("wide/note-" + std::to_string(i) + ".md", "");
    write_file("wide/sub/one.md", "");
    write_file("wide/sub/two.md", "");
    open_window({docs() / "wide"});
    EXPECT_EQ(tree_rows().size(), 501U);
    const QAbstractItemModel* model = tree_view()->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    click_row(docs() / "wide" / "sub");
    EXPECT_EQ(tree_rows().size(), 503U);
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last. "sub" is the only folder and so
    // row 0, which puts its two files at rows 1 and 2.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);

    click_row(docs() / "wide" / "sub");
    EXPECT_EQ(tree_rows().size(), 501U);
    ASSERT_EQ(removed.size(), 1);
    // Last minus first is 1, so two rows left in one block.
    EXPECT_EQ(removed[0][2].toInt() - removed[0][1].toInt(), 1);
    EXPECT_EQ(reset.size(), 0);
}

// Expanding all takes what is read at once and the rest as it arrives, so
// the command returns before any folder below the first level is read.
TEST_F(SidebarShellTest, ExpandAllGoesOnInTheBackgroundUntilStopped)
{
    // Gives 40 groups, each with one "inner" folder holding 50 files: fully open, that is 40 + 40
    // + 2000 rows.
    for (int group = 0; group < 40; ++group)
        for (int i = 0; i < 50; ++i)
            write_file("big/g" + std::to_string(group) + "/inner/n" + std::to_string(i) + ".md", "");
    write_file("other/a.md", "a");
    open_window({docs() / "big"});
    EXPECT_EQ(tree_rows().size(), 40U);
    const fs::path inner = docs() / "big" / "g7" / "inner";

    shell().dispatch(Action(ActionType::UnfoldAll));
    // No events have run since the dispatch, so this is the state right after the command: the
    // groups are known from the root listing and already open, while "inner" cannot be known
    // before its group is read.
    EXPECT_TRUE(shell().tree().expanding_all());
    EXPECT_TRUE(shell().tree().expanded_dirs().count(docs() / "big" / "g7"));
    EXPECT_FALSE(shell().tree().expanded_dirs().count(inner));
    EXPECT_EQ(tree_rows().size(), 40U + 40U + 2000U);
    EXPECT_FALSE(shell().tree().expanding_all());
    EXPECT_TRUE(shell().tree().expanded_dirs().count(inner));

    // Three ways to stop: the fold command, the header button, which collapses while folders are
    // open, and switching to another folder.
    for (const auto& stop : std::vector<std::function<void()>>{
             [&] { shell().dispatch(Action(ActionType::FoldAll)); },
             [&] { button("tree-collapse-all")->click(); },
             [&] { shell().open_folder(docs() / "other"); },
         }) {
        shell().open_folder(docs() / "big");
        settle_tree();
        shell().dispatch(Action(ActionType::UnfoldAll));
        // Guards the round: had the expansion already finished, stopping it would prove nothing.
        ASSERT_TRUE(shell().tree().expanding_all());
        stop();
        // Lets reads that were under way deliver their listings, which must not open folders again
        // after the stop.
        settle_tree();
        EXPECT_FALSE(shell().tree().expanding_all());
        EXPECT_TRUE(shell().tree().expanded_dirs().empty());
        // At most the 40 closed groups remain; after switching to "other" there is just its single
        // file.
        EXPECT_LE(tree_rows().size(), 40U);
    }
}

TEST_F(SidebarShellTest, RefreshShowsOutsideChangesAndKeepsTheShape)
{
    write_file("p/sub/x.md", "x");
    open_window({docs() / "p"});
    click_row(docs() / "p" / "sub");
    // The folder's listing is read before the outside change, not during it.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"p/sub", "p/sub/x.md"}));
    write_file("p/sub/y.md", "y");
    // The cached listing is still in use, so the outside change stays unseen until the refresh.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"p/sub", "p/sub/x.md"}));
    button("tree-refresh")->click();
    pump_events(10);
    // Refreshing reads the listings anew but keeps "sub" expanded, so the new file appears in
    // place.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"p/sub", "p/sub/x.md", "p/sub/y.md"}));
}

TEST_F(SidebarShellTest, HeaderButtonsFollowTheOpenFolder)
{
    // No folder is open at first, so the header has a general title, the button for new files is
    // hidden and a placeholder stands in for the tree.
    open_window();
    window_->render();
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("file-tree-title"))->text(), QStringLiteral("资源管理器"));
    EXPECT_TRUE(button("sidebar-more")->isVisibleTo(window_.get()));
    EXPECT_FALSE(button("tree-new-file")->isVisibleTo(window_.get()));
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("file-tree-placeholder"))->isVisibleTo(window_.get()));

    QMenu* more = sidebar::sidebar_more_menu(shell().tree(), window_.get());
    EXPECT_EQ(menu_texts(more), (QStringList{"打开文件夹", "添加文件", "新建文件夹", "刷新"}));
    // Adding a file or folder needs an open folder to put it in, so both items are listed but
    // disabled.
    EXPECT_EQ(menu_texts(more, true), (QStringList{"打开文件夹", "刷新"}));
    delete more;

    write_file("proj/deep/er/a.md", "a");
    shell().open_folder(docs() / "proj");
    window_->render();
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("file-tree-title"))->text(), QStringLiteral("proj"));
    EXPECT_FALSE(button("sidebar-more")->isVisibleTo(window_.get()));
    // One button serves both directions: with nothing expanded its tooltip offers to expand all,
    // and once folders are open it offers to collapse them.
    EXPECT_EQ(button("tree-collapse-all")->toolTip(), QStringLiteral("展开全部文件夹"));
    button("tree-collapse-all")->click();
    pump_events(10);
    // "er" is found only after "deep" has been read, so this also covers the expansion going on as
    // listings arrive.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"proj/deep", "proj/deep/er", "proj/deep/er/a.md"}));
    EXPECT_EQ(button("tree-collapse-all")->toolTip(), QStringLiteral("折叠全部文件夹"));
    button("tree-collapse-all")->click();
    pump_events(10);
    EXPECT_EQ(tree_rows(), std::vector<std::string>{"proj/deep"});

    // Expanding all opens a collapsed section and remembers that.
    shell().toggle_file_tree_section();
    // The setting is on disk right after the toggle, without closing the window.
    EXPECT_EQ(read_json("settings.json")["file_tree_collapsed"], true);
    shell().dispatch(Action(ActionType::UnfoldAll));
    EXPECT_FALSE(shell().file_tree_collapsed());
    EXPECT_EQ(read_json("settings.json")["file_tree_collapsed"], false);
    shell().dispatch(Action(ActionType::FoldAll));
    EXPECT_TRUE(shell().tree().expanded_dirs().empty());
}

TEST_F(SidebarShellTest, ClickingTheHeaderCollapsesButItsButtonsDoNot)
{
    open_window({docs()});
    window_->render();
    // Aims at the corner of the button strip, not at a button. Qt passes an unaccepted mouse event
    // on to the parent widget, so a near miss could otherwise collapse the section.
    QTest::mouseClick(
        window_->findChild<QWidget*>(QStringLiteral("file-tree-header-actions")), Qt::LeftButton, {}, QPoint(1, 1));
    pump_events(10);
    EXPECT_FALSE(shell().file_tree_collapsed());
    QTest::mouseClick(
        window_->findChild<QWidget*>(QStringLiteral("file-tree-header")), Qt::LeftButton, {}, QPoint(3, 3));
    pump_events(10);
    EXPECT_TRUE(shell().file_tree_collapsed());
    EXPECT_EQ(read_json("settings.json")["file_tree_collapsed"], true);

    // Opening and closing faster than the fade takes stays sound.
    for (int i = 0; i < 5; ++i) {
        // The section starts out collapsed, and five toggles are an odd number, so it must end up
        // open. Each round is kept short so that the next toggle can fall into a running fade.
        shell().toggle_file_tree_section();
        window_->render();
        pump_events(20);
    }
    // Waits until no animation object is left in the window, so the final state is checked after
    // the last fade and its cleanup.
    ASSERT_TRUE(wait_until([&] { return window_->findChildren<QVariantAnimation*>().isEmpty(); }));
    process_posted_events();
    EXPECT_FALSE(shell().file_tree_collapsed());
}

TEST_F(SidebarShellTest, SearchFiltersAfterAPauseAndEscapeClearsAtOnce)
{
    write_file("w/src/notes/README.md", "r");
    write_file("w/src/main.cpp", "m");
    write_file("w/other.txt", "o");
    open_window({docs() / "w"});
    button("sidebar-search")->click();
    pump_events(10);
    window_->render();
    auto* input = window_->findChild<QLineEdit*>(QStringLiteral("sidebar-search-input"));
    ASSERT_TRUE(input->isVisibleTo(window_.get()));
    QTest::keyClicks(input, QStringLiteral("  Rea "));
    // Checked straight after typing, before the pause has run out: the filter must not be applied
    // yet.
    EXPECT_EQ(shell().tree().tree_filter(), std::nullopt);
    ASSERT_TRUE(wait_until([&] { return shell().tree().tree_filter().has_value(); }));
    // The typed "  Rea " is trimmed and lower-cased before it becomes the filter.
    EXPECT_EQ(shell().tree().tree_filter(), "rea");
    // No folder was expanded by hand; "src" and "notes" are shown because they lead to the match,
    // while main.cpp and other.txt drop out.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/src", "w/src/notes", "w/src/notes/README.md"}));

    QTest::keyClick(input, Qt::Key_Escape);
    pump_events(10);
    EXPECT_EQ(shell().tree().tree_filter(), std::nullopt);
    EXPECT_FALSE(shell().tree().sidebar_search_open());
    // "src" is closed again: the filter showed it open without adding it to the expanded folders.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/src", "w/other.txt"}));
}

TEST_F(SidebarShellTest, CreatingNextToTheSelection)
{
    write_file("c/sub/inner/file.md", "f");
    open_window();
    shell().dispatch(Action(ActionType::TreeAddFile));
    pump_events(10);
    // Without an open folder the command has no target, so no dialog appears.
    EXPECT_EQ(dialog(QStringLiteral("tree-create-dialog")), nullptr);

    shell().open_folder(docs() / "c");
    // Selects a file, also opening it in a tab; the new folder is then made beside it, in "inner".
    shell().tree().on_tree_row_click(docs() / "c" / "sub" / "inner" / "file.md", false);
    shell().dispatch(Action(ActionType::TreeNewFolder));
    pump_events(10);
    QDialog* shown = dialog(QStringLiteral("tree-create-dialog"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLineEdit*>(QStringLiteral("tree-create-name"))->text(), QStringLiteral("新建文件夹"));
    EXPECT_EQ(shown->findChild<QPushButton*>(QStringLiteral("tree-create-confirm"))->text(), QStringLiteral("创建"));
    // Confirms the proposed name unchanged.
    click_dialog_button(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-confirm"));
    EXPECT_TRUE(fs::is_directory(docs() / "c" / "sub" / "inner" / "新建文件夹"));
    // The new folder becomes the selection, and its parent is expanded so that its row can be
    // seen.
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "c" / "sub" / "inner" / "新建文件夹");
    EXPECT_TRUE(shell().tree().tree_selection_is_dir());
    EXPECT_TRUE(shell().tree().expanded_dirs().count(docs() / "c" / "sub" / "inner"));
    EXPECT_TRUE(notices().contains(QStringLiteral("文件夹已创建")));

    // The selected folder is the target now; the same name again is refused.
    shell().dispatch(Action(ActionType::TreeAddFile));
    pump_events(10);
    confirm_name(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-name"),
        QStringLiteral("tree-create-confirm"), QStringLiteral("  a.md "));
    // The spaces around the typed name were trimmed before the file was made.
    EXPECT_TRUE(fs::is_regular_file(docs() / "c" / "sub" / "inner" / "新建文件夹" / "a.md"));
    EXPECT_TRUE(notices().contains(QStringLiteral("文件已添加")));
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"file.md"}); // from the row click; the new file stays closed

    // The target is now "sub", which already holds a folder called "inner". A file of that name is
    // refused too, since names must be unique across files and folders.
    shell().tree().on_tree_row_click(docs() / "c" / "sub", true);
    shell().dispatch(Action(ActionType::TreeAddFile));
    pump_events(10);
    confirm_name(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-name"),
        QStringLiteral("tree-create-confirm"), QStringLiteral("inner"));
    EXPECT_TRUE(notices().contains(QStringLiteral("同名条目已存在")));
    // A refused name keeps the dialog open, which is why the next confirm_name works without
    // dispatching the command again.
    EXPECT_NE(dialog(QStringLiteral("tree-create-dialog")), nullptr);
    confirm_name(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-name"),
        QStringLiteral("tree-create-confirm"), QStringLiteral("x/y"));
    EXPECT_TRUE(notices().contains(QStringLiteral("名称不能为空或包含路径分隔符")));
    click_dialog_button(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-cancel"));
    EXPECT_EQ(dialog(QStringLiteral("tree-create-dialog")), nullptr);
}

TEST_F(SidebarShellTest, RenamingAnOpenDocumentRetargetsItsTab)
{
    const fs::path file = write_file("r/old.md", "# old\n");
    write_file("r/other.md", "o");
    open_window({docs() / "r", file});
    // Leaves an unsaved edit in the document, so the test can see that renaming neither saves nor
    // drops it.
    active_text().insert_at_selection("edit ");
    shell().tree().on_tree_row_click(file, false);
    shell().dispatch(Action(TabFileAction{file, TabFileOp::Rename}));
    pump_events(10);
    QDialog* shown = dialog(QStringLiteral("rename-dialog"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLineEdit*>(QStringLiteral("rename-name"))->text(), QStringLiteral("old.md"));

    // Renaming onto another existing file is refused, and the dialog stays open for the next try.
    confirm_name(QStringLiteral("rename-dialog"), QStringLiteral("rename-name"), QStringLiteral("rename-confirm"),
        QStringLiteral("other.md"));
    EXPECT_TRUE(notices().contains(QStringLiteral("同名文件已存在")));
    confirm_name(QStringLiteral("rename-dialog"), QStringLiteral("rename-name"), QStringLiteral("rename-confirm"),
        QStringLiteral(" new.md "));
    EXPECT_EQ(dialog(QStringLiteral("rename-dialog")), nullptr);
    EXPECT_TRUE(notices().contains(QStringLiteral("已重命名")));
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"new.md"});
    EXPECT_TRUE(shell().active_document()->is_dirty());
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "r" / "new.md");
    // The recent files and the stored session must follow to the new path, or they would point at
    // a file that no longer exists.
    EXPECT_EQ(shell().settings().recent_files.front(), docs() / "r" / "new.md");
    EXPECT_EQ(read_json("session.json")["documents"][0]["path"], (docs() / "r" / "new.md").string());
    // The file was moved, not saved: it holds the old text while the tab is still dirty.
    EXPECT_EQ(read_file(docs() / "r" / "new.md"), "# old\n");
}

TEST_F(SidebarShellTest, RenamingFollowsEveryTabOfTheFileAndTheImageName)
{
    const fs::path file = write_file("t/old.md", "old\n");
    QImage picture(4, 3, QImage::Format_RGB32);
    // A new QImage has uninitialized pixels, so it is filled before it is saved.
    picture.fill(Qt::blue);
    const fs::path image = docs() / "t" / "pic.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
    open_window({file});
    // A second tab saved onto the same file.
    shell().tabs_controller().new_document();
    active_text().insert_at_selection("second\n");
    // From here two tabs share one path, and the file holds the second tab's text in place of
    // "old".
    ASSERT_TRUE(shell().active_document()->save_to(file));
    shell().open_document(image);
    ASSERT_EQ(shell().tab_count(), 3U);

    for (const auto& [from, to] :
        {std::pair{file, QStringLiteral("new.md")}, std::pair{image, QStringLiteral("photo.png")}}) {
        shell().dispatch(Action(TabFileAction{from, TabFileOp::Rename}));
        pump_events(10);
        confirm_name(
            QStringLiteral("rename-dialog"), QStringLiteral("rename-name"), QStringLiteral("rename-confirm"), to);
    }
    // Both tabs of the text file must change their titles, not just the one in front.
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"new.md", "new.md", "photo.png"}));
    window_->render();
    pump_events(5);
    const auto* status = window_->findChild<QLabel*>(QStringLiteral("image-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("photo.png"))) << status->text().toStdString();

    // Index 1 is the second tab on the renamed file. Saving from it shows that it got the new path
    // itself; a stale one would create old.md again.
    shell().tabs_controller().select_tab(1);
    active_text().insert_at_selection("more ");
    shell().tabs_controller().save_active();
    pump_events(10);
    EXPECT_EQ(read_file(docs() / "t" / "new.md"), "second\nmore ");
    EXPECT_FALSE(fs::exists(file)) << "saving never brings the old name back";
}

TEST_F(SidebarShellTest, RenamingUnchangedClosesQuietly)
{
    const fs::path file = write_file("same.md", "x");
    open_window();
    shell().dispatch(Action(TabFileAction{file, TabFileOp::Rename}));
    pump_events(10);
    // The dialog is filled with the current name, so confirming at once asks for no change: it
    // closes without a notice and adds nothing to the recent files.
    click_dialog_button(QStringLiteral("rename-dialog"), QStringLiteral("rename-confirm"));
    EXPECT_EQ(dialog(QStringLiteral("rename-dialog")), nullptr);
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_TRUE(shell().settings().recent_files.empty());
}

TEST_F(SidebarShellTest, DeletingWarnsAboutUnsavedChangesAndClosesTheTab)
{
    const fs::path file = write_file("d/gone.md", "g");
    write_file("d/folder/inside.md", "i");
    open_window({docs() / "d", file});
    // The unsaved edit decides which warning the dialog shows.
    active_text().insert_at_selection("unsaved ");
    shell().tree().on_tree_row_click(file, false);
    shell().dispatch(Action(TabFileAction{file, TabFileOp::Delete}));
    pump_events(10);
    QDialog* shown = dialog(QStringLiteral("delete-dialog"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("删除文件？"));
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("delete-dialog-message"))->text(),
        QStringLiteral("gone.md 有未保存的更改。删除后不可恢复，仍要删除吗？"));
    click_dialog_button(QStringLiteral("delete-dialog"), QStringLiteral("delete-confirm"));
    EXPECT_FALSE(fs::exists(file));
    // Confirming the deletion also covers the unsaved changes: the tab closes without a further
    // question.
    EXPECT_EQ(shell().tab_count(), 0U);
    EXPECT_EQ(shell().tree().tree_selection(), std::nullopt);
    EXPECT_TRUE(notices().contains(QStringLiteral("已删除")));

    // Only the document of the deleted path itself follows; one inside a
    // deleted folder keeps its tab.
    shell().open_path_checked(docs() / "d" / "folder" / "inside.md");
    shell().dispatch(Action(TabFileAction{docs() / "d" / "folder", TabFileOp::Delete}));
    pump_events(10);
    EXPECT_EQ(dialog(QStringLiteral("delete-dialog"))->windowTitle(), QStringLiteral("删除文件夹？"));
    EXPECT_EQ(
        dialog(QStringLiteral("delete-dialog"))->findChild<QLabel*>(QStringLiteral("delete-dialog-message"))->text(),
        QStringLiteral("将删除文件夹 folder 及其全部内容，此操作不可恢复。"));
    click_dialog_button(QStringLiteral("delete-dialog"), QStringLiteral("delete-confirm"));
    EXPECT_FALSE(fs::exists(docs() / "d" / "folder"));
    // The tab stays although its file is gone from disk.
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"inside.md"});

    // Whether the path exists is settled only on confirming: the dialog still opens with the plain
    // file wording, and the notice follows afterwards.
    shell().dispatch(Action(TabFileAction{docs() / "d" / "missing.md", TabFileOp::Delete}));
    pump_events(10);
    EXPECT_EQ(
        dialog(QStringLiteral("delete-dialog"))->findChild<QLabel*>(QStringLiteral("delete-dialog-message"))->text(),
        QStringLiteral("将删除 missing.md，此操作不可恢复。"));
    click_dialog_button(QStringLiteral("delete-dialog"), QStringLiteral("delete-confirm"));
    EXPECT_TRUE(notices().contains(QStringLiteral("文件或文件夹不存在")));
}

TEST_F(SidebarShellTest, MenusOfTabsRowsAndTreeEntries)
{
    const fs::path a = write_file("m/a.md", "a");
    const fs::path b = write_file("m/b.md", "b");
    open_window({docs() / "m", a, b});
    shell().tabs_controller().new_document();
    active_text().insert_at_selection("x");

    QMenu menu;
    // The expected menus show how the numbers work: 0 of 3 offers closing the tabs to the right, 2
    // of 3 those to the left. With 0 as the last number, the item for closing saved tabs is
    // disabled.
    sidebar::document_context_menu(&menu, shell().tree(), a, true, sidebar::TabMenuContext{0, 3, 2}, true);
    EXPECT_EQ(menu_texts(&menu),
        (QStringList{"关闭", "关闭其他", "关闭右侧标签页", "关闭已保存", "关闭全部", "-", "在文件编辑器中显示",
            "在文件资源管理器中显示", "在新标签页中打开", "复制路径", "-", "重命名", "删除"}));
    QMenu last;
    // Without a path each item that needs a file is disabled, so after the closing items only the
    // two separators are left.
    sidebar::document_context_menu(&last, shell().tree(), std::nullopt, true, sidebar::TabMenuContext{2, 3, 0}, true);
    EXPECT_EQ(menu_texts(&last, true), (QStringList{"关闭", "关闭其他", "关闭左侧标签页", "关闭全部", "-", "-"}));
    QMenu only;
    // A single tab has no others to close.
    sidebar::document_context_menu(&only, shell().tree(), a, true, sidebar::TabMenuContext{0, 1, 1}, true);
    EXPECT_FALSE(menu_texts(&only, true).contains(QStringLiteral("关闭其他")));

    QMenu* folder_menu = sidebar::tree_row_context_menu(shell().tree(), docs() / "m", true, window_.get());
    EXPECT_EQ(menu_texts(folder_menu),
        (QStringList{"新建文件", "新建文件夹", "-", "在文件资源管理器中显示", "在新标签页中打开", "复制路径", "-",
            "重命名", "删除"}));
    // The item for opening in a new tab is listed for a folder but disabled.
    EXPECT_FALSE(menu_texts(folder_menu, true).contains(QStringLiteral("在新标签页中打开")));
    QAction* new_folder = menu_item(*folder_menu, QStringLiteral("新建文件夹"));
    ASSERT_NE(new_folder, nullptr);
    // The menu acts on its own row: nothing was selected in the tree, yet the folder is made
    // inside "m".
    new_folder->trigger();
    pump_events(10);
    confirm_name(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-name"),
        QStringLiteral("tree-create-confirm"), QStringLiteral("made"));
    EXPECT_TRUE(fs::is_directory(docs() / "m" / "made"));
    delete folder_menu;

    QMenu* file_menu = sidebar::tree_row_context_menu(shell().tree(), b, false, window_.get());
    QAction* new_file = menu_item(*file_menu, QStringLiteral("新建文件"));
    QAction* copy_path = menu_item(*file_menu, QStringLiteral("复制路径"));
    ASSERT_TRUE(new_file && copy_path);
    // On a file's row the new file goes into the folder that holds it, here next to b.md.
    new_file->trigger();
    pump_events(10);
    confirm_name(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-name"),
        QStringLiteral("tree-create-confirm"), QStringLiteral("c.md"));
    EXPECT_TRUE(fs::is_regular_file(docs() / "m" / "c.md"));
    copy_path->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(b.string()));
    EXPECT_TRUE(notices().contains(QStringLiteral("路径已复制")));
    delete file_menu;
}

TEST_F(SidebarShellTest, PathsLeaveAsOneItemOfText)
{
    // Spaces are percent-encoded, so the address stays one piece where a list is split at blanks.
    EXPECT_EQ(
        sidebar::file_manager_uri(fs::path("/tmp/my notes/a b.md")), QStringLiteral("file:///tmp/my%20notes/a%20b.md"));
    // The byte 0xFF is not valid UTF-8 and is copied as U+FFFD; the space stays as it is, since
    // this is plain text.
    EXPECT_EQ(sidebar::path_clipboard_text(fs::path("/tmp/a\xff b.md")), QStringLiteral("/tmp/a\uFFFD b.md"));
}

TEST_F(SidebarShellTest, OutlineRowsJumpIntoTheirDocument)
{
    const fs::path file = write_file("o.md", "intro\n\n# One\n\ntext\n\n## Two\n\n####### not a heading\n");
    open_window({file});
    shell().active_document()->refresh_preview();
    // The outline is parsed off the UI thread.
    ASSERT_TRUE(wait_until([&] { return !shell().active_document()->outline_pending(); }));
    shell().activity_click(SidePanel::Outline);
    window_->render();
    // The number in the id is the heading's offset in the text: "intro" and two line breaks take
    // 7, so "# One" starts at 7. Adding 7 for that heading with its breaks and 6 for "text" with
    // its own puts "## Two" at 20.
    EXPECT_NE(window_->findChild<QWidget*>(QStringLiteral("outline-7")), nullptr);
    auto* two = window_->findChild<ClickableFrame*>(QStringLiteral("outline-20"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->property("level").toInt(), 2);
    QTest::mouseClick(two, Qt::LeftButton);
    // Clicking the row moves the cursor to the start of the heading.
    EXPECT_EQ(active_text().editor()->cursor(), 20U);

    shell().tabs_controller().new_document();
    window_->render();
    EXPECT_EQ(
        window_->findChild<QLabel*>(QStringLiteral("outline-empty-text"))->text(), QStringLiteral("当前文档没有标题"));
    // Closes the higher index first, as closing tab 0 would move the other one down to its place.
    shell().tabs_controller().close_tab_at(1);
    shell().tabs_controller().close_tab_at(0);
    window_->render();
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("outline-empty-text"))->text(), QStringLiteral("未打开文档"));
}

TEST_F(SidebarShellTest, WelcomePageShowsFiveRecentFiles)
{
    nlohmann::json recent = nlohmann::json::array();
    // Seven files share one name in different folders, so only the full path in the tooltip tells
    // the entries apart.
    for (int i = 0; i < 7; ++i)
        recent.push_back((docs() / ("dir" + std::to_string(i)) / "same.md").string());
    write_settings({{"recent_files", recent}});
    open_window();
    window_->render();
    EXPECT_EQ(
        window_->findChild<QPushButton*>(QStringLiteral("welcome-new"))->text(), QStringLiteral("新建文档    Ctrl+N"));
    EXPECT_EQ(window_->findChild<QPushButton*>(QStringLiteral("welcome-folder"))->text(),
        QStringLiteral("打开文件夹    Ctrl+Shift+O"));
    for (int i = 0; i < 5; ++i) {
        auto* entry = window_->findChild<QPushButton*>(QStringLiteral("welcome-recent-%1").arg(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), QStringLiteral("same.md"));
        EXPECT_EQ(entry->toolTip(), QString::fromStdString(recent[static_cast<std::size_t>(i)].get<std::string>()));
    }
    // The list stops at five entries although seven are stored.
    EXPECT_EQ(window_->findChild<QPushButton*>(QStringLiteral("welcome-recent-5")), nullptr);

    // A vanished file reports the open error and stays listed.
    window_->findChild<QPushButton*>(QStringLiteral("welcome-recent-0"))->click();
    // The error is waited for, as it need not be there when the click returns.
    ASSERT_TRUE(wait_until([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(shell().tab_count(), 0U);
    EXPECT_EQ(shell().settings().recent_files.size(), 7U);

    const fs::path real = write_file("real.md", "r");
    write_settings({{"recent_files", {real.string()}}});
    // The stored settings are read by a new window, so the old one is destroyed first.
    window_.reset();
    open_window();
    window_->findChild<QPushButton*>(QStringLiteral("welcome-recent-0"))->click();
    pump_events(10);
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"real.md"});
}

TEST_F(SidebarShellTest, AnEmptyRecentListShowsNoSection)
{
    open_window();
    window_->render();
    // The heading has no lookup by name here, so every label is checked for its text.
    for (QLabel* label : window_->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("最近文件"));
}

TEST_F(SidebarShellTest, KeysMoveTheSelectionAndOpenFolders)
{
    write_file("k/a/inner.md", "i");
    write_file("k/b.md", "b");
    open_window({docs() / "k"});
    settle_tree();
    QWidget* section = tree_view();
    // With nothing selected, Down picks the first row.
    QTest::keyClick(section, Qt::Key_Down);
    pump_events(10);
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "k" / "a");
    QTest::keyClick(section, Qt::Key_Right);
    pump_events(10);
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"k/a", "k/a/inner.md", "k/b.md"}));
    // The open folder's file is the next row, so Down steps into the folder.
    QTest::keyClick(section, Qt::Key_Down);
    pump_events(10);
    window_->render();
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "k" / "a" / "inner.md");
    // Left on a file goes to its parent folder; a second Left, now on the open folder, closes it.
    QTest::keyClick(section, Qt::Key_Left);
    pump_events(10);
    window_->render();
    EXPECT_EQ(shell().tree().tree_selection(), docs() / "k" / "a");
    QTest::keyClick(section, Qt::Key_Left);
    pump_events(10);
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"k/a", "k/b.md"}));
    // With "a" closed, the next row is b.md, which Return then opens in a tab.
    QTest::keyClick(section, Qt::Key_Down);
    pump_events(10);
    window_->render();
    QTest::keyClick(section, Qt::Key_Return);
    pump_events(10);
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"b.md"});
}

TEST_F(SidebarShellTest, RevealingAFileSelectsItsRowAndClearsTheFilter)
{
    const fs::path file = write_file("v/x/y/deep.md", "d");
    open_window({docs() / "v", file});
    shell().tree().toggle_sidebar_search();
    shell().tree().on_sidebar_search_changed(QStringLiteral("zzz"));
    // Applies the filter at once, without waiting out the pause after typing.
    shell().tree().apply_sidebar_filter();
    EXPECT_TRUE(tree_rows().empty());
    shell().dispatch(Action(TabFileAction{file, TabFileOp::RevealInTree}));
    pump_events(400); // past the search box's debounce, which must not filter again
    EXPECT_EQ(shell().tree().tree_filter(), std::nullopt);
    // All folders above the file are open now, although none was expanded before.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"v/x", "v/x/y", "v/x/y/deep.md"}));
    EXPECT_TRUE(highlighted(file));
}

TEST_F(SidebarShellTest, HiddenFilesFollowTheSetting)
{
    write_file("h/.env", "e");
    // Stays out of the tree under both settings, unlike .env, which appears once hidden files are
    // shown.
    write_file("h/.git/config", "c");
    write_file("h/a.md", "a");
    write_settings({{"show_hidden_files", false}});
    open_window({docs() / "h"});
    EXPECT_EQ(tree_rows(), std::vector<std::string>{"h/a.md"});
    window_.reset();
    write_settings({{"show_hidden_files", true}});
    open_window({docs() / "h"});
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"h/.env", "h/a.md"}));
}

// What the program writes itself shows in the tree without a refresh: the
// "assets" folder of an inserted picture, an export, a copy of a large file.
TEST_F(SidebarShellTest, WhatTheProgramWritesShowsInTheTreeAtOnce)
{
    const fs::path note = write_file("w/a.md", "# a\n");
    std::string rows;
    // Fills at least 21 MiB; the cast to LargeViewDocument further down fails if the file is
    // opened as ordinary text.
    while (rows.size() < (21U << 20))
        rows += "row of a log large enough for the read-only view\n";
    const fs::path big = write_file("w/big.log", rows);
    open_window({docs() / "w"});
    shell().open_path_checked(note);
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/a.md", "w/big.log"}));

    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 3, QImage::Format_RGB32));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(picture);
    shell().dispatch(Action(ActionType::InsertImage));
    // Empties the clipboard again, since it is shared by the whole process and could affect later
    // tests.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/assets", "w/a.md", "w/big.log"}));

    const auto answer = [&](const char* id, const fs::path& target) {
        auto* picker = window_->findChild<QFileDialog*>(QString::fromLatin1(id));
        ASSERT_NE(picker, nullptr) << id;
        // Stands in for the user's choice by sending the dialog's own signal; close() then takes
        // the dialog away.
        emit picker->fileSelected(QString::fromStdString(target.string()));
        picker->close();
    };
    shell().dispatch(Action(ActionType::ExportHtml));
    answer("export-dialog", docs() / "w" / "a.html");
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("导出成功")); }));
    // The export sorts before the note because 'h' comes before 'm' in byte order.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/assets", "w/a.html", "w/a.md", "w/big.log"}));

    shell().open_path_checked(big);
    auto* large = dynamic_cast<LargeViewDocument*>(shell().active_document());
    ASSERT_NE(large, nullptr);
    // The copy is requested only after the index of the large file is complete.
    ASSERT_TRUE(wait_until([&] { return large->large().index_ready(); }));
    shell().dispatch(Action(ActionType::LargeSaveCopy));
    answer("large-save-copy-dialog", docs() / "w" / "big-副本.txt");
    // Writing more than 20 MiB may take a while, so this wait gets its own, explicit limit.
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("副本已保存")); }, 20000));
    // '-' sorts just before '.', so the copy stands above big.log.
    EXPECT_EQ(tree_rows(), (std::vector<std::string>{"w/assets", "w/a.html", "w/a.md", "w/big-副本.txt", "w/big.log"}));
    // Lets running background work end before the fixture is torn down, so that none of it
    // outlives the test.
    kit::wait_for_background_work();
}

} // namespace
} // namespace scrivlet::test
