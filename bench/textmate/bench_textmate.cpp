// Tokenizing speed of the grammar engine and of the editor's colouring on
// generated C++, JavaScript and minified JavaScript. Prints `name: value unit`.

#include "bench/textmate/sample_sources.h"
#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <string_view>

using namespace scrivlet;
using Clock = std::chrono::steady_clock;

namespace {

struct RunResult {
    double seconds = 0;
    int lines = 0;
    int abandoned_lines = 0;
};

RunResult tokenize_all(const textmate::Grammar& grammar, std::string_view text)
{
    RunResult result;
    textmate::LineTokenizer tokenizer(grammar);
    const auto start = Clock::now();
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (!tokenizer.tokenize_line(text.substr(pos, end - pos)))
            ++result.abandoned_lines;
        ++result.lines;
        pos = end;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

void report_lines(const char* name, const textmate::Grammar& grammar, const std::string& text, int repeats)
{
    RunResult best;
    for (int i = 0; i < repeats; ++i) {
        const RunResult run = tokenize_all(grammar, text);
        if (i == 0 || run.seconds < best.seconds)
            best = run;
    }
    fmt::print("{}_lines_per_second: {:.0f} lines/s\n", name, best.lines / best.seconds);
    fmt::print("{}_total: {:.1f} ms\n", name, best.seconds * 1000);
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
    fmt::print("grammar_first_use: {:.1f} ms\n",
               std::chrono::duration<double, std::milli>(Clock::now() - load_start).count());

    report_lines("cpp_10000", cpp, bench::generate_cpp_source(10'000), repeats);
    report_lines("javascript_9000", javascript, bench::generate_javascript_source(9'000), repeats);

    const std::string minified = bench::generate_minified_javascript(1 << 20);
    const RunResult run = tokenize_all(javascript, minified);
    fmt::print("minified_1mb_line: {:.1f} ms\n", run.seconds * 1000);
    fmt::print("minified_1mb_abandoned_lines: {} lines\n", run.abandoned_lines);
    return 0;
}
