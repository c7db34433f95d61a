/*
 * Maps between the document and the text as shown while an input method composes, and works out
 * what each input step leaves marked. Planning changes no state: it returns a Plan or an error,
 * and only installing the Plan replaces the marked text, its range and the saved selection.
 * Without a composition, shown and document offsets are the same.
 */
#include "src/text/large_edit/marked_text.h"

#include <algorithm>

namespace scrivlet::large_editor {

// The replaced range must lie within the document, since the arithmetic is unsigned. With 100
// bytes, 10 to 14 replaced and 6 bytes marked, the result is 102.
std::uint64_t MarkedText::shown_length(std::uint64_t document_length) const
{
    return document_length - (replaced_end - replaced_start) + text.size();
}

std::uint64_t MarkedText::to_document(std::uint64_t shown) const
{
    if (shown < replaced_start)
        return shown;
    // The end of the marked text counts as inside, so it maps to the start of the replaced range,
    // not its end.
    if (shown <= marked_end())
        return replaced_start;
    // With 10 to 14 replaced by 6 marked bytes, the marked text ends at 16, and shown offset 17
    // becomes 17 - 16 + 14 = 15.
    return shown - marked_end() + replaced_end;
}

// Walks up to three regions in order: document before the range, marked text, document after it.
// An empty buffer reads nothing, and the first failed read ends the walk with its error.
tl::expected<void, EditError> MarkedText::read_shown(
    std::uint64_t offset, std::span<char> buffer, const PageReader& read_document) const
{
    const std::uint64_t r = replaced_start;
    const std::uint64_t m = text.size();
    const std::uint64_t end = offset + buffer.size();
    std::uint64_t at = offset;
    while (at < end) {
        std::span<char> rest = buffer.subspan(at - offset);
        if (at < r) {
            const std::uint64_t n = std::min(end, r) - at;
            if (auto read = read_document(at, rest.first(n)); !read)
                return read;
            at += n;
        } else if (at < r + m) {
            const std::uint64_t n = std::min(end, r + m) - at;
            std::copy_n(text.data() + (at - r), n, rest.data());
            at += n;
        } else {
            // The remainder lies wholly after the marked text, so one read from replaced_end
            // onwards finishes the buffer.
            return read_document(at - (r + m) + replaced_end, rest);
        }
    }
    return {};
}

tl::expected<Composition::Plan, EditError> Composition::plan(std::uint64_t start, std::uint64_t end,
    std::string_view text, Selection primary, bool several_selections, const PageReader& read_shown) const
{
    if (several_selections) {
        // A running composition may be changed anywhere within its marked text, but a new one must
        // replace exactly the primary selection.
        const bool inside = active() ? start >= marked_->replaced_start && end <= marked_->marked_end()
                                     : start == primary.start() && end == primary.end();
        if (!inside)
            return tl::unexpected(EditError{EditErrorCode::CompositionOutsideSelection});
    }
    if (text.size() > text_limit)
        return tl::unexpected(EditError{EditErrorCode::CompositionTooLong});
    if (!active())
        return Plan{{std::string(text), start, end}, {start, start + text.size()}, primary};

    // The marked text grows to cover both itself and the replaced range.
    const std::uint64_t marked_end = marked_->marked_end();
    const std::uint64_t from = std::min(marked_->replaced_start, start);
    const std::uint64_t to = std::max(end, marked_end);
    // Checked before the edges are allocated and read, so a range far from the marked text fails
    // without a large read.
    if ((start - from) + text.size() + (to - end) > text_limit)
        return tl::unexpected(EditError{EditErrorCode::CompositionWindow});
    std::string before(start - from, '\0');
    std::string after(to - end, '\0');
    if (auto read = read_shown(from, std::span<char>(before.data(), before.size())); !read)
        return tl::unexpected(read.error());
    if (auto read = read_shown(end, std::span<char>(after.data(), after.size())); !read)
        return tl::unexpected(read.error());
    const std::uint64_t replaced_start = marked_->to_document(from);
    // to_document would give replaced_start at the marked end, so the end is worked out here. With
    // 10 to 14 replaced and the marked text ending at 16, a range reaching 18 extends the replaced
    // end to 18 - 16 + 14 = 16.
    const std::uint64_t replaced_end =
        to <= marked_end ? marked_->replaced_end : to - marked_end + marked_->replaced_end;
    // Only the new text is in this range, not the kept edges. Replacing 12 to 13 in marked text at
    // 10 to 16 with 2 bytes leaves 7 bytes marked and the range 12 to 14.
    const std::pair<std::uint64_t, std::uint64_t> range{from + before.size(), from + before.size() + text.size()};
    return Plan{{before + std::string(text) + after, replaced_start, replaced_end}, range, saved_selection_};
}

std::uint64_t Composition::shown_length(const engine::EngineDocument& document) const
{
    return marked_ ? marked_->shown_length(document.length()) : document.length();
}

std::uint64_t Composition::to_document(std::uint64_t shown) const
{
    return marked_ ? marked_->to_document(shown) : shown;
}

tl::expected<void, EditError> Composition::read_shown(
    const engine::EngineDocument& document, std::uint64_t offset, std::span<char> buffer) const
{
    const PageReader read_document = [&document](
                                         std::uint64_t at, std::span<char> part) -> tl::expected<void, EditError> {
        if (auto read = engine::read_engine_window(document, at, part); !read)
            return tl::unexpected(EditError::read(std::move(read.error())));
        return {};
    };
    return marked_ ? marked_->read_shown(offset, buffer, read_document) : read_document(offset, buffer);
}

void Composition::install(Plan plan)
{
    marked_ = std::move(plan.marked);
    marked_range_ = plan.marked_range;
    saved_selection_ = plan.saved_selection;
}

Utf16Range utf16_range_on(const EditorPage& page, Selection selection)
{
    return {page.utf16_offset(selection.start()), page.utf16_offset(selection.end())};
}

tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> input_bytes(
    PageCache& pages, const Composition& composition, Selection primary, std::optional<Utf16Range> range)
{
    const bool composing = composition.active();
    std::pair<std::uint64_t, std::uint64_t> bytes{primary.start(), primary.end()};
    if (range) {
        // The range counts from the start of this page, so the page must be chosen by the same
        // offset that the caret's page is built around.
        auto page = pages.caret_page(composing ? composition.marked()->replaced_start : primary.head);
        if (!page)
            return tl::unexpected(page.error());
        // The selection's own range keeps its exact bytes, which the way
        // back from UTF-16 units would round.
        if (composing || utf16_range_on(**page, primary) != *range) {
            const auto relative = utf16_range_to_bytes((*page)->text, range->first, range->second);
            bytes = {(*page)->start + relative.first, (*page)->start + relative.second};
        }
        if (composing)
            return bytes;
    } else if (composing) {
        return composition.marked_range();
    }
    // An empty range is snapped once, so it stays empty. Snapping its ends in opposite directions
    // could widen a position inside a cluster into a selection.
    if (bytes.first == bytes.second) {
        auto at = pages.snap(bytes.first, true);
        if (!at)
            return tl::unexpected(at.error());
        return std::pair{*at, *at};
    }
    return pages.snap_range(bytes.first, bytes.second);
}

} // namespace scrivlet::large_editor
