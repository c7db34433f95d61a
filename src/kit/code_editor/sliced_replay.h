#pragma once

#include "src/kit/code_editor/text_change.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace scrivlet::kit {

// The changes of one undo or redo, which the library replays one by one,
// joined where each continues the one before: removals come last first,
// each ending where the one before it began; insertions follow, each where
// the one before it ended.
class ReplayedChanges {
public:
    bool empty() const { return removed_last_first_.empty() && inserted_.empty(); }
    bool joins(const TextChange& next) const;
    void add(TextChange next);
    // The joined change; empty afterwards.
    TextChange take();

private:
    std::size_t start_ = 0;
    std::vector<std::string> removed_last_first_;
    std::string inserted_;
    bool by_user_ = false;
};

// An undo or redo of a step of the user's, which may span several of the
// library's steps (a text put in by slices holds one per slice). Such a
// step goes back or again a library step per loop turn, and its changes
// reach listeners joined, once the last is replayed.
class SlicedReplay {
public:
    // Marks in the library's history: the library's step that holds one is
    // joined to the step before or after it into one step of the user's.
    static constexpr int joins_step_before = -1;
    static constexpr int joins_step_after = -2;

    class Host {
    public:
        virtual ~Host() = default;
        // Undoes or redoes one of the library's steps; its changes come to
        // collect() meanwhile.
        virtual void replay_library_step(bool redoing) = 0;
        // Sends the change of an edit still being completed to collect().
        virtual void flush_change() = 0;
        // The replay goes on over further turns: input must put the rest in
        // first. Returns the filter that sees to that.
        virtual QObject* goes_on_over_turns() = 0;
        virtual void send(const TextChange& change) = 0;
    };

    SlicedReplay(std::unique_ptr<Host> host, bool redoing);

    // Replays the next library step, or joins or sends the changes once all
    // are replayed; false once the replay is over (see finish).
    bool step();
    // Inside a library step, whose reads and notifications must not replay
    // the rest.
    bool stepping() const { return stepping_; }
    // A mark of the library's history was replayed.
    void mark_replayed(int mark);
    // Takes a change of the replay to be joined with the others; false once
    // the joined change is sent, when changes go to listeners as they come.
    bool collect(TextChange change);
    // The filter of goes_on_over_turns, if the replay went on over turns.
    QObject* input_filter() const { return input_filter_; }
    // Sends what is still to send, once the replay is over.
    void send_rest();

private:
    void send_changes();

    std::unique_ptr<Host> host_;
    bool redoing_ = false;
    // The library's step just replayed is joined to the next one to replay.
    bool continues_ = false;
    bool stepping_ = false;
    // Once the last library step is replayed, the changes are joined in a
    // turn of their own, sent in the next, and the text shown in the one
    // after: the first paint of a long text wraps lines for about as long
    // as the listeners take.
    bool all_replayed_ = false;
    std::optional<ReplayedChanges> collected_ = ReplayedChanges();
    std::optional<TextChange> joined_;
    bool sent_ = false;
    QObject* input_filter_ = nullptr;
};

} // namespace scrivlet::kit
