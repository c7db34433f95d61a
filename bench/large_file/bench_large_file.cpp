// Times the large-file core on a generated log-like file and prints one
// `name: value unit` line per figure. Usage:
//   bench_large_file [--quick] [--size-mb N] [--dir FOLDER]
// Figures ending in "_cold" are taken after the file's pages were dropped
// from the page cache; all others with the file cached. The command-line
// tools doing the same job run on the same file in the same run, and each
// "_ratio" figure is the tool's time divided by ours (above 1: we are
// faster). "_peak_rss" is the process's peak resident memory during a job.

#include "bench/large_file/log_sample.h"
#include "bench/large_file/peak_memory.h"
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/ops.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace scrivlet::large_file;
using scrivlet::bench::peak_rss_mib;
using scrivlet::bench::reset_peak_rss;
using Clock = std::chrono::steady_clock;

struct Options {
    std::uint64_t size_mb = 512;
    fs::path folder = fs::temp_directory_path();
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick")
            options.size_mb = 32;
        else if (arg == "--size-mb" && i + 1 < argc)
            options.size_mb = std::stoull(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            options.folder = argv[++i];
    }
    return options;
}

// Writes the file out and drops its pages from the page cache, so the next
// read comes from the disk; other files' pages stay.
void evict_from_cache(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Runs a command (no shell); seconds, or a negative value when it cannot
// run. Output goes to a scratch file: some tools stop at the first match
// when they see their output is /dev/null.
double time_command(std::vector<std::string> args)
{
    const std::string output = (fs::temp_directory_path() / ("scrivlet-bench-out-" + std::to_string(::getpid()))).string();
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = seconds_since(start);
    fs::remove(output);
    return seconds;
}

// Prints our throughput and the ratio of the tool's time to ours.
void versus(const char* name, double ours, const char* tool_name, std::vector<std::string> tool, double bytes)
{
    print((std::string(name) + "_throughput").c_str(), bytes / ours / 1e9, "GB/s");
    const double theirs = time_command(std::move(tool));
    if (theirs <= 0)
        return;
    print((std::string(tool_name) + "_throughput").c_str(), bytes / theirs / 1e9, "GB/s");
    print((std::string(name) + "_vs_" + tool_name + "_ratio").c_str(), theirs / ours, "x");
}

std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const fs::path path = options.folder / ("scrivlet-bench-" + std::to_string(::getpid()) + ".txt");
    const std::uint64_t bytes = options.size_mb << 20;
    scrivlet::bench::write_log_sample(path, bytes);
    const double length = static_cast<double>(fs::file_size(path));
    print("file_size", length / (1 << 20), "MiB");

    // Cold: the file's pages are dropped from the cache first.
    evict_from_cache(path);
    auto start = Clock::now();
    auto opened = MappedFile::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    auto cold_file = std::make_unique<SharedLargeFile>(std::move(*opened));
    SharedLargeFile& cold = *cold_file;
    if (!cold.lock()->leading_lines(56))
        return 1;
    print("first_screen_latency_cold", seconds_since(start) * 1e3, "ms");
    start = Clock::now();
    if (!build_line_index_task(cold, {}))
        return 1;
    print("index_throughput_cold", length / seconds_since(start) / 1e9, "GB/s");

    time_command({"cat", path.string()});
    start = Clock::now();
    cold_file.reset();
    auto shared_file = std::make_unique<SharedLargeFile>(std::move(*MappedFile::open(path)));
    SharedLargeFile& shared = *shared_file;
    const auto first_screen = shared.lock()->leading_lines(56);
    print("first_screen_latency", seconds_since(start) * 1e3, "ms");
    if (!first_screen)
        return 1;
    start = Clock::now();
    if (!build_line_index_task(shared, {}))
        return 1;
    versus("index", seconds_since(start), "wc_l", {"wc", "-l", path.string()}, length);
    const auto index = shared.index();
    print("index_lines", static_cast<double>(index->line_count), "lines");
    print("index_memory_per_line",
          static_cast<double>(index->checkpoints.capacity() * sizeof(std::uint64_t)) /
              static_cast<double>(index->line_count),
          "bytes");

    const std::uint64_t middle = index->line_count / 2;
    start = Clock::now();
    const auto screen = shared.lock()->lines(middle, middle + 56);
    print("middle_screen_latency", seconds_since(start) * 1e3, "ms");
    if (!screen)
        return 1;

    struct Query {
        const char* name;
        const char* text;
        bool case_insensitive;
    };
    for (const Query query : {Query{"search_rare_literal", "zebracorn", false},
                              Query{"search_rare_literal_ci", "ZebraCorn", true},
                              Query{"search_common_literal", "abc", false}}) {
        start = Clock::now();
        const auto lines = large_search_task(query.text, {}, shared, query.case_insensitive);
        const double seconds = seconds_since(start);
        print(query.name, length / seconds / 1e9, "GB/s");
        std::printf("%s_matches: %zu lines\n", query.name, lines.size());
        if (std::strcmp(query.name, "search_rare_literal") == 0)
            versus("search_literal", seconds, "grep_F_c", {"grep", "-F", "-c", "zebracorn", path.string()}, length);
    }

    const fs::path copy = options.folder / ("scrivlet-bench-copy-" + std::to_string(::getpid()) + ".txt");
    start = Clock::now();
    if (!save_copy_task(copy, shared))
        return 1;
    const double copy_seconds = seconds_since(start);
    fs::remove(copy);
    versus("save_copy", copy_seconds, "cp_sync",
           {"sh", "-c", "cp " + shell_quote(path.string()) + " " + shell_quote(copy.string()) + " && sync " +
                            shell_quote(copy.string())},
           length);

    // Our own maps of the file would count in the jobs' resident memory.
    shared_file.reset();
    struct Tool {
        const char* name;
        std::string command;
    };
    struct Op {
        const char* name;
        StreamOp op;
        const char* query;
        std::vector<Tool> tools;
    };
    const std::string quoted = shell_quote(path.string());
    const std::string out = " > " + shell_quote(copy.string() + ".out");
    const Op ops[] = {
        {"replace_all", StreamOp::ReplaceAll, "zebracorn", {}},
        {"sort_lines", StreamOp::SortLines, "",
         {{"sort", "LC_ALL=C sort -s " + quoted + out},
          {"sort_parallel_1", "LC_ALL=C sort -s --parallel=1 " + quoted + out}}},
        {"dedup_lines", StreamOp::DedupLines, "", {{"awk", "LC_ALL=C awk '!seen[$0]++' " + quoted + out}}},
    };
    for (const Op& op : ops) {
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        reset_peak_rss();
        start = Clock::now();
        const auto result = run_stream_op(StreamJob{copy, op.query, "unicorn", {}, op.op});
        if (!result)
            return 1;
        const double seconds = seconds_since(start);
        print((std::string(op.name) + "_peak_rss").c_str(), peak_rss_mib(), "MiB");
        if (op.tools.empty())
            print((std::string(op.name) + "_throughput").c_str(), length / seconds / 1e9, "GB/s");
        for (const Tool& tool : op.tools) {
            versus(op.name, seconds, tool.name, {"sh", "-c", tool.command}, length);
            const bool same = std::system(("cmp -s " + shell_quote(copy.string()) + " " +
                                           shell_quote(copy.string() + ".out")).c_str()) == 0;
            print((std::string(op.name) + "_same_bytes_as_" + tool.name).c_str(), same ? 1 : 0, "");
        }
        fs::remove(copy.string() + ".out");
    }
    fs::remove(copy);
    fs::remove(path);
    return 0;
}
