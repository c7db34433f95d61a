#pragma once

#include "src/io/large_file/error.h"
#include "src/io/large_file/ops.h"
#include "src/kit/entity.h"
#include "src/kit/executor.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace scrivlet::large_file {
class SharedLargeFile;
}

namespace scrivlet::large_view {

class UiRelay;

// The state of a read-only large-file view and the background jobs behind
// it: the open file, the line index build, the search, go-to-line, copies and
// streaming write-back. UI thread only; jobs report back through a relay and
// touch nothing here directly.
class LargeViewModel : public kit::Entity {
    Q_OBJECT

public:
    // Where the focus should go after a bar opened or closed.
    enum class FocusTarget { SearchInput, GotoInput, View };

    explicit LargeViewModel(QObject* parent = nullptr);
    ~LargeViewModel() override;

    // Maps `path` in the background; on success installs the file and starts
    // indexing, then calls `done` with no error; otherwise with the error.
    void open(std::filesystem::path path, std::function<void(std::optional<large_file::Error>)> done);
    // Takes over an opened file: estimated total, unbuilt index, top row.
    void install(std::shared_ptr<large_file::SharedLargeFile> file);

    const std::shared_ptr<large_file::SharedLargeFile>& file() const { return file_; }
    bool has_file() const { return file_ != nullptr; }
    std::uint64_t line_count() const { return line_count_; }
    // Rows the view shows: the line total, at least one.
    std::uint64_t shown_rows() const { return std::max<std::uint64_t>(line_count_, 1); }
    std::uint64_t length() const;
    bool index_ready() const { return index_ready_; }
    // First visible row ÷ 32 at the last chunk prefetch.
    std::uint64_t prefetch_key() const { return prefetch_key_; }
    float index_progress() const { return index_progress_; }
    // Why the last index build failed, in the user's words; empty while it
    // runs or after it succeeded.
    const QString& index_failure() const { return index_failure_; }
    // Line endings of the file, by its first line break.
    bool crlf() const { return crlf_; }

    // Scrolling: the row asked for at the top, which may lie past the end
    // (go-to-line does not clamp), and the row actually shown there.
    std::uint64_t scroll_row() const { return scroll_row_; }
    void scroll_to_row(std::uint64_t row);
    std::uint64_t first_visible_row() const { return std::min(scroll_row_, shown_rows() - 1); }
    // Starts a chunk prefetch when `first_row` entered another block.
    void prefetch_around(std::uint64_t first_row);
    // Reads rows [first, first + rows) in the background as the view would,
    // by line number once the index exists and else from the file's start,
    // each line cut after `max_line_bytes`; hands the text, or the read's
    // error, to `done` on the UI thread while this document lives.
    void read_rows(std::uint64_t first, std::uint64_t rows, std::size_t max_line_bytes,
        std::function<void(large_file::Result<std::string>)> done);

    // The widget that holds the view's focus, once a view shows this state.
    QWidget* focus_widget() const { return focus_widget_; }
    void set_focus_widget(QWidget* widget) { focus_widget_ = widget; }

    // Bars.
    bool search_open() const { return search_open_; }
    bool goto_open() const { return goto_open_; }
    void toggle_search_bar();
    void toggle_goto_bar();
    void close_search_bar();
    void close_goto_bar();

    // Search.
    const QString& search_text() const { return search_text_; }
    void set_search_text(const QString& text);
    bool case_insensitive() const { return case_insensitive_; }
    void toggle_case();
    bool search_running() const { return search_running_; }
    const std::vector<std::uint64_t>& matches() const { return matches_; }
    std::uint64_t current_match() const { return current_match_; }
    void next_match() { step(1); }
    void previous_match() { step(-1); }
    QString counter_text() const;

    // Go-to-line.
    const QString& goto_text() const { return goto_text_; }
    void set_goto_text(const QString& text) { goto_text_ = text; }
    void go_to_line();

    // Puts the rows from the first visible one, at most 60, each ended by a
    // line feed, on the clipboard; an empty text while the index is missing.
    // Rows that cannot be read whole leave the clipboard as it was and the
    // first window says why.
    void copy_viewport();
    // Writes the decoded text to `target` in the background, then tells the
    // first window.
    void save_copy(std::filesystem::path target);
    // The progress (0 to 1) of the latest copy being saved, if one runs.
    std::optional<float> copy_progress() const { return copy_progress_; }
    // The running write-back and its progress (0 to 1), if one runs.
    std::optional<large_file::StreamOp> stream_op() const { return stream_op_; }
    float stream_progress() const { return stream_progress_; }
    // Rewrites the file at `path` in the background; on success reopens it.
    // A file another program wrote since the view mapped it is left as it
    // is: the write-back waits for overwrite_changes() and the view emits
    // changed_by_another_program().
    void start_stream_op(
        std::filesystem::path path, large_file::StreamOp op, std::string query, std::string replacement);
    // Runs the write-back that found the file changed again, over what the
    // file holds now; false when none waits.
    bool overwrite_changes();

signals:
    // The line total or the file length changed.
    void totals_changed();
    void focus_requested(scrivlet::large_view::LargeViewModel::FocusTarget target);
    // A copy or a write-back has ended and may have changed the files of a folder.
    void files_written();
    // A write-back wrote nothing: another program changed the file since the
    // view mapped it.
    void changed_by_another_program();

private:
    void start_index();
    void finish_index(std::uint64_t generation, const large_file::Result<std::uint64_t>& line_count);
    void start_search();
    void install_matches(const std::stop_token& search, std::vector<std::uint64_t> lines);
    void step(int direction);
    void set_line_count(std::uint64_t line_count);
    void run_stream_job(large_file::StreamJob job);
    void finish_stream_op(large_file::StreamJob job, const large_file::Result<std::uint64_t>& result,
        std::shared_ptr<large_file::SharedLargeFile> reopened);
    // A job's progress callback that hands whole-percent steps to `show` on
    // the UI thread, while this document lives; a post per step would flood
    // the UI thread.
    large_file::ProgressCallback progress_poster(std::function<void(float)> show);

    std::shared_ptr<UiRelay> relay_;
    std::shared_ptr<large_file::SharedLargeFile> file_;
    std::uint64_t line_count_ = 0;
    bool index_ready_ = false;
    bool crlf_ = false;
    float index_progress_ = 0.0F;
    QString index_failure_;
    std::stop_source index_stop_{std::nostopstate};
    std::uint64_t prefetch_key_ = UINT64_MAX;
    std::uint64_t scroll_row_ = 0;

    bool search_open_ = false;
    bool goto_open_ = false;
    bool case_insensitive_ = false;
    QString search_text_;
    QString goto_text_;
    std::stop_source search_stop_;
    // The search after the last key, once typing pauses.
    kit::TaskSlot search_pause_;
    bool search_running_ = false;
    // A search that ran before the index existed found nothing; it runs
    // again once the index is built.
    bool search_awaits_index_ = false;
    std::vector<std::uint64_t> matches_;
    std::uint64_t current_match_ = 0;

    std::stop_source stream_stop_{std::nostopstate};
    // Stops the prefetch and the copies when the document goes.
    std::stop_source lifetime_stop_;
    std::optional<large_file::StreamOp> stream_op_;
    // The write-back that found the file changed, until the user answers.
    std::optional<large_file::StreamJob> changed_write_back_;
    float stream_progress_ = 0.0F;
    std::optional<float> copy_progress_;
    // Tells the saves of copies apart, so that only the latest one shows.
    std::uint64_t copy_generation_ = 0;
    QPointer<QWidget> focus_widget_;
};

} // namespace scrivlet::large_view
