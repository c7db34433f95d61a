// Types into a 5 MiB Markdown document through the real editor widget and
// reports the time of each keystroke, including the document's change
// handling, and the UI-thread part of the backup pass.

#include "src/document/document_view.h"
#include "src/io/file/read_text_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

constexpr std::string_view paragraph =
    "## Chapter\n\n"
    "Scrivlet renders **Markdown** with tables, footnotes and task lists. Open a file with Ctrl+O, "
    "then edit it in the split view; the preview follows as you type. 中文段落也会统计字数。\n\n"
    "- [ ] check spelling\n- [x] export to HTML and PDF\n\n"
    "```cpp\nint main() { return 0; }\n```\n\n";

fs::path write_sample(const fs::path& folder, std::size_t size)
{
    std::string text;
    while (text.size() + paragraph.size() <= size)
        text += paragraph;
    const auto path = folder / "sample.md";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct Figures {
    double median;
    double worst;
};

Figures summarize(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-bench-document-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("SCRIVLET_PROFILE_DIR", folder.c_str(), 1);
    QApplication app(argc, argv);

    auto loaded = read_text_file(write_sample(folder, 5 * 1024 * 1024));
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
        return 1;
    }
    DocumentSource source;
    source.loaded = &*loaded;
    DocumentView view(std::move(source));
    view.editor()->resize(1000, 700);
    if (std::getenv("NOWRAP")) view.editor()->set_soft_wrap(false);
    if (std::getenv("NOBRACE")) view.editor()->setBraceMatching(QsciScintilla::NoBraceMatch);
    if (std::getenv("NOFOLD")) view.editor()->setFolding(QsciScintilla::NoFoldStyle);
    if (std::getenv("NOLINE")) view.editor()->set_line_numbers(false);
    view.editor()->show();
    view.editor()->setFocus();
    view.editor()->select({view.editor()->length() / 2, view.editor()->length() / 2});

    // Let the editor finish laying out the loaded text first: the figure is
    // the cost of typing, not of the initial wrap.
    for (int i = 0; i < 20; ++i)
        QTest::qWait(100);

    QElapsedTimer timer;
    if (std::getenv("SPLIT")) {
        const auto middle = view.editor()->length() / 2;
        for (int i = 0; i < 5; ++i) {
            timer.start();
            view.editor()->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, middle, "x");
            const double insert_ms = timer.nsecsElapsed() / 1e6;
            timer.start();
            (void)view.editor()->text_view();
            const double pointer_ms = timer.nsecsElapsed() / 1e6;
            timer.start();
            (void)DocumentStats::compute(view.editor()->text_view());
            const double stats_ms = timer.nsecsElapsed() / 1e6;
            std::printf("insert %.2f pointer %.2f stats %.2f\n", insert_ms, pointer_ms, stats_ms);
        }
        QsciScintilla bare;
        bare.setUtf8(true);
        if (std::getenv("FOLD")) bare.setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
        if (std::getenv("MARGIN")) bare.setMarginType(0, QsciScintilla::NumberMargin);
        if (std::getenv("CARET")) bare.setCaretLineVisible(true);
        const auto doc_text = view.editor()->text_utf8();
        bare.SendScintilla(QsciScintillaBase::SCI_SETTEXT, doc_text.c_str());
        bare.resize(1000, 700);
        bare.show();
        QTest::qWait(500);
        for (int i = 0; i < 5; ++i) {
            timer.start();
            bare.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, middle, "x");
            const double insert_ms = timer.nsecsElapsed() / 1e6;
            timer.start();
            (void)bare.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER);
            std::printf("bare insert %.2f pointer %.2f\n", insert_ms, timer.nsecsElapsed() / 1e6);
        }
    }
    const int keys = quick ? 60 : 400;
    std::vector<double> keystrokes;
    for (int i = 0; i < keys; ++i) {
        timer.start();
        QTest::keyClick(view.editor(), static_cast<char>('a' + i % 26));
        const double key_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        keystrokes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (std::getenv("SPLIT")) std::printf("%.2f %.2f\n", key_ms, keystrokes.back());
    }

    std::vector<double> backups;
    for (int i = 0; i < (quick ? 5 : 20); ++i) {
        timer.start();
        view.run_backup_pass();
        backups.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QTest::qWait(30);
    }

    const auto typing = summarize(keystrokes);
    const auto backup = summarize(backups);
    std::printf("keystroke_median_5mib: %.2f ms\n", typing.median);
    std::printf("keystroke_worst_5mib: %.2f ms\n", typing.worst);
    std::printf("backup_pass_ui_median_5mib: %.2f ms\n", backup.median);
    std::printf("backup_pass_ui_worst_5mib: %.2f ms\n", backup.worst);
    fs::remove_all(folder);
    return 0;
}
