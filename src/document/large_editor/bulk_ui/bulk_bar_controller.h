#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QObject>

#include "src/kit/executor.h"
#include "src/text/large_edit/bulk_bar.h"
#include "src/text/large_edit/edit_session.h"

namespace scrivlet::large_editor {

class LargeEditor;

// The one-byte command the shell passes to the editor.
enum class LargeEditorCommand : std::uint8_t { Search = 0, Replace = 1, SortLines = 2, DedupLines = 3 };

// The bulk bar's commands for one editor: opens and closes the bar, runs
// its search and write jobs in the background (one at a time, the newest
// wins) and puts their results into the bar's texts. The bar's state lives
// in the edit session; this class owns only the running job.
class BulkBarController : public QObject {
    Q_OBJECT

public:
    explicit BulkBarController(LargeEditor& editor);

    const BulkBar& bar() const;

    void run_command(LargeEditorCommand command);
    void open(bool replace);
    // Closes the bar and stops its job; false when the bar showed nothing.
    bool escape();
    // Stops the job and searches again for the bar's query, if it has one;
    // after an edit of the text, behind the keys that follow it.
    void restart_search(bool after_edit = false);
    void stop_job();
    void toggle_case();
    void toggle_regex();
    void next_match();
    void prev_match();
    void start_replace_all();
    void on_query_changed(std::string text);
    void on_query_enter(bool shift);
    void on_replacement_changed(std::string text);

signals:
    // The bar's query input should take the keyboard focus (or the editor).
    void focus_query_requested();
    void focus_editor_requested();

private:
    void start(BulkOperation operation);
    void cancel_job();
    void run_job(const std::shared_ptr<BulkJob>& job);
    void apply_result(BulkOutcome outcome, const BulkJob& job);

    LargeEditor& editor_;
    kit::Task task_;
};

} // namespace scrivlet::large_editor
