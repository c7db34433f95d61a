#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "src/text/large_edit/editor_page.h"

namespace scrivlet::large_editor {

// An input method's text shown in place of a document range while it
// composes. The editor pages, lays out and measures the text as shown; the
// document itself changes only when the composition is committed.
struct MarkedText {
    std::string text;
    std::uint64_t replaced_start = 0;
    std::uint64_t replaced_end = 0;

    // Where the marked text ends in the text as shown.
    std::uint64_t marked_end() const { return replaced_start + text.size(); }
    std::uint64_t shown_length(std::uint64_t document_length) const;
    // The document offset of an offset in the text as shown; inside the
    // marked text, the start of the range it replaces.
    std::uint64_t to_document(std::uint64_t shown) const;
    // Fills `buffer` with the text as shown from `offset`, reading the
    // document's parts on either side through `read_document`.
    tl::expected<void, EditError> read_shown(
        std::uint64_t offset, std::span<char> buffer, const PageReader& read_document) const;
};

} // namespace scrivlet::large_editor
