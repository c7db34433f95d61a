/*
 * Exercises the main window as a user would, with key presses, clicks, drops and resizing, and
 * compares what its widgets show with the state of the shell behind them. Widgets are found by
 * object name, so those names are part of what the tests rely on. Changes made through the shell
 * reach the title, status bar and menus when the window renders, which is why render() or
 * pump_events() stands between an action and its check. Settings have to be written before
 * open_window() to take effect in it.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/kit/code_editor.h"
#include "src/kit/key_dispatcher.h"

#include "tests/preview/markdown/rich_document.h"
#include "tests/support/qt_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolButton>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys go to the widget with the focus, as they would from a keyboard, so the shell sees them
    // only if its shortcuts work from there. The window is the target when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
    pump_events(5);
}

} // namespace

TEST_F(ShellTest, TheKeymapWithOverridesReachesTheShellThroughKeyEvents)
{
    // One override is valid and one does not parse, so the test covers both a moved shortcut and a
    // lost one.
    write_settings({{"keymap", {{"new-file", "ctrl-alt-n"}, {"toggle-sidebar", "not a key"}}}});
    MainWindow& window = open_window();

    press(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shell().tab_count(), 0u) << "the default keys of an overridden row are withdrawn";
    press(window, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shell().tab_count(), 1u);
    press(window, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(shell().tab_count(), 2u);

    // Keys reach the shell while the editor has the focus as well.
    ASSERT_EQ(QApplication::focusWidget(), shell().active_document()->focus_widget());
    // With two tabs open and the second active, going forward wraps around to index 0; going back
    // from there wraps to 1.
    press(window, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with the shift modifier.
    press(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shell().tabs_controller().active(), 1u);
    press(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(shell().tab_count(), 1u);

    // A row whose override does not parse stays unbound.
    press(window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shell().sidebar_visible());
    press(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Split);
    press(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Edit);
}

TEST_F(ShellTest, TheWindowTitleFollowsTheActiveDocument)
{
    const fs::path a = write_file("笔记.md", "# a\n");
    MainWindow& window = open_window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Scrivlet"));
    shell().open_path_checked(a);
    // The title is brought up to date by rendering, so reading it straight after opening the file
    // would be too early.
    window.render();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("笔记.md — Scrivlet"));
    shell().tabs_controller().new_document();
    window.render();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("未命名-1 — Scrivlet"));
    // The higher index is closed first, so that the remaining tab still has index 0.
    shell().tabs_controller().close_tab_at(1);
    shell().tabs_controller().close_tab_at(0);
    window.render();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Scrivlet"));
}

TEST_F(ShellTest, TheStatusBarDescribesTheActiveDocument)
{
    MainWindow& window = open_window();
    auto texts = [&] {
        window.render();
        return std::pair{window.findChild<QLabel*>(QStringLiteral("status-left"))->text(),
            window.findChild<QLabel*>(QStringLiteral("status-right"))->text()};
    };
    // Without a document the left side is empty, while the right side still shows the default
    // encoding and line ending.
    EXPECT_EQ(texts(), std::pair(QString(), QStringLiteral("UTF-8 · LF")));

    shell().tabs_controller().new_document();
    active_text().insert_at_selection("abc");
    EXPECT_EQ(texts(),
        std::pair(QStringLiteral("3 字符 · 1 词 · 1 行"), QStringLiteral("UTF-8 · LF · Markdown · 分栏 · 未保存")));

    // 2047 letters and a line break make 2048 bytes, shown as 2.0 KB. The "y" typed next is not
    // saved and so does not count towards that size.
    const fs::path sized = write_file("data.rs", std::string(2047, 'x') + "\n");
    shell().open_path_checked(sized);
    active_text().insert_at_selection("y");
    const auto [left, right] = texts();
    EXPECT_TRUE(left.startsWith(QStringLiteral("2.0 KB · "))) << left.toStdString();
    EXPECT_EQ(right, QStringLiteral("UTF-8 · LF · Rust · 编辑 · 未保存"));

    fs::remove(sized);
    // The text has 2047 letters, the "y" and the line break, so 2049 characters. The empty line
    // after the final break is counted as the second.
    EXPECT_EQ(texts().first, QStringLiteral("2049 字符 · 1 词 · 2 行")) << "a deleted file loses its size only";

    // This file has no extension, so its language must be recognised from the whole name.
    shell().open_path_checked(write_file("Makefile", "all:\n"));
    EXPECT_TRUE(texts().second.contains(QStringLiteral("Makefile")));
    shell().open_path_checked(write_file("plain.txt", "x\r\ny\r\n"));
    EXPECT_EQ(texts().second, QStringLiteral("UTF-8 · CRLF · 纯文本 · 编辑 · 已保存"));
}

TEST_F(ShellTest, TheExplorerListsOpenDocuments)
{
    MainWindow& window = open_window();
    // Without open documents the section does not exist at all, whereas the placeholder is kept
    // and merely hidden later. That is why one is checked for nullptr and the other for
    // visibility.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("open-files-section")), nullptr);
    auto* placeholder = window.findChild<QWidget*>(QStringLiteral("file-tree-placeholder"));
    ASSERT_NE(placeholder, nullptr);
    // isVisibleTo() asks whether the widget would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(placeholder->isVisibleTo(&window));

    shell().tabs_controller().new_document();
    active_text().insert_at_selection("x");
    window.render();
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("open-files-section")), nullptr);
    EXPECT_FALSE(placeholder->isVisibleTo(&window));
    // Rows are named after the tab's id, not its position, so the name stays right when other tabs
    // close.
    const QString row_id = QStringLiteral("open-file-") + QString::number(shell().tabs_controller().tab_id(0));
    QWidget* row = window.findChild<QWidget*>(row_id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("active").toBool());
    const auto labels = row->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(
        labels.begin(), labels.end(), [](QLabel* label) { return label->text() == QStringLiteral("未命名-1"); }));

    QWidget* header = window.findChild<QWidget*>(QStringLiteral("open-files-header"));
    QTest::mouseClick(header, Qt::LeftButton);
    pump_events(5);
    EXPECT_TRUE(shell().open_files_collapsed());
    // Collapsing takes the rows out of the window instead of hiding them, so the lookup finds
    // nothing.
    EXPECT_EQ(window.findChild<QWidget*>(row_id), nullptr);
}

TEST_F(ShellTest, TabsCarryTheDocumentsIdsAndReactToClicks)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    MainWindow& window = open_window({a, b});
    const QString first = QString::number(shell().tabs_controller().tab_id(0));
    QWidget* tab = window.findChild<QWidget*>(QStringLiteral("tab-") + first);
    ASSERT_NE(tab, nullptr);
    // A click without a position would land in the centre of the tab; this one stays near its top
    // left corner.
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(5, 5));
    pump_events(5);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    // Selecting a tab writes the session at once, without waiting for the window to close.
    EXPECT_EQ(read_json("session.json")["active"], 0);

    auto* close = window.findChild<QToolButton*>(QStringLiteral("tab-close-slot-") + first);
    ASSERT_NE(close, nullptr);
    close->click();
    pump_events(5);
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"b.md"});
    // The id stays with the document.
    window.render();
    // b.md has moved from index 1 to 0, yet its widget is still found under the id that the
    // controller gives for it.
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("tab-") + QString::number(shell().tabs_controller().tab_id(0))),
        nullptr);

    for (const char* id : {"mode-edit", "mode-split", "mode-preview", "new-document", "editor-tab-scroll"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf8(id)), nullptr) << id;
    window.findChild<QToolButton*>(QStringLiteral("mode-preview"))->click();
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Preview);
    window.findChild<QToolButton*>(QStringLiteral("new-document"))->click();
    EXPECT_EQ(shell().tab_count(), 2u);
}

TEST_F(ShellTest, TheChromeCarriesItsElementIds)
{
    MainWindow& window = open_window();
    // Other tests find these widgets by the same names, so renaming one breaks more than this
    // list.
    for (const char* id : {"app-shell-root", "custom-titlebar", "titlebar-sidebar", "titlebar-back", "titlebar-forward",
             "file-menu", "help-menu", "window-minimize", "window-maximize", "window-close", "activity-files",
             "activity-outline", "app-shell-split", "sidebar-scroll", "file-tree-section"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf8(id)), nullptr) << id;
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("window-minimize"))->toolTip(), QStringLiteral("最小化"));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("titlebar-sidebar"))->toolTip(), QStringLiteral("切换侧边栏"));

    // No document has been opened, so this clicks the back button with nowhere to go; the sidebar
    // click after it must still work.
    window.findChild<QToolButton*>(QStringLiteral("titlebar-back"))->click();
    window.findChild<QToolButton*>(QStringLiteral("titlebar-sidebar"))->click();
    pump_events(5);
    EXPECT_FALSE(shell().sidebar_visible());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("activity-bar"))->isVisible());
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("side-panel"))->isVisible());
}

TEST_F(ShellTest, TheSidePanelStartsAtItsClampedWidth)
{
    // Stored widths are held between 165 and 360: 100 is raised to 165, 500 is cut to 360, and 220
    // lies between them and is kept.
    for (const auto& [stored, shown] : {std::pair{100.0, 165}, std::pair{500.0, 360}, std::pair{220.0, 220}}) {
        write_settings({{"sidebar_width", stored}});
        MainWindow& window = open_window();
        // A window this wide leaves the splitter room for the largest of the panel widths, so the
        // result reflects the clamping and not a lack of space.
        window.resize(1280, 800);
        window.render();
        pump_events(5);
        EXPECT_EQ(window.findChild<QSplitter*>(QStringLiteral("app-shell-split"))->sizes().front(), shown) << stored;
        // The window is closed before the next round writes its settings, since each width is
        // taken up by a newly opened one.
        window_.reset();
    }
}

TEST_F(ShellTest, TheFileMenuEnablesByTheActiveDocument)
{
    const fs::path table = write_file("t.csv", "a,b\n");
    MainWindow& window = open_window();
    // Opens the menu and collects the texts of its enabled entries. Separators are actions too in
    // Qt, so they are left out.
    auto enabled_items = [&] {
        window.render();
        window.findChild<QToolButton*>(QStringLiteral("file-menu"))->click();
        pump_events(5);
        QMenu* menu = window.findChild<QMenu*>(QStringLiteral("file-menu-popup"));
        std::set<std::string> enabled;
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator() && item->isEnabled())
                enabled.insert(item->text().toStdString());
        }
        // Without this the next call could find the old menu under the same name and report the
        // entries of the previous document.
        delete menu;
        return enabled;
    };
    // With no document, only the entries that need none are enabled.
    EXPECT_EQ(enabled_items(), (std::set<std::string>{"新建文档", "打开文件…", "打开文件夹…", "设置"}));

    shell().tabs_controller().new_document();
    auto markdown = enabled_items();
    EXPECT_TRUE(markdown.count("导出为 PDF…") && markdown.count("保存") && markdown.count("关闭标签"));
    EXPECT_FALSE(markdown.count("复制视口") || markdown.count("保存差异"));

    shell().open_path_checked(table);
    auto csv = enabled_items();
    // A table can be formatted and sorted but has no HTML export, so the entries depend on the
    // kind of document and not just on one being open.
    EXPECT_TRUE(csv.count("格式化文档") && csv.count("行排序 A→Z"));
    EXPECT_FALSE(csv.count("导出为 HTML…"));
}

TEST_F(ShellTest, DroppedItemsOpenUpToTwenty)
{
    fs::create_directories(docs() / "folder");
    // The folder comes first and uses up one of the 20 places. Of the 21 files that follow, 19 are
    // opened, d0.txt to d18.txt, and the last two are dropped.
    QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString((docs() / "folder").string()))};
    for (int i = 0; i < 21; ++i)
        urls.append(
            QUrl::fromLocalFile(QString::fromStdString(write_file("d" + std::to_string(i) + ".txt", "x\n").string())));
    MainWindow& window = open_window();

    QMimeData data;
    data.setUrls(urls);
    // The drag enters the window before it drops, in the order in which a real drag delivers these
    // events.
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);

    EXPECT_EQ(notices(), QStringList{QStringLiteral("一次最多打开 20 个拖入项")});
    // The folder becomes the root of the file tree and takes no tab, which is why only 19 tabs are
    // counted.
    EXPECT_EQ(shell().tree().folder_root(), docs() / "folder");
    ASSERT_EQ(shell().tab_count(), 19u);
    EXPECT_EQ(tab_titles().front(), "d0.txt");
    EXPECT_EQ(tab_titles().back(), "d18.txt");
}

namespace {

// Counts the window's title changes.
class TitleChanges : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::WindowTitleChange ? 1 : 0;
        // Returning false lets the event go on to the window, so counting does not alter its
        // behaviour.
        return false;
    }
};

} // namespace

TEST_F(ShellTest, TheTitleIsSetOnlyWhenItChanges)
{
    MainWindow& window = open_window();
    shell().tabs_controller().new_document();
    window.render();
    TitleChanges changes;
    // Installed after the first render, so the title set for the new document is not counted. The
    // filter is removed by Qt when the counter goes out of scope, before the fixture closes the
    // window.
    window.installEventFilter(&changes);
    window.render();
    active_text().insert_at_selection("typing changes no title");
    window.render();
    EXPECT_EQ(changes.count, 0);
    shell().tabs_controller().new_document();
    window.render();
    window.render();
    // Two renders follow the new document but only the first has a different title to set.
    EXPECT_EQ(changes.count, 1);
}

TEST_F(ShellTest, TypingRepaintsNoChromeButtonAndANewIconIsStillDrawn)
{
    MainWindow& window = open_window();
    shell().tabs_controller().new_document();
    // The first edit marks the tab; the later ones change nothing around it.
    active_text().insert_at_selection("a");
    window.render();
    // Each counter is held by pointer, so it keeps its address while the vector grows.
    std::vector<std::pair<QString, std::unique_ptr<PaintCounter>>> counters;
    for (const char* id : {"titlebar-sidebar", "titlebar-back", "titlebar-forward", "window-minimize",
             "window-maximize", "window-close", "activity-files", "activity-outline", "tab-overflow", "new-document"}) {
        auto* button = window.findChild<QToolButton*>(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr) << id;
        counters.emplace_back(QString::fromLatin1(id), std::make_unique<PaintCounter>(button));
    }
    const auto chrome_paints = [&] {
        int paints = 0;
        for (const auto& [id, counter] : counters)
            paints += counter->paints;
        return paints;
    };
    // What the opening animates has ended.
    ASSERT_TRUE(wait_until([&] {
        // The buttons count as settled when 100 ms of events add no paint to the total. Otherwise
        // a late opening paint would be blamed on the typing below.
        const int seen = chrome_paints();
        pump_events(100);
        return chrome_paints() == seen;
    }));
    for (auto& [id, counter] : counters)
        counter->paints = 0;

    // A scroll area draws its content on the viewport, so the paints caused by typing are seen
    // there and not on the editor widget.
    PaintCounter editor_paints(active_text().editor()->viewport());
    for (const char* typed : {"b", "c", "d"}) {
        // Remembering the count before each edit lets the wait recognise the paint that belongs to
        // this edit. Without it the buttons could be checked before the window had painted at all.
        const int painted = editor_paints.paints;
        active_text().insert_at_selection(typed);
        window.render();
        // The window paints what changed in one pass: the editor's shows it.
        ASSERT_TRUE(wait_until([&] { return editor_paints.paints > painted; }));
    }
    for (const auto& [id, counter] : counters)
        EXPECT_EQ(counter->paints, 0) << id.toStdString();

    auto* maximize = window.findChild<QToolButton*>(QStringLiteral("window-maximize"));
    // The icon is compared as pixels, since a replaced icon matters only if it looks different.
    const QImage before = maximize->icon().pixmap(13).toImage();
    window.showMaximized();
    ASSERT_TRUE(wait_until([&] { return maximize->icon().pixmap(13).toImage() != before; }));
}

TEST_F(ShellTest, TheWindowButtonsFollowTheWindowState)
{
    MainWindow& window = open_window();
    auto* maximize = window.findChild<QToolButton*>(QStringLiteral("window-maximize"));
    EXPECT_EQ(maximize->accessibleName(), QStringLiteral("最大化"));
    window.showMaximized();
    // The change of window state reaches the button through events, so its name is read only after
    // they have been handled.
    pump_events(20);
    EXPECT_EQ(maximize->accessibleName(), QStringLiteral("还原"));
    window.showFullScreen();
    pump_events(20);
    // Full screen hides the window's own buttons, and returning to normal must bring them back.
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("window-close"))->isVisible());
    window.showNormal();
    pump_events(20);
    EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("window-close"))->isVisible());
}

TEST_F(ShellTest, KeysAfterTheShellIsGoneDoNothing)
{
    open_window();
    window_.reset();
    const auto keys = kit::parse_key_sequence("ctrl-n");
    ASSERT_TRUE(keys);
    // The dispatcher outlives the shell and still has ctrl-n bound, so the key counts as handled
    // even though no shell is left to act on it.
    EXPECT_TRUE(kit::KeyDispatcher::instance().handle(keys->front()));
}

TEST_F(ShellTest, OverflowingTabsBringTheAllTabsMenu)
{
    MainWindow& window = open_window();
    window.resize(1000, 700);
    // Whether the tabs fit is known only from their laid-out widths, and showing the button
    // changes the layout again. Several rounds of rendering and events let both come to rest.
    auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            window.render();
            pump_events(10);
        }
    };
    auto* overflow = window.findChild<QToolButton*>(QStringLiteral("tab-overflow"));
    // Twelve names of this length cannot fit side by side in a window 1000 pixels wide.
    for (int i = 0; i < 12; ++i)
        shell().open_path_checked(write_file("a-rather-long-document-name-" + std::to_string(i) + ".md", "x\n"));
    settle();
    EXPECT_TRUE(overflow->isVisible());
    overflow->click();
    pump_events(10);
    QMenu* menu = window.findChild<QMenu*>(QStringLiteral("tab-overflow-menu"));
    ASSERT_NE(menu, nullptr);
    // The menu lists every open tab, not just those out of view, and ticks the active one, here
    // the last opened.
    ASSERT_EQ(menu->actions().size(), 12);
    EXPECT_TRUE(menu->actions().back()->isChecked());
    menu->actions().front()->trigger();
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    EXPECT_EQ(read_json("session.json")["active"], 0);
    // The popup is removed by hand, so it does not linger in the window while the tabs close.
    delete menu;

    // Closing at index 0 is valid as long as a tab is left; the two remaining tabs fit again, and
    // the button must go.
    while (shell().tab_count() > 2)
        shell().tabs_controller().close_tab_at(0);
    settle();
    EXPECT_FALSE(overflow->isVisible());
}

TEST_F(ShellTest, ViewModeButtonsShowOnlyForDocumentsWithAPreview)
{
    const fs::path image = write_file("p.png", "x");
    const fs::path plain = write_file("p.txt", "x\n");
    const fs::path table = write_file("t.csv", "a\n");
    // One byte over 20 MiB: a Markdown file of this size gets no preview, and so no mode buttons.
    const fs::path large = sized_file("big.md", 20 * 1024 * 1024 + 1);
    MainWindow& window = open_window({image, plain, table, large});
    QWidget* edit = window.findChild<QWidget*>(QStringLiteral("mode-edit"));
    // Each pair holds a tab index and whether the buttons show. Only the table at index 2 has a
    // preview.
    const std::pair<std::size_t, bool> cases[] = {{0, false}, {1, false}, {2, true}, {3, false}};
    for (const auto& [index, shown] : cases) {
        shell().tabs_controller().select_tab(index);
        window.render();
        EXPECT_EQ(edit->isVisible(), shown) << index;
    }
    shell().tabs_controller().select_tab(2);
    window.render();
    // A table opens in edit mode, and exactly that button must appear pressed.
    EXPECT_TRUE(window.findChild<QToolButton*>(QStringLiteral("mode-edit"))->isChecked());
    EXPECT_FALSE(window.findChild<QToolButton*>(QStringLiteral("mode-split"))->isChecked());
}

// A display of 1600 x 1000 pixels at twice the scale is 800 x 500 device-
// independent pixels: the window, at its least size, still shows its
// status bar there. The scale is fixed when the application starts, so the
// test runs itself again in a process of its own at that scale.
TEST_F(ShellTest, AtTwiceTheScaleTheLeastWindowFitsTheScreen)
{
    // The variable marks the child process. Without this test the child would start another one in
    // turn, and so on.
    if (!qEnvironmentVariableIsSet("SCRIVLET_TEST_SCALED")) {
        const fs::path config = docs() / "screen.json";
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the child reads it. The screen itself has a ratio of 1; the doubling
        // comes from QT_SCALE_FACTOR, which gives 1600/2 by 1000/2.
        std::ofstream(config) << R"({"screens": [{"name": "scaled", "x": 0, "y": 0, "width": 1600, "height": 1000,)"
                              << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SCRIVLET_TEST_SCALED", "1");
        environment.insert("QT_SCALE_FACTOR", "2");
        environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + QString::fromStdString(config.string()));
        child.setProcessEnvironment(environment);
        // Both output channels are merged, so the messages below carry everything the child
        // printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter repeats the name of this test and must be changed along with it.
        child.start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=ShellTest.AtTwiceTheScaleTheLeastWindowFitsTheScreen"});
        ASSERT_TRUE(child.waitForFinished(240'000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not enough: a filter that matches no test also ends successfully,
        // and only this line shows that the test ran.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Confirms that the configuration and the scale took effect; on another screen the checks
    // below would prove nothing about this case.
    ASSERT_EQ(screen->geometry().size(), QSize(800, 500)) << "the scaled screen";
    MainWindow& window = open_window({write_file("a.md", "# a\n")});
    window.resize(1280, 800);
    // Shrinking from a size larger than the screen makes the minimum size the one that is
    // measured.
    window.resize(window.minimumSize());
    pump_events(10);
    EXPECT_LE(window.height(), screen->availableGeometry().height());
    EXPECT_LE(window.width(), screen->availableGeometry().width());
    const auto* status = window.findChild<QWidget*>(QStringLiteral("status-bar"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    // The status bar's position is relative to its parent, so it is mapped to the window before
    // being compared with the window's rectangle. A visible widget can still lie partly outside
    // it.
    const QRect placed(status->mapTo(&window, QPoint(0, 0)), status->size());
    EXPECT_TRUE(window.rect().contains(placed)) << placed.y() << "+" << placed.height() << " in " << window.height();
}

// Blocks as wide as the reading column, such as front matter and formulas,
// leave nothing to scroll sideways to at any width of the window, whether
// the column's margins split evenly or not.
TEST_F(ShellTest, APreviewOfWrappingTextHasNoSidewaysScrollBar)
{
    MainWindow& window = open_window({write_file("rich.md", rich_markdown_document)});
    shell().tabs_controller().set_view_mode(ViewMode::Preview);
    auto* preview = window.findChild<QTextEdit*>(QStringLiteral("preview-scroll"));
    ASSERT_NE(preview, nullptr);
    // Counts the blocks that consist of nothing but an embedded object, which Qt stores as one
    // replacement character, and that are laid out at least 760 wide.
    const auto column_wide_blocks = [&] {
        int count = 0;
        const auto* layout = preview->document()->documentLayout();
        for (QTextBlock block = preview->document()->begin(); block.isValid(); block = block.next())
            count += block.text() == QString(QChar::ObjectReplacementCharacter)
                && layout->blockBoundingRect(block).width() >= 760;
        return count;
    };
    // Two neighbouring widths cover an even and an odd amount of space beside the column, so in
    // one of them the margins differ by a pixel.
    for (const int width : {1280, 1281}) {
        window.resize(width, 800);
        // The wide blocks have to be laid out first. Before that there would be nothing to scroll
        // to, and the checks would pass without testing anything.
        ASSERT_TRUE(wait_until([&] { return column_wide_blocks() >= 2; }));
        test::pump_events(20);
        // A maximum of 0 means there is no range to scroll, which is checked apart from the bar
        // being hidden, since a hidden bar can still have a range.
        EXPECT_EQ(preview->horizontalScrollBar()->maximum(), 0) << width;
        EXPECT_FALSE(preview->horizontalScrollBar()->isVisible()) << width;
    }
}
