// The bulk bar's state and commands, and the driver of its background jobs.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

namespace {

// The wait before a search starts. Each new query cancels the waiting one, so keystrokes at 0, 100
// and 200 ms lead to one search, at 420 ms.
constexpr int search_delay_ms = 220;

// What the bar calls a job and what it counts.
struct BulkLabels {
    std::string_view label;
    std::string_view counter;
};

// Looks the labels up by the variant's index, so the rows must stay in the order of
// BulkOperation's alternatives, and a new alternative needs a row here, or the lookup reads past
// the table.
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

} // namespace

void LargeEditor::run_command(LargeEditorCommand command)
{
    switch (command) {
    case LargeEditorCommand::Search: open_bulk_bar(false); return;
    case LargeEditorCommand::Replace: open_bulk_bar(true); return;
    case LargeEditorCommand::SortLines: start_bulk_operation(BulkSortLines{}); return;
    case LargeEditorCommand::DedupLines: start_bulk_operation(BulkDedupLines{}); return;
    }
}

// Focus moves to the query field even when the bar was open already; the search is started again
// only when open() reports a change.
void LargeEditor::open_bulk_bar(bool replace)
{
    const bool opened = session_.bulk_bar().open(replace);
    emit focus_query_requested();
    if (opened)
        restart_search();
    notify();
}

// Ends both halves of a job: the bar's record of it, and the task, which is either the search's
// waiting timer or the background run.
void LargeEditor::cancel_bulk_job()
{
    session_.bulk_bar().cancel_job();
    bulk_task_.cancel();
}

// Starts a job in place of the one before it. A search first waits search_delay_ms, so fast typing
// does not scan the text for each key; the other operations run at once.
void LargeEditor::start_bulk_operation(BulkOperation operation)
{
    cancel_bulk_job();
    std::string label(bulk_labels(operation).label);
    // The label is copied out before this call because the operation is moved into the job.
    auto job = session_.start_bulk_job(std::move(operation), std::move(label));
    // No job comes back while an input-method composition is open; the bar then asks the user to
    // confirm or cancel the candidates.
    if (!job) {
        session_.bulk_bar().set_status("请先确认或取消输入法候选，再执行批量操作");
        notify();
        return;
    }
    auto shared = std::make_shared<BulkJob>(std::move(*job));
    if (shared->search())
        bulk_task_ = kit::run_after(this, search_delay_ms, [this, shared] { bulk_progress_task(shared); });
    else
        bulk_progress_task(shared);
    notify();
}

// Runs the job on a background thread and hands its outcome to apply_bulk_result. The snapshot is
// taken here, after the search delay, so edits made during the wait are part of the text searched.
void LargeEditor::bulk_progress_task(const std::shared_ptr<BulkJob>& job)
{
    // The job may have been cancelled or replaced while its timer ran; the generation tells it
    // from a newer one.
    if (!session_.bulk_bar().is_running(job->generation))
        return;
    auto snapshot = std::make_shared<engine::EngineDocument>(session_.text().document().snapshot());
    bulk_task_ = kit::run_in_background(
        this,
        // The task's own token is the job's cancel flag: dropping the task,
        // as a newer job or closing the tab does, stops the job.
        [snapshot, job](const std::stop_token& stop) {
            return std::make_shared<BulkOutcome>(run_bulk_operation(*snapshot, job->operation, stop));
        },
        [this, job](const std::shared_ptr<BulkOutcome>& outcome) { apply_bulk_result(std::move(*outcome), *job); });
}

// Drops the running job and searches again if the bar is open and has a query. Also the way a
// change of text or parameters cancels a write job, which is then named in the status.
void LargeEditor::restart_search()
{
    // Read before the cancel below, which ends the job this message is about.
    if (session_.bulk_bar().job_state() == BulkJobState::Write)
        session_.bulk_bar().set_status("参数或文档已变更，批量操作已取消");
    cancel_bulk_job();
    if (session_.bulk_bar().bar_open()) {
        if (auto query = session_.bulk_query()) {
            // start_bulk_operation notifies by itself, so this path returns before the notify
            // below.
            start_bulk_operation(std::move(*query));
            return;
        }
    }
    notify();
}

// False when there was nothing to close, so that the key can go on to its next meaning, such as
// dropping the extra selections.
bool LargeEditor::escape()
{
    if (!session_.bulk_bar().close())
        return false;
    bulk_task_.cancel();
    emit focus_editor_requested();
    session_.model().set_follow_cursor(true);
    notify();
    return true;
}

void LargeEditor::toggle_bulk_case()
{
    session_.bulk_bar().toggle_case();
    restart_search();
}

void LargeEditor::toggle_bulk_regex()
{
    session_.bulk_bar().toggle_regex();
    restart_search();
}

void LargeEditor::next_match()
{
    if (session_.bulk_bar().step_match(true, session_.composition().active()))
        notify();
}

void LargeEditor::prev_match()
{
    if (session_.bulk_bar().step_match(false, session_.composition().active()))
        notify();
}

// Builds the replacement from the same query and switches as the search, plus the replacement text
// as it is now. Without a query nothing starts.
void LargeEditor::start_replace_all()
{
    auto query = session_.bulk_query();
    if (!query)
        return;
    start_bulk_operation(
        BulkReplaceAll{query->query, session_.bulk_bar().replacement_text(), query->case_sensitive, query->regex});
}

void LargeEditor::stop_bulk_job()
{
    cancel_bulk_job();
    session_.bulk_bar().set_status("已取消");
    notify();
}

// set_query returns false when no new search is needed, and the running one is then left alone.
void LargeEditor::on_query_changed(std::string text)
{
    if (session_.bulk_bar().set_query(std::move(text)))
        restart_search();
}

void LargeEditor::on_query_enter(bool shift)
{
    if (!session_.bulk_bar().bar_open())
        return;
    if (shift)
        prev_match();
    else
        next_match();
}

// Matches do not depend on the replacement text, so a running search goes on. A write job holds
// the parameters it started with and is cancelled.
void LargeEditor::on_replacement_changed(std::string text)
{
    if (!session_.bulk_bar().set_replacement(std::move(text)))
        return;
    if (session_.bulk_bar().job_state() == BulkJobState::Write)
        restart_search();
}

// Takes a finished job's outcome into the session and turns the result into the bar's error or
// status line. The session decides whether the outcome still fits the document; this method only
// shows that decision.
void LargeEditor::apply_bulk_result(BulkOutcome outcome, const BulkJob& job)
{
    const BulkResult result = session_.take_bulk_result(std::move(outcome), job);
    const BulkLabels labels = bulk_labels(job.operation);
    BulkBar& bar = session_.bulk_bar();
    // A failed search goes to the bar's error line, a failed write job to its status line with the
    // operation's label in front.
    const auto fail = [&](const std::string& text) {
        if (job.search())
            bar.set_error("查找失败：" + text);
        else
            bar.set_status(fmt::format("{}失败：{}", labels.label, text));
    };
    switch (result.kind) {
    // A stale result belongs to a job no longer current, so it leaves the bar untouched and does
    // not even redraw.
    case BulkResultKind::Stale: return;
    case BulkResultKind::Outdated: fail("文档版本已变更，已丢弃结果"); break;
    case BulkResultKind::Failed: fail(error_texts::text(*result.error)); break;
    case BulkResultKind::Matches: break;
    case BulkResultKind::Composing: bar.set_status("输入法正在编辑，批量操作未应用"); break;
    case BulkResultKind::Refused:
        bar.set_status(fmt::format("{}未应用：{}", labels.label, error_texts::text(*result.error)));
        break;
    case BulkResultKind::Unchanged:
        bar.set_status(fmt::format("{}：内容未变化（{}：{}）", labels.label, labels.counter, result.count));
        // Starting the write job cancelled the search, so the matches are looked up anew, even
        // though the text is the same.
        restart_search();
        break;
    case BulkResultKind::Replaced:
        // The rows were shaped from the old text and are dropped before anyone is told of the new
        // one.
        visible_rows_.clear();
        editor_message_.reset();
        bar.set_status(fmt::format("{}已应用，{}：{}。可在正文撤销", labels.label, labels.counter, result.count));
        // The input method hears of the text and of the selection, as both can differ after a bulk
        // write.
        tell_input(true);
        tell_input(false);
        emit changed();
        restart_search();
        break;
    }
    notify();
}

} // namespace scrivlet::large_editor
