#include "src/text/large_edit/editor_page.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include <oniguruma.h>

namespace scrivlet::large_editor {

namespace {

constexpr std::uint64_t no_trusted_boundary = std::numeric_limits<std::uint64_t>::max();

// The process-wide "\X" pattern, or the text of its compile failure.
struct GraphemePattern {
    OnigRegex regex = nullptr;
    std::string error;
};

const GraphemePattern& grapheme_pattern()
{
    static const GraphemePattern pattern = [] {
        GraphemePattern result;
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
        static const char source[] = "\\X";
        const auto* begin = reinterpret_cast<const OnigUChar*>(source);
        OnigErrorInfo info{};
        const int status = onig_new(&result.regex, begin, begin + sizeof(source) - 1, ONIG_OPTION_CAPTURE_GROUP,
            ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
        if (status != ONIG_NORMAL) {
            OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN] = {};
            onig_error_code_to_str(message, status, &info);
            result.regex = nullptr;
            result.error = std::string("Oniguruma error: ") + reinterpret_cast<const char*>(message);
        }
        return result;
    }();
    return pattern;
}

struct RegionFree {
    void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};
using RegionOwner = std::unique_ptr<OnigRegion, RegionFree>;

bool is_ascii(unsigned char byte)
{
    return byte < 0x80;
}
bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 prefix of `bytes`, and whether the first
// invalid sequence is merely cut off by the end.
struct Utf8Check {
    std::size_t valid = 0;
    bool truncated = false;
};

Utf8Check check_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t low = 0x80;
        std::uint32_t high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return {i, false};
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= bytes.size())
                return {i, true};
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            const std::uint32_t lo = k == 1 ? low : 0x80;
            const std::uint32_t hi = k == 1 ? high : 0xBF;
            if (byte < lo || byte > hi)
                return {i, false};
        }
        i += length;
    }
    return {i, false};
}

bool is_regional_indicator_at(std::string_view text, std::size_t at)
{
    // U+1F1E6..U+1F1FF: F0 9F 87 A6..BF
    return at + 4 <= text.size() && static_cast<unsigned char>(text[at]) == 0xF0
        && static_cast<unsigned char>(text[at + 1]) == 0x9F && static_cast<unsigned char>(text[at + 2]) == 0x87
        && static_cast<unsigned char>(text[at + 3]) >= 0xA6;
}

std::uint64_t first_trusted_boundary(const EditorPage& page)
{
    if (page.start == 0)
        return 0;
    std::size_t indicators = 0;
    while (is_regional_indicator_at(page.text, indicators))
        indicators += 4;
    const auto found = std::lower_bound(page.boundaries.begin(), page.boundaries.end(), indicators);
    const auto index = static_cast<std::size_t>(found - page.boundaries.begin()) + 2;
    return index < page.boundaries.size() ? page.boundaries[index] : no_trusted_boundary;
}

// Whether the cluster [c, e) of `text` is "\r\n", "\r" or "\n"; asked of
// every cluster of a page, so it reads bytes rather than comparing strings.
bool is_line_break(std::string_view text, std::uint64_t c, std::uint64_t e)
{
    if (e - c == 1)
        return text[c] == '\n' || text[c] == '\r';
    return e - c == 2 && text[c] == '\r' && text[c + 1] == '\n';
}

void fill_line_table(EditorPage& page)
{
    std::vector<PageLine>& lines = page.lines;
    lines.clear();
    std::uint64_t row_start = 0;
    std::uint64_t line_start = 0;
    std::uint64_t previous_block = page.start >> 10;
    const std::string_view text = page.text;
    for (std::size_t k = 0; k + 1 < page.boundaries.size(); ++k) {
        const std::uint64_t c = page.boundaries[k];
        const std::uint64_t e = page.boundaries[k + 1];
        const bool newline = is_line_break(text, c, e);
        const std::uint64_t block = (c + page.start) >> 10;
        if (block != previous_block && !newline && c - line_start >= 1024) {
            lines.push_back({row_start, c, c});
            row_start = c;
        }
        if (newline) {
            lines.push_back({row_start, c, e});
            row_start = line_start = e;
        }
        previous_block = block;
    }
    lines.push_back({row_start, text.size(), text.size()});
}

// Appends the boundaries after `from` up to `to` of `text` to `boundaries`,
// which holds `from`. A cluster never reaches past a line feed, so the
// boundaries after one are those of the text that follows it alone.
template <typename Offset>
tl::expected<void, EditError> append_grapheme_boundaries(
    std::string_view whole, std::size_t from, std::size_t to, std::vector<Offset>& boundaries)
{
    const std::string_view text = whole.substr(0, to);
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    RegionOwner region;
    std::size_t p = from;
    while (p < text.size()) {
        const auto byte = static_cast<unsigned char>(text[p]);
        std::size_t cluster = 0;
        if (is_ascii(byte) && p + 1 == text.size()) {
            cluster = 1;
        } else if (is_ascii(byte) && is_ascii(static_cast<unsigned char>(text[p + 1]))) {
            cluster = byte == '\r' && text[p + 1] == '\n' ? 2 : 1;
        } else {
            const GraphemePattern& pattern = grapheme_pattern();
            if (!pattern.regex)
                return tl::unexpected(EditError{EditErrorCode::Segmenter, 0, pattern.error});
            if (!region)
                region.reset(onig_region_new());
            const int matched = onig_match(pattern.regex, begin, end, begin + p, region.get(), ONIG_OPTION_NONE);
            if (matched <= 0)
                return tl::unexpected(EditError{EditErrorCode::NoBoundary});
            cluster = static_cast<std::size_t>(matched);
        }
        p += cluster;
        boundaries.push_back(static_cast<Offset>(p));
    }
    return {};
}

} // namespace

tl::expected<std::vector<std::uint64_t>, EditError> grapheme_boundaries(std::string_view text)
{
    std::vector<std::uint64_t> boundaries{0};
    boundaries.reserve(text.size() + 1);
    if (auto appended = append_grapheme_boundaries(text, 0, text.size(), boundaries); !appended)
        return tl::unexpected(appended.error());
    return boundaries;
}

bool EditorPage::reusable_for(std::uint64_t offset, std::uint64_t visible_length) const
{
    const std::uint64_t s = start;
    const std::uint64_t e = end();
    return s <= offset && offset <= e && (s == 0 || offset - s >= page_reuse_margin)
        && (e - offset >= page_reuse_margin || e == visible_length);
}

std::uint64_t EditorPage::relative(std::uint64_t offset) const
{
    if (offset < start)
        return 0;
    return std::min(offset, end()) - start;
}

std::size_t EditorPage::line_index_at(std::uint64_t offset) const
{
    const std::uint64_t r = relative(offset);
    const auto after = std::upper_bound(
        lines.begin(), lines.end(), r, [](std::uint64_t value, const PageLine& line) { return value < line.start; });
    return after == lines.begin() ? 0 : static_cast<std::size_t>(after - lines.begin()) - 1;
}

const PageLine& EditorPage::line_at(std::uint64_t offset) const
{
    return lines[line_index_at(offset)];
}

std::uint64_t EditorPage::utf16_offset(std::uint64_t offset) const
{
    std::uint64_t r = relative(offset);
    while (r > 0 && r < text.size() && is_continuation(static_cast<unsigned char>(text[r])))
        --r;
    std::uint64_t units = 0;
    for (std::uint64_t i = 0; i < r; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte))
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

tl::expected<std::uint64_t, EditError> EditorPage::grapheme_boundary(
    std::uint64_t offset, bool forward, bool strict, std::uint64_t visible_length) const
{
    if (offset == 0 && !(forward && visible_length > 0))
        return 0;
    if (offset == visible_length && forward)
        return offset;
    const std::uint64_t r = offset == 0 ? 0 : relative(offset);
    std::optional<std::uint64_t> found;
    if (forward) {
        const auto it = strict ? std::upper_bound(boundaries.begin(), boundaries.end(), r)
                               : std::lower_bound(boundaries.begin(), boundaries.end(), r);
        if (it != boundaries.end())
            found = *it;
    } else {
        auto it = strict ? std::lower_bound(boundaries.begin(), boundaries.end(), r)
                         : std::upper_bound(boundaries.begin(), boundaries.end(), r);
        found = it == boundaries.begin() ? boundaries.front() : *(it - 1);
    }
    if (!found || *found < first_trusted || (*found == text.size() && end() != visible_length))
        return tl::unexpected(EditError{EditErrorCode::OutsideWindow, offset});
    return start + *found;
}

tl::expected<EditorPagePtr, EditError> build_editor_page(
    std::uint64_t offset, std::uint64_t visible_length, const PageReader& read, std::shared_ptr<EditorPage> reuse)
{
    const std::uint64_t x = std::min(offset, visible_length);
    const std::uint64_t window_start =
        (x > page_reach_back ? x - page_reach_back : 0) / page_alignment * page_alignment;
    const std::uint64_t length = std::min(visible_length - window_start, page_size_limit);
    // A page nobody holds any more lends its buffers: a fresh table of this
    // size per key costs more in page faults than the segmenting itself.
    auto page = reuse ? std::move(reuse) : std::make_shared<EditorPage>();
    std::string& raw = page->text;
    raw.assign(length, '\0');
    if (length > 0) {
        if (auto status = read(window_start, std::span<char>(raw.data(), raw.size())); !status)
            return tl::unexpected(status.error());
    }
    std::size_t skipped = 0;
    if (window_start > 0) {
        while (skipped < 3 && skipped < raw.size() && is_continuation(static_cast<unsigned char>(raw[skipped])))
            ++skipped;
    }
    const Utf8Check check = check_utf8(std::string_view(raw).substr(skipped));
    const bool reaches_end = window_start + length == visible_length;
    if (check.valid != raw.size() - skipped && (!check.truncated || reaches_end))
        return tl::unexpected(EditError{EditErrorCode::InvalidUtf8, window_start + skipped + check.valid});

    page->start = window_start + skipped;
    raw.resize(skipped + check.valid);
    raw.erase(0, skipped);
    page->boundaries.clear();
    page->boundaries.reserve(raw.size() + 1);
    page->boundaries.push_back(0);
    if (auto segmented = append_grapheme_boundaries(page->text, 0, page->text.size(), page->boundaries); !segmented)
        return tl::unexpected(segmented.error());
    page->first_trusted = first_trusted_boundary(*page);
    fill_line_table(*page);
    return EditorPagePtr(std::move(page));
}

} // namespace scrivlet::large_editor

namespace scrivlet::large_editor {

namespace {

constexpr std::size_t none = std::string_view::npos;

// Where the line after the last line feed of text[0, before) starts, or 0.
std::size_t line_start_before(std::string_view text, std::size_t before)
{
    const std::size_t feed = before == 0 ? none : text.substr(0, before).rfind('\n');
    return feed == none ? 0 : feed + 1;
}

// Index of `offset` in the sorted boundaries, or none when it is not one.
std::size_t boundary_index(const std::vector<std::uint32_t>& boundaries, std::uint64_t offset)
{
    const auto found = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
    return found != boundaries.end() && *found == offset ? static_cast<std::size_t>(found - boundaries.begin()) : none;
}

// The new text of the page's window: the edit spliced in, cut to the window
// or completed from the document, then checked as a build checks it.
bool splice_window(EditorPage& page, std::size_t s, std::size_t e, std::string_view inserted,
    std::uint64_t visible_length, const PageReader& read)
{
    const std::uint64_t window = page.start / page_alignment * page_alignment;
    const std::uint64_t skipped = page.start - window;
    if (visible_length < window || std::min(visible_length - window, page_size_limit) < skipped)
        return false;
    const std::uint64_t length = std::min(visible_length - window, page_size_limit);
    const std::size_t wanted = length - skipped;
    std::string& text = page.text;
    text.replace(s, e - s, inserted);
    const std::size_t known = text.size();
    text.resize(wanted);
    if (known < wanted && !read(page.start + known, std::span<char>(text.data() + known, wanted - known)))
        return false;
    const Utf8Check check = check_utf8(text);
    if (check.valid != text.size() && (!check.truncated || window + length == visible_length))
        return false;
    text.resize(check.valid);
    return true;
}

} // namespace

// The boundaries before the line the edit starts in stay; from that line's
// start to the first line feed past the inserted text the new text is
// segmented; the boundaries from there up to the last line feed both texts
// hold move by the edit's length; the rest, which the window's new end may
// cut differently, is segmented again. Line feeds end clusters without
// looking ahead, so each part is segmented as the whole text would be.
bool patch_editor_page(EditorPage& page, std::uint64_t start, std::uint64_t end, std::string_view inserted,
    std::uint64_t visible_length, const PageReader& read)
{
    if (start <= page.start || end < start || end > page.end())
        return false;
    const std::size_t s = start - page.start;
    const std::size_t e = end - page.start;
    const std::size_t old_size = page.text.size();
    const auto delta = static_cast<std::int64_t>(inserted.size()) - static_cast<std::int64_t>(e - s);
    if (!splice_window(page, s, e, inserted, visible_length, read))
        return false;
    const std::string_view text = page.text;
    std::vector<std::uint32_t>& boundaries = page.boundaries;
    const std::size_t restart = line_start_before(text, s);
    const std::size_t kept = boundary_index(boundaries, restart);
    if (kept == none)
        return false;
    const auto common = std::min(text.size(), static_cast<std::size_t>(static_cast<std::int64_t>(old_size) + delta));
    const std::size_t inserted_end = s + inserted.size();
    const std::size_t feed = inserted_end < common ? text.substr(0, common).find('\n', inserted_end) : none;
    if (feed == none) {
        boundaries.resize(kept + 1);
        if (!append_grapheme_boundaries(text, restart, text.size(), boundaries))
            return false;
        page.first_trusted = first_trusted_boundary(page);
        fill_line_table(page);
        return true;
    }
    const std::size_t resync = feed + 1;
    const std::size_t last = line_start_before(text, common);
    const std::size_t from =
        boundary_index(boundaries, static_cast<std::uint64_t>(static_cast<std::int64_t>(resync) - delta));
    const std::size_t to =
        boundary_index(boundaries, static_cast<std::uint64_t>(static_cast<std::int64_t>(last) - delta));
    if (from == none || to == none)
        return false;
    std::vector<std::uint32_t> edited{static_cast<std::uint32_t>(restart)};
    if (!append_grapheme_boundaries(text, restart, resync, edited))
        return false;
    // Moves the shared boundaries (from, to] to follow the edited line's.
    const std::size_t moved = to - from;
    const std::size_t target = kept + edited.size();
    if (target <= from + 1) {
        std::copy(boundaries.begin() + static_cast<std::ptrdiff_t>(from + 1),
            boundaries.begin() + static_cast<std::ptrdiff_t>(to + 1),
            boundaries.begin() + static_cast<std::ptrdiff_t>(target));
    } else {
        boundaries.resize(std::max(boundaries.size(), target + moved));
        std::copy_backward(boundaries.begin() + static_cast<std::ptrdiff_t>(from + 1),
            boundaries.begin() + static_cast<std::ptrdiff_t>(to + 1),
            boundaries.begin() + static_cast<std::ptrdiff_t>(target + moved));
    }
    for (std::size_t i = target; i < target + moved; ++i)
        boundaries[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(boundaries[i]) + delta);
    std::copy(edited.begin(), edited.end(), boundaries.begin() + static_cast<std::ptrdiff_t>(kept));
    boundaries.resize(target + moved);
    if (!append_grapheme_boundaries(text, last, text.size(), boundaries))
        return false;
    page.first_trusted = first_trusted_boundary(page);
    fill_line_table(page);
    return true;
}

} // namespace scrivlet::large_editor
