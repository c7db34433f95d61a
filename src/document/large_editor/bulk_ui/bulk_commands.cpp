// The bulk bar's state and commands, and the driver of its background jobs.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

namespace {

constexpr int search_delay_ms = 220;

} // namespace

BulkLabels bulk_labels(const BulkOperation& operation)
{
    static constexpr BulkLabels labels[] = {
        {"查找", "匹配处数"},
        {"替换全部", "匹配处数"},
        {"升序排序", "排序行数"},
        {"保留首次出现的行", "删除行数"},
    };
    return labels[operation.index()];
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
    const bool opened = bulk_.open(replace);
    emit focus_query_requested();
    if (opened)
        restart_search();
    notify();
}

std::optional<BulkSearch> LargeEditor::read_bulk_query() const
{
    auto query = bulk_.search_query();
    if (!query)
        return std::nullopt;
    return BulkSearch{std::move(*query), bulk_.case_sensitive(), bulk_.regex()};
}

void LargeEditor::cancel_bulk_job()
{
    bulk_.cancel_job();
    bulk_task_.cancel();
}

void LargeEditor::start_bulk_operation(BulkOperation operation)
{
    cancel_bulk_job();
    const bool search = std::holds_alternative<BulkSearch>(operation);
    if (!search) {
        bulk_.set_status(std::nullopt);
        if (session_.composition().active()) {
            bulk_.set_status("请先确认或取消输入法候选，再执行批量操作");
            notify();
            return;
        }
    }
    auto context = std::make_shared<BulkJobContext>();
    context->labels = bulk_labels(operation);
    context->revision = session_.text().document().revision();
    context->generation = bulk_.start_job(std::string(context->labels.label), search);
    context->search = search;
    context->operation = std::move(operation);
    if (search)
        bulk_task_ = kit::run_after(this, search_delay_ms, [this, context] { bulk_progress_task(context); });
    else
        bulk_progress_task(context);
    notify();
}

void LargeEditor::bulk_progress_task(const std::shared_ptr<BulkJobContext>& context)
{
    if (!bulk_.is_running(context->generation))
        return;
    auto snapshot = std::make_shared<engine::EngineDocument>(session_.text().document().snapshot());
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
    if (bulk_.job_state() == BulkJobState::Write)
        bulk_.set_status("参数或文档已变更，批量操作已取消");
    cancel_bulk_job();
    if (bulk_.bar_open()) {
        if (auto query = read_bulk_query()) {
            start_bulk_operation(std::move(*query));
            return;
        }
    }
    notify();
}

bool LargeEditor::escape()
{
    if (!bulk_.close())
        return false;
    bulk_task_.cancel();
    emit focus_editor_requested();
    session_.model().set_follow_cursor(true);
    notify();
    return true;
}

void LargeEditor::toggle_bulk_case()
{
    bulk_.toggle_case();
    restart_search();
}

void LargeEditor::toggle_bulk_regex()
{
    bulk_.toggle_regex();
    restart_search();
}

void LargeEditor::next_match()
{
    if (bulk_.step_match(true, session_.composition().active()))
        notify();
}

void LargeEditor::prev_match()
{
    if (bulk_.step_match(false, session_.composition().active()))
        notify();
}

void LargeEditor::start_replace_all()
{
    auto query = read_bulk_query();
    if (!query)
        return;
    start_bulk_operation(BulkReplaceAll{query->query, bulk_.replacement_text(), query->case_sensitive, query->regex});
}

void LargeEditor::stop_bulk_job()
{
    cancel_bulk_job();
    bulk_.set_status("已取消");
    notify();
}

void LargeEditor::on_query_changed(std::string text)
{
    if (bulk_.set_query(std::move(text)))
        restart_search();
}

void LargeEditor::on_query_enter(bool shift)
{
    if (!bulk_.bar_open())
        return;
    if (shift)
        prev_match();
    else
        next_match();
}

void LargeEditor::on_replacement_changed(std::string text)
{
    if (!bulk_.set_replacement(std::move(text)))
        return;
    if (bulk_.job_state() == BulkJobState::Write)
        restart_search();
}

void LargeEditor::apply_bulk_result(BulkOutcome outcome, const BulkJobContext& context)
{
    if (!bulk_.is_running(context.generation))
        return;
    bulk_.end_job();
    const std::string_view label = context.labels.label;
    const auto fail = [&](const std::string& text) {
        if (context.search)
            bulk_.set_error("查找失败：" + text);
        else
            bulk_.set_status(fmt::format("{}失败：{}", label, text));
    };
    if (session_.text().document().revision() != context.revision) {
        fail("文档版本已变更，已丢弃结果");
        notify();
        return;
    }
    std::visit(
        Overloaded{
            [&](const engine::BulkError& error) { fail(error_texts::text(error)); },
            [&](engine::BulkMatches& matches) {
                bulk_.take_matches(std::move(matches.ranges), matches.truncated, session_.composition().active());
            },
            [&](engine::BulkOutput& output) {
                if (session_.composition().active()) {
                    bulk_.set_status("输入法正在编辑，批量操作未应用");
                    return;
                }
                const bool text_changed = output.changed;
                const std::uint64_t count = output.count;
                if (auto adopted = in_words(session_.text().adopt_bulk_output(output)); !adopted) {
                    bulk_.set_status(fmt::format("{}未应用：{}", label, adopted.error()));
                    return;
                }
                if (!text_changed) {
                    bulk_.set_status(fmt::format("{}：内容未变化（{}：{}）", label, context.labels.counter, count));
                    restart_search();
                    return;
                }
                session_.model().record_replacement(session_.text().version(), session_.text().document().revision());
                session_.text().show_version(session_.text().document().revision());
                invalidate_layout();
                editor_message_.reset();
                bulk_.set_status(fmt::format("{}已应用，{}：{}。可在正文撤销", label, context.labels.counter, count));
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
