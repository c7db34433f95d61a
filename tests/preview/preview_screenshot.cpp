// Renders a rich Markdown document in the preview pane and saves it as a
// PNG, for looking at the preview by eye: preview_screenshot OUT.png [dark].
#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/theme_registry.h"
#include "src/preview/markdown/markdown_preview_pane.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/preview/render_cache.h"
#include "tests/preview/rich_document.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: preview_screenshot OUT.png [dark]\n";
        return 2;
    }
    // Qt needs the application object before any widget is created.
    QApplication app(argc, argv);
    const bool dark = argc > 2 && std::string(argv[2]) == "dark";
    const fs::path root = fs::temp_directory_path() / "scrivlet-preview-shot";
    fs::create_directories(root / "docs" / "assets");
    // Set before anything is rendered, so that diagram images land under the temporary folder and
    // not in the user's own cache.
    setenv("SCRIVLET_PROFILE_DIR", root.c_str(), 1);
    QImage square(120, 80, QImage::Format_ARGB32);
    square.fill(QColor(0x4C, 0x9A, 0xFF));
    // The painter is a temporary and finishes with this statement, before the image is saved.
    QPainter(&square).fillRect(20, 20, 40, 40, Qt::white);
    square.save(QString::fromStdString((root / "docs" / "assets" / "square.png").string()));
    // The document sits beside the assets folder because it links the picture as
    // assets/square.png.
    const fs::path path = root / "docs" / "rich.md";
    std::ofstream(path) << rich_markdown_document;

    scrivlet::kit::ThemeRegistry::instance().switch_to(
        dark ? scrivlet::kit::Appearance::Dark : scrivlet::kit::Appearance::Light);
    auto loaded = scrivlet::read_text_file(path);
    scrivlet::DocumentSource source;
    // The source keeps a pointer to the loaded text. It is declared before the view, so it is
    // destroyed after it.
    source.loaded = &*loaded;
    source.mode = scrivlet::ViewMode::Preview;
    source.render_cache = scrivlet::preview::PreviewRenderCache::create();
    scrivlet::TextDocument view(std::move(source));
    scrivlet::preview::MarkdownPreviewPane pane(view);
    pane.resize(900, 2000);
    pane.show();

    QElapsedTimer timer;
    timer.start();
    // Runs the event loop for a fixed four seconds, so that results arriving through it can reach
    // the pane before the grab.
    while (timer.elapsed() < 4000)
        app.processEvents(QEventLoop::AllEvents, 50);
    pane.grab().save(QString::fromLocal8Bit(argv[1]));
    std::cout << "saved " << argv[1] << "\n";
    return 0;
}
