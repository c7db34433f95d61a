/*
 * Turns the bar's commands into bulk jobs, runs them in the background and applies what comes
 * back. start registers an operation with the session, run_job snapshots the text and launches the
 * work, and apply_result lets the session judge the outcome before the bar's texts change. Changes
 * to the query or its options go through restart_search. task_ holds either a search's delay or
 * the running work, so cancelling or replacing it ends whichever is under way.
 */
#include "src/document/large_editor/bulk_ui/bulk_bar_controller.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/large_editor/large_editor.h"

namespace scrivlet::large_editor {

namespace {

// Each restart cancels the pending delay, so keys typed 100 ms apart lead to one search, 220 ms
// after the last of them.
constexpr int search_delay_ms = 220;

// What the bar calls a job and what it counts.
struct BulkLabels {
    std::string_view label;
    std::string_view counter;
};

BulkLabels bulk_labels(const BulkOperation& operation)
{
    // Indexed by the alternative the operation holds, so the rows must keep the order of the
    // variant's types, and a new type needs a row here.
    static constexpr BulkLabels labels[] = {
        {"查找", "匹配处数"},
        {"替换全部", "匹配处数"},
        {"升序排序", "排序行数"},
        {"保留首次出现的行", "删除行数"},
    };
    return labels[operation.index()];
}

} // namespace

BulkBarController::BulkBarController(LargeEditor& editor) : editor_(editor)
{
}

const BulkBar& BulkBarController::bar() const
{
    return editor_.session().bulk_bar();
}

void BulkBarController::run_command(LargeEditorCommand command)
{
    // The command comes in as one byte; a value outside the four matches no case and does nothing.
    switch (command) {
    case LargeEditorCommand::Search: open(false); return;
    case LargeEditorCommand::Replace: open(true); return;
    case LargeEditorCommand::SortLines: start(BulkSortLines{}); return;
    case LargeEditorCommand::DedupLines: start(BulkDedupLines{}); return;
    }
}

void BulkBarController::open(bool replace)
{
    const bool opened = editor_.session().bulk_bar().open(replace);
    // Emitted whatever open returned, so giving the command again brings the keyboard back to the
    // query.
    emit focus_query_requested();
    if (opened)
        restart_search();
    editor_.notify();
}

void BulkBarController::cancel_job()
{
    // Both halves are needed: the bar forgets the job, and the task's token tells the worker to
    // stop.
    editor_.session().bulk_bar().cancel_job();
    task_.cancel();
}

void BulkBarController::start(BulkOperation operation)
{
    EditSession& session = editor_.session();
    cancel_job();
    // Copied out first, because the operation is moved from in the next call.
    std::string label(bulk_labels(operation).label);
    auto job = session.start_bulk_job(std::move(operation), std::move(label));
    // The earlier job is already cancelled at this point, so a refusal leaves no job running.
    if (!job) {
        session.bulk_bar().set_status("请先确认或取消输入法候选，再执行批量操作");
        editor_.notify();
        return;
    }
    // Shared because the delay, the worker and the result callback all need the job, and its
    // patterns must outlive the run.
    auto shared = std::make_shared<BulkJob>(std::move(*job));
    // Only searches wait; a write was asked for explicitly and starts at once.
    if (shared->search())
        task_ = kit::run_after(this, search_delay_ms, [this, shared] { run_job(shared); });
    else
        run_job(shared);
    editor_.notify();
}

void BulkBarController::run_job(const std::shared_ptr<BulkJob>& job)
{
    EditSession& session = editor_.session();
    // The job may have been replaced or cancelled during the delay; its generation then no longer
    // matches.
    if (!session.bulk_bar().is_running(job->generation))
        return;
    // Taken after the delay, so a search dropped while waiting costs no snapshot.
    auto snapshot = std::make_shared<engine::EngineDocument>(session.text().document().snapshot());
    task_ = kit::run_in_background(
        this,
        // The task's own token is the job's cancel flag: dropping the task,
        // as a newer job or closing the tab does, stops the job.
        [snapshot, job](const std::stop_token& stop) {
            return std::make_shared<BulkOutcome>(
                run_bulk_operation(*snapshot, job->operation, stop, job->patterns.get()));
        },
        [this, job](const std::shared_ptr<BulkOutcome>& outcome) { apply_result(std::move(*outcome), *job); });
}

void BulkBarController::restart_search(bool after_edit)
{
    BulkRestart restart = editor_.session().restart_bulk();
    task_.cancel();
    if (restart.write_stopped)
        editor_.session().bulk_bar().set_status("参数或文档已变更，批量操作已取消");
    if (restart.search) {
        restart.search->behind_typing = after_edit;
        start(std::move(*restart.search));
        return;
    }
    // Reached only when there is nothing to search for; otherwise start has already notified the
    // editor.
    editor_.notify();
}

bool BulkBarController::escape()
{
    EditSession& session = editor_.session();
    // False tells the caller that Escape had nothing to close here, and nothing has been changed.
    if (!session.bulk_bar().close())
        return false;
    task_.cancel();
    emit focus_editor_requested();
    session.model().set_follow_cursor(true);
    editor_.notify();
    return true;
}

void BulkBarController::toggle_case()
{
    editor_.session().bulk_bar().toggle_case();
    restart_search();
}

void BulkBarController::toggle_regex()
{
    editor_.session().bulk_bar().toggle_regex();
    restart_search();
}

void BulkBarController::next_match()
{
    EditSession& session = editor_.session();
    // The session's composition state goes along, and the editor is notified only if the step took
    // effect.
    if (session.bulk_bar().step_match(true, session.composition().active()))
        editor_.notify();
}

void BulkBarController::prev_match()
{
    EditSession& session = editor_.session();
    if (session.bulk_bar().step_match(false, session.composition().active()))
        editor_.notify();
}

void BulkBarController::start_replace_all()
{
    if (auto replacement = editor_.session().bulk_replacement())
        start(std::move(*replacement));
}

void BulkBarController::stop_job()
{
    cancel_job();
    editor_.session().bulk_bar().set_status("已取消");
    editor_.notify();
}

void BulkBarController::on_query_changed(std::string text)
{
    if (editor_.session().bulk_bar().set_query(std::move(text)))
        restart_search();
}

void BulkBarController::on_query_enter(bool shift)
{
    if (!bar().bar_open())
        return;
    if (shift)
        prev_match();
    else
        next_match();
}

void BulkBarController::on_replacement_changed(std::string text)
{
    BulkBar& bar = editor_.session().bulk_bar();
    if (!bar.set_replacement(std::move(text)))
        return;
    // A running write was given the old replacement text, so it has to stop. A search does not
    // depend on that text and is left alone.
    if (bar.job_state() == BulkJobState::Write)
        restart_search();
}

void BulkBarController::apply_result(BulkOutcome outcome, const BulkJob& job)
{
    const BulkResult result = editor_.session().take_bulk_result(std::move(outcome), job);
    const BulkLabels labels = bulk_labels(job.operation);
    BulkBar& bar = editor_.session().bulk_bar();
    // Search failures go to the error line, while the other operations use the status line with
    // their label in front.
    const auto fail = [&](const std::string& text) {
        if (job.search())
            bar.set_error("查找失败：" + text);
        else
            bar.set_status(fmt::format("{}失败：{}", labels.label, text));
    };
    switch (result.kind) {
    // Returns without notifying, since a stale outcome must leave the bar's texts as they are.
    case BulkResultKind::Stale: return;
    case BulkResultKind::Outdated: fail("文档版本已变更，已丢弃结果"); break;
    case BulkResultKind::Failed: fail(error_texts::text(*result.error)); break;
    // The session has taken the matches already, so the editor only needs the notification below.
    case BulkResultKind::Matches: break;
    case BulkResultKind::Composing: bar.set_status("输入法正在编辑，批量操作未应用"); break;
    case BulkResultKind::Refused:
        bar.set_status(fmt::format("{}未应用：{}", labels.label, error_texts::text(*result.error)));
        break;
    case BulkResultKind::Unchanged:
        bar.set_status(fmt::format("{}：内容未变化（{}：{}）", labels.label, labels.counter, result.count));
        restart_search();
        break;
    case BulkResultKind::Replaced:
        bar.set_status(fmt::format("{}已应用，{}：{}。可在正文撤销", labels.label, labels.counter, result.count));
        editor_.text_replaced();
        // Matches found earlier point into the text as it was before the change, so the query runs
        // again over the new text.
        restart_search();
        break;
    }
    editor_.notify();
}

} // namespace scrivlet::large_editor
