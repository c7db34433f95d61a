/*
 * Drives one undo or redo over several calls of step() and merges the changes it yields. While the
 * library replays a step, mark_replayed learns whether another belongs with it and collect gathers
 * the changes. When no mark asks for more, later calls join the changes, send them and end the
 * replay. A replay of a single library step ends in its first call and leaves the sending to
 * send_rest.
 */
#include "src/kit/code_editor/sliced_replay.h"

#include <utility>

namespace scrivlet::kit {

bool ReplayedChanges::joins(const TextChange& next) const
{
    if (next.by_user != by_user_)
        return false;
    // After a removal at 15, one of 5 bytes at 10 joins, as 10 + 5 is 15. No removal joins once
    // text was inserted, and a change that does both joins nothing before it.
    if (next.inserted.empty())
        return inserted_.empty() && next.start + next.removed.size() == start_;
    return next.removed.empty() && next.start == start_ + inserted_.size();
}

void ReplayedChanges::add(TextChange next)
{
    if (empty())
        by_user_ = next.by_user;
    if (!next.removed.empty()) {
        start_ = next.start;
        removed_last_first_.push_back(std::move(next.removed));
    } else if (inserted_.empty()) {
        start_ = next.start;
    }
    if (inserted_.empty())
        inserted_ = std::move(next.inserted);
    else
        inserted_ += next.inserted;
}

TextChange ReplayedChanges::take()
{
    TextChange joined{start_, {}, std::move(inserted_), by_user_};
    if (removed_last_first_.size() == 1) {
        joined.removed = std::move(removed_last_first_.front());
    } else {
        std::size_t size = 0;
        for (const std::string& part : removed_last_first_)
            size += part.size();
        joined.removed.reserve(size);
        // Walking backwards restores the text's order: "ef" then "cd" become "cdef".
        for (auto part = removed_last_first_.rbegin(); part != removed_last_first_.rend(); ++part)
            joined.removed += *part;
    }
    *this = {};
    return joined;
}

SlicedReplay::SlicedReplay(std::unique_ptr<Host> host, bool redoing) : host_(std::move(host)), redoing_(redoing)
{
}

void SlicedReplay::mark_replayed(int mark)
{
    // Undo runs backwards, so it looks for the mark that joins the step before, redo for the
    // other. A step may hold both, and |= keeps a match.
    continues_ |= mark == (redoing_ ? joins_step_after : joins_step_before);
}

bool SlicedReplay::collect(TextChange change)
{
    if (!collected_)
        return false;
    // A change that does not fit goes after what was collected, so listeners get them in order.
    if (!collected_->empty() && !collected_->joins(change))
        host_->send(collected_->take());
    collected_->add(std::move(change));
    return true;
}

// A step the library replays whole could hold a text of hundreds of
// thousands of lines: one made of joined library steps goes a library step
// per loop turn.
bool SlicedReplay::step()
{
    if (all_replayed_) {
        if (sent_)
            return false;
        if (joined_ || collected_->empty())
            send_changes();
        else
            joined_ = collected_->take();
    } else {
        stepping_ = true;
        continues_ = false;
        host_->replay_library_step(redoing_);
        stepping_ = false;
        if (!continues_ && !input_filter_)
            return false;
        all_replayed_ = !continues_;
    }
    if (!input_filter_)
        input_filter_ = host_->goes_on_over_turns();
    return true;
}

void SlicedReplay::send_rest()
{
    if (!sent_)
        send_changes();
}

void SlicedReplay::send_changes()
{
    // Listeners reading the editor meanwhile have nothing left to replay.
    const bool stepping = std::exchange(stepping_, true);
    // The flushed change must come while collected_ still holds a value; once that is taken below,
    // collect refuses further changes.
    host_->flush_change();
    std::optional<ReplayedChanges> collected = std::exchange(collected_, std::nullopt);
    if (joined_)
        host_->send(*joined_);
    if (!collected->empty())
        host_->send(collected->take());
    stepping_ = stepping;
    sent_ = true;
}

} // namespace scrivlet::kit
