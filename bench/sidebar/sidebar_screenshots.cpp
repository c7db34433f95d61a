// Saves PNG screenshots of the main window with a folder open: the tree in
// the light and the dark theme, a filtered tree, the outline and a row's
// context menu. Run under an X server.

#include "src/app/main_window.h"
#include "src/app/sidebar/context_menus.h"
#include "src/document/document_view.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    // Creating the parents here lets the sample project below be written file by file, with no
    // separate step for its folders.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void settle(int ms)
{
    // Events are handled during the wait, so layout, painting and timers go on before the next
    // picture is taken.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void save(QWidget& window, const fs::path& out, const std::string& name)
{
    // `name` comes without its extension. A picture of the same name from an earlier run is
    // replaced.
    window.grab().save(QString::fromStdString((out / (name + ".png")).string()));
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("scrivlet-sidebar-shots-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path project = root / "项目";
    // Headings of three levels, with a second top-level one at the end, give the outline shot both
    // nesting and a return to the top.
    write(project / "README.md", "# 项目\n\n## 安装\n\n### 依赖\n\n## 使用\n\n# 附录\n");
    write(project / "docs" / "设计.md", "# 设计\n");
    write(project / "docs" / "notes" / "todo.txt", "todo\n");
    write(project / "src" / "main.rs", "fn main() {}\n");
    write(project / "src" / "app.ts", "export {}\n");
    write(project / "src" / "style.css", "body {}\n");
    write(project / "data" / "sales.csv", "a,b\n1,2\n");
    write(project / "data" / "config.yaml", "a: 1\n");
    write(project / "assets" / "logo.png", "");
    write(project / ".github" / "workflows" / "ci.yml", "on: push\n");
    write(project / "Cargo.toml", "[package]\n");
    write(project / "run.sh", "#!/bin/sh\n");
    write(project / ".gitignore", "target\n");
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);

    QApplication app(argc, argv);
    for (const char* theme : {"Light", "Dark"}) {
        // The profile is emptied for each theme; the write below creates its config folder again.
        fs::remove_all(root / "profile");
        write(root / "profile" / "config" / "settings.json", std::string("{\n  \"theme\": \"") + theme + "\"\n}");
        const std::string suffix = theme == std::string("Light") ? "light" : "dark";
        auto window = scrivlet::create_main_window({{project, project / "README.md"}, std::nullopt});
        scrivlet::AppShell& shell = window->shell();
        window->show();
        // Folders are opened from the outside in, so `docs` comes before `docs/notes`. The flag is
        // true for the folders and false for the file.
        shell.tree().on_tree_row_click(project / "docs", true);
        shell.tree().on_tree_row_click(project / "docs" / "notes", true);
        shell.tree().on_tree_row_click(project / "src", true);
        shell.tree().on_tree_row_click(project / "src" / "main.rs", false);
        settle(400);
        save(*window, out, "tree-" + suffix);

        shell.tree().toggle_sidebar_search();
        shell.tree().on_sidebar_search_changed(QStringLiteral("s"));
        settle(400);
        save(*window, out, "tree-filter-" + suffix);
        // The search is closed again so that the filter does not reach into the later shots.
        shell.tree().close_sidebar_search();

        // The click on main.rs may have left another document in front. The first tab is selected
        // before its preview is refreshed, because both the refresh and the outline shot depend on
        // the active document.
        shell.tabs_controller().select_tab(0);
        shell.active_document()->refresh_preview();
        shell.activity_click(scrivlet::SidePanel::Outline);
        settle(300);
        save(*window, out, "outline-" + suffix);
        // The file tree is brought back, as the menu shot is meant to show a row's menu over it.
        shell.activity_click(scrivlet::SidePanel::Explorer);
        settle(200);

        QMenu* menu =
            scrivlet::sidebar::tree_row_context_menu(shell.tree(), project / "src" / "main.rs", false, window.get());
        // popup() returns at once, while exec() would block until the menu closed and leave no
        // chance to take the picture. It expects screen coordinates, hence the mapping from the
        // window's point (120, 200).
        menu->popup(window->mapToGlobal(QPoint(120, 200)));
        settle(300);
        // The menu is a separate window, so a grab of the main window would miss it. Id 0 takes
        // the picture from the screen instead.
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 700, 560)
            .save(QString::fromStdString((out / ("tree-menu-" + suffix + ".png")).string()));
        menu->close();
    }
    {
        // The last shot opens no path and takes its recent files from the settings. The block ends
        // the window's life before the whole folder is removed.
        fs::remove_all(root / "profile");
        write(root / "profile" / "config" / "settings.json",
            "{\n  \"theme\": \"Light\",\n  \"recent_files\": [\"" + (project / "README.md").string() + "\", \""
                + (project / "docs" / "设计.md").string() + "\"]\n}");
        auto window = scrivlet::create_main_window({{}, std::nullopt});
        window->show();
        settle(400);
        save(*window, out, "welcome-light");
    }
    fs::remove_all(root);
    return 0;
}
