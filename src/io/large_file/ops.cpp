#include "src/io/large_file/ops.h"

#include "src/bigtext/line_sort.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/temp_output.h"
#include "src/platform/durable_file.h"
#include "src/platform/worker_count.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace scrivlet::large_file {
namespace {

constexpr std::uint64_t cancel_check_lines = 8192;
constexpr std::uint64_t copy_batch_lines = 5000;
constexpr std::uint64_t copy_block = 1ULL << 20;
// Steps of a kernel copy: each a chance to cancel and to show progress.
constexpr std::uint64_t kernel_copy_step = 32ULL << 20;
// Whole-file checks run in pieces of this size.
constexpr std::uint64_t check_piece = 16ULL << 20;
// Pages of the map read this far behind a scan are given back.
constexpr std::uint64_t drop_stretch = 64ULL << 20;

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
        return fail(Failure::NotWritable);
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

// Where a block of UTF-8 that may run on to `bytes.size()` ends on a
// character's first byte, at or a few bytes before `wanted`.
std::size_t character_end(std::string_view bytes, std::size_t wanted)
{
    std::size_t end = std::min(wanted, bytes.size());
    for (int back = 0; end < bytes.size() && back < 3 && utf8::is_continuation(static_cast<unsigned char>(bytes[end]));
         ++back)
        --end;
    return end;
}

// The block's text must be safe to write back as UTF-8.
Result<void> check_block(std::string_view block)
{
    if (!utf8::is_valid(block))
        return fail(Failure::NotUtf8);
    if (std::memchr(block.data(), 0, block.size()) != nullptr)
        return fail(Failure::HasNul);
    return {};
}

// Replacing reads the file once through the descriptor in blocks (faulting
// a map in costs several times the work), checking, searching and writing
// each block in turn. Stretches without a match are long when matches are
// rare: the kernel copies those from file to file.
class BlockReplacer {
public:
    BlockReplacer(const StreamJob& job, const MappedFile& file, TempOutput& output)
        : job_(job),
          file_(file),
          output_(output)
    {
    }

    Result<std::uint64_t> run()
    {
        const std::uint64_t length = file_.length();
        std::uint64_t at = text_start();
        if (at > 0) {
            if (auto wrote = output_.write(bom_); !wrote)
                return tl::unexpected(wrote.error());
        }
        written_ = at;
        file_.advise_sequential();
        // Past the block: the rest of a match that starts in it, and the
        // bytes that show where a character cut at its end begins.
        std::string buffer(replace_block + job_.query.size() + 4, '\0');
        while (at < length) {
            if (job_.stop.stop_requested())
                return fail(Failure::Cancelled);
            report(job_, at, length);
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, buffer.size()));
            const auto read = file_.read_into(at, std::span(buffer.data(), wanted));
            if (!read)
                return tl::unexpected(read.error());
            if (read->size() < wanted)
                return fail(Failure::FileChanged);
            const std::size_t end = character_end(*read, replace_block);
            if (auto checked = check_block(read->substr(0, end)); !checked)
                return tl::unexpected(checked.error());
            if (auto replaced = replace_in(*read, at, end); !replaced)
                return tl::unexpected(replaced.error());
            at += end;
        }
        return count_;
    }

private:
    std::uint64_t text_start()
    {
        char head[3] = {};
        const auto read = file_.read_into(0, std::span(head, 3));
        if (!read || read->size() < 3 || *read != "\xEF\xBB\xBF")
            return 0;
        bom_ = *read;
        return 3;
    }

    // Writes what precedes each match that starts in bytes [0, end) of
    // `window` (at `offset` in the file) and the replacement for it, then
    // the rest of those bytes.
    Result<void> replace_in(std::string_view window, std::uint64_t offset, std::size_t end)
    {
        const std::string_view query = job_.query;
        std::size_t from = static_cast<std::size_t>(std::max(written_, offset) - offset);
        while (from < end) {
            const void* hit = ::memmem(window.data() + from, window.size() - from, query.data(), query.size());
            if (hit == nullptr)
                break;
            const auto match = static_cast<std::size_t>(static_cast<const char*>(hit) - window.data());
            if (match >= end)
                break;
            if (auto wrote = copy_unchanged(window, offset, match); !wrote)
                return wrote;
            if (auto wrote = output_.write(job_.replacement); !wrote)
                return wrote;
            ++count_;
            written_ = offset + match + query.size();
            from = match + query.size();
        }
        return written_ < offset + end ? copy_unchanged(window, offset, end) : Result<void>();
    }

    // Writes the unwritten bytes up to `until` in the window.
    Result<void> copy_unchanged(std::string_view window, std::uint64_t offset, std::size_t until)
    {
        const auto from = static_cast<std::size_t>(written_ - offset);
        const std::string_view bytes = window.substr(from, until - from);
        written_ = offset + until;
        if (bytes.size() >= kernel_copy_from)
            return output_.write_from(file_.descriptor(), offset + from, bytes);
        return output_.write(bytes);
    }

    // Blocks fit the core's cache while they are checked and searched.
    static constexpr std::size_t replace_block = 1 << 20;
    static constexpr std::size_t kernel_copy_from = 256 << 10;

    const StreamJob& job_;
    const MappedFile& file_;
    TempOutput& output_;
    std::string bom_;
    std::uint64_t written_ = 0;
    std::uint64_t count_ = 0;
};

bigtext::SortOptions sort_options(const StreamJob& job, const StreamLimits& limits, float share)
{
    bigtext::SortOptions options;
    options.memory_bytes = limits.sort_memory_bytes;
    options.threads = limits.threads;
    options.scratch_folder = job.target.has_parent_path() ? job.target.parent_path() : ".";
    options.stop = job.stop;
    options.progress = [&job, share](float value) {
        if (job.progress)
            job.progress(value * share);
    };
    return options;
}

// The mapped text, whose pages are given back once a stretch is sorted.
bigtext::MemoryText sort_source(std::string_view text, const MappedFile& file, std::uint64_t text_start)
{
    return bigtext::MemoryText(text, [&file, text_start](std::uint64_t offset, std::uint64_t length) {
        file.drop_pages(text_start + offset, length);
    });
}

// A failed sort's error: the writer's own when it stopped the sort.
Error sort_error(const bigtext::SortError& error, std::optional<Error>& stopped_by)
{
    switch (error.failure) {
    case bigtext::SortFailure::Cancelled: return Error{Failure::Cancelled};
    case bigtext::SortFailure::Truncated: return Error{Failure::SpillTruncated, {}, "truncated spill file"};
    case bigtext::SortFailure::NoMemory: return system_error(ENOMEM);
    case bigtext::SortFailure::Stopped:
        if (stopped_by)
            return *stopped_by;
        break;
    case bigtext::SortFailure::Io:
    case bigtext::SortFailure::SpillLimit: break;
    }
    return error.code ? system_error(error.code) : system_error(EIO);
}

Result<void> sort_lines(std::string_view text, const StreamJob& job, const StreamLimits& limits, const MappedFile& file,
    std::uint64_t text_start, TempOutput& output)
{
    LineWriter writer(output);
    std::optional<Error> write_error;
    const auto sorted = bigtext::sort_lines(
        sort_source(text, file, text_start), sort_options(job, limits, 1.0F), [&](const bigtext::SortedLine& line) {
            auto wrote = writer.write_line(line.whole() ? line.bytes : text.substr(line.offset, line.length));
            if (!wrote)
                write_error = wrote.error();
            return wrote.has_value();
        });
    if (!sorted)
        return tl::unexpected(sort_error(sorted.error(), write_error));
    return writer.end(ends_with_line_feed(text));
}

// Keeps the first of every group of equal lines, in text order: the sorter
// names the lines to keep in increasing order while the text is walked
// beside it.
Result<std::uint64_t> dedup_lines(std::string_view text, const StreamJob& job, const StreamLimits& limits,
    const MappedFile& file, std::uint64_t text_start, TempOutput& output)
{
    LineWriter writer(output);
    bigtext::LineWalker walker(text, bigtext::LineBreaks::LineFeed);
    std::optional<Error> write_error;
    std::uint64_t removed = 0;
    std::uint64_t dropped_to = 0;
    // The line numbered `number`, counting the ones passed over as removed.
    const auto walk_to = [&](std::uint64_t number) -> Result<std::optional<bigtext::LineRef>> {
        while (auto line = walker.next()) {
            if (line->number % cancel_check_lines == 0) {
                if (job.stop.stop_requested())
                    return fail(Failure::Cancelled);
                report(job, 4 * text.size() + line->offset, 5 * text.size());
                if (line->offset - dropped_to > drop_stretch) {
                    file.drop_pages(text_start + dropped_to, line->offset - dropped_to);
                    dropped_to = line->offset;
                }
            }
            if (line->number == number)
                return line;
            ++removed;
        }
        return std::nullopt;
    };
    const auto kept = bigtext::first_occurrences(
        sort_source(text, file, text_start), sort_options(job, limits, 0.8F), [&](std::uint64_t number) {
            auto line = walk_to(number);
            Result<void> wrote = line ? Result<void>() : tl::unexpected(line.error());
            if (wrote && *line)
                wrote = writer.write_line(text.substr((*line)->offset, (*line)->length));
            if (!wrote)
                write_error = wrote.error();
            return wrote.has_value();
        });
    if (!kept)
        return tl::unexpected(sort_error(kept.error(), write_error));
    if (auto rest = walk_to(UINT64_MAX); !rest)
        return tl::unexpected(rest.error());
    if (auto ended = writer.end(ends_with_line_feed(text)); !ended)
        return tl::unexpected(ended.error());
    return removed;
}

Result<std::uint64_t> process(std::string_view text, const StreamJob& job, const StreamLimits& limits,
    const MappedFile& file, std::uint64_t text_start, TempOutput& output)
{
    switch (job.op) {
    case StreamOp::ReplaceAll:
        // Replacing reads the file by blocks, never through the map.
        break;
    case StreamOp::SortLines:
        if (auto sorted = sort_lines(text, job, limits, file, text_start, output); !sorted)
            return tl::unexpected(sorted.error());
        return 0;
    case StreamOp::DedupLines: return dedup_lines(text, job, limits, file, text_start, output);
    }
    return 0;
}

// Cuts a UTF-8 text about every `piece` bytes, each cut moved back to the
// start of a character.
std::vector<std::uint64_t> cut_at_characters(std::string_view bytes, std::uint64_t piece)
{
    std::vector<std::uint64_t> cuts{0};
    for (std::uint64_t at = piece; at < bytes.size(); at += piece) {
        std::uint64_t cut = at;
        for (int back = 0; back < 3 && cut > cuts.back() && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        if (cut > cuts.back())
            cuts.push_back(cut);
    }
    cuts.push_back(bytes.size());
    return cuts;
}

// Checks the whole text in pieces on several threads, giving back each
// piece's pages once checked.
Result<void> check_streamable(const MappedFile& file, unsigned threads)
{
    if (!file.is_mapped() && file.length() > 0)
        return fail(Failure::NotMappable);
    const std::string_view bytes = file.mapped_bytes();
    const auto cuts = cut_at_characters(bytes, check_piece);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> invalid{false};
    std::atomic<bool> has_nul{false};
    const auto check = [&] {
        for (std::size_t i = next++; i + 1 < cuts.size() && !invalid; i = next++) {
            const std::string_view piece = bytes.substr(cuts[i], cuts[i + 1] - cuts[i]);
            if (!utf8::is_valid(piece))
                invalid = true;
            else if (piece.find('\0') != std::string_view::npos)
                has_nul = true;
            file.drop_pages(cuts[i], piece.size());
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < std::min<std::size_t>(threads, cuts.size() - 1); ++i)
            helpers.emplace_back(check);
        check();
    }
    if (invalid)
        return fail(Failure::NotUtf8);
    if (has_nul)
        return fail(Failure::HasNul);
    return {};
}

// Writes UTF-8 text with every carriage return that stands before a line
// feed left out. A carriage return at the end of `text` waits in `pending`
// for the next piece.
Result<void> write_without_crlf(std::string_view text, bool& pending, TempOutput& output)
{
    if (pending && !text.empty()) {
        pending = false;
        if (text.front() != '\n') {
            if (auto wrote = output.write("\r"); !wrote)
                return wrote;
        }
    }
    std::size_t span = 0;
    for (std::size_t from = 0; from < text.size();) {
        const void* found = std::memchr(text.data() + from, '\r', text.size() - from);
        if (found == nullptr)
            break;
        const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (cr + 1 == text.size()) {
            pending = true;
            return output.write(text.substr(span, cr - span));
        }
        if (text[cr + 1] == '\n') {
            if (auto wrote = output.write(text.substr(span, cr - span)); !wrote)
                return wrote;
            span = cr + 1;
        }
        from = cr + 1;
    }
    return output.write(text.substr(span));
}

// Text known to be plain UTF-8 needs no change: the kernel copies it in
// steps, and where it refuses (another file system, say) the bytes are
// written as read.
Result<void> copy_plain(
    const MappedFile& source, TempOutput& output, std::stop_token stop, const ProgressCallback& progress)
{
    const std::uint64_t length = source.length();
    std::string buffer;
    for (std::uint64_t at = source.bom_length(); at < length;) {
        if (stop.stop_requested())
            return fail(Failure::Cancelled);
        if (progress)
            progress(static_cast<float>(static_cast<double>(at) / static_cast<double>(length)));
        const auto copied =
            output.copy_in_kernel(source.descriptor(), at, std::min<std::uint64_t>(length - at, kernel_copy_step));
        if (!copied)
            return tl::unexpected(copied.error());
        if (*copied > 0) {
            at += *copied;
            continue;
        }
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - at, copy_block)));
        const auto read = source.read_into(at, std::span(buffer.data(), buffer.size()));
        if (!read)
            return tl::unexpected(read.error());
        if (read->size() < buffer.size())
            return fail(Failure::FileChanged);
        if (auto wrote = output.write(*read); !wrote)
            return wrote;
        at += read->size();
    }
    char last = '\n';
    if (length > source.bom_length()) {
        const auto read = source.read_into(length - 1, std::span(&last, 1));
        if (!read)
            return tl::unexpected(read.error());
        if (read->empty())
            return fail(Failure::FileChanged);
    }
    return last == '\n' ? Result<void>() : output.write("\n");
}

// A UTF-8 file needs no decoding: its bytes go out in large blocks, only
// line endings made line feeds, malformed bytes replaced as the decoder
// does, and a final line feed added when missing. A block that needs none of
// this is copied by the kernel from file to file. Blocks are checked in one
// reused buffer rather than through the map: faulting the map's pages in and
// writing from them cost several times the copy itself.
Result<void> copy_utf8(
    const MappedFile& source, TempOutput& output, std::stop_token stop, const ProgressCallback& progress)
{
    const std::uint64_t length = source.length();
    // The bytes past the block show where a character cut at its end begins.
    std::string buffer(copy_block + 4, '\0');
    bool pending = false;
    char last = '\n';
    for (std::uint64_t at = source.bom_length(); at < length;) {
        if (stop.stop_requested())
            return fail(Failure::Cancelled);
        if (progress)
            progress(static_cast<float>(static_cast<double>(at) / static_cast<double>(length)));
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, buffer.size()));
        const auto read = source.read_into(at, std::span(buffer.data(), wanted));
        if (!read)
            return tl::unexpected(read.error());
        if (read->size() < wanted)
            return fail(Failure::FileChanged);
        // End the piece on the start of a character.
        std::size_t end = std::min<std::size_t>(read->size(), copy_block);
        for (int back = 0; end < read->size() && back < 3 && (static_cast<unsigned char>((*read)[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        const std::string_view piece = read->substr(0, end);
        const bool valid = utf8::is_valid(piece);
        Result<void> wrote;
        if (valid && !pending && piece.find('\r') == std::string_view::npos)
            wrote = output.write_from(source.descriptor(), at, piece);
        else if (valid)
            wrote = write_without_crlf(piece, pending, output);
        else
            wrote = write_without_crlf(utf8::to_valid(piece), pending, output);
        if (!wrote)
            return wrote;
        last = piece.back();
        at += piece.size();
    }
    if (pending) {
        if (auto wrote = output.write("\r"); !wrote)
            return wrote;
    }
    return last == '\n' ? Result<void>() : output.write("\n");
}

// Other encodings are decoded a batch of lines at a time through a private
// reader: the view keeps its lock and its cache to itself.
Result<void> copy_decoded(SharedLargeFile& file, const std::shared_ptr<const LineIndex>& index, TempOutput& output,
    std::stop_token stop, const ProgressCallback& progress)
{
    LargeFile reader(file.file(), index);
    const std::uint64_t total = index->line_count;
    for (std::uint64_t first = 0; first < total; first += copy_batch_lines) {
        if (stop.stop_requested())
            return fail(Failure::Cancelled);
        if (progress)
            progress(static_cast<float>(static_cast<double>(first) / static_cast<double>(total)));
        auto text = reader.lines(first, std::min(first + copy_batch_lines, total));
        if (!text)
            return tl::unexpected(text.error());
        if (auto wrote = output.write(*text); !wrote)
            return wrote;
    }
    return {};
}

// Sorting and de-duplicating work on the map: they go back to lines all
// over the text.
Result<std::uint64_t> process_mapped(
    const StreamJob& job, const StreamLimits& limits, const MappedFile& file, TempOutput& output)
{
    if (auto streamable = check_streamable(file, limits.threads); !streamable)
        return tl::unexpected(streamable.error());
    std::string_view text = file.mapped_bytes();
    if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) {
        if (auto wrote = output.write(text.substr(0, 3)); !wrote)
            return tl::unexpected(wrote.error());
        text.remove_prefix(3);
    }
    return process(text, job, limits, file, text.data() - file.mapped_bytes().data(), output);
}

} // namespace

unsigned StreamLimits::default_threads()
{
    return platform::worker_count({.most = 8});
}

std::optional<Error> certain_write_back_refusal(const TextEncoding& sniffed, std::uint64_t length)
{
    // A UTF-16 byte-order mark is no UTF-8, and a head sniffed as a legacy
    // encoding was not valid UTF-8: the whole file cannot be.
    const bool not_utf8 = sniffed.tag == EncodingTag::Utf16Le || sniffed.tag == EncodingTag::Utf16Be
        || (sniffed.tag == EncodingTag::Legacy && length > 0);
    if (!not_utf8)
        return std::nullopt;
    return Error{Failure::NotUtf8};
}

Result<std::uint64_t> run_stream_op(const StreamJob& job, const StreamLimits& limits)
{
    if (job.op == StreamOp::ReplaceAll && job.query.empty())
        return fail(Failure::EmptyQuery);
    if (job.stop.stop_requested())
        return fail(Failure::Cancelled);
    const std::filesystem::path folder = job.target.has_parent_path() ? job.target.parent_path() : ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return tl::unexpected(system_error(error));
    const auto mode = writable_target_mode(job.target);
    if (!mode)
        return tl::unexpected(mode.error());
    auto output = TempOutput::create_in(folder);
    if (!output)
        return tl::unexpected(output.error());

    std::optional<std::uint64_t> count;
    {
        const auto access =
            job.op == StreamOp::ReplaceAll ? MappedFile::Access::PositionedReads : MappedFile::Access::MapWhenPossible;
        auto file = MappedFile::open(job.target, access);
        if (!file)
            return tl::unexpected(file.error());
        if (job.expected_version && !file->opened_status().same_version_as(*job.expected_version))
            return fail(Failure::FileChanged);
        auto processed = job.op == StreamOp::ReplaceAll ? BlockReplacer(job, *file, *output).run()
                                                        : process_mapped(job, limits, *file, *output);
        if (!processed)
            return tl::unexpected(processed.error());
        // What was read is only worth writing if nobody changed the file.
        if (file->changed_since_open())
            return fail(Failure::FileChanged);
        count = *processed;
    }
    if (job.stop.stop_requested())
        return fail(Failure::Cancelled);
    if (auto committed = output->commit(job.target, *mode); !committed)
        return tl::unexpected(committed.error());
    report(job, 1, 1);
    return *count;
}

Result<void> save_copy_task(
    const std::filesystem::path& target, SharedLargeFile& file, std::stop_token stop, const ProgressCallback& progress)
{
    const std::shared_ptr<const LineIndex> index = file.index();
    if (!index)
        return fail(Failure::IndexNotReady);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    auto output = TempOutput::create_in(folder);
    if (!output)
        return tl::unexpected(output.error());
    const MappedFile& source = *file.file();
    const EncodingTag tag = source.encoding().tag;
    const bool utf8 = tag == EncodingTag::Utf8 || tag == EncodingTag::Utf8Bom;
    auto copied = utf8 && index->plain_utf8 ? copy_plain(source, *output, stop, progress)
        : utf8                              ? copy_utf8(source, *output, stop, progress)
                                            : copy_decoded(file, index, *output, stop, progress);
    if (!copied)
        return copied;
    if (source.truncated_since_open())
        return fail(Failure::FileChanged);
    if (auto committed = output->commit(target, existing_mode(target)); !committed)
        return committed;
    if (progress)
        progress(1.0F);
    return {};
}

} // namespace scrivlet::large_file
