// Types into a 5 MiB Markdown document through the real editor widget and
// reports the time of each keystroke (the document's change handling
// included) with and without the repaint that follows it, and the UI-thread
// part of the backup pass.

#include "src/document/document_view.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/text_document.h"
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

// Adds paragraphs while another whole one fits, so the file ends less than one paragraph short of
// size and no multi-byte character is cut.
fs::path write_sample(const fs::path& folder, std::size_t size)
{
    std::string text;
    while (text.size() + paragraph.size() <= size)
        text += paragraph;
    const auto path = folder / "sample.md";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Takes its own copy to sort, so the caller's order is kept; times must not be empty. With 400
// values the median is the one at index 200, the upper of the middle two.
void print_figures(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s_median_5mib: %.2f ms\n", name, times[times.size() / 2]);
    std::printf("%s_worst_5mib: %.2f ms\n", name, times.back());
}

double elapsed_ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The 0 keeps a platform the caller has set. It must come before QApplication, which reads the
    // variable as it starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-bench-document-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The 1 replaces a value set by the caller, so the run uses the scratch folder instead.
    setenv("SCRIVLET_PROFILE_DIR", folder.c_str(), 1);
    QApplication app(argc, argv);

    auto loaded = read_text_file(write_sample(folder, 5 * 1024 * 1024));
    if (!loaded) {
        std::fprintf(stderr, "%s\n", error_texts::text(loaded.error()).c_str());
        return 1;
    }
    DocumentSource source;
    // The source only points at the loaded text, so loaded must be alive while view is built from
    // it.
    source.loaded = &*loaded;
    TextDocument view(std::move(source));
    view.editor()->resize(1000, 700);
    view.editor()->show();
    view.editor()->setFocus();
    // Equal ends make a caret without a selection, in the middle of the text, so the first key
    // inserts and replaces nothing.
    view.editor()->select({view.editor()->length() / 2, view.editor()->length() / 2});
    // The figure is the cost of typing, not of laying out the loaded text.
    QTest::qWait(2000);

    const int keys = quick ? 60 : 400;
    std::vector<double> handling;
    std::vector<double> with_repaint;
    QElapsedTimer timer;
    for (int i = 0; i < keys; ++i) {
        // The timer starts once per key and is read twice, so the second figure contains the first
        // plus the repaint and the events handled after it.
        timer.start();
        // The letters run from a to z and start again at i = 26.
        QTest::keyClick(view.editor(), static_cast<char>('a' + i % 26));
        handling.push_back(elapsed_ms(timer));
        view.editor()->viewport()->repaint();
        QCoreApplication::processEvents();
        with_repaint.push_back(elapsed_ms(timer));
    }

    std::vector<double> backups;
    for (int i = 0; i < (quick ? 5 : 20); ++i) {
        timer.start();
        view.run_backup_pass();
        backups.push_back(elapsed_ms(timer));
        // The wait lies outside the timed part and lets the event loop run before the next pass.
        QTest::qWait(30);
    }

    print_figures("keystroke_handling", handling);
    print_figures("keystroke_with_repaint", with_repaint);
    print_figures("backup_pass_ui", backups);
    fs::remove_all(folder);
    return 0;
}
