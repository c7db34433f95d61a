// Times formula rendering: parse, layout and SVG writing of one formula, and
// a memo hit through the render cache. Prints "name: value unit" lines.
//   bench_texmath [--quick]
#include "libs/texmath/texmath.h"
#include "src/preview/math/render_math_svg.h"
#include "tests/libs/texmath/formula_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace scrivlet;
using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Mean time of one full render of `source`, over `rounds` rounds.
double render_ms(const std::string& source, bool display, int rounds)
{
    texmath::SvgOptions options;
    options.font_size = 16.0F;
    // Adding up the output sizes makes use of each result, so the work cannot be optimised away,
    // and shows afterwards whether anything was written.
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // A formula that cannot be typeset still counts as a round, with only its failed attempt
        // timed.
        auto list = texmath::typeset(source, display);
        if (list)
            sink += texmath::write_svg(*list, options).size();
    }
    // The clock is read before the message below, so printing it does not count. `rounds` must be
    // above zero.
    const double ms = elapsed_ms(start) / rounds;
    if (sink == 0 && !source.empty())
        std::fprintf(stderr, "no output for %s\n", source.c_str());
    return ms;
}

// Sorts its own copy and picks one existing value, rounding the index down, without interpolation.
// With 10 values, p = 0.9 gives 8.1 and so index 8, while p = 1.0 gives the largest. The list must
// not be empty, and p must lie between 0 and 1.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::string dir = SCRIVLET_SOURCE_DIR;
    // The flag is true for display formulas, from the sheet, and false for inline ones.
    std::vector<std::pair<std::string, bool>> corpus;
    for (const std::string& f : texmath::read_formula_file(dir + "/tests/libs/texmath/formula_sheet.txt"))
        corpus.emplace_back(f, true);
    for (const std::string& f : texmath::read_formula_file(dir + "/bench/texmath/inline_corpus.txt"))
        corpus.emplace_back(f, false);

    // This has to come before any other render, or the font loading would be charged to the first
    // formula of the corpus.
    const auto cold = Clock::now();
    render_ms("x", false, 1); // loads the font
    std::printf("first_render_with_font_load: %.2f ms\n", elapsed_ms(cold));

    const int rounds = quick ? 20 : 200;
    std::vector<double> times;
    times.reserve(corpus.size());
    // Each entry is the mean of one formula, so the maximum below is the slowest formula, not the
    // slowest single render.
    for (const auto& [source, display] : corpus)
        times.push_back(render_ms(source, display, rounds));
    const double total = std::accumulate(times.begin(), times.end(), 0.0);
    std::printf("corpus_formulas: %zu formulas\n", corpus.size());
    std::printf("render_median: %.4f ms\n", percentile(times, 0.5));
    std::printf("render_p90: %.4f ms\n", percentile(times, 0.9));
    std::printf("render_max: %.4f ms\n", percentile(times, 1.0));
    std::printf("render_mean: %.4f ms\n", total / static_cast<double>(times.size()));
    std::printf("formulas_per_second: %.0f formulas/s\n", static_cast<double>(times.size()) / (total / 1000.0));

    // Every repaint asks again: a memo hit must be a lookup and a copy.
    auto cache = preview::PreviewRenderCache::create();
    // An untimed pass fills the cache. The timed loops repeat it with the same arguments, so that
    // they find each formula there.
    for (const auto& [source, display] : corpus)
        preview::render_math_svg(source, display, 16.0F, cache);
    const int hit_rounds = quick ? 20 : 200;
    const auto hits = Clock::now();
    for (int i = 0; i < hit_rounds; ++i)
        for (const auto& [source, display] : corpus)
            preview::render_math_svg(source, display, 16.0F, cache);
    // Milliseconds times 1000 give microseconds, shared among all calls: 5 ms over 20 rounds of
    // 500 formulas is 0.5 us each.
    const double hit_us = elapsed_ms(hits) * 1000.0 / (hit_rounds * static_cast<double>(corpus.size()));
    std::printf("cache_hit: %.3f us\n", hit_us);

    // A matrix near the element limit: its layout grows with its cells.
    std::string matrix = "\\begin{pmatrix}";
    // This makes 19,600 cells of one digit each; row 7, column 8 holds 56 % 10 = 6. Separators
    // stand only between cells and between rows, so no empty ones are added at the end.
    for (int row = 0; row < 140; ++row) {
        for (int column = 0; column < 140; ++column)
            matrix += std::to_string((row + 1) * (column + 1) % 10) + (column + 1 < 140 ? " & " : "");
        matrix += row + 1 < 140 ? "\\\\" : "";
    }
    matrix += "\\end{pmatrix}";
    std::printf("matrix_140_render: %.1f ms\n", render_ms(matrix, true, quick ? 1 : 3));
    return 0;
}
