#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet::large_editor {

enum class BulkJobState : std::uint8_t { Write = 0, Search = 1, Idle = 2 };
enum class PendingDirection : std::uint8_t { Next = 0, Previous = 1, None = 2 };

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

// The kept matches of the last search and the one navigation points at.
struct BulkMatchList {
    std::optional<std::uint64_t> current;
    std::vector<ByteRange> ranges;
    bool truncated = false;
    // The first match not kept, when there were more.
    std::optional<ByteRange> next;
};

// The large editor's bulk bar without its widgets or its jobs: whether it is
// open and for what, the query and its options, the running job's label,
// the last result's texts and the kept matches with the one navigation
// points at. The editor runs the jobs and redraws.
class BulkBar {
public:
    bool bar_open() const { return bar_open_; }
    bool replace_mode() const { return replace_mode_; }
    bool case_sensitive() const { return case_sensitive_; }
    bool regex() const { return regex_; }
    // The inputs exist once the bar was first opened.
    bool inputs_created() const { return inputs_created_; }
    const std::string& query_text() const { return query_text_; }
    const std::string& replacement_text() const { return replacement_text_; }
    BulkJobState job_state() const { return job_state_; }
    const std::string& label() const { return label_; }
    const std::optional<std::string>& status() const { return status_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<BulkMatchList>& matches() const { return matches_; }
    // The current match, when one is selected and inside the list.
    std::optional<ByteRange> current_match() const;
    // Whether the bar shows anything at all; while it does, an edit searches again.
    bool visible() const;
    // The query a search runs with, once the bar has a non-empty one.
    std::optional<std::string> search_query() const;

    // Opens the bar (a replace always switches to replacing); true when it was closed.
    bool open(bool replace);
    // Closes the bar and drops the job and its texts; false when nothing showed.
    bool close();
    void toggle_case() { case_sensitive_ = !case_sensitive_; }
    void toggle_regex() { regex_ = !regex_; }
    // False when the bar is closed or the query did not change.
    bool set_query(std::string text);
    // False when the replacement did not change.
    bool set_replacement(std::string text);
    void set_status(std::optional<std::string> text) { status_ = std::move(text); }
    void set_error(std::string text) { error_ = std::move(text); }

    // Jobs. Starting one names it and returns its generation; a result
    // counts only while its job is the running one.
    std::uint64_t start_job(std::string label, bool search);
    bool is_running(std::uint64_t generation) const;
    void end_job();
    // Drops the running job's state, the matches and the error.
    void cancel_job();
    // The matches of a finished search; a step asked for while it ran
    // selects the first or last one unless `blocked`.
    void take_matches(
        std::vector<ByteRange> ranges, bool truncated, bool blocked, std::optional<ByteRange> next = std::nullopt);
    // The matches of the text after an edit, followed from the kept ones
    // without a search; no match is current.
    void follow_matches(std::vector<ByteRange> ranges, bool truncated, std::optional<ByteRange> next);

    // Selects the next or previous match, cycling; a step during a search
    // waits for its matches. True when a match was selected now.
    bool step_match(bool forward, bool blocked);
    // Whether the next layout scrolls to the current match; asking clears it.
    bool take_scroll_to_match() { return std::exchange(scroll_to_match_, false); }
    bool scroll_to_match_pending() const { return scroll_to_match_; }

private:
    bool inputs_created_ = false;
    std::string query_text_;
    std::string replacement_text_;
    bool bar_open_ = false;
    bool replace_mode_ = false;
    bool case_sensitive_ = false;
    bool regex_ = false;

    std::optional<BulkMatchList> matches_;
    std::optional<std::string> error_;
    std::optional<std::string> status_;
    std::uint64_t generation_ = 0;
    std::string label_;
    BulkJobState job_state_ = BulkJobState::Idle;
    bool scroll_to_match_ = false;
    PendingDirection pending_direction_ = PendingDirection::None;
};

} // namespace scrivlet::large_editor
