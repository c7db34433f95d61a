/*
 * Searches a large file for a query and returns the numbers of the matching lines, ascending,
 * without duplicates and capped. The task turns the query into the bytes it would have in the
 * file, then splits the file into slices that run on parallel threads. Each thread reads its slice
 * block by block, finds matches in the buffer and asks the shared line index for their lines.
 * Slices and blocks overlap so that no border hides a match, which means the same line can turn up
 * twice; the merging steps remove the repeats. A stop request is checked at each level and ends
 * the work early.
 */
#include "src/io/large_file/incremental_loader.h"

#include "src/io/large_file/large_file.h"
#include "src/io/large_file/line_breaks.h"
#include "src/platform/worker_count.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unicode/ustring.h>

namespace scrivlet::large_file {
namespace {

// The case-insensitive search looks for both forms of the first byte in
// windows of this size, so a rare form is never searched for far ahead.
constexpr std::size_t ci_window = 4096;
constexpr std::uint64_t search_block_size = 1ULL << 20;

// Folds ASCII letters only; other bytes, including those of multi-byte characters, must match
// exactly.
unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char other_case(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + ('a' - 'A'));
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - ('a' - 'A'));
    return c;
}

// Both pointers must have `size` readable bytes; find_ascii_ci checks the remaining length before
// it calls this.
bool equal_ascii_ci(const char* a, const char* b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const char* first_of_two(const char* p, std::size_t size, unsigned char a, unsigned char b)
{
    const auto* first = static_cast<const char*>(std::memchr(p, a, size));
    if (a == b)
        return first;
    // The second search stops at the first one's hit, as only an earlier hit could change the
    // answer.
    const std::size_t limit = first != nullptr ? static_cast<std::size_t>(first - p) : size;
    const auto* second = static_cast<const char*>(std::memchr(p, b, limit));
    return second != nullptr ? second : first;
}

std::optional<std::size_t> find_exact(std::string_view haystack, std::string_view needle, std::size_t from)
{
    if (needle.empty() || from >= haystack.size())
        return std::nullopt;
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    if (hit == nullptr)
        return std::nullopt;
    // Counted from the start of the haystack, not from `from`.
    return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// Scans `bytes`, whose first byte lies at `base`, adding the line of every
// match to `lines` (kept ascending and without duplicates) up to the cap.
void scan_for_lines(std::string_view bytes, std::uint64_t base, const SearchJob& job, std::vector<std::uint64_t>& lines)
{
    const BreakUnit unit = job.index->unit;
    // Carried from match to match, so that each lookup is given the position of the one before.
    std::optional<LinePosition> cursor;
    std::size_t from = 0;
    while (from < bytes.size() && lines.size() < max_search_results) {
        const auto found =
            job.case_insensitive ? find_ascii_ci(bytes, job.needle, from) : find_exact(bytes, job.needle, from);
        if (!found || job.stop.stop_requested())
            return;
        const std::uint64_t offset = base + *found;
        // A UTF-16 match must begin on a code unit, which is judged by the offset in the file, not
        // in the window. Searching little-endian "aa" (61 00 61 00) for U+6100 (00 61) hits at
        // offset 1, across two characters. The search then resumes just one byte on, since a real
        // match may overlap the false one.
        if (job.utf16 && offset % 2 != 0) {
            from = *found + 1;
            continue;
        }
        cursor = job.index->locate(offset, *job.file, cursor);
        if (!cursor)
            return;
        if (lines.empty() || lines.back() != cursor->line)
            lines.push_back(cursor->line);
        // Further matches on this line add nothing: go on after its break.
        const auto line_break = find_next_break(unit, bytes.substr(*found), offset);
        if (!line_break)
            return;
        // `line_break` is counted from the match: a match at 100 with its break 20 bytes on
        // resumes at 121.
        from = *found + *line_break + 1;
    }
}

// Reads the slice through the descriptor into one reused buffer: faulting
// the map's pages in costs several times the search itself.
std::vector<std::uint64_t> search_by_blocks(const SearchJob& job)
{
    std::vector<std::uint64_t> lines;
    // The needle must not be empty, or this would wrap around. A match that crosses a border has
    // at most this many bytes before it: with a needle of 5 bytes, the second window of a slice
    // from 0 starts at 1048572, 4 bytes before the border.
    const std::uint64_t overlap = job.needle.size() - 1;
    std::string buffer(static_cast<std::size_t>(search_block_size + overlap), '\0');
    for (std::uint64_t block = job.slice_start; block < job.slice_end; block += search_block_size) {
        if (job.stop.stop_requested() || lines.size() >= max_search_results)
            break;
        // Each window repeats the end of the previous block, so matches
        // across block borders are found.
        const std::uint64_t start = block > job.slice_start + overlap ? block - overlap : job.slice_start;
        const std::uint64_t end = std::min(block + search_block_size, job.slice_end);
        // A failed read ends the slice but keeps the lines found so far.
        const auto window = job.file->read_into(start, std::span(buffer.data(), static_cast<std::size_t>(end - start)));
        if (!window)
            break;
        std::vector<std::uint64_t> found;
        scan_for_lines(*window, start, job, found);
        // A line that reaches into the next window can be reported again, so only lines beyond the
        // last one are added.
        for (std::uint64_t line : found) {
            if (lines.empty() || line > lines.back())
                lines.push_back(line);
        }
    }
    // The cap in scan_for_lines counts one block's lines, so the block that reaches the limit can
    // overshoot the total.
    if (lines.size() > max_search_results)
        lines.resize(max_search_results);
    return lines;
}

std::vector<std::uint64_t> search_in_parallel(const SearchJob& whole)
{
    const std::uint64_t length = whole.file->length();
    const unsigned workers = search_worker_count();
    // Rounded up so that the slices cover the whole file: 10 bytes for 4 workers give slices of 3,
    // starting at 0, 3, 6 and 9. In a tiny file some slices start past the end, and
    // run_large_search returns nothing for them.
    const std::uint64_t slice = length / workers + 1;
    std::vector<SearchJob> jobs(workers, whole);
    std::vector<std::vector<std::uint64_t>> results(workers);
    {
        // The inner scope matters: leaving it destroys the jthreads, which joins them, so
        // `results` is complete before it is read. Each thread writes only its own element, and
        // neither vector is resized meanwhile, so no lock is needed.
        std::vector<std::jthread> threads;
        for (unsigned k = 0; k < workers; ++k) {
            // A slice runs on by the needle's length, so a match crossing
            // into the next slice is found by the slice where it begins.
            jobs[k].slice_start = k * slice;
            jobs[k].slice_end = std::min((k + 1) * slice + whole.needle.size(), length);
            threads.emplace_back([&, k] { results[k] = run_large_search(jobs[k]); });
        }
    }
    // Neighbouring slices may both report a line that spans their border; large_search_task
    // removes such repeats.
    std::vector<std::uint64_t> lines;
    for (const auto& part : results)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

} // namespace

// Must not be zero, as search_in_parallel divides the file's length by it.
unsigned search_worker_count()
{
    return platform::worker_count({.most = 8});
}

std::optional<std::size_t> find_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from)
{
    if (needle.empty() || from >= haystack.size())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(needle.front());
    const unsigned char second = other_case(first);
    std::size_t position = from;
    while (position < haystack.size()) {
        const std::size_t window = std::min(ci_window, haystack.size() - position);
        const char* hit = first_of_two(haystack.data() + position, window, first, second);
        if (hit == nullptr) {
            // Neither form of the first byte occurs in this window, so no match can start in it.
            position += window;
            continue;
        }
        const auto candidate = static_cast<std::size_t>(hit - haystack.data());
        // Later candidates would have even less room, so the search can end here.
        if (haystack.size() - candidate < needle.size())
            return std::nullopt;
        if (equal_ascii_ci(hit, needle.data(), needle.size()))
            return candidate;
        // Moves on by one byte only, as candidates may overlap: "aab" in "aaab" fails at 0 and
        // matches at 1.
        position = candidate + 1;
    }
    return std::nullopt;
}

std::string search_needle(std::string_view query, EncodingTag tag)
{
    if (tag != EncodingTag::Utf16Le && tag != EncodingTag::Utf16Be)
        return std::string(query);
    // Measures first, then converts into a string of that length, with the status reset in between
    // because measuring leaves an overflow error in it.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(
        nullptr, 0, &length, query.data(), static_cast<int32_t>(query.size()), 0xFFFD, nullptr, &status);
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(
        units.data(), length, nullptr, query.data(), static_cast<int32_t>(query.size()), 0xFFFD, nullptr, &status);
    std::string needle;
    needle.reserve(units.size() * 2);
    const bool little_endian = tag == EncodingTag::Utf16Le;
    for (const char16_t unit : units) {
        // "A" becomes 41 00 in little-endian order and 00 41 in big-endian.
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        needle.push_back(little_endian ? low : high);
        needle.push_back(little_endian ? high : low);
    }
    return needle;
}

std::vector<std::uint64_t> run_large_search(const SearchJob& job)
{
    const std::uint64_t end = std::min(job.slice_end, job.file->length());
    if (job.slice_start >= end)
        return {};
    SearchJob clamped = job;
    clamped.slice_end = end;
    return search_by_blocks(clamped);
}

std::vector<std::uint64_t> large_search_task(
    std::string_view query, std::stop_token stop, SharedLargeFile& file, bool case_insensitive)
{
    // Holding the shared pointer keeps the index alive while the jobs use the raw pointer taken
    // from it.
    const std::shared_ptr<const LineIndex> index = file.index();
    if (!index || query.empty())
        return {};
    const MappedFile& mapped = *file.file();
    const std::string needle = search_needle(query, mapped.encoding().tag);
    SearchJob job;
    job.utf16 = index->unit != BreakUnit::Byte;
    job.needle = needle;
    job.file = &mapped;
    job.stop = stop;
    job.index = index.get();
    job.slice_end = mapped.length();
    job.case_insensitive = case_insensitive;

    std::vector<std::uint64_t> lines = search_in_parallel(job);
    // Once the file has been truncated, the lines found may no longer exist, so all of them are
    // discarded.
    if (mapped.truncated_since_open())
        return {};
    // unique drops only adjacent repeats, so the sort has to come first.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::uint64_t> result;
    result.reserve(std::min(lines.size(), max_search_results));
    for (std::uint64_t line : lines) {
        if (result.size() >= max_search_results || stop.stop_requested())
            break;
        result.push_back(line);
    }
    return result;
}

} // namespace scrivlet::large_file
