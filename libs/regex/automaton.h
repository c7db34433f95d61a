#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::regex {

using StateId = std::uint32_t;

enum class StateKind : std::uint8_t {
    ByteRange, // one inclusive byte interval and a target
    Sparse, // sorted byte intervals with targets
    Dense, // 256 targets, 0 meaning none
    Look, // a zero-width assertion and a target
    Union, // alternatives in priority order
    BinaryUnion, // two alternatives, the first preferred
    Capture, // records the position in a slot
    Fail,
    Match,
};

enum class LookKind : std::uint8_t {
    Start,
    End,
    StartLF,
    EndLF,
    StartCRLF,
    EndCRLF,
    WordAscii,
    WordAsciiNegate,
    WordUnicode,
    WordUnicodeNegate,
    WordStartAscii,
    WordEndAscii,
    WordStartUnicode,
    WordEndUnicode,
    WordStartHalfAscii,
    WordEndHalfAscii,
    WordStartHalfUnicode,
    WordEndHalfUnicode,
    LookBehind, // holds when look-behind definition `index` matches ending here
    NegativeLookBehind, // holds when it does not
};

struct Transition {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    StateId target = 0;
};

// One automaton state. Which fields count depends on `kind`; the
// variable-length parts of sparse, dense and union states live in pools of
// the automaton, addressed by `first` and `count`.
struct State {
    StateKind kind = StateKind::Fail;
    LookKind look = LookKind::Start;
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    StateId target = 0; // ByteRange, Look, Capture; first alternative of BinaryUnion
    StateId second = 0; // BinaryUnion
    std::uint32_t index = 0; // Capture: slot; Look: look-behind definition
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// A look-behind sub-automaton: anchored at `start`, ending in its own match
// state. The matcher runs it unanchored beside the main search.
struct LookBehindDefinition {
    StateId start = 0;
    // Bytes before a position the search must have seen to decide this
    // assertion, nested look-behinds included.
    std::uint64_t reach = 0;
};

class Automaton {
public:
    std::span<const State> states() const { return states_; }
    const State& state(StateId id) const { return states_[id]; }
    StateId start() const { return start_; }

    std::span<const Transition> transitions(const State& s) const { return {transitions_.data() + s.first, s.count}; }
    // 256 targets; 0 means no transition (state 0 is never a target).
    std::span<const StateId, 256> dense(const State& s) const
    {
        return std::span<const StateId, 256>(dense_.data() + std::size_t(s.first) * 256, 256);
    }
    std::span<const StateId> alternatives(const State& s) const { return {alternatives_.data() + s.first, s.count}; }
    // Where a byte-consuming state goes on `byte`; 0 when it does not take it
    // (and for every other kind of state).
    StateId step(const State& s, std::uint8_t byte) const;

    // Groups are numbered from 1 in the order of their opening parentheses;
    // group 0 is the whole match. Each has a start and an end slot.
    std::size_t group_count() const { return group_names_.size() - 1; }
    std::size_t slot_count() const { return 2 * group_names_.size(); }
    // The name of each group by number; empty for unnamed groups.
    const std::vector<std::string>& group_names() const { return group_names_; }
    std::optional<std::size_t> group_index(std::string_view name) const;

    std::size_t alternatives_size() const { return alternatives_.size(); }

    std::span<const LookBehindDefinition> look_behinds() const { return look_behinds_; }
    std::uint64_t look_behind_reach() const;
    // The longest text a match can span, in bytes; nothing when unbounded.
    std::optional<std::uint64_t> max_match_length() const { return max_match_length_; }
    std::uint64_t min_match_length() const { return min_match_length_; }

    // Approximate heap size of the automaton, checked against the size limit.
    std::size_t memory_usage() const;

private:
    friend class AutomatonBuilder;

    std::vector<State> states_;
    std::vector<Transition> transitions_;
    std::vector<StateId> dense_;
    std::vector<StateId> alternatives_;
    std::vector<std::string> group_names_{std::string()};
    std::vector<LookBehindDefinition> look_behinds_;
    StateId start_ = 0;
    std::optional<std::uint64_t> max_match_length_;
    std::uint64_t min_match_length_ = 0;
};

inline StateId Automaton::step(const State& s, std::uint8_t byte) const
{
    switch (s.kind) {
    case StateKind::ByteRange: return byte >= s.lo && byte <= s.hi ? s.target : 0;
    case StateKind::Sparse:
        for (const auto& t : transitions(s)) {
            if (byte < t.lo)
                return 0;
            if (byte <= t.hi)
                return t.target;
        }
        return 0;
    case StateKind::Dense: return dense(s)[byte];
    default: return 0;
    }
}

} // namespace scrivlet::regex
