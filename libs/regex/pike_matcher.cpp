#include "libs/regex/pike_matcher.h"

#include "libs/regex/look.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace scrivlet::regex {

namespace {

// Rows are a handful of slots; a plain loop beats a library call.
inline void copy_slots(const std::uint64_t* from, std::uint64_t* to, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
}

} // namespace

std::optional<PikeMatcher> PikeMatcher::create(
    const Automaton& automaton, std::uint64_t table_limit, Acceleration acceleration)
{
    std::uint64_t states = automaton.states().size();
    std::uint64_t slots = automaton.slot_count();
    if (slots != 0 && states > std::numeric_limits<std::uint64_t>::max() / slots)
        return std::nullopt;
    if (states * slots > table_limit)
        return std::nullopt;
    return PikeMatcher(automaton, acceleration);
}

PikeMatcher::PikeMatcher(const Automaton& automaton, Acceleration acceleration)
    : automaton_(&automaton),
      slot_count_(automaton.slot_count()),
      empty_row_(slot_count_, no_position),
      current_table_(automaton.states().size() * slot_count_, no_position),
      next_table_(automaton.states().size() * slot_count_, no_position),
      seen_(automaton.states().size(), 0),
      scratch_(slot_count_, no_position),
      match_(slot_count_, no_position),
      behind_current_(automaton.look_behinds().size()),
      behind_next_(automaton.look_behinds().size()),
      behind_holds_(automaton.look_behinds().size(), 0)
{
    stack_.resize(automaton.states().size() * 2 + automaton.alternatives_size() + 1);
    current_.reserve(automaton.states().size() + 1);
    next_.reserve(automaton.states().size() + 1);
    if (acceleration == Acceleration::Plain)
        return;
    compute_first_bytes();
    if (first_bytes_)
        literal_ = find_required_literal(automaton);
    // A short literal occurs on most lines; the automaton then skips better.
    if (literal_ && literal_->bytes.size() < (literal_->max_before == 0 ? 2U : 3U))
        literal_.reset();
    // Behind a literal the automaton confirms each occurrence, so the
    // machine runs only where a match can end, not over every line that
    // merely holds the literal.
    if (first_bytes_)
        dfa_ = LazyDfa::create(automaton);
    // The anchored automaton finds the match at an occurrence of a leading
    // literal by itself, and elsewhere tries the few starts the skipping
    // automaton leaves before a possible match end, so that the machine
    // runs only where those two cannot answer.
    if (dfa_)
        anchored_ = AnchoredDfa::create(automaton);
    literal_leads_ = anchored_ && literal_ && literal_->min_before == 0 && literal_->max_before == 0;
}

void PikeMatcher::next_step()
{
    if (++step_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        step_ = 1;
    }
}

// Visits every state reachable from the roots without consuming a byte,
// once each; `visit` sees the byte-consuming and match states, `passes`
// decides whether an assertion lets the walk through.
template <typename Passes, typename Visit>
void PikeMatcher::walk_closure(std::span<const StateId> roots, Passes passes, Visit visit)
{
    next_step();
    auto& pending = pending_;
    pending.assign(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        const StateId id = pending.back();
        pending.pop_back();
        if (seen_[id] == step_)
            continue;
        seen_[id] = step_;
        const State& s = automaton_->state(id);
        switch (s.kind) {
        case StateKind::Look:
            if (passes(s))
                pending.push_back(s.target);
            break;
        case StateKind::Capture: pending.push_back(s.target); break;
        case StateKind::BinaryUnion:
            pending.push_back(s.second);
            pending.push_back(s.target);
            break;
        case StateKind::Union:
            for (StateId alternative : automaton_->alternatives(s))
                pending.push_back(alternative);
            break;
        case StateKind::Fail: break;
        default: visit(id, s); break;
        }
    }
}

// Collects the bytes that the states reachable from the start without
// consuming anything accept. Assertions are assumed to hold, so the set is
// never too small.
void PikeMatcher::compute_first_bytes()
{
    if (!automaton_->look_behinds().empty())
        return;
    std::array<bool, 256> bytes{};
    bool empty_match = false;
    const StateId start = automaton_->start();
    walk_closure(
        {&start, 1}, [](const State&) { return true; },
        [&](StateId, const State& s) {
            switch (s.kind) {
            case StateKind::ByteRange: std::fill(bytes.begin() + s.lo, bytes.begin() + s.hi + 1, true); break;
            case StateKind::Sparse:
                for (const auto& t : automaton_->transitions(s))
                    std::fill(bytes.begin() + t.lo, bytes.begin() + t.hi + 1, true);
                break;
            case StateKind::Dense: {
                const auto table = automaton_->dense(s);
                for (std::size_t b = 0; b < 256; ++b)
                    bytes[b] = bytes[b] || table[b] != 0;
                break;
            }
            default:
                empty_match = true; // a match state: any position may match
                break;
            }
        });
    if (!empty_match && std::count(bytes.begin(), bytes.end(), true) < 256)
        first_bytes_ = bytes;
}

bool PikeMatcher::holds(const State& s, const Position& at) const
{
    if (s.look == LookKind::LookBehind)
        return behind_holds_[s.index] != 0;
    if (s.look == LookKind::NegativeLookBehind)
        return behind_holds_[s.index] == 0;
    return look_holds(s.look, *at.window, at.p, at.length);
}

// Follows every path from root that consumes nothing, in priority order,
// and queues the byte transitions for the next position. True when a match
// state was reached: lower-priority threads must then stop. The first
// alternative of every fork is followed at once; the others wait on the
// stack, with frames that put back the slots a capture changed.
bool PikeMatcher::explore(StateId root, const Position& at)
{
    Frame* stack = stack_.data();
    std::size_t top = 0;
    StateId id = root;
    for (;;) {
        bool follow = false;
        if (seen_[id] != step_) {
            seen_[id] = step_;
            const State& s = automaton_->state(id);
            switch (s.kind) {
            case StateKind::ByteRange:
            case StateKind::Sparse:
            case StateKind::Dense: {
                if (at.at_end)
                    break;
                const StateId target = automaton_->step(s, at.byte);
                if (target == 0)
                    break;
                std::uint64_t* row = next_table_.data() + std::size_t(id) * slot_count_;
                copy_slots(scratch_.data(), row, slot_count_);
                next_.push_back({target, row});
                break;
            }
            case StateKind::Look:
                if (holds(s, at)) {
                    id = s.target;
                    follow = true;
                }
                break;
            case StateKind::Union: {
                const auto alternatives = automaton_->alternatives(s);
                if (alternatives.empty())
                    break;
                for (std::size_t i = alternatives.size() - 1; i > 0; --i)
                    stack[top++] = {alternatives[i], 0, 0, false};
                id = alternatives[0];
                follow = true;
                break;
            }
            case StateKind::BinaryUnion:
                stack[top++] = {s.second, 0, 0, false};
                id = s.target;
                follow = true;
                break;
            case StateKind::Capture:
                if (s.index < slot_count_) {
                    stack[top++] = {0, s.index, scratch_[s.index], true};
                    scratch_[s.index] = at.p;
                }
                id = s.target;
                follow = true;
                break;
            case StateKind::Fail: break;
            case StateKind::Match:
                copy_slots(scratch_.data(), match_.data(), slot_count_);
                matched_ = true;
                return true;
            }
        }
        if (follow)
            continue;
        for (;;) {
            if (top == 0)
                return false;
            const Frame& frame = stack[--top];
            if (!frame.restore) {
                id = frame.state;
                break;
            }
            scratch_[frame.slot] = frame.value;
        }
    }
}

// Runs every look-behind automaton, unanchored, up to position p, so that
// its assertion can be answered at p. Definitions nested in others come
// first, so their answers are ready when the outer ones need them.
void PikeMatcher::update_look_behinds(const Position& at, bool boundary)
{
    const auto definitions = automaton_->look_behinds();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        auto& alive = behind_current_[i];
        auto& next = behind_next_[i];
        if (boundary)
            alive.push_back(definitions[i].start);
        next.clear();
        bool matched = false;
        walk_closure(
            alive, [&](const State& s) { return holds(s, at); },
            [&](StateId, const State& s) {
                if (s.kind == StateKind::Match) {
                    matched = true;
                    return;
                }
                if (at.at_end)
                    return;
                if (const StateId target = automaton_->step(s, at.byte); target != 0)
                    next.push_back(target);
            });
        behind_holds_[i] = matched ? 1 : 0;
    }
}

void PikeMatcher::advance_look_behinds()
{
    for (std::size_t i = 0; i < behind_current_.size(); ++i)
        std::swap(behind_current_[i], behind_next_[i]);
}

// The first position from p where a match holding the literal could start,
// judged from the window's bytes: every match from p holds an occurrence at
// or after the first one found, and starts within reach of it. Also where
// that occurrence ends (or would, past the window).
PikeMatcher::LiteralCandidate PikeMatcher::literal_candidate(const Window& w, std::uint64_t p) const
{
    const RequiredLiteral& literal = *literal_;
    const std::uint64_t size = literal.bytes.size();
    const std::uint64_t held = w.base + w.size;
    const std::uint64_t from = p + literal.min_before;
    // Without an occurrence in the window, the next one ends past it.
    std::uint64_t occurrence = std::max(from, held >= size ? held - size + 1 : 0);
    if (from + size <= held) {
        const void* found = ::memmem(w.bytes + (from - w.base), held - from, literal.bytes.data(), size);
        if (found != nullptr)
            occurrence = w.base + std::uint64_t(static_cast<const std::uint8_t*>(found) - w.bytes);
    }
    std::uint64_t candidate = p;
    if (literal.max_before && occurrence > *literal.max_before)
        candidate = std::max(candidate, occurrence - *literal.max_before);
    if (literal.same_line) {
        const std::uint64_t scan_end = std::min(occurrence, held);
        if (scan_end > p) {
            const void* line_feed = ::memrchr(w.bytes + (p - w.base), '\n', scan_end - p);
            if (line_feed != nullptr)
                candidate = std::max(
                    candidate, w.base + std::uint64_t(static_cast<const std::uint8_t*>(line_feed) - w.bytes) + 1);
        }
    }
    return {candidate, occurrence + size};
}

std::uint64_t PikeMatcher::skip_to_candidate(const Window& w, std::uint64_t p, std::uint64_t limit)
{
    if (dfa_ && p < dfa_quiet_until_)
        return p;
    for (;;) {
        std::optional<std::uint64_t> idle_from;
        if (literal_) {
            const LiteralCandidate found = literal_candidate(w, p);
            p = std::min(limit, found.start);
            idle_from = found.occurrence_end;
        }
        if (!dfa_) {
            const auto& wanted = *first_bytes_;
            while (p < limit && !wanted[w.bytes[p - w.base]])
                ++p;
            return p;
        }
        if (p >= limit)
            return p;
        const LazyDfa::Scan scan = dfa_->candidate(w, p, limit, idle_from);
        if (dfa_->gave_up()) {
            dfa_.reset();
            return scan.candidate;
        }
        if (scan.match_end) {
            dfa_quiet_until_ = *scan.match_end;
            return scan.candidate;
        }
        // Idle again past the occurrence: nothing started before can match,
        // so the literal search takes over once more. Threads still alive
        // at the limit leave the rest to the machine.
        if (!idle_from || scan.candidate >= limit || scan.candidate <= p)
            return scan.candidate;
        p = scan.candidate;
    }
}

SearchResult PikeMatcher::find(Subject& subject, std::uint64_t from, std::uint64_t start_limit)
{
    return literal_leads_ ? find_from_literal(subject, from, start_limit)
                          : run_machine(subject, from, start_limit, StartTries::Anchored);
}

// Every match starts at an occurrence of the literal, so the leftmost match
// starts at the first occurrence from which the anchored automaton finds one.
SearchResult PikeMatcher::find_from_literal(Subject& subject, std::uint64_t from, std::uint64_t start_limit)
{
    const std::uint64_t length = subject.length();
    Window window;
    bool have_window = false;
    for (std::uint64_t p = from; p < start_limit && p < length;) {
        if (!have_window || p < window.cover_begin || p >= window.cover_end) {
            if (!subject.keep_going() || !subject.window_at(p, window))
                return SearchResult::Stopped;
            have_window = true;
        }
        const std::uint64_t limit = std::min({window.cover_end, length, start_limit});
        const std::uint64_t at = literal_candidate(window, p).start;
        if ((at >> 12) != (p >> 12) && !subject.keep_going())
            return SearchResult::Stopped;
        if (at >= limit) {
            p = limit;
            continue;
        }
        if ((window.bytes[at - window.base] & 0xC0) == 0x80) {
            p = at + 1;
            continue;
        }
        const AnchoredDfa::Run run = anchored_->run(window, at, length);
        if (run.outcome == AnchoredDfa::Outcome::NoMatch) {
            p = at + 1;
            continue;
        }
        if (run.outcome == AnchoredDfa::Outcome::Unknown)
            return run_machine(subject, at, start_limit, StartTries::MachineOnly);
        return found_at(subject, at, run.end);
    }
    std::fill(match_.begin(), match_.end(), no_position);
    return SearchResult::NoMatch;
}

// The leftmost match starts at `start` and the anchored automaton found
// where it ends; the machine runs only when the groups' slots are wanted.
SearchResult PikeMatcher::found_at(Subject& subject, std::uint64_t start, std::uint64_t end)
{
    if (groups_wanted_ && slot_count_ > 2)
        return run_machine(subject, start, start + 1, StartTries::MachineOnly);
    std::fill(match_.begin(), match_.end(), no_position);
    match_[0] = start;
    match_[1] = end;
    matched_ = true;
    return SearchResult::Match;
}

// No match starts before p, and one may end at `bound`: the leftmost match
// starts in [p, bound). Runs the anchored automaton from each start there
// that can begin one. The bytes those runs read are capped at a few times
// the stretch, so the search stays linear; past that the machine takes over.
PikeMatcher::StartTry PikeMatcher::try_starts(
    const Window& w, std::uint64_t p, std::uint64_t bound, std::uint64_t length)
{
    const auto& wanted = *first_bytes_;
    std::uint64_t budget = 4 * (bound - p) + 256;
    for (std::uint64_t q = p; q < bound; ++q) {
        const std::uint8_t byte = w.bytes[q - w.base];
        if (!wanted[byte] || (byte & 0xC0) == 0x80)
            continue;
        const AnchoredDfa::Run run = anchored_->run(w, q, length, q + budget);
        if (run.outcome == AnchoredDfa::Outcome::Match)
            return {StartTry::Outcome::Match, q, run.end};
        if (run.outcome == AnchoredDfa::Outcome::Unknown)
            return {StartTry::Outcome::Machine, q, 0};
        budget -= std::min(budget, run.read);
    }
    return {StartTry::Outcome::None, bound, 0};
}

SearchResult PikeMatcher::run_machine(
    Subject& subject, std::uint64_t from, std::uint64_t start_limit, StartTries start_tries)
{
    const std::uint64_t length = subject.length();
    matched_ = false;
    current_.clear();
    next_.clear();
    for (auto& alive : behind_current_)
        alive.clear();
    std::fill(match_.begin(), match_.end(), no_position);
    dfa_quiet_until_ = 0;
    std::uint64_t tries_from = start_tries == StartTries::Anchored && anchored_ ? 0 : no_position;

    const bool behind = !behind_current_.empty();
    const std::uint64_t reach = automaton_->look_behind_reach();
    std::uint64_t p = behind && from > reach ? from - reach : behind ? 0 : from;
    Window window;
    bool have_window = false;
    for (;;) {
        if ((p & 4095) == 0 && !subject.keep_going())
            return SearchResult::Stopped;
        if (!have_window || p < window.cover_begin || p >= window.cover_end) {
            if (!subject.window_at(p, window))
                return SearchResult::Stopped;
            have_window = true;
        }
        const bool at_end = p == length;
        const bool seeding = !matched_ && p >= from && p < start_limit;
        if (current_.empty() && !seeding && p >= from)
            break;
        if (first_bytes_ && current_.empty() && seeding && !at_end) {
            const std::uint64_t limit = std::min({window.cover_end, length, start_limit});
            std::uint64_t candidate = skip_to_candidate(window, p, limit);
            if (candidate != p) {
                if ((candidate >> 12) != (p >> 12) && !subject.keep_going())
                    return SearchResult::Stopped;
                p = candidate;
                continue;
            }
            if (p >= tries_from && p < dfa_quiet_until_) {
                const StartTry tried = try_starts(window, p, std::min(dfa_quiet_until_, limit), length);
                if (tried.outcome == StartTry::Outcome::Match)
                    return found_at(subject, tried.at, tried.end);
                if (tried.outcome == StartTry::Outcome::Machine)
                    tries_from = dfa_quiet_until_;
                p = tried.at;
                continue;
            }
        }
        const std::uint8_t byte = at_end ? 0 : window.bytes[p - window.base];
        const Position at{&window, p, length, at_end, byte};
        const bool boundary = at_end || (byte & 0xC0) != 0x80;
        if (behind)
            update_look_behinds(at, boundary);
        if (seeding && boundary)
            current_.push_back({automaton_->start(), empty_row_.data()});
        next_.clear();
        next_step();
        for (const Thread& thread : current_) {
            copy_slots(thread.slots, scratch_.data(), slot_count_);
            if (explore(thread.state, at))
                break;
        }
        if (at_end || (matched_ && next_.empty()))
            break;
        std::swap(current_, next_);
        std::swap(current_table_, next_table_);
        if (behind)
            advance_look_behinds();
        ++p;
    }
    return matched_ ? SearchResult::Match : SearchResult::NoMatch;
}

} // namespace scrivlet::regex
