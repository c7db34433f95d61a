#pragma once

#include "libs/regex/automaton.h"
#include "libs/regex/subject.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace scrivlet::regex {

// A deterministic automaton built lazily from an automaton without
// look-behinds, that finds the end of the leftmost-first match starting at
// one given position, as the Pike machine would, at one table look-up a
// byte. A state is the list of states the machine's threads stand on, in
// priority order, before their closure, with what the byte before the
// position says to assertions; the closure is taken on a transition, once
// the byte after is known too, and cut after the first path that reached a
// match. So line and ASCII word assertions cost nothing extra; a Unicode
// word assertion next to a non-ASCII character needs more than one byte and
// is left to the machine. States are capped; past the cap it gives up.
class AnchoredDfa {
public:
    // Nothing for an automaton with look-behinds.
    static std::optional<AnchoredDfa> create(const Automaton& automaton);

    enum class Outcome { Match, NoMatch, Unknown };
    struct Run {
        Outcome outcome = Outcome::NoMatch;
        std::uint64_t end = 0; // of the match
        std::uint64_t read = 0; // bytes looked at
    };
    // The match starting at `start`, reading the window's bytes up to the
    // subject's length; Unknown when it needs bytes past the window or from
    // `stop` on, an assertion it cannot decide, or gave up.
    Run run(const Window& window, std::uint64_t start, std::uint64_t length, std::uint64_t stop = UINT64_MAX);

private:
    static constexpr std::uint32_t unknown = UINT32_MAX;
    static constexpr std::uint32_t match_bit = 0x80000000U;

    // What the byte before a position tells the assertions.
    enum class Before : std::uint8_t { Start, LineFeed, CarriageReturn, Word, NonAscii, Other };
    static constexpr std::size_t before_kinds = 6;
    static Before before_of(std::uint8_t byte);

    struct Closure {
        std::vector<StateId> consumers; // in priority order, cut at a match
        bool matched = false;
        bool undecided = false; // an assertion needed more than one byte
    };

    AnchoredDfa(const Automaton& automaton, bool has_looks);

    std::optional<bool> holds(LookKind look, Before before, std::optional<std::uint8_t> after) const;
    Closure close(std::uint32_t from, std::optional<std::uint8_t> after);
    std::uint32_t compute(std::uint32_t from, std::uint8_t byte);
    std::optional<bool> matches_at_end(std::uint32_t from);
    std::uint32_t intern(std::vector<StateId>&& roots, Before before);
    std::uint32_t start_state(Before before);

    const Automaton* automaton_;
    bool has_looks_ = false;
    std::vector<std::vector<StateId>> roots_;
    std::vector<Before> befores_;
    std::vector<std::int8_t> end_matches_; // -1 until known
    std::map<std::pair<std::vector<StateId>, Before>, std::uint32_t> ids_;
    std::vector<std::uint32_t> table_; // 256 transitions per state, match_bit when a match ends before the byte
    std::array<std::uint32_t, before_kinds> starts_;
    std::vector<std::uint64_t> seen_;
    std::uint64_t epoch_ = 0;
    std::vector<StateId> stack_;
    bool gave_up_ = false;
};

} // namespace scrivlet::regex
