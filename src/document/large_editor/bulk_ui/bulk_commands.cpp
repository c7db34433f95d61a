// The bulk bar's state and commands, and the driver of its background jobs.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "engine/storage/sources.h"
#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

namespace {

constexpr int search_delay_ms = 220;

std::string localized(const engine::BulkError& error)
{
    return error_texts::text(error);
}

} // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> LargeEditor::current_match() const
{
    if (!bulk_matches_ || !bulk_matches_->current || *bulk_matches_->current >= bulk_matches_->ranges.size())
        return std::nullopt;
    return bulk_matches_->ranges[*bulk_matches_->current];
}

bool LargeEditor::bulk_bar_visible() const
{
    return bulk_job_state_ != BulkJobState::Idle || bar_open_ || bulk_status_.has_value();
}

bool LargeEditor::restarts_search() const
{
    return bar_open_ || bulk_job_state_ != BulkJobState::Idle || bulk_status_.has_value();
}

void LargeEditor::run_command(LargeEditorCommand command)
{
    switch (command) {
    case LargeEditorCommand::Search: open_bulk_bar(false); return;
    case LargeEditorCommand::Replace: open_bulk_bar(true); return;
    case LargeEditorCommand::SortLines: start_bulk_operation(BulkSortLines{}); return;
    case LargeEditorCommand::DedupLines: start_bulk_operation(BulkDedupLines{}); return;
    }
}

void LargeEditor::open_bulk_bar(bool replace)
{
    inputs_created_ = true;
    const bool was_open = bar_open_;
    bar_open_ = true;
    if (replace || !was_open)
        replace_mode_ = replace;
    emit focus_query_requested();
    if (!was_open)
        restart_search();
    notify();
}

std::optional<BulkSearch> LargeEditor::read_bulk_query() const
{
    if (!inputs_created_ || query_text_.empty())
        return std::nullopt;
    return BulkSearch{query_text_, case_sensitive_, regex_};
}

void LargeEditor::cancel_bulk_job()
{
    if (bulk_job_state_ != BulkJobState::Idle) {
        bulk_label_.clear();
        bulk_job_state_ = BulkJobState::Idle;
    }
    bulk_task_.cancel();
    bulk_matches_.reset();
    bulk_error_.reset();
    scroll_to_match_ = false;
    pending_direction_ = PendingDirection::None;
}

void LargeEditor::start_bulk_operation(BulkOperation operation)
{
    cancel_bulk_job();
    const bool search = std::holds_alternative<BulkSearch>(operation);
    if (!search) {
        bulk_status_.reset();
        if (composing()) {
            bulk_status_ = "请先确认或取消输入法候选，再执行批量操作";
            notify();
            return;
        }
    }
    auto context = std::make_shared<BulkJobContext>();
    context->labels = bulk_labels(operation);
    context->revision = document_.revision();
    context->generation = ++bulk_generation_;
    context->search = search;
    context->operation = std::move(operation);
    bulk_label_ = std::string(context->labels.label);
    bulk_job_state_ = search ? BulkJobState::Search : BulkJobState::Write;
    if (search)
        bulk_task_ = kit::run_after(this, search_delay_ms, [this, context] { bulk_progress_task(context); });
    else
        bulk_progress_task(context);
    notify();
}

void LargeEditor::bulk_progress_task(std::shared_ptr<BulkJobContext> context)
{
    if (bulk_job_state_ == BulkJobState::Idle || bulk_generation_ != context->generation)
        return;
    auto snapshot = std::make_shared<engine::EngineDocument>(document_.snapshot());
    bulk_task_ = kit::run_in_background(
        this,
        // The task's own token is the job's cancel flag: dropping the task,
        // as a newer job or closing the tab does, stops the job.
        [snapshot, context](const std::stop_token& stop) {
            return std::make_shared<BulkOutcome>(run_bulk_operation(*snapshot, context->operation, stop));
        },
        [this, context](
            const std::shared_ptr<BulkOutcome>& outcome) { apply_bulk_result(std::move(*outcome), *context); });
}

void LargeEditor::restart_search()
{
    if (bulk_job_state_ == BulkJobState::Write)
        bulk_status_ = "参数或文档已变更，批量操作已取消";
    cancel_bulk_job();
    if (bar_open_) {
        if (auto query = read_bulk_query()) {
            start_bulk_operation(std::move(*query));
            return;
        }
    }
    notify();
}

bool LargeEditor::escape()
{
    if (bulk_job_state_ == BulkJobState::Idle && !bar_open_ && !bulk_status_)
        return false;
    cancel_bulk_job();
    bulk_status_.reset();
    bar_open_ = false;
    replace_mode_ = false;
    emit focus_editor_requested();
    model_.set_follow_cursor(true);
    notify();
    return true;
}

void LargeEditor::toggle_bulk_case()
{
    case_sensitive_ = !case_sensitive_;
    restart_search();
}

void LargeEditor::toggle_bulk_regex()
{
    regex_ = !regex_;
    restart_search();
}

void LargeEditor::next_match()
{
    if (bulk_job_state_ == BulkJobState::Search) {
        pending_direction_ = PendingDirection::Next;
        return;
    }
    if (!bulk_matches_ || composing() || bulk_matches_->ranges.empty())
        return;
    const std::uint64_t n = bulk_matches_->ranges.size();
    bulk_matches_->current = bulk_matches_->current ? (*bulk_matches_->current + 1) % n : 0;
    scroll_to_match_ = true;
    notify();
}

void LargeEditor::prev_match()
{
    if (bulk_job_state_ == BulkJobState::Search) {
        pending_direction_ = PendingDirection::Previous;
        return;
    }
    if (!bulk_matches_ || composing() || bulk_matches_->ranges.empty())
        return;
    const std::uint64_t n = bulk_matches_->ranges.size();
    bulk_matches_->current = bulk_matches_->current ? (*bulk_matches_->current + n - 1) % n : n - 1;
    scroll_to_match_ = true;
    notify();
}

void LargeEditor::start_replace_all()
{
    auto query = read_bulk_query();
    if (!query)
        return;
    start_bulk_operation(BulkReplaceAll{query->query, replacement_text_, query->case_sensitive, query->regex});
}

void LargeEditor::stop_bulk_job()
{
    cancel_bulk_job();
    bulk_status_ = "已取消";
    notify();
}

void LargeEditor::on_query_changed(std::string text)
{
    if (!bar_open_ || text == query_text_)
        return;
    query_text_ = std::move(text);
    restart_search();
}

void LargeEditor::on_query_enter(bool shift)
{
    if (!bar_open_)
        return;
    if (shift)
        prev_match();
    else
        next_match();
}

void LargeEditor::on_replacement_changed(std::string text)
{
    if (text == replacement_text_)
        return;
    replacement_text_ = std::move(text);
    if (bulk_job_state_ == BulkJobState::Write)
        restart_search();
}

tl::expected<void, std::string> LargeEditor::adopt_bulk_output(engine::BulkOutput& output)
{
    if (output.token != document_.token())
        return tl::unexpected(localized(engine::BulkError::foreign_snapshot()));
    if (output.revision != document_.revision())
        return tl::unexpected(localized(engine::EngineError::stale_version(output.revision, document_.revision())));
    if (auto unchanged = engine::check_backing_unchanged(document_.sources()); !unchanged)
        return tl::unexpected(localized(unchanged.error()));
    if (output.cancel_flag.stop_requested())
        return tl::unexpected(localized(engine::BulkError::cancelled()));
    if (!output.changed)
        return {};
    if (auto replaced = document_.replace_with_output(std::move(output.output), output.output_length); !replaced)
        return tl::unexpected(localized(replaced.error()));
    return {};
}

void LargeEditor::apply_bulk_result(BulkOutcome outcome, const BulkJobContext& context)
{
    if (bulk_job_state_ == BulkJobState::Idle || bulk_generation_ != context.generation)
        return;
    bulk_label_.clear();
    bulk_job_state_ = BulkJobState::Idle;
    if (document_.revision() != context.revision)
        outcome = BulkFailed{"文档版本已变更，已丢弃结果"};
    const std::string_view label = context.labels.label;
    std::visit(
        Overloaded{
            [&](BulkFailed& failed) {
                if (context.search)
                    bulk_error_ = "查找失败：" + failed.text;
                else
                    bulk_status_ = fmt::format("{}失败：{}", label, failed.text);
            },
            [&](engine::BulkMatches& matches) {
                bulk_matches_ = BulkMatchList{std::nullopt, std::move(matches.ranges), matches.truncated};
                const PendingDirection direction = std::exchange(pending_direction_, PendingDirection::None);
                if (direction != PendingDirection::None && !bulk_matches_->ranges.empty() && !composing()) {
                    bulk_matches_->current = direction == PendingDirection::Next ? 0 : bulk_matches_->ranges.size() - 1;
                    scroll_to_match_ = true;
                }
            },
            [&](engine::BulkOutput& output) {
                if (composing()) {
                    bulk_status_ = "输入法正在编辑，批量操作未应用";
                    return;
                }
                const bool text_changed = output.changed;
                const std::uint64_t count = output.count;
                if (auto adopted = adopt_bulk_output(output); !adopted) {
                    bulk_status_ = fmt::format("{}未应用：{}", label, adopted.error());
                    return;
                }
                if (!text_changed) {
                    bulk_status_ = fmt::format("{}：内容未变化（{}：{}）", label, context.labels.counter, count);
                    restart_search();
                    return;
                }
                model_.record_replacement(version_, document_.revision());
                version_ = document_.revision();
                invalidate_layout();
                editor_message_.reset();
                bulk_status_ = fmt::format("{}已应用，{}：{}。可在正文撤销", label, context.labels.counter, count);
                tell_input(true);
                tell_input(false);
                emit changed();
                restart_search();
            },
        },
        outcome);
    notify();
}

} // namespace scrivlet::large_editor
