#include "src/io/large_file/ops.h"

#include "src/io/large_file/large_file.h"
#include "src/io/large_file/line_sorter.h"
#include "src/io/large_file/temp_output.h"
#include "src/platform/durable_file.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace scrivlet::large_file {
namespace {

constexpr std::uint64_t replace_window = 1ULL << 20;
constexpr std::uint64_t cancel_check_lines = 8192;
constexpr std::uint64_t copy_batch_lines = 5000;

// The mode of the existing target, nothing when there is none; refuses
// anything but a writable regular file.
Result<std::optional<mode_t>> writable_target_mode(const std::filesystem::path& target)
{
    const auto status = platform::link_status(target);
    if (!status) {
        if (status.error() == std::errc::no_such_file_or_directory)
            return std::optional<mode_t>();
        return tl::unexpected(system_error(status.error()));
    }
    if (!status->is_regular() || !status->is_writable_by_anyone())
        return fail("目标不是可写的普通文件");
    return std::optional<mode_t>(status->mode & 07777);
}

std::optional<mode_t> existing_mode(const std::filesystem::path& target)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_mode & 07777;
}

// Output of a line-based operation: lines separated by single line feeds,
// with a final one only when the source ended with one.
class LineWriter {
public:
    explicit LineWriter(TempOutput& output) : output_(output) {}

    Result<void> write_line(std::string_view line)
    {
        if (!first_) {
            if (auto wrote = output_.write("\n"); !wrote)
                return wrote;
        }
        first_ = false;
        return output_.write(line);
    }

    Result<void> end(bool with_line_feed) { return with_line_feed ? output_.write("\n") : Result<void>(); }

private:
    TempOutput& output_;
    bool first_ = true;
};

void report(const StreamJob& job, std::uint64_t done, std::uint64_t total)
{
    if (job.progress)
        job.progress(total == 0 ? 1.0F : static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
}

bool ends_with_line_feed(std::string_view text)
{
    return !text.empty() && text.back() == '\n';
}

Result<std::uint64_t> replace_all(std::string_view text, const StreamJob& job, TempOutput& output)
{
    const std::string_view query = job.query;
    std::uint64_t count = 0;
    std::size_t written = 0;
    std::size_t search_from = 0;
    for (std::size_t window = 0; window < text.size();) {
        if (is_cancelled(job.cancel.get()))
            return fail(cancelled_text);
        report(job, window, text.size());
        const std::size_t window_end = std::min<std::size_t>(window + replace_window, text.size());
        // Matches begin inside the window but may run past its end.
        const std::size_t reach = std::min(text.size(), window_end + query.size() - 1);
        while (search_from < window_end) {
            const void* hit = ::memmem(text.data() + search_from, reach - search_from, query.data(), query.size());
            if (hit == nullptr)
                break;
            const auto match = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            if (auto wrote = output.write(text.substr(written, match - written)); !wrote)
                return tl::unexpected(wrote.error());
            if (auto wrote = output.write(job.replacement); !wrote)
                return tl::unexpected(wrote.error());
            ++count;
            written = search_from = match + query.size();
        }
        window = std::max(window_end, search_from);
        search_from = window;
    }
    if (auto wrote = output.write(text.substr(written)); !wrote)
        return tl::unexpected(wrote.error());
    return count;
}

Result<void> sort_lines(std::string_view text, const StreamJob& job, const StreamLimits& limits,
                        TempOutput& output)
{
    LineSorter sorter(text, limits.sort_memory_bytes);
    std::uint64_t line_count = 0;
    Result<void> pushed;
    for_each_line(text, [&](const LineRef& line) {
        ++line_count;
        pushed = sorter.push(line);
        return pushed.has_value();
    });
    if (!pushed)
        return pushed;
    if (is_cancelled(job.cancel.get()))
        return fail(cancelled_text);
    LineWriter writer(output);
    std::uint64_t written = 0;
    auto sorted = sorter.finish([&](const LineRef& line) -> Result<void> {
        if (written++ % cancel_check_lines == 0) {
            if (is_cancelled(job.cancel.get()))
                return fail(cancelled_text);
            report(job, written - 1, line_count);
        }
        return writer.write_line(text.substr(line.offset, line.length));
    });
    if (!sorted)
        return sorted;
    return writer.end(ends_with_line_feed(text));
}

// Marks every line equal to an earlier one: sorted stably, equal lines are
// neighbours and the first of each group is the earliest.
Result<std::vector<bool>> find_repeated_lines(std::string_view text, const StreamJob& job,
                                              const StreamLimits& limits)
{
    LineSorter sorter(text, limits.sort_memory_bytes);
    std::uint64_t line_count = 0;
    Result<void> pushed;
    for_each_line(text, [&](const LineRef& line) {
        ++line_count;
        if (line.line % cancel_check_lines == 0 && is_cancelled(job.cancel.get())) {
            pushed = fail(cancelled_text);
            return false;
        }
        pushed = sorter.push(line);
        return pushed.has_value();
    });
    if (!pushed)
        return tl::unexpected(pushed.error());
    std::vector<bool> repeated(line_count, false);
    std::optional<std::string_view> previous;
    auto sorted = sorter.finish([&](const LineRef& line) -> Result<void> {
        const std::string_view bytes = text.substr(line.offset, line.length);
        if (previous == bytes)
            repeated[line.line] = true;
        previous = bytes;
        return {};
    });
    if (!sorted)
        return tl::unexpected(sorted.error());
    return repeated;
}

Result<std::uint64_t> dedup_lines(std::string_view text, const StreamJob& job, const StreamLimits& limits,
                                  TempOutput& output)
{
    auto repeated = find_repeated_lines(text, job, limits);
    if (!repeated)
        return tl::unexpected(repeated.error());
    LineWriter writer(output);
    std::uint64_t removed = 0;
    Result<void> wrote;
    for_each_line(text, [&](const LineRef& line) {
        if (line.line % cancel_check_lines == 0) {
            if (is_cancelled(job.cancel.get())) {
                wrote = fail(cancelled_text);
                return false;
            }
            report(job, line.offset, text.size());
        }
        if ((*repeated)[line.line]) {
            ++removed;
            return true;
        }
        wrote = writer.write_line(text.substr(line.offset, line.length));
        return wrote.has_value();
    });
    if (!wrote)
        return tl::unexpected(wrote.error());
    if (auto ended = writer.end(ends_with_line_feed(text)); !ended)
        return tl::unexpected(ended.error());
    return removed;
}

Result<std::uint64_t> process(std::string_view text, const StreamJob& job, const StreamLimits& limits,
                              TempOutput& output)
{
    switch (job.op) {
    case StreamOp::ReplaceAll:
        return replace_all(text, job, output);
    case StreamOp::SortLines:
        if (auto sorted = sort_lines(text, job, limits, output); !sorted)
            return tl::unexpected(sorted.error());
        return 0;
    case StreamOp::DedupLines:
        return dedup_lines(text, job, limits, output);
    }
    return 0;
}

Result<void> check_streamable(const MappedFile& file)
{
    if (!file.is_mapped() && file.length() > 0)
        return fail("该文件不支持 mmap，无法流式操作");
    const std::string_view bytes = file.mapped_bytes();
    if (!utf8::is_valid(bytes))
        return fail("仅支持 UTF-8 文本，无法安全写回该编码");
    if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr)
        return fail("文本含 NUL，无法安全按 UTF-8 写回");
    return {};
}

} // namespace

Result<std::uint64_t> run_stream_op(const StreamJob& job, const StreamLimits& limits)
{
    if (job.op == StreamOp::ReplaceAll && job.query.empty())
        return fail("查找内容为空");
    if (is_cancelled(job.cancel.get()))
        return fail(cancelled_text);
    const std::filesystem::path folder = job.target.has_parent_path() ? job.target.parent_path() : ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(error.message());
    const auto mode = writable_target_mode(job.target);
    if (!mode)
        return tl::unexpected(mode.error());
    auto output = TempOutput::create_in(folder);
    if (!output)
        return tl::unexpected(output.error());

    std::optional<std::uint64_t> count;
    {
        auto file = MappedFile::open(job.target);
        if (!file)
            return tl::unexpected(file.error());
        if (auto streamable = check_streamable(*file); !streamable)
            return tl::unexpected(streamable.error());
        std::string_view text = file->mapped_bytes();
        if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) {
            if (auto wrote = output->write(text.substr(0, 3)); !wrote)
                return tl::unexpected(wrote.error());
            text.remove_prefix(3);
        }
        auto processed = process(text, job, limits, *output);
        if (!processed)
            return tl::unexpected(processed.error());
        // What was read is only worth writing if nobody changed the file.
        if (file->changed_since_open())
            return fail(file_changed_text);
        count = *processed;
    }
    if (is_cancelled(job.cancel.get()))
        return fail(cancelled_text);
    if (auto committed = output->commit(job.target, *mode); !committed)
        return tl::unexpected(committed.error());
    report(job, 1, 1);
    return *count;
}

Result<void> save_copy_task(const std::filesystem::path& target, SharedLargeFile& file, const CancelFlag* cancel,
                            const ProgressCallback& progress)
{
    const std::shared_ptr<const LineIndex> index = file.index();
    if (!index)
        return fail(index_not_ready_text);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    auto output = TempOutput::create_in(folder);
    if (!output)
        return tl::unexpected(output.error());
    // A private reader: the view keeps its lock and its cache to itself.
    LargeFile reader(file.file(), index);
    const std::uint64_t total = index->line_count;
    for (std::uint64_t first = 0; first < total; first += copy_batch_lines) {
        if (is_cancelled(cancel))
            return fail(cancelled_text);
        if (progress)
            progress(static_cast<float>(static_cast<double>(first) / static_cast<double>(total)));
        auto text = reader.lines(first, std::min(first + copy_batch_lines, total));
        if (!text)
            return tl::unexpected(text.error());
        if (auto wrote = output->write(*text); !wrote)
            return wrote;
    }
    if (reader.file().truncated_since_open())
        return fail(file_changed_text);
    if (auto committed = output->commit(target, existing_mode(target)); !committed)
        return committed;
    if (progress)
        progress(1.0F);
    return {};
}

} // namespace scrivlet::large_file
