// Input-method composition: marked text kept outside the document until commit.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

namespace scrivlet::large_editor {

namespace {

std::string range_text(const std::optional<LargeEditor::Utf16Range>& range)
{
    return range ? fmt::format("Some({}..{})", range->first, range->second) : std::string("None");
}

} // namespace

std::optional<LargeEditor::Utf16Range> LargeEditor::selected_utf16_range()
{
    auto page = cursor_page();
    if (!page)
        return std::nullopt;
    return utf16_range_on(**page, model_.primary());
}

tl::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> LargeEditor::resolve_input_range(
    std::optional<Utf16Range> range)
{
    return in_words(input_bytes(pages_, composition_, model_.primary(), range));
}

tl::expected<Composition::Plan, std::string> LargeEditor::composition_plan(
    std::pair<std::uint64_t, std::uint64_t> range, std::string_view text) const
{
    return in_words(composition_.plan(range.first, range.second, text, model_.primary(),
        !model_.extra_selections().empty(), [this](std::uint64_t offset, std::span<char> buffer) {
            return composition_.read_shown(document(), offset, buffer);
        }));
}

void LargeEditor::drop_composition()
{
    if (!composition_.active())
        return;
    model_.set_primary(composition_.saved_selection());
    composition_.take();
    invalidate_layout();
}

void LargeEditor::cancel_composition()
{
    model_.end_typing_merge();
    drop_composition();
}

void LargeEditor::replace_and_mark(
    std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected)
{
    engine_trace(fmt::format("replace_and_mark range={} text_len={} sel={} ime={}", range_text(range), text.size(),
        range_text(selected), composition_.active()));
    if (text.empty()) {
        cancel_composition();
        tell_input(true);
        notify();
        return;
    }
    Status outcome = [&]() -> Status {
        auto resolved = resolve_input_range(range);
        if (!resolved)
            return tl::unexpected(resolved.error());
        auto plan = composition_plan(*resolved, text);
        if (!plan)
            return tl::unexpected(plan.error());
        const std::uint64_t marked_start = plan->marked_range.first;
        composition_.install(std::move(*plan));
        if (selected) {
            const auto inner = utf16_range_to_bytes(text, selected->first, selected->second);
            model_.set_primary({marked_start + inner.first, marked_start + inner.second});
        } else {
            model_.set_primary({marked_start + text.size(), marked_start + text.size()});
        }
        invalidate_layout();
        if (auto page = cursor_page(); !page)
            return tl::unexpected(error_texts::text(page.error()));
        tell_input(true);
        notify();
        return {};
    }();
    report_edit_result(outcome);
}

Status LargeEditor::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text)
{
    engine_trace(fmt::format(
        "replace_text_in_range range={} text_len={} ime={}", range_text(range), text.size(), composition_.active()));
    if (text.empty() && !range && !composition_.active()) {
        model_.end_typing_merge();
        tell_input(true);
        notify();
        return {};
    }
    auto resolved = resolve_input_range(range);
    if (!resolved)
        return tl::unexpected(resolved.error());
    if (!composition_.active())
        return apply_edit(merge_selection_ranges(model_.extra_selections(), resolved->first, resolved->second), text);
    auto plan = composition_plan(*resolved, text);
    if (!plan)
        return tl::unexpected(plan.error());
    const std::uint64_t caret = plan->marked_range.second;
    composition_.install(std::move(*plan));
    return finish_composition(caret, caret);
}

void LargeEditor::unmark_text()
{
    engine_trace(fmt::format("unmark_text ime={}", composition_.active()));
    if (auto finished = finish_composition(model_.anchor(), model_.head()); !finished)
        show_message(finished.error());
}

void LargeEditor::select_utf16_range(Utf16Range range)
{
    auto resolved = resolve_input_range(range);
    if (!resolved)
        return;
    model_.set_primary({resolved->first, resolved->second});
    model_.reset_layout_state();
    tell_input(false);
    notify();
}

Status LargeEditor::finish_composition(std::uint64_t caret_anchor, std::uint64_t caret_head)
{
    if (!composition_.active()) {
        engine_trace("finish: no composition");
        return {};
    }
    const MarkedText marked = *composition_.take();
    model_.set_primary(composition_.saved_selection());
    const std::vector<Selection>& extras = model_.extra_selections();
    engine_trace(fmt::format("finish commit text_len={} others={}", marked.text.size(), extras.size()));
    invalidate_layout();
    model_.end_typing_merge();
    std::optional<Selection> hint;
    if (extras.empty())
        hint = Selection{caret_anchor, caret_head};
    auto edited =
        apply_edit(merge_selection_ranges(extras, marked.replaced_start, marked.replaced_end), marked.text, hint);
    if (!edited)
        tell_input(true);
    return edited;
}

void LargeEditor::abandon_composition()
{
    const bool was_composing = composition_.active();
    cancel_composition();
    tell_input(true);
    if (was_composing && focused_)
        emit composition_abandoned();
}

void LargeEditor::report_edit_result(const Status& outcome)
{
    if (outcome)
        return;
    abandon_composition();
    show_message(outcome.error());
}

std::optional<QRectF> LargeEditor::bounds_for_utf16_range(Utf16Range range, const QRectF& area)
{
    auto page = cursor_page();
    if (!page)
        return std::nullopt;
    const auto relative = utf16_range_to_bytes((*page)->text, range.first, range.second);
    const std::uint64_t a = (*page)->start + relative.first;
    const std::uint64_t b = (*page)->start + relative.second;
    if ((visible_rows_.empty() || model_.follow_cursor()) && !layout_lines(area))
        return std::nullopt;
    const std::uint64_t p = a == model_.head() ? model_.caret_row_offset() : a;
    const ShapedRow* found = nullptr;
    for (const ShapedRow& row : visible_rows_) {
        if (row.start <= p && p <= row.content_end)
            found = &row;
    }
    if (!found)
        return std::nullopt;
    const float xa = found->x_of(a);
    const float xb = found->x_of(b);
    return QRectF(found->origin.x() + xa, found->origin.y(), std::max(xb - xa, 1.0F), row_height);
}

void LargeEditor::on_focus_lost()
{
    model_.end_typing_merge();
    drop_composition();
    notify();
}

} // namespace scrivlet::large_editor
