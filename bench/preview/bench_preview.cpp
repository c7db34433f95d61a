// The preview under load: how long its view takes to catch up with a text
// (opened, edited at the start, middle and end), the longest time the UI
// thread stays busy meanwhile, and typing into the editor of a document in
// split mode with pauses. Prints "name: value unit" lines; --quick runs the
// small sizes only; --file PATH measures the view alone on that file instead.
#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/kit/code_editor.h"
#include "src/preview/markdown/markdown_preview_pane.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/preview/markdown/preview_style.h"
#include "src/preview/render_cache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A document of mixed content: headings, prose of varied length in two
// scripts, nested lists, task lists, tables, code, quotes, math and links.
std::string section(int index)
{
    const std::string n = std::to_string(index);
    std::string text = "## 第 " + n + " 节 Section " + n + "\n\n";
    for (int p = 0; p < 1 + index % 3; ++p) {
        text += "Some **bold** and *italic* text with `code` and a [link](other.md#" + n + "), then $x_" + n
            + "^2$ inline. ";
        for (int w = 0; w < (index * 7 + p * 13) % 40; ++w)
            text += w % 3 ? "word " : "中文内容 ";
        text += "\n";
        if (p % 2)
            text += "A second line of the paragraph that wraps in the column.\n";
        text += "\n";
    }
    switch (index % 5) {
    case 0: text += "- item one\n- [ ] task two\n  1. nested\n  2. nested again\n- [x] done\n\n"; break;
    case 1: text += "| 列 a | b | c |\n|---|:-:|--:|\n| " + n + " | x | y |\n| 1 | 2 | 3 |\n\n"; break;
    case 2: text += "```cpp\nint f" + n + "() {\n    return " + n + ";\n}\n```\n\n"; break;
    case 3: text += "> quoted text " + n + "\n> > nested quote\n\n"; break;
    default: text += "$$\n\\sum_{i=0}^{" + n + "} i\n$$\n\n"; break;
    }
    return text;
}

std::string document_of(std::size_t bytes)
{
    std::string text = "# Title\n\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += section(i);
    return text;
}

// The longest time the event loop stayed away while `done` was false: a
// zero-delay timer notes every gap between its runs.
struct StallWatch {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer timer;

    StallWatch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
    }
    double stop_ms()
    {
        timer.stop();
        return static_cast<double>(worst) / 1e6;
    }
};

// Runs the event loop until `done`; returns the milliseconds it took, or
// -1 after `limit_ms`.
double run_until(const std::function<bool()>& done, int limit_ms = 120'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void print(const std::string& name, double value, const char* unit)
{
    std::printf("%s: %.1f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Catch-up of the view alone, and the longest stall on the way.
void measure_view(const std::string& name, const std::string& text)
{
    scrivlet::preview::MarkdownView view;
    scrivlet::preview::MarkdownStyle style;
    style.heading_style = scrivlet::preview::preview_heading_style;
    view.set_style(style);
    view.set_code_highlighter(scrivlet::preview::preview_code_highlight(false));
    view.resize(900, 800);
    view.show();
    StallWatch stalls;
    auto step = [&](const std::string& what, std::string next) {
        stalls.start();
        view.set_text(std::move(next));
        const double took = run_until([&] { return view.is_current(); });
        const double stall = stalls.stop_ms();
        print(what + "_catch_up_" + name, took, "ms");
        print(what + "_max_stall_" + name, stall, "ms");
    };
    step("open", text);
    for (const auto& [where, at] : {std::pair{"start", std::size_t{10}}, std::pair{"middle", text.size() / 2},
             std::pair{"end", text.size() - 1}}) {
        std::string edited = text;
        edited.insert(at, "x");
        if (std::string_view(where) == "middle")
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        if (std::string_view(where) == "end")
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        run_until([&] { return view.is_current(); });
        step(std::string("edit_") + where, edited);
    }
    stalls.start();
    view.verticalScrollBar()->setValue(0);
    run_until([&] { return view.is_current(); });
    print("scroll_to_top_max_stall_" + name, stalls.stop_ms(), "ms");
}

// Typing into the editor of a split-mode document: the time each key takes
// on the UI thread, and how long the preview takes to catch up after the
// typing stops.
void measure_typing(const std::string& name, const std::string& text, int keys)
{
    scrivlet::DocumentSource source;
    source.text = text;
    source.mode = scrivlet::ViewMode::Split;
    source.render_cache = scrivlet::preview::PreviewRenderCache::create();
    scrivlet::TextDocument document(std::move(source));
    QSplitter window;
    window.addWidget(document.editor());
    auto* pane = new scrivlet::preview::MarkdownPreviewPane(document, &window);
    window.addWidget(pane);
    window.resize(1600, 900);
    window.show();
    scrivlet::preview::MarkdownView* view = pane->markdown_view();
    auto caught_up = [&] { return view->is_current() && view->text() == document.editor_text(); };
    StallWatch stalls;
    stalls.start();
    print("split_open_catch_up_" + name, run_until(caught_up), "ms");
    print("split_open_max_stall_" + name, stalls.stop_ms(), "ms");

    for (const auto& [where, at] : {std::pair{"start", std::uint64_t{10}}, std::pair{"middle", text.size() / 2},
             std::pair{"end", std::uint64_t{0}}}) {
        document.editor()->setFocus();
        // The earlier rounds made the text longer: "end" is the editor's end.
        document.move_cursor(std::string_view(where) == "end" ? document.editor_text().size() : at);
        run_until(caught_up);
        std::vector<double> per_key;
        stalls.start();
        for (int i = 0; i < keys; ++i) {
            QElapsedTimer key;
            key.start();
            QTest::keyClick(document.editor(), static_cast<char>('a' + i % 26));
            QCoreApplication::processEvents();
            per_key.push_back(static_cast<double>(key.nsecsElapsed()) / 1e6);
            // A pause after every tenth key lets the preview refresh.
            run_until([] { return false; }, i % 10 == 9 ? 400 : 60);
        }
        const double stall = stalls.stop_ms();
        QElapsedTimer after;
        after.start();
        const double catch_up = run_until(caught_up, 20'000);
        if (catch_up < 0)
            std::fprintf(stderr, "not caught up: current %d, view %zu bytes, editor %zu bytes\n", view->is_current(),
                view->text().size(), document.editor_text().size());
        std::sort(per_key.begin(), per_key.end());
        print(std::string("typing_key_median_") + where + "_" + name, per_key[per_key.size() / 2], "ms");
        print(std::string("typing_key_worst_") + where + "_" + name, per_key.back(), "ms");
        print(std::string("typing_max_stall_") + where + "_" + name, stall, "ms");
        print(std::string("typing_catch_up_") + where + "_" + name, catch_up, "ms");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false;
    std::string only; // "view" or "typing": one half alone
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
            files.emplace_back(argv[++i]);
        else
            only = argv[i];
    }
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        measure_view(std::filesystem::path(file).filename().string(),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    if (!files.empty())
        return 0;
    std::vector<std::pair<std::string, std::size_t>> sizes = {{"100k", 100'000}, {"1m", 1 << 20}};
    if (!quick)
        sizes.emplace_back("5m", 5 << 20);
    for (const auto& [name, bytes] : sizes) {
        if (only != "typing")
            measure_view(name, document_of(bytes));
    }
    for (const auto& [name, bytes] : sizes) {
        if (only != "view")
            measure_typing(name, document_of(bytes), quick ? 20 : 40);
    }
    return 0;
}
