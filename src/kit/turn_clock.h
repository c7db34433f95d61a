#pragma once

namespace scrivlet::kit {

// The UI thread's processor time spent in the turn of its event loop under
// way, in milliseconds: counted from the moment the loop last went to wait
// for events, which costs the thread none. Work that may as well run a
// turn later (a step of the editor's background wrap) asks first, so that
// it does not add its milliseconds to a turn that already spent them on a
// paint, a resize or the preview's slice: the window's answer to the next
// input waits for the whole turn. Call it on the UI thread.
double turn_spent_ms();

// What the turn before the one under way spent, counted likewise. Input that
// came while it ran is handled in this turn, after its timers.
double previous_turn_spent_ms();

// Milliseconds of the calling thread's processor time; tests stand in for
// it, and none is the thread's own.
using ThreadClock = double (*)();
void count_turns_with(ThreadClock clock);

} // namespace scrivlet::kit
