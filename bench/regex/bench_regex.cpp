// Throughput of the bulk jobs on a generated application log, next to the
// classic command-line tools doing the same work. Prints "name: value unit"
// lines.
// Usage: bench_regex [--quick] [--size-mib N] [--rounds N] [--no-tools] [--copy-road] [--searches-only]
//                    [--case NAME]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/log_text.h"
#include "bench/common/reference_runs.h"
#include "engine/bulk/bulk_job.h"
#include "engine/bulk_search/bulk_search.h"
#include "engine/storage/engine_document.h"

namespace {

using namespace scrivlet::engine;
using scrivlet::bench::load_average;
using scrivlet::bench::time_command;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    // The double representation keeps fractions of a second.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* name, double value, const char* unit)
{
    // Flushed line by line, so progress shows during long runs even when the output goes to a
    // pipe.
    std::printf("%s: %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

double megabytes(std::uint64_t bytes)
{
    // Decimal megabytes, while the size option counts in MiB: a text of 16 MiB is reported as
    // about 16.8 MB.
    return double(bytes) / 1e6;
}

// Times one bulk job without the copy it works on: the snapshot is taken before the clock starts.
// On failure it prints the reason, returns -1 and leaves `count` untouched, so the rate computed
// from it comes out negative.
double time_job(const EngineDocument& document, const BulkRequest& request, std::uint64_t* count = nullptr)
{
    auto snapshot = capture_bulk_snapshot(document, std::stop_token());
    if (!snapshot) {
        std::fprintf(stderr, "snapshot failed: %s\n", snapshot.error().message().c_str());
        return -1;
    }
    const auto start = Clock::now();
    // The job takes over the snapshot, so each call has to capture a new one.
    auto output = run_bulk_job(std::move(*snapshot), request);
    const double elapsed = seconds_since(start);
    if (!output) {
        std::fprintf(stderr, "job failed: %s\n", output.error().message().c_str());
        return -1;
    }
    if (count)
        *count = output->count;
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t size_mib = 1024;
    bool with_tools = true;
    bool copy_road = false;
    bool searches_only = false;
    int rounds = 3;
    // Empty means that every case runs.
    std::string only_case;
    // Options apply in order and the later one wins: `--quick --size-mib 64` runs with 64 MiB. An
    // unknown option is ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            size_mib = 16;
        else if (std::strcmp(argv[i], "--size-mib") == 0 && i + 1 < argc)
            size_mib = std::stoull(argv[++i]);
        else if (std::strcmp(argv[i], "--no-tools") == 0)
            with_tools = false;
        else if (std::strcmp(argv[i], "--copy-road") == 0)
            copy_road = true; // also time the search on a private copy taken first
        else if (std::strcmp(argv[i], "--searches-only") == 0)
            searches_only = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            only_case = argv[++i]; // one search case, for a profile
    }
    // The folder name is fixed, so two runs at the same time would share these files.
    const auto folder = std::filesystem::temp_directory_path() / "scrivlet-bench-regex";
    std::filesystem::create_directories(folder);
    const auto text_path = folder / "text.txt";
    const auto tool_output = folder / "tool-output.txt";
    if (!scrivlet::bench::write_log_file(text_path, size_mib * 1024 * 1024, 2024)) {
        std::fprintf(stderr, "cannot write %s\n", text_path.c_str());
        return 1;
    }
    auto document = open_engine_storage(text_path);
    if (!document) {
        std::fprintf(stderr, "open failed: %s\n", document.error().message().c_str());
        return 1;
    }
    // Every job gets the document as const and works from it unchanged, so this one length serves
    // as the base of all rates.
    const std::uint64_t length = document->length();
    report("text_size", megabytes(length), "MB");

    {
        // The copy is timed by itself here because `time_job` leaves it out.
        const auto start = Clock::now();
        auto snapshot = capture_bulk_snapshot(*document, std::stop_token());
        report("snapshot_copy", megabytes(length) / seconds_since(start), "MB/s");
    }

    std::uint64_t count = 0;
    // `t` and `count` are reused by each job below, so they have to be reported before the next
    // one runs.
    double t = time_job(*document, ReplaceLiteral{"forever", "never"}, &count);
    report("literal_replace_all", megabytes(length) / t, "MB/s");
    report("literal_replace_all_matches", double(count), "matches");
    if (with_tools)
        report("sed_fixed_string_replace",
            megabytes(length) / time_command({"sed", "s/forever/never/g", text_path}, tool_output), "MB/s");

    // The search as the bulk bar runs it, from the document to the list of
    // matches, next to `grep -E -c` on the same file, interleaved round by
    // round with the load average. The rare patterns match a few hundred
    // times, so every road reads the whole log, but most lines hold what
    // they start with; the frequent ones match on many lines and are
    // counted to the end instead of stopping at the bulk bar's list.
    struct SearchCase {
        const char* name;
        const char* pattern;
        // Lifts the cap on matches for this case, so the search runs to the end of the text.
        bool count_all;
        const char* grep_pattern = nullptr; // where grep spells it differently
    };
    // In the line-anchored case grep gets its own spelling: it matches line by line anyway, and
    // `(?m)` is not part of its extended syntax.
    const std::vector<SearchCase> cases = {
        {"error_took_word", "ERROR.*took [a-z]+ ms", false},
        {"took_word", "took [a-z]+ ms", false},
        {"word_bounded", "\\bforever\\b", false},
        {"no_literal", "[a-z]+ [0-9]{7}", false},
        {"frequent_took_digits", "took [0-9]+ ms", true},
        {"frequent_error_took", "ERROR.*took [0-9]+ ms", true},
        {"frequent_frames", "at com\\.scrivlet\\.[a-z]+\\.[A-Za-z]+\\.[a-z]+", true},
        {"frequent_no_literal", "[a-z]+ [0-9]+ ms", true},
        {"frequent_word_bounded", "\\btook [0-9]+ ms\\b", true},
        {"frequent_line_anchored", "(?m)^.*took [0-9]+ ms$", true, "^.*took [0-9]+ ms$"},
    };
    // One list per case, with the same index as `cases`, filled with one ratio per round.
    std::vector<std::vector<double>> ratios(cases.size());
    // Every round goes through all the cases, so a passing load on the machine spreads over them
    // instead of hitting one case in all its runs.
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round_%d_load_average: %.2f\n", round, load_average());
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const SearchCase& c = cases[k];
            // A skipped case leaves its list of ratios empty, which the summary below relies on.
            if (!only_case.empty() && only_case != c.name)
                continue;
            const std::string name = std::string("regex_search_") + c.name;
            SearchSlicing slicing;
            // Cases that are not counted in full keep the default cap of the slicing.
            if (c.count_all)
                slicing.match_cap = SIZE_MAX;
            auto start = Clock::now();
            auto matches = search_document(*document, std::stop_token(), PatternKind::Regex, c.pattern, slicing);
            // Taken before the reports, so printing is not part of the time.
            const double ours = seconds_since(start);
            report(name.c_str(), megabytes(length) / ours, "MB/s");
            // A failed search shows as -1 matches, which sets it apart from a search that found
            // none.
            report((name + "_matches").c_str(), matches ? double(matches->ranges.size()) : -1.0, "matches");
            // Times the copy and the search on it together, to compare with the direct search
            // above.
            if (copy_road) {
                start = Clock::now();
                auto snapshot = capture_bulk_snapshot(*document, std::stop_token());
                auto copied = find_bulk_matches(*snapshot, PatternKind::Regex, c.pattern);
                report((name + "_copy_first").c_str(), megabytes(length) / seconds_since(start), "MB/s");
            }
            if (with_tools) {
                // `-c` makes grep count matching lines, not matches, so a line with two matches
                // counts once there and its count may differ from ours.
                const double grep = time_command(
                    {"grep", "-E", "-c", c.grep_pattern ? c.grep_pattern : c.pattern, text_path}, tool_output);
                report((name + "_grep_E_c").c_str(), megabytes(length) / grep, "MB/s");
                // Above 1 means the search here was faster: 3.0 s for grep against 1.5 s gives
                // 2.00.
                std::printf("%s_vs_grep_E_c_ratio: %.2f x\n", name.c_str(), grep / ours);
                ratios[k].push_back(grep / ours);
            }
        }
    }
    // Without the tools there are no ratios, and the loop ends at once.
    for (std::size_t k = 0; k < cases.size() && with_tools; ++k) {
        if (ratios[k].empty())
            continue;
        // Needs a list that is not empty, hence the check above. Ratios of 1.80, 2.10 and 1.95
        // print as 1.80-2.10.
        const auto [low, high] = std::minmax_element(ratios[k].begin(), ratios[k].end());
        std::printf("regex_search_%s_vs_grep_E_c_ratio_range: %.2f-%.2f x\n", cases[k].name, *low, *high);
    }
    if (searches_only) {
        // This early way out has to delete the scratch files itself.
        std::filesystem::remove_all(folder);
        return 0;
    }

    // Swaps the two captured numbers: `from 10.25` becomes `from 25.10`. Each match is therefore
    // built from its groups, unlike the fixed replacement above.
    t = time_job(*document, ReplaceRegex{"from (\\d+)\\.(\\d+)", "from $2.$1"}, &count);
    report("regex_replace_all", megabytes(length) / t, "MB/s");
    report("regex_replace_all_matches", double(count), "matches");

    t = time_job(*document, SortLines{0});
    // The same time is given twice, as a rate and in seconds, so that it can be read against the
    // seconds of the tools below.
    report("sort_lines", megabytes(length) / t, "MB/s");
    report("sort_lines_seconds", t, "s");
    if (with_tools) {
        report("gnu_sort_seconds", time_command({"sort", text_path}, tool_output), "s");
        // GNU sort may use several threads by default, so a run held to one thread is listed
        // beside it.
        report("gnu_sort_one_thread_seconds", time_command({"sort", "--parallel=1", text_path}, tool_output), "s");
    }

    t = time_job(*document, DedupLines{});
    report("dedup_lines", megabytes(length) / t, "MB/s");
    report("dedup_lines_seconds", t, "s");
    if (with_tools) {
        // `sort -u` has to order the lines to find the duplicates, so its time includes a full
        // sort.
        report("gnu_sort_unique_seconds", time_command({"sort", "-u", text_path}, tool_output), "s");
    }

    std::filesystem::remove_all(folder);
    return 0;
}
