// Times the large-file core on a generated application log with stack
// traces, next to the command-line tools doing the same jobs, and prints one
// `name: value unit` line per figure. Usage:
//   bench_large_file [--quick] [--size-mb N] [--rounds N] [--file PATH] [--no-sort] [--tool-first]
//                    [--index-only]
// With --file the log lives at PATH and is kept, written first only when
// missing, so that runs and benches can share one file; otherwise it is
// written to a scratch folder and removed at the end.
//
// Each round prints the load average and then, pair by pair, our time and
// the tool's, in turns (the tool first in even rounds, or in odd ones with
// --tool-first; the cold index and the copy run as A B B A, see Run::pair):
// - the line index from a cold page cache against `wc -l` (both after
//   dropping the cache), then the first search of that fresh index against
//   `grep -F -c` right after `wc -l` (warm for both);
// - the index and a search again with the file cached (warm);
// - saving a copy against `cp` + `sync` of the copy, the source cached;
// - replace-all of a rare and of a frequent word against `sed`, which writes
//   the same bytes (checked) but does not flush them to the disk as we do.
// A "_ratio" is the tool's time divided by ours: above 1 we are faster. The
// smallest and largest ratio over the rounds close the run. "cold" means the
// file's pages were dropped before each run, and only those. Before the
// rounds one untimed cold read lets the disk take in a log just written:
// the first cold read after a large write was several times slower,
// whichever program made it. Sorting and de-duplication run once after the
// rounds. --index-only times the index and the searches alone, which write
// nothing to the disk.

#include "bench/common/log_text.h"
#include "bench/common/peak_memory.h"
#include "bench/common/reference_runs.h"
#include "src/document/error_texts/error_texts.h"
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/ops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet::large_file;
using namespace scrivlet::bench;
using Clock = std::chrono::steady_clock;

// A word the log holds a few hundred times per gigabyte, and one on most lines.
constexpr const char* rare_word = "forever";
constexpr const char* frequent_word = "INFO";

struct Options {
    std::uint64_t size_mb = 1024;
    int rounds = 3;
    fs::path file;
    bool sort = true;
    bool tool_first = false;
    bool index_only = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.size_mb = 32;
            options.rounds = 1;
        } else if (arg == "--size-mb" && i + 1 < argc) {
            options.size_mb = std::stoull(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--file" && i + 1 < argc) {
            options.file = argv[++i];
        } else if (arg == "--no-sort") {
            options.sort = false;
        } else if (arg == "--tool-first") {
            options.tool_first = true;
        } else if (arg == "--index-only") {
            options.index_only = true;
            options.sort = false;
        }
    }
    return options;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void print(const std::string& name, double value, const char* unit)
{
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

class Run {
public:
    Run(fs::path log, fs::path scratch) : log_(std::move(log)), scratch_(std::move(scratch))
    {
        length_ = static_cast<double>(fs::file_size(log_));
    }

    const fs::path& log() const { return log_; }
    double length() const { return length_; }
    fs::path scratch(const std::string& name) const { return scratch_ / name; }

    // Times our job and the tool's in the given order and prints both
    // throughputs and their ratio. `ours` returns its seconds, or a negative
    // value when it failed. With `both_orders` each runs twice, as A B B A,
    // and the sums count: whoever runs first after other work was found to
    // pay for the disk's state (cold reads, copies), which swayed one pair's
    // ratio by a factor of two either way.
    void pair(const std::string& name, const std::string& tool_name, bool tool_first,
        const std::function<double()>& ours, const std::function<double()>& tool, bool both_orders = false)
    {
        double theirs = 0;
        double mine = 0;
        const auto run = [&](bool tool_turn) {
            const double seconds = tool_turn ? tool() : ours();
            double& sum = tool_turn ? theirs : mine;
            sum = sum < 0 || seconds <= 0 ? -1 : sum + seconds;
        };
        run(tool_first);
        run(!tool_first);
        if (both_orders) {
            run(!tool_first);
            run(tool_first);
        }
        if (mine <= 0) {
            std::printf("%s: failed\n", name.c_str());
            return;
        }
        const double runs = both_orders ? 2 : 1;
        print(name + "_throughput", runs * length_ / mine / 1e9, "GB/s");
        if (theirs <= 0)
            return;
        print(tool_name + "_throughput", runs * length_ / theirs / 1e9, "GB/s");
        const std::string ratio = name + "_vs_" + tool_name + "_ratio";
        print(ratio, theirs / mine, "x");
        ratios_[ratio].push_back(theirs / mine);
    }

    void print_ratio_ranges() const
    {
        for (const auto& [name, values] : ratios_) {
            print(name + "_min", *std::min_element(values.begin(), values.end()), "x");
            print(name + "_max", *std::max_element(values.begin(), values.end()), "x");
        }
    }

private:
    fs::path log_;
    fs::path scratch_;
    double length_ = 0;
    std::map<std::string, std::vector<double>> ratios_;
};

std::unique_ptr<SharedLargeFile> open_shared(const fs::path& path)
{
    auto opened = MappedFile::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", scrivlet::error_texts::text(opened.error()).c_str());
        return nullptr;
    }
    return std::make_unique<SharedLargeFile>(std::move(*opened));
}

// Seconds to open and index the file; the indexed file stays in `out`.
double time_index(const fs::path& path, std::unique_ptr<SharedLargeFile>& out)
{
    const auto start = Clock::now();
    out = open_shared(path);
    if (!out || !build_line_index_task(*out, {}))
        return -1;
    return seconds_since(start);
}

double time_search(SharedLargeFile& file, const char* query, bool case_insensitive = false)
{
    const auto start = Clock::now();
    const auto lines = large_search_task(query, {}, file, case_insensitive);
    const double seconds = seconds_since(start);
    return lines.empty() ? -1 : seconds;
}

bool same_bytes(const fs::path& a, const fs::path& b)
{
    return std::system(("cmp -s " + shell_quote(a.string()) + " " + shell_quote(b.string())).c_str()) == 0;
}

// A copy of the log that a write-back may rewrite, flushed first so that
// writing it out does not fall into the timed job.
bool fresh_copy(const Run& run, const fs::path& copy)
{
    fs::copy_file(run.log(), copy, fs::copy_options::overwrite_existing);
    ::sync();
    return true;
}

void index_and_search_round(Run& run, bool tool_first, bool index_only)
{
    const fs::path out = run.scratch("tool-output");
    const std::string log = run.log().string();
    std::unique_ptr<SharedLargeFile> cold;
    double cold_search = -1;
    // The file of an earlier run is closed first: pages its search mapped
    // cannot be dropped, and the next run would find them in memory.
    run.pair(
        "index_cold", "wc_l_cold", tool_first,
        [&] {
            cold.reset();
            drop_file_pages(run.log());
            const double seconds = time_index(run.log(), cold);
            if (cold)
                cold_search = time_search(*cold, rare_word);
            return seconds;
        },
        [&] {
            cold.reset();
            drop_file_pages(run.log());
            return time_command({"wc", "-l", log}, out);
        },
        true);
    // The first search of an index just built from the disk, against grep
    // right after wc -l read the file.
    const double grep_after_wc = time_command({"grep", "-F", "-c", rare_word, log}, out);
    run.pair(
        "first_search_after_cold_index", "grep_F_c", false, [&] { return cold_search; }, [&] { return grep_after_wc; });
    cold.reset();

    std::unique_ptr<SharedLargeFile> warm;
    run.pair(
        "index_warm", "wc_l_warm", tool_first, [&] { return time_index(run.log(), warm); },
        [&] {
            return time_command({"wc", "-l", log}, out);
        });
    if (!warm)
        return;
    run.pair(
        "first_search_after_warm_index", "grep_F_c_warm", tool_first, [&] { return time_search(*warm, rare_word); },
        [&] {
            return time_command({"grep", "-F", "-c", rare_word, log}, out);
        });
    print("second_search_throughput", run.length() / time_search(*warm, rare_word) / 1e9, "GB/s");
    print("search_ci_throughput", run.length() / time_search(*warm, "FOREVER", true) / 1e9, "GB/s");
    print("search_frequent_throughput", run.length() / time_search(*warm, frequent_word) / 1e9, "GB/s");
    if (index_only)
        return;

    const fs::path copy = run.scratch("copy.txt");
    run.pair(
        "save_copy", "cp_sync", tool_first,
        [&] {
            const auto start = Clock::now();
            const bool saved = bool(save_copy_task(copy, *warm));
            const double seconds = seconds_since(start);
            remove_settled(copy);
            return saved ? seconds : -1;
        },
        [&] {
            const std::string target = shell_quote(copy.string());
            const double seconds = time_shell("cp " + shell_quote(log) + " " + target + " && sync " + target, out);
            remove_settled(copy);
            return seconds;
        },
        true);
}

void replace_round(Run& run, bool tool_first)
{
    const fs::path target = run.scratch("replace.txt");
    const fs::path sed_output = run.scratch("sed-output");
    struct Case {
        const char* name;
        const char* query;
        const char* replacement;
    };
    for (const Case c : {Case{"replace_rare", rare_word, "never"}, Case{"replace_frequent", frequent_word, "info"}}) {
        fresh_copy(run, target);
        run.pair(
            c.name, "sed", tool_first,
            [&] {
                const auto start = Clock::now();
                const auto replaced =
                    run_stream_op(StreamJob{target, c.query, c.replacement, {}, StreamOp::ReplaceAll});
                return replaced ? seconds_since(start) : -1;
            },
            [&] {
                return time_command(
                    {"sed", std::string("s/") + c.query + "/" + c.replacement + "/g", run.log().string()}, sed_output);
            });
        print(std::string(c.name) + "_same_bytes_as_sed", same_bytes(target, sed_output) ? 1 : 0, "");
        remove_settled(target);
        remove_settled(sed_output);
    }
}

// Sorting and de-duplication as the view runs them, once.
void sort_and_dedup(Run& run)
{
    const fs::path target = run.scratch("sorted.txt");
    const fs::path tool_output = run.scratch("tool-sorted.txt");
    const std::string log = shell_quote(run.log().string());
    const std::string out = " > " + shell_quote(tool_output.string());
    struct Op {
        const char* name;
        StreamOp op;
        std::vector<std::pair<const char*, std::string>> tools;
    };
    const Op ops[] = {
        {"sort_lines", StreamOp::SortLines,
            {{"sort", "sort -s " + log + out}, {"sort_parallel_1", "sort -s --parallel=1 " + log + out}}},
        {"dedup_lines", StreamOp::DedupLines, {{"awk", "awk '!seen[$0]++' " + log + out}}},
    };
    for (const Op& op : ops) {
        fresh_copy(run, target);
        reset_peak_rss();
        const auto start = Clock::now();
        if (!run_stream_op(StreamJob{target, "", "", {}, op.op}))
            return;
        const double seconds = seconds_since(start);
        print(std::string(op.name) + "_peak_rss", peak_rss_mib(), "MiB");
        for (const auto& [tool, command] : op.tools) {
            run.pair(
                op.name, tool, false, [&] { return seconds; },
                [&, &command = command] { return time_shell(command, run.scratch("tool-output")); });
            print(std::string(op.name) + "_same_bytes_as_" + tool, same_bytes(target, tool_output) ? 1 : 0, "");
        }
        remove_settled(tool_output);
        remove_settled(target);
    }
}

// The first screen and a screen from the middle, as the view reads them.
void screens(Run& run)
{
    drop_file_pages(run.log());
    auto start = Clock::now();
    auto file = open_shared(run.log());
    if (!file || !file->lock()->leading_lines(56))
        return;
    print("first_screen_latency_cold", seconds_since(start) * 1e3, "ms");
    if (!build_line_index_task(*file, {}))
        return;
    const auto index = file->index();
    print("index_lines", static_cast<double>(index->line_count), "lines");
    print("index_memory_per_line",
        static_cast<double>(index->checkpoints.capacity() * sizeof(std::uint64_t))
            / static_cast<double>(index->line_count),
        "bytes");
    const std::uint64_t middle = index->line_count / 2;
    start = Clock::now();
    if (file->lock()->lines(middle, middle + 56))
        print("middle_screen_latency", seconds_since(start) * 1e3, "ms");
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const fs::path scratch = fs::temp_directory_path() / ("scrivlet-bench-large-file-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const bool shared_log = !options.file.empty();
    const fs::path log = shared_log ? options.file : scratch / "log.txt";
    if (!fs::exists(log) && !write_log_file(log, options.size_mb << 20, 34)) {
        std::fprintf(stderr, "cannot write %s\n", log.c_str());
        return 1;
    }
    // Other files' outputs go beside the log, on the same file system.
    Run run(log, shared_log ? log.parent_path() / ("scratch-" + std::to_string(::getpid())) : scratch);
    fs::create_directories(run.scratch(""));
    print("file_size", run.length() / (1 << 20), "MiB");

    ::sync();
    drop_file_pages(run.log());
    time_command({"wc", "-l", run.log().string()}, run.scratch("tool-output"));
    screens(run);
    for (int round = 1; round <= options.rounds; ++round) {
        print("round_" + std::to_string(round) + "_load_average", load_average(), "");
        const bool tool_first = (round % 2 == 0) != options.tool_first;
        index_and_search_round(run, tool_first, options.index_only);
        if (!options.index_only)
            replace_round(run, tool_first);
    }
    print("load_average_at_end", load_average(), "");
    run.print_ratio_ranges();
    if (options.sort)
        sort_and_dedup(run);

    fs::remove_all(run.scratch(""));
    fs::remove_all(scratch);
    return 0;
}
