// Speed of the grammar engine and of the editor's colouring on generated
// C++, JavaScript and minified JavaScript. Prints `name: value unit`.

#include "bench/textmate/sample_sources.h"
#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"
#include "src/text/highlight/editor_highlighter.h"
#include "src/text/highlight/editor_runs.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>

using namespace scrivlet;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `repeats` runs, in seconds.
double best_time(int repeats, const std::function<void()>& run)
{
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        run();
        const double seconds = seconds_since(start);
        if (i == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

int count_lines(std::string_view text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + (text.ends_with('\n') ? 0 : 1);
}

// Tokenizes every line; returns how many lines the engine gave up on.
int tokenize_all(const textmate::Grammar& grammar, std::string_view text)
{
    textmate::LineTokenizer tokenizer(grammar);
    int abandoned = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (!tokenizer.tokenize_line(text.substr(pos, end - pos)))
            ++abandoned;
        pos = end;
    }
    return abandoned;
}

void report_file(const char* name, const textmate::Grammar& grammar, const std::string& text, int repeats)
{
    const int lines = count_lines(text);
    const double engine = best_time(repeats, [&] { tokenize_all(grammar, text); });
    fmt::print("{}_engine: {:.0f} lines/s\n", name, lines / engine);
    const double editor = best_time(repeats, [&] { highlight_editor_text(grammar, text); });
    fmt::print("{}_editor_runs: {:.0f} lines/s\n", name, lines / editor);
    fmt::print("{}_editor_runs_total: {:.1f} ms\n", name, editor * 1000);
}

// Cuts a text to at most `size` bytes at a line break.
std::string cut(const std::string& text, std::size_t size)
{
    const auto end = text.rfind('\n', size - 1);
    return text.substr(0, end == std::string::npos ? size : end + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int repeats = quick ? 1 : 5;
    const auto& set = textmate::embedded_grammar_set(textmate::GrammarSetKind::editor);
    const textmate::Grammar& cpp = *set.find_syntax("cpp");
    const textmate::Grammar& javascript = *set.find_syntax("js");

    const auto load_start = Clock::now();
    tokenize_all(cpp, "int x;\n");
    tokenize_all(javascript, "let x;\n");
    fmt::print("grammar_first_use: {:.1f} ms\n", seconds_since(load_start) * 1000);

    const std::string cpp_source = bench::generate_cpp_source(10'000);
    const std::string javascript_source = bench::generate_javascript_source(9'000);
    report_file("cpp_10000", cpp, cpp_source, repeats);
    report_file("javascript_9000", javascript, javascript_source, repeats);

    // A whole 64 KiB text coloured at once, as on opening it.
    const std::string inline_cpp = cut(cpp_source, 64 * 1024);
    fmt::print(
        "whole_64kib_cpp: {:.1f} ms\n", best_time(repeats, [&] { highlight_editor_text(cpp, inline_cpp); }) * 1000);

    // Typing in that text: a report re-tokenizes from the edited line until
    // the line states meet the old ones.
    {
        auto highlighter = highlighter_for_language("cpp");
        std::string typed = inline_cpp;
        const auto settle = [&] {
            const StringHighlightText text(typed);
            while (highlighter->continue_highlight(text).pending) {}
        };
        highlighter->shift_highlight_spans(std::nullopt, StringHighlightText(typed), true);
        settle();
        const std::size_t at = typed.size() / 2;
        const double keystroke = best_time(repeats, [&] {
            typed.insert(at, "x");
            highlighter->shift_highlight_spans(TextEdit{at, at, at + 1}, StringHighlightText(typed), true);
            typed.erase(at, 1);
            highlighter->shift_highlight_spans(TextEdit{at, at + 1, at}, StringHighlightText(typed), true);
        });
        fmt::print("cpp_64kib_keystroke_report: {:.3f} ms\n", keystroke * 1000 / 2);
        // Opening a block comment changes every line after it: the editor
        // recolours them in slices of 4 ms.
        const auto slice = [] { return Clock::now() + std::chrono::milliseconds(4); };
        typed.insert(at, "/*");
        const StringHighlightText text(typed);
        const auto start = Clock::now();
        auto change = highlighter->shift_highlight_spans(
            TextEdit{at, at, at + 2}, text, true, EditorHighlighter::step_bytes, slice());
        fmt::print("cpp_64kib_comment_first_step: {:.3f} ms\n", seconds_since(start) * 1000);
        int steps = 1;
        double longest = 0;
        while (change.pending) {
            const auto step_start = Clock::now();
            change = highlighter->continue_highlight(text, EditorHighlighter::step_bytes, slice());
            longest = std::max(longest, seconds_since(step_start));
            ++steps;
        }
        fmt::print("cpp_64kib_comment_steps: {} steps\n", steps);
        fmt::print("cpp_64kib_comment_longest_step: {:.3f} ms\n", longest * 1000);
    }

    // One minified line: tokenized up to the work budget, then given up.
    const std::string minified = bench::generate_minified_javascript(1 << 20);
    int abandoned = 0;
    const double whole = best_time(1, [&] { abandoned = tokenize_all(javascript, minified); });
    fmt::print("minified_1mb_tokenize: {:.1f} ms\n", whole * 1000);
    fmt::print("minified_1mb_abandoned_lines: {} lines\n", abandoned);

    // What the UI thread spends on a keystroke in it.
    auto highlighter = highlighter_for_language("js");
    const StringHighlightText minified_text(minified);
    highlighter->shift_highlight_spans(std::nullopt, minified_text, true, 0);
    const double report = best_time(repeats, [&] {
        highlighter->shift_highlight_spans(TextEdit{10, 10, 10}, minified_text, true);
    });
    fmt::print("minified_1mb_report: {:.3f} ms\n", report * 1000);
    return 0;
}
