#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/kit/theme_registry.h"

#include "tests/support/qt_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

class CommandTest : public ShellTest {
protected:
    // The menu behind a title-bar button: its items as "label" (enabled),
    // "(label)" (disabled) or "|" (separator).
    std::vector<std::string> menu_items(const QString& button_id, const QString& popup_id)
    {
        window_->render();
        window_->findChild<QToolButton*>(button_id)->click();
        pump_events(5);
        QMenu* menu = window_->findChild<QMenu*>(popup_id);
        std::vector<std::string> items;
        for (QAction* item : menu->actions()) {
            const std::string text = item->text().toStdString();
            items.push_back(item->isSeparator() ? "|" : item->isEnabled() ? text : "(" + text + ")");
        }
        delete menu;
        return items;
    }

    std::vector<std::string> file_menu()
    {
        return menu_items(QStringLiteral("file-menu"), QStringLiteral("file-menu-popup"));
    }

    void drop(const std::vector<fs::path>& paths)
    {
        QList<QUrl> urls;
        for (const auto& path : paths)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QDropEvent event(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &event);
        pump_events(5);
    }
};

} // namespace

TEST_F(CommandTest, TheFileMenuListsItsItemsInOrderWithTheirRules)
{
    const fs::path image = write_file("pic.png", "not really a picture");
    open_window();
    EXPECT_EQ(file_menu(),
        (std::vector<std::string>{"新建文档", "打开文件…", "打开文件夹…", "|", "(保存)", "(另存为…)", "|",
            "(格式化文档)", "(替换全部…)", "(行排序 A→Z)", "(删除重复行)", "(复制视口)", "(另存为副本)", "|",
            "(导出为 HTML…)", "(导出为 PDF…)", "|", "(全部折叠)", "(全部展开)", "(关闭标签)", "|", "设置"}));

    shell().tabs_controller().new_document();
    EXPECT_EQ(file_menu(),
        (std::vector<std::string>{"新建文档", "打开文件…", "打开文件夹…", "|", "保存", "另存为…", "|", "格式化文档",
            "替换全部…", "行排序 A→Z", "删除重复行", "(复制视口)", "(另存为副本)", "|", "导出为 HTML…", "导出为 PDF…",
            "|", "(全部折叠)", "(全部展开)", "关闭标签", "|", "设置"}));

    // An image: nothing to save, format or sort; a folder enables the tree items.
    shell().open_path_checked(image);
    shell().open_folder(docs());
    const auto items = file_menu();
    for (const char* disabled : {"(保存)", "(另存为…)", "(格式化文档)", "(替换全部…)", "(行排序 A→Z)", "(删除重复行)",
             "(复制视口)", "(另存为副本)"})
        EXPECT_NE(std::find(items.begin(), items.end(), disabled), items.end()) << disabled;
    for (const char* enabled : {"全部折叠", "全部展开", "关闭标签"})
        EXPECT_NE(std::find(items.begin(), items.end(), enabled), items.end()) << enabled;

    // A read-only large file: its line commands and copies, nothing that saves
    // or formats it; none of them while it is still loading.
    shell().open_path_checked(sized_file("big.log", 20 * 1024 * 1024 + 1));
    DocumentView* large = shell().active_document();
    ASSERT_EQ(large->kind(), DocumentKind::Large);
    large->set_not_loaded(true);
    const auto loading = file_menu();
    EXPECT_EQ(std::count_if(loading.begin() + 4, loading.begin() + 16,
                  [](const std::string& item) { return item[0] != '(' && item != "|"; }),
        0);
    large->set_not_loaded(false);
    const auto loaded = file_menu();
    EXPECT_EQ(std::vector<std::string>(loaded.begin() + 4, loaded.begin() + 17),
        (std::vector<std::string>{"(保存)", "(另存为…)", "|", "(格式化文档)", "替换全部…", "行排序 A→Z", "删除重复行",
            "复制视口", "另存为副本", "|", "(导出为 HTML…)", "(导出为 PDF…)", "|"}));
}

TEST_F(CommandTest, TheHelpMenuOffersShortcutsAndAbout)
{
    open_window();
    EXPECT_EQ(menu_items(QStringLiteral("help-menu"), QStringLiteral("help-menu-popup")),
        (std::vector<std::string>{"快捷键", "|", "关于 Scrivlet"}));

    window_->findChild<QToolButton*>(QStringLiteral("help-menu"))->click();
    pump_events(5);
    QMenu* menu = window_->findChild<QMenu*>(QStringLiteral("help-menu-popup"));
    menu->findChild<QAction*>(QStringLiteral("glyph_desk::OpenAbout"))->trigger();
    pump_events(5);
    EXPECT_NE(dialog(QStringLiteral("about-dialog")), nullptr);
}

TEST_F(CommandTest, EveryWayToANewDocumentMakesTheSameUntitledMarkdownDocument)
{
    MainWindow& window = open_window();
    auto shown = [&](const QString& id) -> QWidget* {
        for (QWidget* widget : window.findChildren<QWidget*>(id)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    ASSERT_NE(shown(QStringLiteral("welcome-new")), nullptr);
    // The welcome page may not be laid out yet offscreen: press the button
    // itself rather than a point on the screen.
    qobject_cast<QAbstractButton*>(shown(QStringLiteral("welcome-new")))->click();
    pump_events(5);
    window.render();
    ASSERT_NE(shown(QStringLiteral("new-document")), nullptr);
    QTest::mouseClick(shown(QStringLiteral("new-document")), Qt::LeftButton);
    QTest::keyClick(
        QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_N, Qt::ControlModifier);
    pump_events(5);

    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"未命名-1", "未命名-2", "未命名-3"}));
    for (std::size_t i = 0; i < shell().tab_count(); ++i) {
        const TextDocument* document = &text_at(i);
        EXPECT_FALSE(document->file().path);
        EXPECT_TRUE(document->is_markdown());
        EXPECT_EQ(document->mode(), shell().settings().markdown_mode);
        EXPECT_EQ(document->editor_text(), "");
    }
    EXPECT_EQ(shell().tabs_controller().active(), 2u);
}

TEST_F(CommandTest, ToggleThemeFlipsTheShownThemeAndWritesOnlyTheSettings)
{
    write_settings({{"theme", "dark"}});
    open_window();
    remove_config("session.json");
    remove_config("settings.json");

    shell().dispatch(Action(ActionType::ToggleTheme));
    EXPECT_EQ(shell().settings().theme, ThemeMode::Light);
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Light);
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");
    EXPECT_FALSE(config_exists("session.json"));

    shell().dispatch(Action(ActionType::ToggleTheme));
    EXPECT_EQ(shell().settings().theme, ThemeMode::Dark);
    EXPECT_EQ(read_json("settings.json")["theme"], "Dark");
}

TEST_F(CommandTest, FoldAllEmptiesTheExpandedFoldersAndWritesNothing)
{
    fs::create_directories(docs() / "sub" / "deeper");
    const fs::path file = write_file("sub/deeper/note.md", "x\n");
    open_window({file});
    shell().open_folder(docs());
    shell().dispatch(Action(TabFileAction{file, TabFileOp::RevealInTree}));
    ASSERT_FALSE(shell().tree().expanded_dirs().empty());
    remove_config("session.json");
    remove_config("settings.json");

    shell().dispatch(Action(ActionType::FoldAll));
    EXPECT_TRUE(shell().tree().expanded_dirs().empty());
    EXPECT_FALSE(config_exists("session.json"));
    EXPECT_FALSE(config_exists("settings.json"));
}

TEST_F(CommandTest, OpenInTabOpensASecondTabOfAnOpenFile)
{
    const fs::path file = write_file("a.md", "a\n");
    open_window({file});
    shell().dispatch(Action(TabFileAction{file, TabFileOp::OpenInTab}));
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md", "a.md"}));
    EXPECT_EQ(shell().tabs_controller().active(), 1u);
}

TEST_F(CommandTest, LineCommandsReportTheirCountsOnOrdinaryDocuments)
{
    const fs::path file = write_file("lines.txt", "b\na\nb\nb\n");
    open_window({file});

    shell().dispatch(Action(ActionType::DedupLines));
    ASSERT_TRUE(wait_until([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("删除重复行完成：2 处")});
    EXPECT_EQ(active_text().editor_text(), "b\na\n");

    shell().dispatch(Action(ActionType::SortLines));
    ASSERT_TRUE(wait_until([&] { return notices().size() == 2; }));
    EXPECT_EQ(notices().back(), QStringLiteral("行排序完成"));
    EXPECT_EQ(active_text().editor_text(), "a\nb\n");
    EXPECT_TRUE(shell().active_document()->is_dirty());
}

TEST_F(CommandTest, ALineCommandOfAClosedDocumentEndsSilently)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += std::to_string(i % 977) + "\n";
    const fs::path file = write_file("many.txt", text);
    open_window({file});
    shell().dispatch(Action(ActionType::SortLines));
    shell().tabs_controller().close_tab_at(0);
    finish_background_work();
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(read_file(file), text);
}

TEST_F(CommandTest, DroppedFoldersAndFilesOpenInDropOrder)
{
    fs::create_directories(docs() / "one");
    fs::create_directories(docs() / "two");
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.txt", "b\n");
    open_window({a, b});
    shell().tabs_controller().select_tab(1);

    // Each folder replaces the previous one; an open file is only activated.
    drop({docs() / "one", a, docs() / "two"});
    EXPECT_EQ(shell().tree().folder_root(), docs() / "two");
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md", "b.txt"}));
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    EXPECT_TRUE(notices().isEmpty());

    // Exactly twenty items open without the notice.
    std::vector<fs::path> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(write_file("n" + std::to_string(i) + ".txt", "x\n"));
    drop(twenty);
    EXPECT_EQ(shell().tab_count(), 22u);
    EXPECT_FALSE(notices().contains(QStringLiteral("一次最多打开 20 个拖入项")));
}

TEST_F(CommandTest, DroppingAFileOverFiftyMebibytesAsksFirst)
{
    const fs::path big = sized_file("big.log", 60 * 1024 * 1024);
    open_window();
    drop({big});
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_NE(dialog(QStringLiteral("open-large-file-dialog")), nullptr);
}

namespace {

// A text of `size` bytes in lines of 64, the last one ending the file.
std::string lines_of(std::uint64_t size)
{
    std::string line(63, 'w');
    line += '\n';
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'w');
    return text;
}

} // namespace

TEST_F(CommandTest, ABackgroundLoadInstallsTheTextWithoutAPassOverIt)
{
    const std::uint64_t size = 12 * 1024 * 1024;
    const fs::path page = write_file("page.html", lines_of(size));
    const fs::path notes = write_file("notes.txt", lines_of(size) + "\n");
    open_window();

    shell().open_path_checked(page);
    shell().open_path_checked(notes);
    const DocumentView* html = shell().document_at(0);
    const DocumentView* text = shell().document_at(1);
    ASSERT_TRUE(wait_until([&] { return !html->not_loaded() && !text->not_loaded(); }, 20000));

    // The HTML flag follows the name, but no tree is parsed for so large a text.
    EXPECT_TRUE(html->is_html());
    EXPECT_EQ(dynamic_cast<const TextDocument&>(*html).html_tree(), nullptr);
    EXPECT_FALSE(text->is_markdown());
    EXPECT_EQ(text->file().stats.chars, size + 1);
    EXPECT_EQ(text->file().stats.words, 0u);
    EXPECT_EQ(text->file().stats.lines, size / 64 + 1); // the line breaks
    EXPECT_FALSE(text->is_dirty());
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(CommandTest, ClosingATabWhileItsTextLoadsLeavesNoTrace)
{
    const fs::path file = write_file("big.md", lines_of(19 * 1024 * 1024));
    open_window();
    shell().open_path_checked(file);
    ASSERT_TRUE(shell().active_document()->not_loaded());
    shell().tabs_controller().close_tab_at(0);
    finish_background_work();
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(CommandTest, ABackgroundLoadThatFailsReportsWhy)
{
    const fs::path grown = sized_file("grown.md", 25 * 1024 * 1024 + 512 * 1024);
    open_window();
    // As if the file had grown past the large-file size after the size check.
    shell().open_document_async(grown, false, true);
    shell().open_document_async(docs() / "gone.md", false, true);
    ASSERT_TRUE(wait_until([&] { return notices().size() == 2; }, 20000));
    const QStringList shown = notices();
    EXPECT_TRUE(shown.contains(QStringLiteral("文件过大（25 MB），已拒绝打开")));
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                  [](const QString& notice) { return notice.startsWith(QStringLiteral("读取文件失败：")); }),
        1);
    EXPECT_EQ(shell().tab_count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(shell().document_at(i)->not_loaded());
        EXPECT_EQ(text_at(i).editor_text(), "");
    }
}

TEST_F(CommandTest, AskingToCloseAnInactiveUnsavedTabShowsThatTab)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    MainWindow& window = open_window({a, b});
    text_at(0).insert_at_selection("edit ");
    ASSERT_EQ(shell().tabs_controller().active(), 1u);

    shell().dispatch(Action(TabCloseAction{0, CloseScope::This}));
    pump_events(5);
    EXPECT_NE(dialog(QStringLiteral("save-before-close-dialog")), nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("a.md — Scrivlet"));
}
