/*
 * Runs the state behind a view of one large read-only file, keeping slow work off the UI thread.
 * Each operation copies what it needs, such as the shared file pointer, row bounds and a stop
 * token, into a pool job, and the job posts its result through the relay, where the model's fields
 * are updated and notify() is called. A newly installed file starts with an estimated line total,
 * and an index build then supplies the exact one; a search requested earlier waits for that build.
 * Because a job can outlive the state it was started for, results are matched by file generation,
 * stop token or copy counter before they change the fields concerned. A successful write-back maps
 * the file again and passes through the same installation as a first open.
 */
#include "src/document/large_view/large_view_model.h"

#include "src/document/large_view/large_view_rules.h"
#include "src/document/large_view/ui_relay.h"
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/kit/utf8_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <utility>

namespace scrivlet::large_view {
namespace {

using large_file::SharedLargeFile;

// Without a first window the message is dropped, so callers may report at any time without
// checking.
void notify_first_window(kit::NotificationKind kind, const QString& text)
{
    if (QWidget* window = kit::first_window())
        kit::notify_user(window, kind, text);
}

using kit::from_utf8;

// A clipboard that cannot be written is no reason to bother the user.
void set_clipboard_text(const std::string& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(from_utf8(text));
}

// The count appears only in the replace and dedup notices; sorting has no number to report. A
// value outside the three cases gives an empty notice.
QString stream_op_notice(large_file::StreamOp op, std::uint64_t count)
{
    switch (op) {
    case large_file::StreamOp::ReplaceAll: return QStringLiteral("替换完成：%1 处").arg(count);
    case large_file::StreamOp::SortLines: return QStringLiteral("行排序完成");
    case large_file::StreamOp::DedupLines: return QStringLiteral("删除重复行完成：%1 行").arg(count);
    }
    return {};
}

// Returns null when the mapping fails. The reason is stored only if the caller passes somewhere to
// put it: open() does, while the reopen after a write-back passes null and goes without it. Both
// callers run this on the pool.
std::shared_ptr<SharedLargeFile> map_shared(const std::filesystem::path& path, std::optional<large_file::Error>* error)
{
    auto mapped = large_file::MappedFile::open(path);
    if (!mapped) {
        if (error)
            *error = mapped.error();
        return nullptr;
    }
    return std::make_shared<SharedLargeFile>(std::move(*mapped));
}

// Bytes searched for the first line break.
constexpr std::uint64_t first_break_window = 64 * 1024;
// The pause in typing after which the search starts, as in the editor's find bar.
constexpr int search_pause_ms = 80;

} // namespace

LargeViewModel::LargeViewModel(QObject* parent) : kit::Entity(parent), relay_(UiRelay::create(this))
{
}

LargeViewModel::~LargeViewModel()
{
    // Jobs still on the pool carry a raw pointer to this model and use it only inside functions
    // they post through the relay, so the relay is detached before the jobs are told to stop. They
    // share ownership of the relay and the file, which therefore outlive the model for as long as
    // a job needs them.
    relay_->detach();
    index_stop_.request_stop();
    search_stop_.request_stop();
    // A write-back still running stops before it replaces the file, which
    // keeps its old bytes; a copy leaves its target as it was.
    stream_stop_.request_stop();
    lifetime_stop_.request_stop();
}

void LargeViewModel::open(std::filesystem::path path, std::function<void(std::optional<large_file::Error>)> done)
{
    kit::run_on_pool([self = this, relay = relay_, path = std::move(path), done = std::move(done)]() mutable {
        std::optional<large_file::Error> error;
        auto file = map_shared(path, &error);
        relay->post([self, file = std::move(file), error = std::move(error), done = std::move(done)]() mutable {
            // A failed mapping leaves the file shown so far in place. On success the file is
            // installed before `done` runs, so the callback already sees the new state.
            if (file)
                self->install(std::move(file));
            done(std::move(error));
        });
    });
}

void LargeViewModel::install(std::shared_ptr<SharedLargeFile> file)
{
    // Jobs started for the previous file hold their own reference to it, so replacing the pointer
    // here does not pull the mapping away from under them.
    file_ = std::move(file);
    // The first lines are enough; the map makes this a look at one page.
    const large_file::MappedFile& mapped = *file_->file();
    // Reading starts after the byte order mark, so it is not taken for text. If the read fails,
    // the file counts as not using CRLF.
    const auto head = mapped.read_range(mapped.bom_length(), mapped.bom_length() + first_break_window);
    crlf_ = head && first_break_is_crlf(*head, mapped.encoding().tag);
    index_ready_ = false;
    index_progress_ = 0.0F;
    index_failure_.clear();
    // No real block can have this key, since keys are row numbers divided by the block size, so
    // the first prefetch for the new file runs even at row 0.
    prefetch_key_ = UINT64_MAX;
    scroll_row_ = 0;
    // Results of a search over the previous file must not land on this one.
    search_stop_.request_stop();
    // A stopped source stays stopped for good, so a fresh one is needed. It also changes the token
    // that install_matches() compares, which is what turns away the previous file's matches.
    search_stop_ = std::stop_source();
    search_running_ = false;
    search_awaits_index_ = false;
    matches_.clear();
    current_match_ = 0;
    // A newly mapped file has no index yet.
    set_line_count(estimated_line_total(length()));
    start_index();
    notify();
}

std::uint64_t LargeViewModel::length() const
{
    return file_ ? file_->file()->length() : 0;
}

void LargeViewModel::set_line_count(std::uint64_t line_count)
{
    line_count_ = line_count;
    emit totals_changed();
}

void LargeViewModel::start_index()
{
    index_stop_.request_stop();
    index_stop_ = std::stop_source();
    // The generation is taken now and travels with the job, so that progress and the final total
    // can be recognised as belonging to a file that has since been replaced.
    const std::uint64_t generation = file_->generation();
    kit::run_on_pool([self = this, relay = relay_, file = file_, stop = index_stop_.get_token(), generation] {
        const auto progress = [&](float value) {
            relay->post([self, generation, value] {
                // Progress that arrives after the index is complete is ignored as well, or it
                // would pull the shown value back from 1.
                if (self->file_ && self->file_->generation() == generation && !self->index_ready_) {
                    self->index_progress_ = value;
                    self->notify();
                }
            });
        };
        // The exact total is read here, so that the UI thread never takes the lock.
        const auto line_count =
            large_file::build_line_index_task(*file, progress, stop).map([&] { return file->index()->line_count; });
        relay->post([self, generation, line_count] { self->finish_index(generation, line_count); });
    });
}

void LargeViewModel::finish_index(std::uint64_t generation, const large_file::Result<std::uint64_t>& line_count)
{
    // A build for an earlier file ends here without a message, whether it succeeded or was
    // stopped.
    if (!file_ || file_->generation() != generation)
        return;
    if (line_count) {
        // This has to be set before the waiting search is started below, because start_search()
        // checks it and would otherwise only queue the search again.
        index_ready_ = true;
        index_progress_ = 1.0F;
        set_line_count(*line_count);
    } else {
        // The estimate and the last progress stay, but the build is not
        // left to look as if it were still running.
        index_failure_ = error_text(line_count.error());
        notify_first_window(kit::NotificationKind::Error, QStringLiteral("索引构建失败：") + index_failure_);
    }
    // The flag is cleared as it is read, so one build releases a waiting search once. If the build
    // failed, the search is ended instead, so the counter does not show it as running forever.
    if (std::exchange(search_awaits_index_, false)) {
        if (line_count) {
            start_search();
        } else {
            search_running_ = false;
        }
    }
    notify();
}

void LargeViewModel::scroll_to_row(std::uint64_t row)
{
    // The row is stored as given, even past the end; first_visible_row() does the clamping. An
    // unchanged row returns early and saves a repaint.
    if (row == scroll_row_)
        return;
    scroll_row_ = row;
    notify();
}

void LargeViewModel::prefetch_around(std::uint64_t first_row)
{
    // Rows in the same block share a key, so scrolling inside a block starts nothing. With blocks
    // of 32 rows, rows 0 to 31 give key 0 and row 32 gives key 1, which starts the next prefetch.
    const std::uint64_t key = first_row / prefetch_block_rows;
    if (!file_ || key == prefetch_key_)
        return;
    prefetch_key_ = key;
    kit::run_on_pool([self = this, relay = relay_, file = file_, first_row, stop = lifetime_stop_.get_token()] {
        large_file::prefetch_chunks_task(*file, first_row, stop);
        // The repaint lets the view draw rows whose chunks were not ready when it last painted.
        relay->post([self] { self->notify(); });
    });
}

// Whether the index exists is decided on the UI thread when the job is queued, not when it runs.
// Before that, `first` is ignored and the text comes from the start of the file. Without a file,
// `done` is not called.
void LargeViewModel::read_rows(std::uint64_t first, std::uint64_t rows, std::size_t max_line_bytes,
    std::function<void(large_file::Result<std::string>)> done)
{
    if (!file_)
        return;
    kit::run_on_pool([relay = relay_, file = file_, first, rows, max_line_bytes, indexed = index_ready_,
                         done = std::move(done)]() mutable {
        large_file::Result<std::string> text;
        {
            // The inner scope releases the lock before the result is posted, so it is held for the
            // read alone.
            auto locked = file->lock();
            const large_file::LineRead read{max_line_bytes};
            text = indexed ? locked->lines(first, first + rows, read) : locked->leading_lines(rows, read);
        }
        relay->post([done = std::move(done), text = std::move(text)]() mutable { done(std::move(text)); });
    });
}

void LargeViewModel::toggle_search_bar()
{
    search_open_ = !search_open_;
    if (!search_open_) {
        close_search_bar();
        return;
    }
    goto_open_ = false;
    // Text set while the bar was closed was only stored, so opening the bar searches for it now.
    start_search();
    notify();
    emit focus_requested(FocusTarget::SearchInput);
}

void LargeViewModel::close_search_bar()
{
    search_open_ = false;
    // A search still waiting for typing to pause never starts.
    if (search_pause_.is_active()) {
        search_pause_.clear();
        // The paused search has no job that could report back, so the running state must be ended
        // here. The same holds below for a search waiting for the index.
        search_running_ = false;
    }
    // The running search stops collecting; what it found still arrives.
    search_stop_.request_stop();
    if (std::exchange(search_awaits_index_, false))
        search_running_ = false;
    notify();
    emit focus_requested(FocusTarget::View);
}

void LargeViewModel::toggle_goto_bar()
{
    goto_open_ = !goto_open_;
    if (!goto_open_) {
        close_goto_bar();
        return;
    }
    // The search bar hides; its search goes on.
    search_open_ = false;
    notify();
    emit focus_requested(FocusTarget::GotoInput);
}

void LargeViewModel::close_goto_bar()
{
    goto_open_ = false;
    notify();
    emit focus_requested(FocusTarget::View);
}

void LargeViewModel::set_search_text(const QString& text)
{
    if (text == search_text_)
        return;
    search_text_ = text;
    if (!search_open_)
        return;
    // Empty text needs no pause: start_search() then starts no job and just clears the matches.
    if (text.isEmpty()) {
        start_search();
        return;
    }
    // A key stops the running search at once, so that every key is drawn
    // at once; a whole-file search starts only once typing pauses.
    search_stop_.request_stop();
    search_stop_ = std::stop_source();
    matches_.clear();
    current_match_ = 0;
    // The search counts as running during the pause too, so the counter does not report a finished
    // search without matches while the user types.
    search_running_ = true;
    search_awaits_index_ = false;
    search_pause_.replace(kit::run_after(this, search_pause_ms, [this] { start_search(); }));
    notify();
}

void LargeViewModel::toggle_case()
{
    case_insensitive_ = !case_insensitive_;
    start_search();
}

// Restarts the search from the current text and case setting. It has three outcomes: empty text
// clears the old result, an unbuilt index leaves the search marked as running until finish_index()
// calls this again, and otherwise a job is started.
void LargeViewModel::start_search()
{
    // A start from another cause, such as a case change, replaces the one still waiting for typing
    // to pause, so the same search does not run twice.
    search_pause_.clear();
    // Empty text passes even without a file, because clearing the old matches needs none.
    if (!search_text_.isEmpty() && !file_)
        return;
    // Each search has its own stop source: stopping the old one ends it, and
    // its result, carrying a token the view no longer holds, is dropped.
    search_stop_.request_stop();
    search_stop_ = std::stop_source();
    matches_.clear();
    current_match_ = 0;
    search_running_ = !search_text_.isEmpty();
    search_awaits_index_ = search_running_ && !index_ready_;
    if (search_running_ && !search_awaits_index_) {
        kit::run_on_pool([self = this, relay = relay_, file = file_, stop = search_stop_.get_token(),
                             query = search_text_.toStdString(), case_insensitive = case_insensitive_] {
            auto lines = large_file::large_search_task(query, stop, *file, case_insensitive);
            relay->post(
                [self, stop, lines = std::move(lines)]() mutable { self->install_matches(stop, std::move(lines)); });
        });
    }
    notify();
}

void LargeViewModel::install_matches(const std::stop_token& search, std::vector<std::uint64_t> lines)
{
    // Tokens are equal when they share a stop state, so this identifies the search itself and not
    // whether it was stopped.
    if (search != search_stop_.get_token())
        return;
    matches_ = std::move(lines);
    current_match_ = 0;
    search_running_ = false;
    notify();
}

void LargeViewModel::step(int direction)
{
    if (matches_.empty())
        return;
    current_match_ = step_match(current_match_, matches_.size(), direction);
    // Matches are row numbers, so the current one can serve directly as the top row.
    scroll_row_ = matches_[current_match_];
    notify();
}

QString LargeViewModel::counter_text() const
{
    return match_counter_text(matches_.size(), current_match_, search_running_);
}

void LargeViewModel::go_to_line()
{
    const auto line = parse_line_number(goto_text_);
    if (!line)
        return;
    scroll_row_ = *line - 1;
    notify();
}

void LargeViewModel::copy_viewport()
{
    if (!file_)
        return;
    // Rows are read by line number, which needs the index.
    if (!index_ready_) {
        set_clipboard_text({});
        return;
    }
    const std::uint64_t first = first_visible_row();
    // The end is exclusive and limited to the last row: with 1000 rows, a first row of 950 and a
    // limit of 60, the end is 1000 and 50 rows are copied.
    const std::uint64_t end = std::min(first + viewport_copy_rows, shown_rows());
    // The rows are read off the UI thread, which never waits for the lock.
    kit::run_on_pool([relay = relay_, file = file_, first, end] {
        auto text = file->lock()->lines(first, end);
        relay->post([text = std::move(text)] {
            if (text)
                set_clipboard_text(*text);
            else
                notify_first_window(
                    kit::NotificationKind::Error, QStringLiteral("复制失败：") + error_text(text.error()));
        });
    });
}

void LargeViewModel::save_copy(std::filesystem::path target)
{
    if (!file_)
        return;
    if (!index_ready_) {
        notify_first_window(kit::NotificationKind::Error,
            QStringLiteral("保存失败：") + error_text(large_file::Error{large_file::Failure::IndexNotReady}));
        return;
    }
    // Starting another copy does not stop an earlier one. Both report their outcome, but only the
    // one with the newest number may change or clear the shown progress.
    const std::uint64_t generation = ++copy_generation_;
    copy_progress_ = 0.0F;
    notify();
    auto progress = progress_poster([this, generation](float value) {
        if (copy_generation_ == generation)
            copy_progress_ = value;
    });
    kit::run_on_pool([self = this, relay = relay_, file = file_, target = std::move(target),
                         stop = lifetime_stop_.get_token(), progress = std::move(progress), generation] {
        const auto saved = large_file::save_copy_task(target, *file, stop, progress);
        relay->post([self, saved, generation] {
            emit self->files_written();
            if (self->copy_generation_ == generation) {
                self->copy_progress_.reset();
                self->notify();
            }
            if (saved)
                notify_first_window(kit::NotificationKind::Success, QStringLiteral("副本已保存"));
            else
                notify_first_window(
                    kit::NotificationKind::Error, QStringLiteral("保存失败：") + error_text(saved.error()));
        });
    });
}

large_file::ProgressCallback LargeViewModel::progress_poster(std::function<void(float)> show)
{
    // The last percent is shared by all copies of the callback and is atomic because the callback
    // runs on the job's side. It starts at 0, so 0.004 posts nothing, 0.256 posts as 25 percent,
    // and 0.259 is then skipped.
    auto shown_percent = std::make_shared<std::atomic<int>>(0);
    return [self = this, relay = relay_, shown_percent, show = std::move(show)](float value) {
        const int percent = static_cast<int>(value * 100.0F);
        if (shown_percent->exchange(percent) == percent)
            return;
        relay->post([self, show, value] {
            show(value);
            self->notify();
        });
    };
}

void LargeViewModel::start_stream_op(
    std::filesystem::path path, large_file::StreamOp op, std::string query, std::string replacement)
{
    if (!file_)
        return;
    large_file::StreamJob job{std::move(path), std::move(query), std::move(replacement), {}, op};
    // What the user saw is what gets rewritten, or nothing.
    job.expected_version = file_->file()->opened_status();
    run_stream_job(std::move(job));
}

bool LargeViewModel::overwrite_changes()
{
    // Taking the job out of its slot means one confirmation runs it once; a second call finds
    // nothing and returns false.
    std::optional<large_file::StreamJob> job = std::exchange(changed_write_back_, std::nullopt);
    if (!job || !file_)
        return false;
    // Without an expected version the job is no longer tied to the state of the file the user
    // first saw.
    job->expected_version.reset();
    run_stream_job(std::move(*job));
    return true;
}

void LargeViewModel::run_stream_job(large_file::StreamJob job)
{
    // Starting any write-back discards one still waiting for the user's answer.
    changed_write_back_.reset();
    stream_stop_ = std::stop_source();
    stream_op_ = job.op;
    stream_progress_ = 0.0F;
    job.stop = stream_stop_.get_token();
    // The token ties progress to this run. finish_stream_op() swaps in a source without a stop
    // state, so a late step no longer matches and is dropped.
    job.progress = progress_poster([this, stream = stream_stop_.get_token()](float value) {
        if (stream_stop_.get_token() == stream)
            stream_progress_ = value;
    });
    notify();
    kit::run_on_pool([self = this, relay = relay_, job = std::move(job)]() mutable {
        const auto result = large_file::run_stream_op(job);
        // The rewritten file is mapped here too, off the UI thread.
        auto reopened = result ? map_shared(job.target, nullptr) : nullptr;
        relay->post([self, job = std::move(job), result, reopened = std::move(reopened)]() mutable {
            self->finish_stream_op(std::move(job), result, std::move(reopened));
        });
    });
}

void LargeViewModel::finish_stream_op(large_file::StreamJob job, const large_file::Result<std::uint64_t>& result,
    std::shared_ptr<SharedLargeFile> reopened)
{
    stream_stop_ = std::stop_source(std::nostopstate);
    stream_op_.reset();
    // Emitted before the result is examined, so listeners hear of failed write-backs too.
    emit files_written();
    if (!result && result.error().failure == large_file::Failure::FileChanged) {
        // The kept job loses its token and callback, which belong to the run that just ended;
        // run_stream_job() supplies new ones if the user chooses to overwrite.
        job.stop = {};
        job.progress = {};
        changed_write_back_ = std::move(job);
        notify();
        emit changed_by_another_program();
        return;
    }
    if (!result) {
        notify_first_window(kit::NotificationKind::Error, QStringLiteral("操作失败：") + error_text(result.error()));
        notify();
        return;
    }
    // A failed reopen keeps the previous view without a message.
    if (reopened)
        install(std::move(reopened));
    notify_first_window(kit::NotificationKind::Success, stream_op_notice(job.op, *result));
    notify();
}

} // namespace scrivlet::large_view
