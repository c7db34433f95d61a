// Times the large-file core on a generated file and prints one
// `name: value unit` line per figure. Usage:
//   bench_large_file [--quick] [--size-mb N] [--dir FOLDER]
// Figures ending in "_cold" are taken after the file's pages were dropped
// from the page cache; all others with the file cached.
// `wc -l` and `grep -c` run on the same file for comparison when present.

#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/ops.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace scrivlet::large_file;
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

// Lines of 0 to 160 characters of lower-case words; one line in 10,000
// holds the rare word "zebracorn".
void generate(const fs::path& path, std::uint64_t bytes)
{
    std::mt19937_64 random(42);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; written < bytes; ++n) {
        line.clear();
        const auto length = random() % 161;
        while (line.size() < length) {
            const auto word = 1 + random() % 9;
            for (std::uint64_t i = 0; i < word; ++i)
                line.push_back(static_cast<char>('a' + random() % 26));
            line.push_back(' ');
        }
        if (n % 10'000 == 7)
            line += "zebracorn";
        line.push_back('\n');
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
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

void compare_with(const char* name, std::vector<std::string> args, double bytes)
{
    const double seconds = time_command(std::move(args));
    if (seconds > 0)
        print(name, bytes / seconds / 1e9, "GB/s");
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const fs::path path = options.folder / ("scrivlet-bench-" + std::to_string(::getpid()) + ".txt");
    const std::uint64_t bytes = options.size_mb << 20;
    generate(path, bytes);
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
    SharedLargeFile cold(std::move(*opened));
    if (!cold.lock()->leading_lines(56))
        return 1;
    print("first_screen_latency_cold", seconds_since(start) * 1e3, "ms");
    start = Clock::now();
    if (!build_line_index_task(cold, {}))
        return 1;
    print("index_throughput_cold", length / seconds_since(start) / 1e9, "GB/s");

    time_command({"cat", path.string()});
    start = Clock::now();
    SharedLargeFile shared(std::move(*MappedFile::open(path)));
    const auto first_screen = shared.lock()->leading_lines(56);
    print("first_screen_latency", seconds_since(start) * 1e3, "ms");
    if (!first_screen)
        return 1;
    start = Clock::now();
    if (!build_line_index_task(shared, {}))
        return 1;
    print("index_throughput", length / seconds_since(start) / 1e9, "GB/s");
    compare_with("wc_l_throughput", {"wc", "-l", path.string()}, length);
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

    CancelFlag cancel{false};
    struct Query {
        const char* name;
        const char* text;
        bool case_insensitive;
    };
    for (const Query query : {Query{"search_rare_literal", "zebracorn", false},
                              Query{"search_rare_literal_ci", "ZebraCorn", true},
                              Query{"search_common_literal", "abc", false}}) {
        start = Clock::now();
        const auto lines = large_search_task(query.text, &cancel, shared, query.case_insensitive);
        const double seconds = seconds_since(start);
        print(query.name, length / seconds / 1e9, "GB/s");
        std::printf("%s_matches: %zu lines\n", query.name, lines.size());
    }
    compare_with("grep_F_c_throughput", {"grep", "-F", "-c", "zebracorn", path.string()}, length);

    const fs::path copy = options.folder / ("scrivlet-bench-copy-" + std::to_string(::getpid()) + ".txt");
    start = Clock::now();
    if (!save_copy_task(copy, shared))
        return 1;
    print("save_copy_throughput", length / seconds_since(start) / 1e9, "GB/s");

    for (const auto& [name, op, query] : {std::tuple{"replace_all_throughput", StreamOp::ReplaceAll, "zebracorn"},
                                          std::tuple{"sort_lines_throughput", StreamOp::SortLines, ""},
                                          std::tuple{"dedup_lines_throughput", StreamOp::DedupLines, ""}}) {
        start = Clock::now();
        const auto result = run_stream_op(StreamJob{copy, query, "unicorn", std::make_shared<CancelFlag>(false), op});
        if (!result)
            return 1;
        print(name, length / seconds_since(start) / 1e9, "GB/s");
    }
    fs::remove(copy);
    fs::remove(path);
    return 0;
}
