#include "src/text/large_edit/edit_session.h"

#include <algorithm>
#include <span>

namespace scrivlet::large_editor {

EditSession::EditSession(engine::EngineDocument document, bool replayed)
    : text_(std::move(document), replayed),
      model_(text_.version(), replayed),
      pages_([this](std::uint64_t at,
                 std::span<char> buffer) { return composition_.read_shown(text_.document(), at, buffer); },
          [this] { return composition_.shown_length(text_.document()); })
{
}

tl::expected<EditorPagePtr, EditError> EditSession::cursor_page()
{
    const auto& marked = composition_.marked();
    return pages_.caret_page(marked ? marked->replaced_start : model_.head());
}

void EditSession::invalidate()
{
    model_.reset_layout_state();
    pages_.invalidate();
}

tl::expected<std::string, EditError> EditSession::read_all() const
{
    std::string text(composition_.shown_length(text_.document()), '\0');
    if (auto read = composition_.read_shown(text_.document(), 0, std::span<char>(text.data(), text.size())); !read)
        return tl::unexpected(std::move(read.error()));
    return text;
}

tl::expected<std::string_view, EditError> EditSession::line_break()
{
    auto page = cursor_page();
    if (!page)
        return tl::unexpected(std::move(page.error()));
    return (*page)->text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

bool EditSession::move_caret(std::uint64_t offset, bool extend)
{
    model_.move_caret(offset, extend);
    const EditorPagePtr before = pages_.kept_caret_page();
    auto page = cursor_page();
    return page ? (!before || (*page)->start != before->start) : before != nullptr;
}

tl::expected<std::optional<std::uint64_t>, EditError> EditSession::press_target(
    std::uint64_t offset, bool alt, bool shift)
{
    auto snapped = pages_.snap(offset, false);
    if (!snapped)
        return tl::unexpected(std::move(snapped.error()));
    if (alt) {
        auto added = model_.add_caret(*snapped);
        if (!added)
            return tl::unexpected(std::move(added.error()));
        if (!*added)
            return std::nullopt;
    } else if (!shift) {
        model_.clear_extra_selections();
    }
    model_.set_preferred_x(std::nullopt);
    return *snapped;
}

EditResult EditSession::apply_edit(
    const std::vector<EditRange>& ranges, std::string_view text, std::optional<Selection> caret_hint)
{
    if (auto page = cursor_page(); !page)
        return tl::unexpected(std::move(page.error()));
    if (auto aligned = check_edit_alignment(ranges, pages_.snapper()); !aligned)
        return tl::unexpected(std::move(aligned.error()));
    auto plan = model_.plan_edit(ranges, text, text_.document().length());
    if (!plan)
        return tl::unexpected(std::move(plan.error()));

    const std::uint64_t revision_before = text_.document().revision();
    std::uint64_t revision = revision_before;
    const auto edits = engine_edits(ranges, text);
    if (!edits.empty()) {
        auto applied = text_.document().apply_edits(edits);
        if (!applied)
            return tl::unexpected(std::move(applied.error()));
        revision = *applied;
    }

    if (caret_hint)
        plan->primary = *caret_hint;
    // A key's single edit of the text as shown carries over to the kept page.
    if (revision != revision_before && edits.size() == 1 && !composition_.active()) {
        model_.reset_layout_state();
        pages_.edited(edits.front().start, edits.front().end, text);
    } else {
        invalidate();
    }
    EditOutcome outcome;
    if (revision != revision_before) {
        model_.record_edit(*plan, text_.version(), revision);
        text_.show_version(revision);
        outcome.text_changed = true;
        outcome.bulk_followed = follow_bulk_matches(edits, revision_before);
    }
    // Carets land on boundaries of the new text; a failure keeps the computed offsets.
    if (auto snapped = snap_selections(plan->primary, plan->extras, pages_.snapper()); !snapped)
        outcome.snap_failure = std::move(snapped.error());
    model_.install(*plan);
    return outcome;
}

tl::expected<bool, EditError> EditSession::step_history(bool undo)
{
    model_.end_typing_merge();
    const std::optional<std::uint64_t> steps = model_.history_steps(undo);
    if (!steps)
        return false;
    if (auto stepped = text_.step_storage(*steps, undo); !stepped)
        return tl::unexpected(std::move(stepped.error()));
    text_.show_version(model_.step_history(undo));
    invalidate();
    return true;
}

EditResult EditSession::replace_text(std::optional<Utf16Range> range, std::string_view text)
{
    auto resolved = input_range(range);
    if (!resolved)
        return tl::unexpected(std::move(resolved.error()));
    if (!composition_.active())
        return apply_edit(merge_selection_ranges(model_.extra_selections(), resolved->first, resolved->second), text);
    auto plan = composition_plan(*resolved, text);
    if (!plan)
        return tl::unexpected(std::move(plan.error()));
    const std::uint64_t caret = plan->marked_range.second;
    composition_.install(std::move(*plan));
    return finish_composition(caret, caret);
}

tl::expected<void, EditError> EditSession::mark(
    std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected)
{
    auto resolved = input_range(range);
    if (!resolved)
        return tl::unexpected(std::move(resolved.error()));
    auto plan = composition_plan(*resolved, text);
    if (!plan)
        return tl::unexpected(std::move(plan.error()));
    const std::uint64_t marked_start = plan->marked_range.first;
    composition_.install(std::move(*plan));
    if (selected) {
        const auto inner = utf16_range_to_bytes(text, selected->first, selected->second);
        model_.set_primary({marked_start + inner.first, marked_start + inner.second});
    } else {
        model_.set_primary({marked_start + text.size(), marked_start + text.size()});
    }
    invalidate();
    if (auto page = cursor_page(); !page)
        return tl::unexpected(std::move(page.error()));
    return {};
}

EditResult EditSession::finish_composition(std::uint64_t caret_anchor, std::uint64_t caret_head)
{
    if (!composition_.active())
        return EditOutcome{};
    const MarkedText marked = *composition_.take();
    model_.set_primary(composition_.saved_selection());
    const std::vector<Selection>& extras = model_.extra_selections();
    invalidate();
    model_.end_typing_merge();
    std::optional<Selection> hint;
    if (extras.empty())
        hint = Selection{caret_anchor, caret_head};
    return apply_edit(merge_selection_ranges(extras, marked.replaced_start, marked.replaced_end), marked.text, hint);
}

bool EditSession::drop_composition()
{
    if (!composition_.active())
        return false;
    model_.set_primary(composition_.saved_selection());
    composition_.take();
    invalidate();
    return true;
}

tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> EditSession::input_range(
    std::optional<Utf16Range> range)
{
    return input_bytes(pages_, composition_, model_.primary(), range);
}

tl::expected<void, EditError> EditSession::select_input_range(Utf16Range range)
{
    auto resolved = input_range(range);
    if (!resolved)
        return tl::unexpected(std::move(resolved.error()));
    model_.set_primary({resolved->first, resolved->second});
    model_.reset_layout_state();
    return {};
}

std::optional<Utf16Range> EditSession::selected_utf16_range()
{
    auto page = cursor_page();
    if (!page)
        return std::nullopt;
    return utf16_range_on(**page, model_.primary());
}

std::optional<InputCaret> EditSession::input_caret()
{
    const auto selected = selected_utf16_range();
    if (!selected)
        return std::nullopt;
    if (model_.head() < model_.anchor())
        return InputCaret{selected->first, selected->second};
    return InputCaret{selected->second, selected->first};
}

std::optional<Utf16Range> EditSession::range_from_caret(std::int64_t start, std::int64_t length)
{
    const auto caret = input_caret();
    if (!caret)
        return std::nullopt;
    const std::int64_t from = std::max<std::int64_t>(static_cast<std::int64_t>(caret->cursor) + start, 0);
    return Utf16Range{static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(from + length)};
}

std::optional<BulkSearch> EditSession::bulk_query() const
{
    auto query = bulk_.search_query();
    if (!query)
        return std::nullopt;
    return BulkSearch{std::move(*query), bulk_.case_sensitive(), bulk_.regex()};
}

std::optional<BulkReplaceAll> EditSession::bulk_replacement() const
{
    auto query = bulk_query();
    if (!query)
        return std::nullopt;
    return BulkReplaceAll{std::move(query->query), bulk_.replacement_text(), query->case_sensitive, query->regex};
}

BulkRestart EditSession::restart_bulk()
{
    BulkRestart restart{bulk_.job_state() == BulkJobState::Write, std::nullopt};
    bulk_.cancel_job();
    if (bulk_.bar_open())
        restart.search = bulk_query();
    return restart;
}

std::optional<BulkJob> EditSession::start_bulk_job(BulkOperation operation, std::string label)
{
    BulkJob job{std::move(operation), 0, text_.document().revision(), patterns_};
    if (!job.search()) {
        bulk_.set_status(std::nullopt);
        if (composition_.active())
            return std::nullopt;
    }
    job.generation = bulk_.start_job(std::move(label), job.search());
    return job;
}

BulkResult EditSession::take_bulk_result(BulkOutcome outcome, const BulkJob& job)
{
    if (!bulk_.is_running(job.generation))
        return {BulkResultKind::Stale};
    bulk_.end_job();
    if (text_.document().revision() != job.revision)
        return {BulkResultKind::Outdated};
    return std::visit(Overloaded{
                          [](engine::BulkError& error) {
                              return BulkResult{BulkResultKind::Failed, std::move(error)};
                          },
                          [this](engine::BulkMatches& matches) {
                              bulk_.take_matches(
                                  std::move(matches.ranges), matches.truncated, composition_.active(), matches.next);
                              bulk_matches_revision_ = text_.document().revision();
                              return BulkResult{BulkResultKind::Matches};
                          },
                          [this](engine::BulkOutput& output) { return take_bulk_output(output); },
                      },
        outcome);
}

bool EditSession::follow_bulk_matches(std::span<const engine::TextEdit> edits, std::uint64_t revision_before)
{
    const std::optional<BulkMatchList>& matches = bulk_.matches();
    const std::optional<BulkSearch> query = bulk_query();
    if (!matches || !query || edits.empty() || bulk_.job_state() != BulkJobState::Idle
        || bulk_matches_revision_ != revision_before)
        return false;
    // The edits come last range first; together they change one span.
    engine::TextChange change{edits.back().start, edits.front().end, edits.front().end};
    for (const engine::TextEdit& edit : edits)
        change.new_end = change.new_end + edit.text.size() - (edit.end - edit.start);
    const auto [kind, pattern] = bulk_query_pattern(query->query, query->case_sensitive, query->regex);
    const engine::BulkMatches before{matches->ranges, matches->truncated, matches->next};
    const PatternCache::Compiled compiled = patterns_->get(kind, pattern);
    if (!compiled)
        return false;
    auto followed = engine::follow_change(text_.document(), **compiled, before, change);
    if (!followed || !*followed)
        return false;
    bulk_.follow_matches(std::move((*followed)->ranges), (*followed)->truncated, (*followed)->next);
    bulk_matches_revision_ = text_.document().revision();
    return true;
}

BulkResult EditSession::take_bulk_output(engine::BulkOutput& output)
{
    if (composition_.active())
        return {BulkResultKind::Composing};
    const bool text_changed = output.changed;
    const std::uint64_t count = output.count;
    if (auto adopted = text_.adopt_bulk_output(output); !adopted)
        return {BulkResultKind::Refused, std::move(adopted.error())};
    if (!text_changed)
        return {BulkResultKind::Unchanged, std::nullopt, count};
    model_.record_replacement(text_.version(), text_.document().revision());
    text_.show_version(text_.document().revision());
    invalidate();
    return {BulkResultKind::Replaced, std::nullopt, count};
}

tl::expected<Composition::Plan, EditError> EditSession::composition_plan(
    std::pair<std::uint64_t, std::uint64_t> range, std::string_view text) const
{
    return composition_.plan(range.first, range.second, text, model_.primary(), !model_.extra_selections().empty(),
        [this](std::uint64_t offset, std::span<char> buffer) {
            return composition_.read_shown(text_.document(), offset, buffer);
        });
}

} // namespace scrivlet::large_editor
