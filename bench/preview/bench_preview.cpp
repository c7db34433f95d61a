// Time to lay out Markdown texts in the preview's view: a fresh build, an
// equal text, and a one-character edit. Prints "name: value unit" lines;
// --quick runs the small sizes only.
#include "src/kit/markdown/markdown_view.h"
#include "src/preview/markdown/preview_style.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>
#include <iostream>
#include <string>

namespace {

std::string section(int index)
{
    const std::string n = std::to_string(index);
    return "## Section " + n + "\n\nSome **bold** and *italic* text with `code` and a [link](other.md#" + n +
           ").\nA second line of the paragraph, long enough to wrap once or twice in the column.\n\n"
           "- item one\n- [ ] task two\n  1. nested\n\n"
           "| a | b |\n|---|--:|\n| " + n + " | x |\n\n"
           "```cpp\nint f" + n + "() { return " + n + "; }\n```\n\n";
}

std::string document_of(std::size_t bytes)
{
    std::string text = "# Title\n\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += section(i);
    return text;
}

double milliseconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    scrivlet::kit::MarkdownView view;
    scrivlet::kit::MarkdownStyle style;
    style.heading_style = scrivlet::preview::preview_heading_style;
    view.set_style(style);
    view.set_code_highlighter(scrivlet::preview::preview_code_highlight(false));
    view.resize(900, 800);
    view.show();

    std::vector<std::pair<const char*, std::size_t>> sizes = {{"10k", 10'000}, {"100k", 100'000}};
    if (!quick)
        sizes.emplace_back("1m", 1'000'000);
    for (const auto& [name, bytes] : sizes) {
        const std::string text = document_of(bytes);
        view.set_text({});
        const double build = milliseconds([&] {
            view.set_text(text);
            (void)view.document()->size(); // forces the layout
        });
        const double equal = milliseconds([&] { view.set_text(text); });
        const double edit = milliseconds([&] {
            view.set_text(text + "x");
            (void)view.document()->size();
        });
        std::cout << "build_" << name << ": " << build << " ms\n";
        std::cout << "equal_text_" << name << ": " << equal << " ms\n";
        std::cout << "append_char_" << name << ": " << edit << " ms\n";
    }
    return 0;
}
