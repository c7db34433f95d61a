/*
 * Cuts a mapped file into chunks at the line starts at or before multiples of chunk_window and
 * answers reads of lines from their decoded text. The borders come from the file's bytes alone, so
 * a chunk can be decoded without its neighbours and without the index, which only supplies line
 * numbers. A read goes from walk_chunks through chunk_for, which asks the cache first, to
 * decode_chunk; append_text_lines then copies the wanted lines out. The shared wrapper keeps the
 * mapped file outside its lock as well, so jobs can decode without holding it.
 */
#include "src/io/large_file/large_file.h"

#include "src/io/large_file/chunk_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace scrivlet::large_file {
namespace {

// Bytes before an offset looked at in the map for the line start; a line
// longer than that is read backwards through one buffer, so that passing
// over a line of gigabytes does not keep the file resident.
constexpr std::uint64_t near_bytes = 64 * 1024;
constexpr std::uint64_t backward_block_size = 1 << 20;

std::uint64_t next_generation()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// A final line feed ends a line and opens no new one, so "a\nb" and "a\nb\n" both count 2.
// append_text_lines numbers lines by the same rule, and the two have to agree.
std::uint64_t count_text_lines(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto breaks = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (text.back() == '\n' ? 0 : 1);
}

// At most `max_bytes` of UTF-8 `text`, cut before a sequence that would not fit.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    // text[end] is the first byte left out; if it is a continuation byte, the cut would split a
    // sequence. With the bytes 61 C3 A9 and a limit of 2, end moves from 2 to 1 and only 61 stays.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Appends lines [from, to) of `text` (numbered from 0 within the text), each
// without its line feed and a carriage return before it and cut after
// `max_line_bytes`, then a line feed.
void append_text_lines(
    std::string_view text, std::uint64_t from, std::uint64_t to, std::size_t max_line_bytes, std::string& out)
{
    std::uint64_t line = 0;
    std::size_t start = 0;
    while (start < text.size() && line < to) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (line >= from) {
            std::string_view content = text.substr(start, end - start);
            if (feed != std::string_view::npos && !content.empty() && content.back() == '\r')
                content.remove_suffix(1);
            out.append(utf8_prefix(content, max_line_bytes));
            out.push_back('\n');
        }
        start = end + 1;
        ++line;
    }
}

std::uint64_t chunk_start(const MappedFile& file, std::uint64_t k)
{
    return line_start_before(file, k * chunk_window);
}

// Equals the next chunk's start, so chunks join without gap or overlap. With single-byte feeds at
// 65000 and 66000, chunk 0 ends at 65001 and chunk 1 starts there: the line crossing 65536 belongs
// to the window it ends in.
std::uint64_t chunk_end(const MappedFile& file, std::uint64_t k)
{
    const std::uint64_t window_end = (k + 1) * chunk_window;
    return window_end < file.length() ? line_start_before(file, window_end) : file.length();
}

// Both backward steps, 64 KiB in the map and 1 MiB through the buffer, are even, so from an even
// `end` no UTF-16 code unit is split between two blocks. An empty answer means either no break or
// a failed read; line_start_before treats both alike.
std::optional<std::uint64_t> last_break_before(const MappedFile& file, std::uint64_t end)
{
    const BreakUnit unit = break_unit_of(file.encoding().tag);
    const std::uint64_t text_start = file.bom_length();
    if (file.is_mapped()) {
        const std::uint64_t start = std::max(text_start, end > near_bytes ? end - near_bytes : 0);
        const std::string_view near = file.mapped_bytes().substr(start, end - start);
        if (const auto found = find_last_break(unit, near, start))
            return start + *found;
        end = start;
    }
    std::vector<char> buffer;
    while (end > text_start) {
        const std::uint64_t start = std::max(text_start, end > backward_block_size ? end - backward_block_size : 0);
        buffer.resize(static_cast<std::size_t>(end - start));
        const auto block = file.read_into(start, buffer);
        if (!block || block->size() != buffer.size())
            return std::nullopt;
        if (const auto found = find_last_break(unit, *block, start))
            return start + *found;
        end = start;
    }
    return std::nullopt;
}

// The first byte 0x0A in [from, until), of any parity, as chunk borders
// count them.
std::optional<std::uint64_t> next_raw_break(const MappedFile& file, std::uint64_t from, std::uint64_t until)
{
    std::optional<std::uint64_t> found;
    (void)file.visit_range(from, until, [&](std::string_view piece, std::uint64_t offset) {
        const std::size_t at = piece.find('\n');
        if (at != std::string_view::npos)
            found = offset + at;
        return !found;
    });
    return found;
}

// The first line break in [from, until), as lines count them.
std::optional<std::uint64_t> next_break(const MappedFile& file, std::uint64_t from, std::uint64_t until)
{
    const BreakUnit unit = break_unit_of(file.encoding().tag);
    std::optional<std::uint64_t> found;
    (void)file.visit_range(from, until, [&](std::string_view piece, std::uint64_t offset) {
        if (const auto at = find_next_break(unit, piece, offset))
            found = offset + *at;
        return !found;
    });
    return found;
}

// Whether chunk k holds nothing: one line covers its whole window. Looks at
// that window only.
bool inside_one_line(const MappedFile& file, std::uint64_t k)
{
    const std::uint64_t start = k * chunk_window;
    const std::uint64_t end = start + chunk_window;
    // The window reaching the file's end can hold the end of a last line that has no line feed, so
    // a missing feed proves nothing there.
    if (end >= file.length() || start < file.bom_length())
        return false;
    return !next_raw_break(file, start, end);
}

// The chunk that holds the line starting at `c`: the one whose window holds
// the line's end, found without looking at the chunks inside the line.
std::uint64_t chunk_holding(const MappedFile& file, std::uint64_t c)
{
    std::uint64_t k = c / chunk_window;
    // With c = 100 and the next feed at 200000, k becomes 200000 / 65536 = 3, passing over windows
    // 1 and 2. Without a feed the last byte decides: a length of 131072 gives window 1, not 2.
    if (const auto end = next_raw_break(file, c, file.length()))
        k = std::max(k, *end / chunk_window);
    else if (file.length() > 0)
        k = std::max(k, (file.length() - 1) / chunk_window);
    // The byte found may be half of another UTF-16 code unit, such as U+010A, and then chunk k can
    // end at or before c. Stepping on finds the chunk that reaches past c; the caller keeps c
    // below the file's length.
    while (c >= chunk_end(file, k) && chunk_start(file, k) < file.length())
        ++k;
    return k;
}

} // namespace

std::uint64_t line_start_before(const MappedFile& file, std::uint64_t offset)
{
    const std::uint64_t text_start = file.bom_length();
    if (offset <= text_start)
        return text_start;
    // The search stops just before `offset`, so an offset that is itself a line start finds the
    // break right in front of it and is answered unchanged.
    const auto found = last_break_before(file, std::min(offset, file.length()));
    if (!found)
        return text_start;
    return std::max(text_start, line_start_after(break_unit_of(file.encoding().tag), *found));
}

Result<DecodedChunk> decode_chunk(
    const MappedFile& file, const LineIndex* index, std::uint64_t k, const ChunkRead& read)
{
    if (inside_one_line(file, k)) {
        const std::uint64_t line = index != nullptr ? index->line_of_offset(k * chunk_window, file) : 0;
        return DecodedChunk{.number = k, .first_line = line, .end_line = line};
    }
    const std::uint64_t start = chunk_start(file, k);
    // After a failed read chunk_end can answer the text's start, which may lie before `start`;
    // without the max the unsigned subtraction below would wrap around.
    const std::uint64_t end = std::max(start, chunk_end(file, k));
    if (end - start > read.max_span_bytes)
        return fail(Failure::Deferred);
    // The first line covers the window's start, so it ends in the window.
    const auto first_break = next_break(file, std::max(start, k * chunk_window), end);
    const std::uint64_t first_line_end = first_break.value_or(end);
    DecodedChunk chunk;
    chunk.number = k;
    chunk.end = end;
    // Only the first line can outgrow a window: it may start in an earlier one, while the later
    // lines both start and end inside window k.
    chunk.long_first_line = first_line_end - start > read.limits.long_line_bytes;
    chunk.head_only = chunk.long_first_line && !read.whole_lines;
    if (chunk.head_only) {
        const BreakUnit unit = break_unit_of(file.encoding().tag);
        const std::uint64_t rest_start = first_break ? line_start_after(unit, *first_break) : end;
        auto head = file.read_range(start, start + read.limits.long_line_bytes);
        auto rest = head ? file.read_range(rest_start, end) : head;
        if (!rest)
            return tl::unexpected(rest.error());
        chunk.text = decode_head_and_rest(*head, *rest, file.encoding());
    } else {
        if (end - start > read.limits.max_whole_bytes)
            return fail(Failure::LineTooLong);
        auto bytes = file.read_range(start, end);
        if (!bytes)
            return tl::unexpected(bytes.error());
        chunk.text = decode_to_utf8(*bytes, file.encoding());
    }
    chunk.first_line = index != nullptr ? index->line_of_offset(start, file) : 0;
    // Without an index this is just the number of lines in the text; leading_lines relies only on
    // the difference between the two numbers.
    chunk.end_line = chunk.first_line + count_text_lines(chunk.text);
    return chunk;
}

LargeFile::LargeFile(
    std::shared_ptr<const MappedFile> file, std::shared_ptr<const LineIndex> index, DecodeLimits limits)
    : file_(std::move(file)),
      index_(std::move(index)),
      limits_(limits)
{
}

void LargeFile::set_index(std::shared_ptr<const LineIndex> index)
{
    index_ = std::move(index);
    chunks_.clear();
}

std::uint64_t LargeFile::line_start_before(std::uint64_t offset) const
{
    return large_file::line_start_before(*file_, offset);
}

Result<DecodedChunk> LargeFile::chunk(std::uint64_t k)
{
    std::optional<DecodedChunk> unused;
    return chunk_for(k, false, UINT64_MAX, unused).map([](const DecodedChunk* cached) { return *cached; });
}

Result<const DecodedChunk*> LargeFile::chunk_for(
    std::uint64_t k, bool whole_lines, std::uint64_t max_decode_bytes, std::optional<DecodedChunk>& whole)
{
    // A cached chunk is served whatever max_decode_bytes says, as it costs no decoding. One
    // holding only a line's start cannot serve a reader of whole lines.
    if (const DecodedChunk* cached = chunks_.find(k); cached && !(cached->head_only && whole_lines))
        return cached;
    auto decoded = decode_chunk(*file_, index_.get(), k, ChunkRead{limits_, whole_lines, max_decode_bytes});
    if (!decoded)
        return tl::unexpected(decoded.error());
    // A long line decoded whole serves this read only: the cache stays small.
    if (decoded->long_first_line && !decoded->head_only) {
        whole = std::move(*decoded);
        return &*whole;
    }
    chunks_.insert(k, std::move(*decoded));
    return chunks_.find(k);
}

void LargeFile::store_chunk(DecodedChunk chunk)
{
    // Read before the move, since the order in which a call's arguments are evaluated is not
    // fixed.
    const std::uint64_t k = chunk.number;
    chunks_.insert(k, std::move(chunk));
}

template <typename Take>
Result<void> LargeFile::walk_chunks(std::uint64_t start, const LineRead& read, const Take& take)
{
    while (start < file_->length()) {
        std::optional<DecodedChunk> whole;
        auto chunk = chunk_for(chunk_holding(*file_, start), read.whole_lines(), read.max_decode_bytes, whole);
        if (!chunk)
            return tl::unexpected(chunk.error());
        // A chunk that ends at or before `start`, like an empty one with end 0, would repeat the
        // same step forever, so the walk stops there.
        if (!take(**chunk) || (*chunk)->end <= start)
            break;
        start = (*chunk)->end;
    }
    return {};
}

Result<std::string> LargeFile::lines(std::uint64_t a, std::uint64_t b, const LineRead& read)
{
    if (!index_)
        return fail(Failure::IndexNotReady);
    const std::uint64_t g = std::min(b, index_->line_count);
    if (a >= g)
        return std::string();
    const auto c = index_->line_start(a, *file_);
    if (!c)
        return tl::unexpected(c.error());
    std::string out;
    auto walked = walk_chunks(*c, read, [&](const DecodedChunk& chunk) {
        const std::uint64_t from = std::max(a, chunk.first_line);
        const std::uint64_t to = std::min(g, chunk.end_line);
        if (from < to)
            append_text_lines(chunk.text, from - chunk.first_line, to - chunk.first_line, read.max_line_bytes, out);
        return chunk.end_line < g;
    });
    if (!walked)
        return tl::unexpected(walked.error());
    return out;
}

Result<std::string> LargeFile::leading_lines(std::uint64_t count, const LineRead& read)
{
    std::string out;
    std::uint64_t collected = 0;
    if (count == 0)
        return out;
    auto walked = walk_chunks(file_->bom_length(), read, [&](const DecodedChunk& chunk) {
        const std::uint64_t take = std::min(chunk.end_line - chunk.first_line, count - collected);
        append_text_lines(chunk.text, 0, take, read.max_line_bytes, out);
        collected += take;
        return collected < count;
    });
    if (!walked)
        return tl::unexpected(walked.error());
    return out;
}

// Members are initialised in the order the class declares them, so `file_` has to stay declared
// above `large_file_`, which takes a copy of that pointer.
SharedLargeFile::SharedLargeFile(MappedFile file, DecodeLimits limits)
    : file_(std::make_shared<const MappedFile>(std::move(file))),
      generation_(next_generation()),
      limits_(limits),
      large_file_(file_, {}, limits)
{
}

SharedLargeFile::Guard SharedLargeFile::lock()
{
    return Guard(std::unique_lock(mutex_), &large_file_);
}

std::optional<SharedLargeFile::Guard> SharedLargeFile::try_lock()
{
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    return Guard(std::move(lock), &large_file_);
}

std::shared_ptr<const LineIndex> SharedLargeFile::index()
{
    // The temporary guard lives until the end of the statement, so the pointer is copied under the
    // lock. The caller's copy keeps its index alive even if another one is stored later.
    return lock()->index();
}

} // namespace scrivlet::large_file
