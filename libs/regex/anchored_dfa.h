#pragma once

#include "libs/regex/automaton.h"
#include "libs/regex/subject.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace scrivlet::regex {

// A deterministic automaton built lazily from an automaton without
// assertions, that finds the end of the leftmost-first match starting at
// one given position, as the Pike machine would, at one table look-up a
// byte. A state is the list of byte-consuming states alive, in priority
// order, cut after the first that reached a match: the machine's threads
// without their slots. States are capped; past the cap it gives up.
class AnchoredDfa {
public:
    // Nothing for an automaton with assertions or look-behinds.
    static std::optional<AnchoredDfa> create(const Automaton& automaton);

    enum class Outcome { Match, NoMatch, Unknown };
    struct Run {
        Outcome outcome = Outcome::NoMatch;
        std::uint64_t end = 0; // of the match
        std::uint64_t read = 0; // bytes looked at
    };
    // The match starting at `start`, reading the window's bytes up to the
    // subject's length; Unknown when it needs bytes past the window or from
    // `stop` on, or gave up.
    Run run(const Window& window, std::uint64_t start, std::uint64_t length, std::uint64_t stop = UINT64_MAX);

private:
    static constexpr std::uint32_t kUnknown = UINT32_MAX;

    explicit AnchoredDfa(const Automaton& automaton);

    std::uint32_t compute(std::uint32_t from, std::uint8_t byte);
    // The closure of the roots in priority order; false when it gave up.
    std::optional<std::uint32_t> intern_closure(const std::vector<StateId>& roots);

    const Automaton* automaton_;
    std::uint32_t start_ = 0;
    std::vector<std::vector<StateId>> sets_;
    std::vector<char> matches_; // whether the state's closure reached a match
    std::map<std::pair<std::vector<StateId>, char>, std::uint32_t> ids_;
    std::vector<std::uint32_t> table_; // 256 transitions per state
    std::vector<std::uint64_t> seen_;
    std::uint64_t epoch_ = 0;
    std::vector<StateId> stack_;
    bool gave_up_ = false;
};

} // namespace scrivlet::regex
