// Saves PNG screenshots of an HTML page in the split view, in the light and
// the dark theme; with pages given after the output folder, of each of them
// in the preview mode instead. Run under an X server.

#include "bench/preview_html/sample_page.h"
#include "src/app/main_window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a local event loop for the given time, so that timers, layout and painting can go on before
// a screenshot is taken.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void write_chart(const fs::path& path)
{
    QImage chart(640, 240, QImage::Format_RGB32);
    chart.fill(QColor(0xf4, 0xf7, 0xfb));
    QPainter painter(&chart);
    const int heights[] = {80, 140, 110, 190, 160};
    // The bars stand on y = 220 and grow upwards: the first starts at x = 60 and spans y from 140
    // to 220.
    for (int i = 0; i < 5; ++i)
        painter.fillRect(60 + i * 110, 220 - heights[i], 70, heights[i], QColor(0x42, 0x85, 0xf4));
    // Painting must be finished before the image is saved.
    painter.end();
    chart.save(QString::fromStdString(path.string()));
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    // The process id keeps runs at the same time apart; leftovers under the same id are removed
    // next.
    const fs::path root = fs::temp_directory_path() / ("scrivlet-html-shots-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "site" / "assets");
    // Set before any window is created, so the profile comes from the scratch folder and replaces
    // a value already in the environment.
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);
    write(root / "site" / "report.html", scrivlet::bench::sample_html_page());
    write_chart(root / "site" / "assets" / "chart.png");

    QApplication app(argc, argv);
    if (argc > 2) {
        fs::create_directories(root / "profile" / "config");
        // The settings must be on disk before the first window is created.
        write(root / "profile" / "config" / "settings.json",
            "{\"html_mode\": \"Preview\", \"markdown_mode\": \"Preview\"}");
        for (int i = 2; i < argc; ++i) {
            const fs::path page = fs::absolute(argv[i]);
            auto window = scrivlet::create_main_window({{page}, std::nullopt});
            window->resize(1280, 900);
            window->show();
            settle(1500);
            // The parent folder is part of the name, so equal file names from different folders
            // stay apart: `a/index.html` becomes `a-index.html.png`.
            const std::string name = page.parent_path().filename().string() + "-" + page.filename().string() + ".png";
            window->grab().save(QString::fromStdString((out / name).string()));
        }
        fs::remove_all(root);
        return 0;
    }
    for (const char* theme : {"Light", "Dark"}) {
        // Each theme starts from an empty profile, so nothing saved by the window of the round
        // before carries over.
        fs::remove_all(root / "profile");
        fs::create_directories(root / "profile" / "config");
        write(root / "profile" / "config" / "settings.json", std::string("{\n  \"theme\": \"") + theme + "\"\n}");
        auto window = scrivlet::create_main_window({{root / "site" / "report.html"}, std::nullopt});
        window->resize(1280, 900);
        window->show();
        settle(600);
        window->grab().save(QString::fromStdString((out / (std::string("html-preview-") + theme + ".png")).string()));
        // The end of the page: the image and the centred footer.
        auto* scroll = window->findChild<QAbstractScrollArea*>(QStringLiteral("html-preview-scroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The scrolled view needs another turn of the event loop before it is grabbed.
        settle(200);
        window->grab().save(
            QString::fromStdString((out / (std::string("html-preview-end-") + theme + ".png")).string()));
    }
    // The windows lived inside the loop, so they are gone before their files are deleted.
    fs::remove_all(root);
    return 0;
}
