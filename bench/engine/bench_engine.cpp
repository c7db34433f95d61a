// Timing of the document engine on a large file: open, edits, range reads,
// saving and checkpoints. Prints "name: value unit" lines; --quick uses a
// small file and fewer edits.

#include "engine/storage/checkpoint.h"
#include "engine/storage/engine_document.h"
#include "engine/storage/streamed_save.h"
#include "engine/tree/tree_read.h"
#include "src/platform/durable_file.h"
#include "src/platform/temp_file.h"
#include "src/platform/unique_fd.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// run_tool hands this on, so the tools run with the bench's own environment.
extern char** environ;

namespace {

using namespace scrivlet;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void print(const char* name, double value, const char* unit)
{
    std::printf("%s: %.3f %s\n", name, value, unit);
    // Flushed each time, so figures show as they are taken even when the output is a pipe.
    std::fflush(stdout);
}

// The bench's scratch folder, removed on every exit.
std::filesystem::path scratch_folder;

// std::exit does not unwind main, so the scratch folder is removed here. The error_code form keeps
// a failed removal from throwing on the way out.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_engine: %s\n", what.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder, ignored);
    std::exit(1);
}

// Sorts its own copy and takes the value at the rank rounded down, without interpolation: 100,000
// values at 0.99 give index 98,999, and 1.0 gives the largest. The list must not be empty, or
// size() - 1 wraps.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::size_t(fraction * double(values.size() - 1))];
}

// Lines of ASCII text, so that every offset is a valid edit position.
void write_text_file(const std::filesystem::path& path, std::uint64_t size)
{
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        fail("cannot create " + path.string());
    std::string block;
    std::mt19937_64 random(7);
    while (block.size() < (1u << 20)) {
        const auto words = 3 + random() % 12;
        for (std::uint64_t w = 0; w < words; ++w)
            block += std::string(1 + random() % 9, char('a' + random() % 26)) + ' ';
        block += '\n';
    }
    // The last line usually runs past 1 MiB, so it is cut there. The file is this one block
    // repeated, and a line may run across the seam.
    block.resize(1u << 20);
    for (std::uint64_t written = 0; written < size; written += block.size()) {
        // The last step is shorter when size is not a multiple of the block. A write that takes
        // fewer bytes than asked counts as a failure.
        const auto step = std::min<std::uint64_t>(block.size(), size - written);
        if (::write(fd.get(), block.data(), step) != ssize_t(step))
            fail("write failed");
    }
}

// Takes the arguments by value because the spawn call wants writable strings. They must not change
// while argv points into them.
double run_tool(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The clock starts before the spawn, so the figure includes starting the process.
    const auto start = Clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Any exit code but 0 ends the whole bench, so a ratio is never taken against a tool that
    // failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(arguments[0] + " failed");
    return seconds_since(start);
}

// Opens the file anew, because its writer, write_text_file or a cp process, has closed it by then.
void fsync_path(const std::filesystem::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !platform::flush_file(fd.get()))
        fail("fsync failed");
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint64_t file_size = quick ? (64ull << 20) : (1ull << 30);
    const int edit_count = quick ? 20'000 : 100'000;
    const int read_count = quick ? 500 : 2'000;

    // Set before anything can fail, since fail removes whatever this names. The process id keeps
    // runs at the same time apart.
    scratch_folder = std::filesystem::temp_directory_path() / ("scrivlet-bench-engine-" + std::to_string(::getpid()));
    const auto& folder = scratch_folder;
    std::filesystem::create_directories(folder);
    const auto path = folder / "large.txt";
    write_text_file(path, file_size);
    // Flushed before the first figure, so that writing the sample back to disk does not fall into
    // the timings.
    fsync_path(path);
    print("file_size", double(file_size) / (1 << 20), "MiB");

    auto start = Clock::now();
    auto opened = engine::open_engine_storage(path);
    if (!opened)
        fail(opened.error().message());
    print("open", seconds_since(start) * 1e3, "ms");
    auto& document = *opened;

    // One engine with a fixed seed picks the edits, the read positions and the later checkpoint
    // edits in turn, so changing edit_count also moves the reads.
    std::mt19937_64 random(42);
    std::vector<double> edit_us;
    edit_us.reserve(std::size_t(edit_count));
    static constexpr std::array<std::string_view, 4> inserts{"x", "hello", "\n", "inserted text "};
    for (int i = 0; i < edit_count; ++i) {
        const auto length = document.length();
        // The + 1 lets an insertion land at the very end of the document.
        const auto at = random() % (length + 1);
        engine::TextEdit edit{at, at, inserts[random() % inserts.size()]};
        // About a third of the edits become deletions of 0 to 31 bytes, clipped at the end: with
        // length 100, at 90 and a draw of 25, end is 100 and ten bytes go.
        if (random() % 3 == 0) {
            edit.end = std::min(length, at + random() % 32);
            edit.text = {};
        }
        const std::array edits{edit};
        const auto edit_start = Clock::now();
        auto applied = document.apply_edits(edits);
        // Taken before the result is checked, so the figure holds the engine call alone.
        edit_us.push_back(seconds_since(edit_start) * 1e6);
        if (!applied)
            fail(applied.error().message());
    }
    print("edit_median", percentile(edit_us, 0.5), "us");
    print("edit_p99", percentile(edit_us, 0.99), "us");
    print("edit_max", percentile(edit_us, 1.0), "us");

    std::vector<double> undo_us;
    for (int i = 0; i < 1000; ++i) {
        const auto undo_start = Clock::now();
        // The flag alternates, starting with true, and each call passes the revision the last one
        // left. Over 1000 rounds both values come up 500 times.
        auto undone = document.undo_redo(document.revision(), i % 2 == 0);
        undo_us.push_back(seconds_since(undo_start) * 1e6);
        if (!undone)
            fail(undone.error().message());
    }
    print("undo_redo_median", percentile(undo_us, 0.5), "us");

    std::vector<double> read_us;
    std::vector<char> window(65536);
    for (int i = 0; i < read_count; ++i) {
        // Keeps the whole window inside the document, which must be longer than 64 KiB or the
        // unsigned difference is zero or wraps. The edits cannot shrink it that far: 20,000
        // deletions of 31 bytes take 620,000 bytes out of 64 MiB.
        const auto at = random() % (document.length() - window.size());
        const auto read_start = Clock::now();
        auto read = engine::read_engine_window(document, at, window);
        read_us.push_back(seconds_since(read_start) * 1e6);
        if (!read)
            fail(read.error().message());
    }
    print("read_64k_median", percentile(read_us, 0.5), "us");
    print("read_64k_p99", percentile(read_us, 0.99), "us");

    // Disk timings vary on a shared machine: the best of three runs of each.
    double cp_seconds = 1e9;
    // The start value is larger than any real run, so the first one always replaces it.
    double cp_sync_seconds = 1e9;
    double save_seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto copy = folder / "copy.txt";
        const double copied = run_tool({"cp", path.string(), copy.string()});
        const auto sync_start = Clock::now();
        fsync_path(copy);
        cp_seconds = std::min(cp_seconds, copied);
        // Adds the flush to the copy time of the same run. The two minimums are kept apart and may
        // come from different runs.
        cp_sync_seconds = std::min(cp_sync_seconds, copied + seconds_since(sync_start));
        // Removed outside both timings, so the next cp makes a new file instead of overwriting
        // one.
        std::filesystem::remove(copy);

        // The figure covers all of a save: taking the snapshot, writing, and publishing the job to
        // the same document.
        const auto save_start = Clock::now();
        auto job = engine::write_in_place_save(document.snapshot());
        if (!job)
            fail(job.error().message());
        auto published = engine::publish_in_place_save(document, *job);
        if (!published)
            fail(published.error().message());
        save_seconds = std::min(save_seconds, seconds_since(save_start));
    }
    // The size after the edits, not file_size, since that is what was saved.
    const double mib = double(document.length()) / (1 << 20);
    print("save", save_seconds * 1e3, "ms");
    print("save_throughput", mib / save_seconds, "MiB/s");
    print("cp", cp_seconds * 1e3, "ms");
    print("cp_with_fsync", cp_sync_seconds * 1e3, "ms");
    // Below 1 the save was quicker than the plain copy; the next line sets it against the copy
    // with its flush.
    print("save_vs_cp", save_seconds / cp_seconds, "x");
    print("save_vs_cp_with_fsync", save_seconds / cp_sync_seconds, "x");

    // A few more edits so that the checkpoint holds literals as well as copies.
    for (int i = 0; i < 100; ++i) {
        const auto at = random() % document.length();
        const std::array edits{engine::TextEdit{at, at, "checkpoint edit"}};
        if (auto applied = document.apply_edits(edits); !applied)
            fail(applied.error().message());
    }
    // The checkpoint figure covers the snapshot, its fingerprint, the temporary file, the base
    // ranges and the write, but not the edits above.
    start = Clock::now();
    auto snapshot = document.snapshot();
    auto fingerprint = engine::document_fingerprint(snapshot);
    if (!fingerprint)
        fail(fingerprint.error().message());
    auto temp = platform::TempFile::create_in(folder);
    if (!temp)
        fail(temp.error().message());
    auto trailer = engine::write_checkpoint(
        snapshot, *fingerprint, engine::collect_base_ranges(snapshot.baseline()->root), temp->fd());
    if (!trailer)
        fail(trailer.error().message());
    const double checkpoint_seconds = seconds_since(start);
    print("checkpoint", checkpoint_seconds * 1e3, "ms");
    // Seeking to the end returns the size in bytes. It also moves the file position, which is fine
    // as nothing is written to it afterwards.
    print("checkpoint_size", double(::lseek(temp->fd(), 0, SEEK_END)) / 1024, "KiB");
    // Reads and hashes the whole file, as a yardstick for the checkpoint on the same machine.
    const double sha_seconds = run_tool({"sha256sum", path.string()});
    print("sha256sum", sha_seconds * 1e3, "ms");
    print("checkpoint_vs_sha256sum", checkpoint_seconds / sha_seconds, "x");

    std::filesystem::remove_all(folder);
    return 0;
}
