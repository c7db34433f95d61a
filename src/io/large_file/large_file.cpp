#include "src/io/large_file/large_file.h"

#include "src/io/large_file/chunk_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace scrivlet::large_file {
namespace {

// A chunk always holds whole lines; one line longer than this is not shown
// rather than exhausting memory.
constexpr std::uint64_t max_chunk_bytes = 256ULL << 20;
constexpr std::uint64_t backward_block_size = 64 * 1024;

std::uint64_t next_generation()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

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

std::uint64_t chunk_end(const MappedFile& file, std::uint64_t k)
{
    const std::uint64_t window_end = (k + 1) * chunk_window;
    return window_end < file.length() ? line_start_before(file, window_end) : file.length();
}

std::optional<std::uint64_t> last_break_before(const MappedFile& file, std::uint64_t end)
{
    const BreakUnit unit = break_unit_of(file.encoding().tag);
    const std::uint64_t text_start = file.bom_length();
    if (file.is_mapped()) {
        const std::string_view text = file.mapped_bytes().substr(text_start, end - text_start);
        const auto found = find_last_break(unit, text, text_start);
        return found ? std::optional(text_start + *found) : std::nullopt;
    }
    while (end > text_start) {
        const std::uint64_t start = std::max(text_start, end > backward_block_size ? end - backward_block_size : 0);
        const auto block = file.read_range(start, end);
        if (!block)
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

// Whether chunk k holds nothing: one line covers its whole window. Looks at
// that window only.
bool inside_one_line(const MappedFile& file, std::uint64_t k)
{
    const std::uint64_t start = k * chunk_window;
    const std::uint64_t end = start + chunk_window;
    if (end >= file.length() || start < file.bom_length())
        return false;
    return !next_raw_break(file, start, end);
}

// The chunk that holds the line starting at `c`: the one whose window holds
// the line's end, found without looking at the chunks inside the line.
std::uint64_t chunk_holding(const MappedFile& file, std::uint64_t c)
{
    std::uint64_t k = c / chunk_window;
    if (const auto end = next_raw_break(file, c, file.length()))
        k = std::max(k, *end / chunk_window);
    else if (file.length() > 0)
        k = std::max(k, (file.length() - 1) / chunk_window);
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
    const auto found = last_break_before(file, std::min(offset, file.length()));
    if (!found)
        return text_start;
    return std::max(text_start, line_start_after(break_unit_of(file.encoding().tag), *found));
}

Result<DecodedChunk> decode_chunk(
    const MappedFile& file, const LineIndex* index, std::uint64_t k, std::uint64_t max_bytes)
{
    if (inside_one_line(file, k)) {
        const std::uint64_t line = index != nullptr ? index->line_of_offset(k * chunk_window, file) : 0;
        return DecodedChunk{{}, k, line, line};
    }
    const std::uint64_t start = chunk_start(file, k);
    const std::uint64_t end = std::max(start, chunk_end(file, k));
    if (end - start > max_chunk_bytes)
        return fail(Failure::LineTooLong);
    if (end - start > max_bytes)
        return fail(Failure::Deferred);
    auto bytes = file.read_range(start, end);
    if (!bytes)
        return tl::unexpected(bytes.error());
    DecodedChunk chunk;
    chunk.text = decode_to_utf8(*bytes, file.encoding());
    chunk.number = k;
    chunk.first_line = index != nullptr ? index->line_of_offset(start, file) : 0;
    chunk.end_line = chunk.first_line + count_text_lines(chunk.text);
    return chunk;
}

LargeFile::LargeFile(std::shared_ptr<const MappedFile> file, std::shared_ptr<const LineIndex> index)
    : file_(std::move(file)),
      index_(std::move(index))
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
    return cached_chunk(k).map([](const DecodedChunk* cached) { return *cached; });
}

Result<const DecodedChunk*> LargeFile::cached_chunk(std::uint64_t k, std::uint64_t max_decode_bytes)
{
    if (const DecodedChunk* cached = chunks_.find(k))
        return cached;
    auto decoded = decode_chunk(*file_, index_.get(), k, max_decode_bytes);
    if (!decoded)
        return tl::unexpected(decoded.error());
    chunks_.insert(k, std::move(*decoded));
    return chunks_.find(k);
}

void LargeFile::store_chunk(DecodedChunk chunk)
{
    const std::uint64_t k = chunk.number;
    chunks_.insert(k, std::move(chunk));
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
    // Long lines leave empty chunks; pass over them to the one holding c.
    std::string out;
    for (std::uint64_t k = chunk_holding(*file_, *c);; ++k) {
        auto decoded = cached_chunk(k, read.max_decode_bytes);
        if (!decoded)
            return tl::unexpected(decoded.error());
        const DecodedChunk& chunk = **decoded;
        if (a < chunk.end_line) {
            const std::uint64_t from = std::max(a, chunk.first_line);
            const std::uint64_t to = std::min(g, chunk.end_line);
            if (from < to)
                append_text_lines(chunk.text, from - chunk.first_line, to - chunk.first_line, read.max_line_bytes, out);
        }
        if (chunk.end_line >= g || (k + 1) * chunk_window >= file_->length())
            break;
    }
    return out;
}

Result<std::string> LargeFile::leading_lines(std::uint64_t count, const LineRead& read)
{
    std::string out;
    std::uint64_t collected = 0;
    const std::uint64_t last_chunk = file_->length() == 0 ? 0 : (file_->length() - 1) / chunk_window;
    for (std::uint64_t k = 0; k <= last_chunk && collected < count; ++k) {
        auto decoded = cached_chunk(k, read.max_decode_bytes);
        if (!decoded)
            return tl::unexpected(decoded.error());
        const DecodedChunk& chunk = **decoded;
        const std::uint64_t lines_here = chunk.end_line - chunk.first_line;
        const std::uint64_t take = std::min(lines_here, count - collected);
        append_text_lines(chunk.text, 0, take, read.max_line_bytes, out);
        collected += take;
    }
    return out;
}

SharedLargeFile::SharedLargeFile(MappedFile file)
    : file_(std::make_shared<const MappedFile>(std::move(file))),
      generation_(next_generation()),
      large_file_(file_)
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
    return lock()->index();
}

} // namespace scrivlet::large_file
