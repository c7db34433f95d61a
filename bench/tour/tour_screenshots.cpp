// Saves PNG screenshots of the main window through a typical session: an
// empty window, a rich Markdown document in split and preview mode, an HTML
// page, a CSV table, the find bar, the folder tree, the outline, the settings
// page, the shortcuts dialog and a large file with its search bar, each in
// the light and the dark theme. Run under an X server; the first argument is
// the output folder.

#include "src/app/keymap/actions.h"
#include "src/app/main_window.h"
#include "src/document/text_document.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Replaces an existing file. The temporary stream closes at the end of the statement, so the
// content is flushed before the function returns.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs an event loop for a fixed time, so that timers, repaints and queued results are handled; a
// plain sleep would block them. It does not check that the work has finished, so each caller picks
// a time long enough for its step.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Called before QApplication exists. Filling rectangles on a QImage works then; drawing text would
// need the application for its fonts.
void write_picture(const fs::path& path)
{
    QImage picture(320, 160, QImage::Format_RGB32);
    picture.fill(QColor(0xe8, 0xf0, 0xfe));
    QPainter painter(&picture);
    const int heights[] = {50, 90, 70, 120};
    // The bars share a baseline at y = 140: the first, 50 high, starts at y = 90. The last spans x
    // = 240 to 280, inside the 320 pixels.
    for (int i = 0; i < 4; ++i)
        painter.fillRect(30 + i * 70, 140 - heights[i], 40, heights[i], QColor(0x42, 0x85, 0xf4));
    painter.end();
    picture.save(QString::fromStdString(path.string()));
}

// The order of the sections matters to run_tour, which pictures the middle and the end of the
// preview. The heading holds the word the find bar searches for, and the image path must match the
// file main writes under `assets`.
const char* rich_markdown()
{
    return "# 项目计划\n\n这是 **Scrivlet** 的示例文档，包含 `行内代码` 与 [链接](https://example.com)。\n\n"
           "## 代码\n\n```cpp\n#include <cstdio>\n\nint main()\n{\n    std::puts(\"你好\");\n    return 0;\n}\n```\n\n"
           "## 数学\n\n行内公式 $e^{i\\pi} + 1 = 0$，以及块公式：\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n"
           "## 流程\n\n```mermaid\ngraph TD\n    A[开始] --> B{检查}\n    B -->|通过| C[发布]\n    B -->|失败| "
           "D[修复]\n```\n\n"
           "## 表格\n\n| 月份 | 地区 | 销售额 |\n|:---|:---:|---:|\n| 一月 | 华东 | 1200 |\n| 二月 | 华北 | 980 |\n\n"
           "## 任务\n\n- [x] 设计界面\n- [ ] 完成预览\n- [ ] 发布版本\n\n"
           "## 图片\n\n![图表](assets/chart.png)\n\n> 引用：保持简单。\n";
}

const char* html_page()
{
    return "<!DOCTYPE html>\n<html><head><title>报告</title>\n<style>body{font-family:sans-serif} "
           "h1{color:#2a5db0} table{border-collapse:collapse} td,th{border:1px solid #ccc;padding:4px 8px}</style>\n"
           "</head><body>\n<h1>季度报告</h1>\n<p>这是一个 <b>HTML</b> "
           "页面的预览。</p>\n<ul><li>第一项</li><li>第二项</li></ul>\n"
           "<table><tr><th>月份</th><th>销售额</th></tr><tr><td>一月</td><td>1200</td></tr></table>\n"
           "<p><img src=\"assets/chart.png\" alt=\"图表\"></p>\n</body></html>\n";
}

void write_large(const fs::path& path)
{
    std::ofstream file(path, std::ios::binary);
    std::string line;
    for (int i = 0; file.tellp() < 21LL * 1024 * 1024; ++i) {
        line = "2026-12-14 06:55:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) + " handled in "
            + std::to_string(i % 97) + " ms path=/api/v1/items/" + std::to_string(i % 1000) + "\n";
        file << line;
    }
}

// Names and saves the pictures of one pass. The theme here only goes into the file names; the
// program takes its own from the settings main writes.
class Tour {
public:
    Tour(fs::path out, std::string theme) : out_(std::move(out)), theme_(std::move(theme)) {}

    // grab() paints the widget and its children itself, so other windows lying over it do not
    // show.
    void save(QWidget& window, const std::string& name) const { window.grab().save(file_name(name)); }

    // A dialog is a window of its own. The screen's picture is no use here:
    // without a compositor it misses what the dialog leaves transparent.
    void save_dialog(const std::string& name) const
    {
        // Without an open modal dialog no picture is written and the tour goes on.
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->grab().save(file_name(name));
    }

private:
    QString file_name(const std::string& name) const
    {
        // "01-empty" in the light pass becomes "01-empty-light.png". The folder must already
        // exist, as saving a picture creates none.
        return QString::fromStdString((out_ / (name + "-" + theme_ + ".png")).string());
    }

    fs::path out_;
    std::string theme_;
};

// Delivers the key straight to the widget, whatever has the focus. sendEvent returns after the
// event is handled and does not take ownership, so the event can live on the stack.
void press(QWidget* widget, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
}

void close_dialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->isVisible() && widget->inherits("QDialog"))
            widget->close();
}

// Each step starts from the state the one before it left, so the order matters. The inner scopes
// destroy the first window before the second is created.
void run_tour(const fs::path& root, const Tour& tour)
{
    using scrivlet::Action;
    using scrivlet::ActionType;
    const fs::path project = root / "项目";
    {
        auto window = scrivlet::create_main_window({{}, std::nullopt});
        window->show();
        settle(400);
        tour.save(*window, "01-empty");
    }
    {
        auto window = scrivlet::create_main_window({{project, project / "计划.md"}, std::nullopt});
        scrivlet::AppShell& shell = window->shell();
        window->show();
        shell.dispatch(Action(ActionType::ModeSplit));
        settle(1500);
        tour.save(*window, "02-markdown-split");
        shell.dispatch(Action(ActionType::ModePreview));
        settle(800);
        tour.save(*window, "03-markdown-preview");
        // The middle (the diagram) and the end (the table, the task list and
        // the image).
        for (const int eighths : {4, 8}) {
            // Reads the maximum afresh on each pass, as the layout may have changed it: a maximum
            // of 1000 gives 500, then 1000.
            for (auto* scroll : window->findChildren<QAbstractScrollArea*>(QStringLiteral("preview-scroll")))
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() * eighths / 8);
            settle(300);
            tour.save(*window, eighths == 8 ? "03-markdown-preview-end" : "03-markdown-preview-middle");
        }
        shell.dispatch(Action(ActionType::ModeSplit));
        settle(300);

        scrivlet::TextDocument* document = shell.active_document()->text_document();
        document->find().open(false);
        settle(100);
        document->find().find_input()->setText(QStringLiteral("项目"));
        // The results arrive later, through the event loop, so the wait below must come before the
        // picture.
        document->find().search_in_background();
        settle(400);
        tour.save(*window, "04-find-bar");
        // Closed so that the bar stays out of the following pictures.
        document->find().close();

        shell.tree().on_tree_row_click(project / "assets", true);
        shell.tree().on_tree_row_click(project / "docs", true);
        settle(300);
        tour.save(*window, "05-folder-tree");

        shell.activity_click(scrivlet::SidePanel::Outline);
        settle(300);
        tour.save(*window, "06-outline");
        // Back to the folder tree, which the later pictures show beside the document.
        shell.activity_click(scrivlet::SidePanel::Explorer);

        shell.open_paths({project / "报告.html"});
        settle(1200);
        tour.save(*window, "07-html");

        shell.open_paths({project / "销售数据.csv"});
        shell.dispatch(Action(ActionType::ModeSplit));
        settle(800);
        tour.save(*window, "08-csv-split");

        // The dialog must open without blocking: if dispatch ran it to its end, there would be
        // nothing left to save.
        shell.dispatch(Action(ActionType::OpenSettings));
        settle(600);
        tour.save_dialog("09-settings");
        close_dialogs();
        settle(200);

        shell.dispatch(Action(ActionType::OpenShortcuts));
        settle(600);
        tour.save_dialog("10-shortcuts");
        close_dialogs();
        settle(200);

        shell.open_paths({root / "server.log"});
        settle(2500);
        tour.save(*window, "11-large");
        shell.dispatch(Action(ActionType::LargeSearch));
        settle(300);
        // Enter steps to a match once the search has found them.
        if (auto* input = window->findChild<QLineEdit*>(QStringLiteral("large-search-input"))) {
            input->setText(QStringLiteral("request 4242"));
            settle(1500);
            press(input, Qt::Key_Return);
        }
        // Gives the window time to show the match. Without the input field the picture is still
        // taken, just with no query.
        settle(300);
        tour.save(*window, "12-large-search");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("scrivlet-tour-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(root);
    const fs::path project = root / "项目";
    write(project / "计划.md", rich_markdown());
    write(project / "报告.html", html_page());
    // Covers the awkward CSV cases: a quoted field with doubled quotes, and a row whose last field
    // is empty.
    write(project / "销售数据.csv",
        "月份,地区,销售额,备注\n一月,华东,1200,\"含 \"\"促销\"\"\"\n二月,华北,980,\n三月,华南,1430,新客户\n");
    write(project / "docs" / "设计.md", "# 设计\n");
    write(project / "docs" / "notes.txt", "notes\n");
    write(project / "src" / "main.rs", "fn main() {}\n");
    fs::create_directories(project / "assets");
    write_picture(project / "assets" / "chart.png");
    write_large(root / "server.log");
    // Set before any window is created, so that the program uses this throwaway profile and not
    // the user's own.
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);

    QApplication app(argc, argv);
    for (const char* theme : {"Light", "Dark"}) {
        // A fresh profile for each theme keeps settings and state saved in the light pass out of
        // the dark one; the sample documents are shared.
        fs::remove_all(root / "profile");
        write(root / "profile" / "config" / "settings.json", std::string("{\n  \"theme\": \"") + theme + "\"\n}");
        // One side must be a std::string: comparing two char pointers would compare addresses, not
        // text.
        run_tour(root, Tour(out, theme == std::string("Light") ? "light" : "dark"));
    }
    fs::remove_all(root);
    return 0;
}
