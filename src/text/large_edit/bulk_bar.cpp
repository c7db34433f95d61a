/*
 * Holds the state of the bulk bar and decides which of its changes count. A job passes through
 * start_job, which hands out a generation, then is_running, which tells whether a result is still
 * wanted, then end_job or cancel_job. A search's ranges arrive through take_matches, and
 * step_match moves the current index over them. A step asked for during a search is parked in
 * pending_direction_ until the matches come.
 */
#include "src/text/large_edit/bulk_bar.h"

namespace scrivlet::large_editor {

std::optional<ByteRange> BulkBar::current_match() const
{
    if (!matches_ || !matches_->current || *matches_->current >= matches_->ranges.size())
        return std::nullopt;
    return matches_->ranges[*matches_->current];
}

bool BulkBar::visible() const
{
    return job_state_ != BulkJobState::Idle || bar_open_ || status_.has_value();
}

std::optional<std::string> BulkBar::search_query() const
{
    // close() leaves inputs_created_ and the text alone, so the last query is still returned after
    // the bar was closed.
    if (!inputs_created_ || query_text_.empty())
        return std::nullopt;
    return query_text_;
}

bool BulkBar::open(bool replace)
{
    inputs_created_ = true;
    const bool was_open = bar_open_;
    bar_open_ = true;
    // Asking for a plain search while the bar is already open keeps the replace mode; only a
    // closed bar takes the mode as given.
    if (replace || !was_open)
        replace_mode_ = replace;
    return !was_open;
}

bool BulkBar::close()
{
    if (!visible())
        return false;
    cancel_job();
    status_.reset();
    bar_open_ = false;
    replace_mode_ = false;
    return true;
}

bool BulkBar::set_query(std::string text)
{
    if (!bar_open_ || text == query_text_)
        return false;
    query_text_ = std::move(text);
    return true;
}

bool BulkBar::set_replacement(std::string text)
{
    if (text == replacement_text_)
        return false;
    replacement_text_ = std::move(text);
    return true;
}

std::uint64_t BulkBar::start_job(std::string label, bool search)
{
    label_ = std::move(label);
    job_state_ = search ? BulkJobState::Search : BulkJobState::Write;
    // A new number makes is_running false for every earlier generation, so a late result of a
    // replaced job can be told apart.
    return ++generation_;
}

bool BulkBar::is_running(std::uint64_t generation) const
{
    return job_state_ != BulkJobState::Idle && generation_ == generation;
}

void BulkBar::end_job()
{
    label_.clear();
    job_state_ = BulkJobState::Idle;
}

void BulkBar::cancel_job()
{
    if (job_state_ != BulkJobState::Idle)
        end_job();
    matches_.reset();
    error_.reset();
    scroll_to_match_ = false;
    pending_direction_ = PendingDirection::None;
}

void BulkBar::take_matches(std::vector<ByteRange> ranges, bool truncated, bool blocked, std::optional<ByteRange> next)
{
    matches_ = BulkMatchList{std::nullopt, std::move(ranges), truncated, next};
    // The parked step is used up even when it selects nothing, so it can't act on a later search.
    const PendingDirection direction = std::exchange(pending_direction_, PendingDirection::None);
    if (direction == PendingDirection::None || matches_->ranges.empty() || blocked)
        return;
    matches_->current = direction == PendingDirection::Next ? 0 : matches_->ranges.size() - 1;
    scroll_to_match_ = true;
}

void BulkBar::follow_matches(std::vector<ByteRange> ranges, bool truncated, std::optional<ByteRange> next)
{
    matches_ = BulkMatchList{std::nullopt, std::move(ranges), truncated, next};
}

bool BulkBar::step_match(bool forward, bool blocked)
{
    if (job_state_ == BulkJobState::Search) {
        pending_direction_ = forward ? PendingDirection::Next : PendingDirection::Previous;
        return false;
    }
    if (!matches_ || blocked || matches_->ranges.empty())
        return false;
    const std::uint64_t n = matches_->ranges.size();
    const std::optional<std::uint64_t> current = matches_->current;
    // Both directions wrap around. With n = 3, forward from 2 gives (2 + 1) % 3 = 0 and back from
    // 0 gives (0 + 3 - 1) % 3 = 2; adding n first keeps the unsigned value from dropping below
    // zero.
    if (forward)
        matches_->current = current ? (*current + 1) % n : 0;
    else
        matches_->current = current ? (*current + n - 1) % n : n - 1;
    scroll_to_match_ = true;
    return true;
}

} // namespace scrivlet::large_editor
