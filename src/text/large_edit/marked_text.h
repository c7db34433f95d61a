#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "engine/storage/engine_document.h"
#include "src/text/large_edit/editor_page.h"
#include "src/text/large_edit/page_cache.h"
#include "src/text/large_edit/selection.h"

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

// One composition from its first marked text to its commit or cancel: the
// text shown, the part the input method last replaced (`marked_range`, in
// the text as shown) and the selection to return to.
class Composition {
public:
    static constexpr std::uint64_t text_limit = 8192;

    struct Plan {
        MarkedText marked;
        std::pair<std::uint64_t, std::uint64_t> marked_range;
        Selection saved_selection;
    };

    bool active() const { return marked_.has_value(); }
    const std::optional<MarkedText>& marked() const { return marked_; }
    std::pair<std::uint64_t, std::uint64_t> marked_range() const { return marked_range_; }
    Selection saved_selection() const { return saved_selection_; }

    // The text as shown is `document` with the marked text in place of the
    // range it replaces; without a composition, the document itself.
    std::uint64_t shown_length(const engine::EngineDocument& document) const;
    std::uint64_t to_document(std::uint64_t shown) const;
    tl::expected<void, EditError> read_shown(
        const engine::EngineDocument& document, std::uint64_t offset, std::span<char> buffer) const;

    // What replacing [start, end) of the text as shown with `text` leaves
    // marked. A new composition starts at `primary`; one that goes on grows
    // to cover the range, reading its surroundings through `read_shown`.
    // With several selections the range may not leave the one composed at.
    tl::expected<Plan, EditError> plan(std::uint64_t start, std::uint64_t end, std::string_view text, Selection primary,
        bool several_selections, const PageReader& read_shown) const;
    void install(Plan plan);
    // Ends the composition; the saved selection stays readable.
    std::optional<MarkedText> take() { return std::exchange(marked_, std::nullopt); }

private:
    std::optional<MarkedText> marked_;
    std::pair<std::uint64_t, std::uint64_t> marked_range_{0, 0};
    Selection saved_selection_;
};

// A range of UTF-16 code units on the caret's page, as input methods count.
using Utf16Range = std::pair<std::uint64_t, std::uint64_t>;

Utf16Range utf16_range_on(const EditorPage& page, Selection selection);

// The bytes an input method's range stands for; without a range, the
// primary selection (or the marked range while composing). Outside a
// composition the range is snapped to grapheme clusters.
tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> input_bytes(
    PageCache& pages, const Composition& composition, Selection primary, std::optional<Utf16Range> range);

} // namespace scrivlet::large_editor
