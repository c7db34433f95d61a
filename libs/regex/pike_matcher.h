#pragma once

#include "libs/regex/anchored_dfa.h"
#include "libs/regex/automaton.h"
#include "libs/regex/lazy_dfa.h"
#include "libs/regex/required_literal.h"
#include "libs/regex/subject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scrivlet::regex {

enum class SearchResult { Match, NoMatch, Stopped };

// Plain runs every position through the machine; it is the reference the
// skipping search is tested against.
enum class Acceleration { Plain, Skip };

// Runs an automaton over a subject one byte at a time, keeping every live
// thread with its capture slots (a Pike machine), so the time is linear in
// the text whatever the pattern. Matches are leftmost-first and start only
// at character boundaries. While no thread is alive the matcher skips to
// the next place a match can begin: where a match holding the next
// occurrence of bytes every match contains could start (a substring
// search), then to a byte that can begin one. From there a lazily built
// deterministic automaton reads on, one table look-up a byte, to the first
// place where a match can end, and the machine starts only then, near that
// match; where it finds none before all its threads die, the substring
// search takes over again. So lines that hold the required bytes but no
// match cost the automaton's speed, not the machine's. When the pattern has
// no assertions, a second lazy automaton that keeps the machine's
// priorities finds the match from a given start itself: at each occurrence
// of those bytes when every match begins with them, else at the starts left
// before the first possible match end. The machine then runs only for the
// groups' slots, or where that automaton cannot answer.
class PikeMatcher {
public:
    static constexpr std::uint64_t no_position = UINT64_MAX;

    // Nothing when the automaton's states times its slots exceed
    // table_limit; nothing is allocated then. The automaton must outlive
    // the matcher.
    static std::optional<PikeMatcher> create(
        const Automaton& automaton, std::uint64_t table_limit, Acceleration acceleration = Acceleration::Skip);

    // Finds the leftmost-first match that starts at or after `from` and
    // before `start_limit`; the match may end beyond that limit.
    SearchResult find(Subject& subject, std::uint64_t from, std::uint64_t start_limit = no_position);

    // After a match: slot 2g is the start and 2g + 1 the end of group g, or
    // no_position for a group that took no part.
    std::span<const std::uint64_t> slots() const { return match_; }

    // A caller that reads only where matches start and end may leave the
    // groups' slots empty; their machine run is then skipped where it can.
    void set_groups_wanted(bool wanted) { groups_wanted_ = wanted; }

private:
    struct Thread {
        StateId state;
        const std::uint64_t* slots; // a row of the current table, or the empty row
    };
    struct Frame {
        StateId state;
        std::uint32_t slot; // restore frames only
        std::uint64_t value; // restore frames only
        bool restore;
    };
    struct Position {
        const Window* window;
        std::uint64_t p;
        std::uint64_t length;
        bool at_end;
        std::uint8_t byte;
    };

    PikeMatcher(const Automaton& automaton, Acceleration acceleration);

    // Whether the machine may hand starts near a possible match end to the
    // anchored automaton first.
    enum class StartTries { Anchored, MachineOnly };
    struct StartTry {
        enum class Outcome { Match, None, Machine } outcome;
        std::uint64_t at; // the match's start, where the machine must run, or the bound
        std::uint64_t end; // of the match
    };

    SearchResult run_machine(Subject& subject, std::uint64_t from, std::uint64_t start_limit, StartTries start_tries);
    SearchResult found_at(Subject& subject, std::uint64_t start, std::uint64_t end);
    StartTry try_starts(const Window& window, std::uint64_t p, std::uint64_t bound, std::uint64_t length);
    SearchResult find_from_literal(Subject& subject, std::uint64_t from, std::uint64_t start_limit);
    template <typename Passes, typename Visit>
    void walk_closure(std::span<const StateId> roots, Passes passes, Visit visit);
    void compute_first_bytes();
    struct LiteralCandidate {
        std::uint64_t start;
        std::uint64_t occurrence_end;
    };
    LiteralCandidate literal_candidate(const Window& window, std::uint64_t p) const;
    void next_step();
    bool holds(const State& state, const Position& at) const;
    bool explore(StateId root, const Position& at);
    void update_look_behinds(const Position& at, bool boundary);
    void advance_look_behinds();
    std::uint64_t skip_to_candidate(const Window& window, std::uint64_t p, std::uint64_t limit);

    const Automaton* automaton_;
    std::size_t slot_count_;
    std::vector<std::uint64_t> empty_row_;
    std::vector<Thread> current_;
    std::vector<Thread> next_;
    std::vector<std::uint64_t> current_table_;
    std::vector<std::uint64_t> next_table_;
    std::vector<std::uint64_t> seen_;
    std::uint64_t step_ = 0;
    std::vector<Frame> stack_;
    std::vector<std::uint64_t> scratch_;
    std::vector<std::uint64_t> match_;
    bool matched_ = false;

    // Look-behind runs: per definition the states alive now and next, and
    // whether it matched ending at the current position.
    std::vector<std::vector<StateId>> behind_current_;
    std::vector<std::vector<StateId>> behind_next_;
    std::vector<char> behind_holds_;
    std::vector<StateId> pending_;

    // Bytes that can begin a match; empty when any position may match.
    std::optional<std::array<bool, 256>> first_bytes_;
    // Bytes every match contains, when a start can be bounded from them.
    std::optional<RequiredLiteral> literal_;
    // Where matches may start and end, and the end of the last possible
    // match it saw, before which it is not asked again.
    std::optional<LazyDfa> dfa_;
    std::uint64_t dfa_quiet_until_ = 0;
    // The end of the match from a given start, found without the machine;
    // when every match begins with the literal, tried at each occurrence.
    std::optional<AnchoredDfa> anchored_;
    bool literal_leads_ = false;
    bool groups_wanted_ = true;
};

} // namespace scrivlet::regex
