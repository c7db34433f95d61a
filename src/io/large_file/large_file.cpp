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

// Appends lines [from, to) of `text` (numbered from 0 within the text), each
// without its line feed and a carriage return before it, then a line feed.
void append_text_lines(std::string_view text, std::uint64_t from, std::uint64_t to, std::string& out)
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
            out.append(content);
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

Result<DecodedChunk> decode_chunk(const MappedFile& file, const LineIndex* index, std::uint64_t k)
{
    const std::uint64_t start = chunk_start(file, k);
    const std::uint64_t end = std::max(start, chunk_end(file, k));
    if (end - start > max_chunk_bytes)
        return fail(Failure::LineTooLong);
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
    : file_(std::move(file)), index_(std::move(index))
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
    if (const DecodedChunk* cached = chunks_.find(k))
        return *cached;
    auto decoded = decode_chunk(*file_, index_.get(), k);
    if (decoded)
        chunks_.insert(k, *decoded);
    return decoded;
}

void LargeFile::store_chunk(DecodedChunk chunk)
{
    const std::uint64_t k = chunk.number;
    chunks_.insert(k, std::move(chunk));
}

Result<std::string> LargeFile::lines(std::uint64_t a, std::uint64_t b)
{
    if (!index_)
        return fail(index_not_ready_text);
    const std::uint64_t g = std::min(b, index_->line_count);
    if (a >= g)
        return std::string();
    const auto c = index_->line_start(a, *file_);
    if (!c)
        return tl::unexpected(c.error());
    // Long lines leave empty chunks; pass over them to the one holding c.
    std::uint64_t k = *c / chunk_window;
    while (*c >= chunk_end(*file_, k) && chunk_start(*file_, k) < file_->length())
        ++k;
    std::string out;
    for (;; ++k) {
        auto decoded = chunk(k);
        if (!decoded)
            return tl::unexpected(decoded.error());
        if (a < decoded->end_line) {
            const std::uint64_t from = std::max(a, decoded->first_line);
            const std::uint64_t to = std::min(g, decoded->end_line);
            if (from < to)
                append_text_lines(decoded->text, from - decoded->first_line, to - decoded->first_line, out);
        }
        if (decoded->end_line >= g || chunk_start(*file_, k) >= file_->length())
            break;
    }
    return out;
}

Result<std::string> LargeFile::leading_lines(std::uint64_t count)
{
    std::string out;
    std::uint64_t collected = 0;
    const std::uint64_t last_chunk = file_->length() == 0 ? 0 : (file_->length() - 1) / chunk_window;
    for (std::uint64_t k = 0; k <= last_chunk && collected < count; ++k) {
        auto decoded = chunk(k);
        if (!decoded)
            return tl::unexpected(decoded.error());
        const std::uint64_t lines_here = decoded->end_line - decoded->first_line;
        const std::uint64_t take = std::min(lines_here, count - collected);
        append_text_lines(decoded->text, 0, take, out);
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
