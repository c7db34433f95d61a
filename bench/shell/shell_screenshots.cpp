// Saves PNG screenshots of the main window: no document, a Markdown file and
// a CSV file, each in the light and the dark theme. Run under an X server.

#include "src/app/main_window.h"
#include "src/app/settings/theme_builder.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the caller goes on. The parent folder must exist already.
    std::ofstream(path, std::ios::binary) << text;
}

void settle(int ms)
{
    // A nested event loop keeps paints and timers running during the wait; a plain sleep would
    // hold them up.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("scrivlet-shots-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "notes");
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);
    write(root / "notes" / "项目计划.md",
        "# 项目计划\n\n这是 **Scrivlet** 的示例文档。\n\n## 目标\n\n- 轻量\n- 快速\n- 可靠\n\n```cpp\nint main() { "
        "return 0; }\n```\n");
    write(root / "notes" / "销售数据.csv", "月份,地区,销售额\n一月,华东,1200\n二月,华北,980\n三月,华南,1430\n");
    write(root / "notes" / "README.txt", "plain text\n");

    QApplication app(argc, argv);
    for (const char* theme : {"light", "dark"}) {
        // Each theme starts from an empty profile, so nothing stored by the windows of the
        // previous theme carries over. The settings must be written before a window is created.
        fs::remove_all(root / "profile");
        fs::create_directories(root / "profile" / "config");
        // Comparing through std::string compares the text, not the pointers. The lower-case name
        // is kept for the file names.
        write(root / "profile" / "config" / "settings.json",
            std::string("{\n  \"theme\": \"") + (theme == std::string("light") ? "Light" : "Dark") + "\"\n}");
        struct Shot {
            const char* name;
            std::vector<fs::path> paths;
        };
        const std::vector<Shot> shots = {
            {"empty", {}},
            {"markdown", {root / "notes" / "README.txt", root / "notes" / "项目计划.md"}},
            {"csv", {root / "notes" / "销售数据.csv"}},
        };
        for (const auto& shot : shots) {
            auto window = scrivlet::create_main_window({shot.paths, std::nullopt});
            window->show();
            settle(400);
            // This draws the window's own widgets only. A popup is a window of its own, which is
            // why the menu shots below are taken from the screen.
            window->grab().save(
                QString::fromStdString((out / (std::string(shot.name) + "-" + theme + ".png")).string()));
            if (shot.paths.empty())
                continue;
            // The file menu, as the screen shows it over the window.
            window->findChild<QToolButton*>(QStringLiteral("file-menu"))->click();
            settle(300);
            // Window id 0 means the whole screen, so this saves its top left 700 by 560 pixels,
            // whatever lies there.
            QGuiApplication::primaryScreen()
                ->grabWindow(0, 0, 0, 700, 560)
                .save(QString::fromStdString((out / (std::string(shot.name) + "-menu-" + theme + ".png")).string()));
            // The menu is closed while its window still exists; the window is destroyed at the end
            // of this round.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
    }
    fs::remove_all(root);
    return 0;
}
