#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/text/large_edit/edit_error.h"

namespace scrivlet::large_editor {

// One row of a page: content [start, content_end), the next row at next_start.
struct PageLine {
    std::uint64_t start = 0;
    std::uint64_t content_end = 0;
    std::uint64_t next_start = 0;
};

inline constexpr std::uint64_t page_reach_back = 0x4000;
inline constexpr std::uint64_t page_alignment = 1024;
inline constexpr std::uint64_t page_size_limit = 0x8000;
inline constexpr std::uint64_t page_reuse_margin = 3072;
static_assert(page_size_limit <= UINT32_MAX);

// Fills the buffer with the visible text from the given offset.
using PageReader = std::function<tl::expected<void, EditError>(std::uint64_t offset, std::span<char> buffer)>;

// A read-only window of at most 32 KiB of decoded text around an offset,
// cut into grapheme clusters and rows. Offsets inside are relative to `text`.
struct EditorPage {
    std::uint64_t start = 0;
    std::string text;
    // Relative offsets fit in 32 bits; a page is built on every key, and
    // half the width is half the memory it fills.
    std::vector<std::uint32_t> boundaries;
    std::vector<PageLine> lines;
    std::uint64_t first_trusted = 0;

    std::uint64_t end() const { return start + text.size(); }
    // Whether a page can serve `offset` without a new read.
    bool reusable_for(std::uint64_t offset, std::uint64_t visible_length) const;
    // The row that holds `offset`; a row's next start belongs to the next row.
    const PageLine& line_at(std::uint64_t offset) const;
    std::size_t line_index_at(std::uint64_t offset) const;
    // UTF-16 code units from the page start to `offset`.
    std::uint64_t utf16_offset(std::uint64_t offset) const;
    tl::expected<std::uint64_t, EditError> grapheme_boundary(
        std::uint64_t offset, bool forward, bool strict, std::uint64_t visible_length) const;

private:
    std::uint64_t relative(std::uint64_t offset) const;
};

using EditorPagePtr = std::shared_ptr<const EditorPage>;

// Reads, decodes and segments the page around `offset`; `reuse`, a page no
// one else holds, gives its buffers to the new page.
tl::expected<EditorPagePtr, EditError> build_editor_page(std::uint64_t offset, std::uint64_t visible_length,
    const PageReader& read, std::shared_ptr<EditorPage> reuse = nullptr);

// Makes `page`, built before [start, end) of the text as shown became
// `inserted`, the page a build of its window gives now, reading only the
// bytes it lacks and segmenting only the lines the edit touched. False, with
// the page unusable, when the edit reaches the page's first byte or past
// its text, or the new window fails a build's checks: build afresh then.
bool patch_editor_page(EditorPage& page, std::uint64_t start, std::uint64_t end, std::string_view inserted,
    std::uint64_t visible_length, const PageReader& read);

// The boundaries of the grapheme clusters of `text`, from 0 to its length.
tl::expected<std::vector<std::uint64_t>, EditError> grapheme_boundaries(std::string_view text);

} // namespace scrivlet::large_editor
