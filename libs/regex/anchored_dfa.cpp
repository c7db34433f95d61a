// Lazy subset construction that keeps the priority order of the Pike
// machine's threads (tests/libs/regex/pike_matcher_test.cpp compares the two).
// Closures follow alternatives first to last exactly as the machine
// explores them; reaching the match state drops everything of lower
// priority, so the last match end met before the list dies is the machine's
// leftmost-first end. Cost: one table look-up a byte once the states the
// text meets exist.

#include "libs/regex/anchored_dfa.h"

#include <algorithm>

namespace scrivlet::regex {

namespace {

// 1 KiB of transitions each, as the skipping automaton.
constexpr std::size_t max_states = 2048;

// ASCII only: a byte of a multi-byte character is never a word byte here, which is why holds()
// must turn such neighbours away for Unicode assertions first.
bool is_word_byte(std::uint8_t b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

bool is_unicode_look(LookKind look)
{
    switch (look) {
    case LookKind::WordUnicode:
    case LookKind::WordUnicodeNegate:
    case LookKind::WordStartUnicode:
    case LookKind::WordEndUnicode:
    case LookKind::WordStartHalfUnicode:
    case LookKind::WordEndHalfUnicode: return true;
    default: return false;
    }
}

} // namespace

std::optional<AnchoredDfa> AnchoredDfa::create(const Automaton& automaton)
{
    // A look-behind depends on more text than the one byte on each side that a state and its
    // transition know.
    if (!automaton.look_behinds().empty())
        return std::nullopt;
    const auto states = automaton.states();
    // Without assertions the byte before a position cannot change a closure, which lets intern()
    // merge states that differ only in it.
    const bool has_looks =
        std::any_of(states.begin(), states.end(), [](const State& s) { return s.kind == StateKind::Look; });
    return AnchoredDfa(automaton, has_looks);
}

// A stamp of 0 in seen_ means never visited, since close() raises epoch_ before its first use.
AnchoredDfa::AnchoredDfa(const Automaton& automaton, bool has_looks)
    : automaton_(&automaton),
      has_looks_(has_looks),
      seen_(automaton.states().size(), 0)
{
    starts_.fill(unknown);
}

// Never yields Start; run() supplies that itself at position 0.
AnchoredDfa::Before AnchoredDfa::before_of(std::uint8_t byte)
{
    if (byte == '\n')
        return Before::LineFeed;
    if (byte == '\r')
        return Before::CarriageReturn;
    if (is_word_byte(byte))
        return Before::Word;
    return byte >= 0x80 ? Before::NonAscii : Before::Other;
}

// Whether an assertion holds between the byte before and the byte after
// (nothing: the subject's end); nothing when that is not enough to say.
std::optional<bool> AnchoredDfa::holds(LookKind look, Before before, std::optional<std::uint8_t> after) const
{
    // Either neighbour being non-ASCII is enough to give up, even for the half assertions that
    // look at one side only.
    if (is_unicode_look(look) && (before == Before::NonAscii || (after && *after >= 0x80)))
        return std::nullopt;
    const bool at_start = before == Before::Start;
    const bool word_before = before == Before::Word;
    // The subject's end counts as a non-word neighbour, so a word end holds after a final word
    // byte.
    const bool word_after = after && is_word_byte(*after);
    switch (look) {
    case LookKind::Start: return at_start;
    case LookKind::End: return !after;
    case LookKind::StartLF: return at_start || before == Before::LineFeed;
    case LookKind::EndLF: return !after || *after == '\n';
    // A position between '\r' and '\n' is neither a line start nor a line end. In "a\r\nb" the
    // line ends before '\r' and the next one starts after '\n'.
    case LookKind::StartCRLF:
        return at_start || before == Before::LineFeed
            || (before == Before::CarriageReturn && (!after || *after != '\n'));
    case LookKind::EndCRLF: return !after || *after == '\r' || (*after == '\n' && before != Before::CarriageReturn);
    case LookKind::WordAscii:
    case LookKind::WordUnicode: return word_before != word_after;
    case LookKind::WordAsciiNegate:
    case LookKind::WordUnicodeNegate: return word_before == word_after;
    case LookKind::WordStartAscii:
    case LookKind::WordStartUnicode: return !word_before && word_after;
    case LookKind::WordEndAscii:
    case LookKind::WordEndUnicode: return word_before && !word_after;
    case LookKind::WordStartHalfAscii:
    case LookKind::WordStartHalfUnicode: return !word_before;
    case LookKind::WordEndHalfAscii:
    case LookKind::WordEndHalfUnicode: return !word_after;
    case LookKind::LookBehind:
    case LookKind::NegativeLookBehind: break; // refused by create()
    }
    return std::nullopt;
}

// Walks depth first from each root in turn, so consumers come out in thread priority order. The
// explicit stack holds the alternatives still to explore, the most preferred on top.
AnchoredDfa::Closure AnchoredDfa::close(std::uint32_t from, std::optional<std::uint8_t> after)
{
    // A new epoch empties the visited set without touching seen_.
    ++epoch_;
    Closure closure;
    const Before before = befores_[from];
    for (const StateId root : roots_[from]) {
        stack_.assign(1, root);
        while (!stack_.empty() && !closure.matched) {
            const StateId id = stack_.back();
            stack_.pop_back();
            // The first visit has the highest priority, so later arrivals add nothing. This also
            // ends loops that consume no byte.
            if (seen_[id] == epoch_)
                continue;
            seen_[id] = epoch_;
            const State& s = automaton_->state(id);
            switch (s.kind) {
            case StateKind::ByteRange:
            case StateKind::Sparse:
            case StateKind::Dense: closure.consumers.push_back(id); break;
            // Ends both loops. What is left on the stack and in the later roots has lower priority
            // and is dropped.
            case StateKind::Match: closure.matched = true; break;
            // Slots are not recorded, as only the end of the match is wanted; a capture is just a
            // step to its target.
            case StateKind::Capture: stack_.push_back(s.target); break;
            case StateKind::BinaryUnion:
                // Pushed in reverse, so that the preferred target is popped first.
                stack_.push_back(s.second);
                stack_.push_back(s.target);
                break;
            case StateKind::Union: {
                const auto alternatives = automaton_->alternatives(s);
                for (auto it = alternatives.rbegin(); it != alternatives.rend(); ++it)
                    stack_.push_back(*it);
                break;
            }
            case StateKind::Look: {
                const auto passes = holds(s.look, before, after);
                if (!passes) {
                    // The closure is incomplete at this point, so callers must test undecided
                    // before they use matched or consumers.
                    closure.undecided = true;
                    return closure;
                }
                if (*passes)
                    stack_.push_back(s.target);
                break;
            }
            case StateKind::Fail: break;
            }
        }
        if (closure.matched)
            break;
    }
    return closure;
}

// Finds or creates the state for this root list and neighbour. The order of the roots is part of
// the key, because the same threads in another priority order can end a match elsewhere.
std::uint32_t AnchoredDfa::intern(std::vector<StateId>&& roots, Before before)
{
    if (!has_looks_)
        before = Before::Other; // one state for every neighbour
    auto key = std::pair{std::move(roots), before};
    if (const auto found = ids_.find(key); found != ids_.end())
        return found->second;
    // Giving up is permanent: every later run() answers Unknown at once. The cap also keeps ids
    // far below match_bit, so an entry can hold both and never equals unknown.
    if (roots_.size() >= max_states) {
        gave_up_ = true;
        return unknown;
    }
    const auto id = std::uint32_t(roots_.size());
    // Copies the roots before the key is moved into ids_. The per-state vectors and the 256-entry
    // table row grow together, as the id indexes them all.
    roots_.push_back(key.first);
    befores_.push_back(before);
    end_matches_.push_back(-1);
    ids_.emplace(std::move(key), id);
    table_.resize(table_.size() + 256, unknown);
    return id;
}

std::uint32_t AnchoredDfa::start_state(Before before)
{
    // The reference stays valid across intern(), which grows other containers but not this fixed
    // array.
    auto& start = starts_[std::size_t(before)];
    if (start == unknown)
        start = intern({automaton_->start()}, before);
    return start;
}

// The closure before `byte`, then one step on it. Transitions that needed
// more than the one byte on each side are not kept.
std::uint32_t AnchoredDfa::compute(std::uint32_t from, std::uint8_t byte)
{
    const Closure closure = close(from, byte);
    if (closure.undecided)
        return unknown;
    std::vector<StateId> roots;
    // Keeps consumer order, hence priority. A target reached twice stays in the list twice;
    // close() skips the repeat.
    for (const StateId id : closure.consumers)
        if (const StateId target = automaton_->step(automaton_->state(id), byte); target != 0)
            roots.push_back(target);
    // An empty root list is interned too, as the dead state at which run() stops.
    const std::uint32_t next = intern(std::move(roots), before_of(byte));
    if (next == unknown)
        return unknown;
    // The match flag belongs to the transition and not to the state, because assertions at this
    // position may depend on the byte after it.
    const std::uint32_t entry = next | (closure.matched ? match_bit : 0);
    table_[std::size_t(from) * 256 + byte] = entry;
    return entry;
}

// The answer is cached per state, except when an assertion is undecided; that is worked out again
// each time.
std::optional<bool> AnchoredDfa::matches_at_end(std::uint32_t from)
{
    if (end_matches_[from] < 0) {
        const Closure closure = close(from, std::nullopt);
        if (closure.undecided)
            return std::nullopt;
        end_matches_[from] = closure.matched ? 1 : 0;
    }
    return end_matches_[from] == 1;
}

// When start is not 0, the window must also hold the byte before it, which decides the start
// state.
AnchoredDfa::Run AnchoredDfa::run(const Window& window, std::uint64_t start, std::uint64_t length, std::uint64_t stop)
{
    if (gave_up_)
        return {Outcome::Unknown, 0, 0};
    const std::uint64_t held = std::min({window.base + window.size, length, stop});
    std::uint32_t s = start_state(start == 0 ? Before::Start : before_of(window.bytes[start - 1 - window.base]));
    if (s == unknown)
        return {Outcome::Unknown, 0, 0};
    Run result;
    for (std::uint64_t p = start;; ++p) {
        // Tested before the window limit, since deciding at the subject's end reads no further
        // byte.
        if (p == length) {
            const auto at_end = matches_at_end(s);
            if (!at_end)
                return {Outcome::Unknown, 0, 0};
            if (*at_end)
                result = {Outcome::Match, p, 0};
            result.read = p - start;
            return result;
        }
        if (p >= held)
            return {Outcome::Unknown, 0, 0};
        const std::uint8_t byte = window.bytes[p - window.base];
        std::uint32_t entry = table_[std::size_t(s) * 256 + byte];
        if (entry == unknown)
            entry = compute(s, byte);
        if (entry == unknown)
            return {Outcome::Unknown, 0, 0};
        // The match ends before this byte. For a+ on "aab", the second 'a' records end 1 and 'b'
        // records end 2. A later match replaces an earlier one, because only threads that outrank
        // the earlier one were still alive.
        if ((entry & match_bit) != 0)
            result = {Outcome::Match, p, 0};
        s = entry & ~match_bit;
        // No thread is left, so the last recorded match stands, or NoMatch if there was none. In
        // the a+ example this happens on 'b', with read = 3.
        if (roots_[s].empty()) {
            result.read = p - start + 1;
            return result;
        }
    }
}

} // namespace scrivlet::regex
