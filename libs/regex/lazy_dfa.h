#pragma once

#include "libs/regex/automaton.h"
#include "libs/regex/subject.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace scrivlet::regex {

// A deterministic automaton built lazily, one state per set of live
// automaton states met in the text, that answers one question fast: from
// which position on can a match start? It runs the automaton unanchored
// (seeded at every character boundary) without captures or priorities and
// lets every assertion pass, so it may see a match where there is none but
// never misses one. A match [x, e) keeps a thread alive at every position
// in (x, e], so when the first possible match end is e, no match starts
// before the last position at or before e where no thread was alive; the
// exact match is left to the Pike machine from there. States are capped;
// past the cap the automaton gives up and says so.
class LazyDfa {
public:
    // Nothing when the automaton can match the empty string or has
    // look-behinds: then every position is a candidate anyway.
    static std::optional<LazyDfa> create(const Automaton& automaton);

    struct Scan {
        // The first position in [p, limit) where a match may start, or limit.
        std::uint64_t candidate = 0;
        // Where the first possible match ends, when the scan met one.
        std::optional<std::uint64_t> match_end;
    };
    // Scans [p, limit), all of which the window holds. With `idle_from`
    // the scan also ends, without a match end, at the first position at or
    // after it where no thread is alive: no match starts before it, and a
    // faster search may take over from there.
    Scan candidate(const Window& window, std::uint64_t p, std::uint64_t limit,
        std::optional<std::uint64_t> idle_from = std::nullopt);

    // The state cap was reached: candidate() answers only what it knew.
    bool gave_up() const { return gave_up_; }

private:
    static constexpr std::uint32_t unknown = UINT32_MAX;
    static constexpr std::uint32_t match_bit = 0x80000000U;

    explicit LazyDfa(const Automaton& automaton);

    std::uint32_t compute(std::uint32_t from, std::uint8_t byte);
    std::uint32_t intern(std::vector<StateId>&& set);
    void close(std::vector<StateId>& roots, std::vector<StateId>& set, bool& match);

    const Automaton* automaton_;
    std::vector<StateId> seeds_; // the consumers reachable from the start
    std::vector<std::vector<StateId>> sets_;
    std::map<std::vector<StateId>, std::uint32_t> ids_;
    std::vector<std::uint32_t> table_; // 256 transitions per state
    std::vector<std::uint32_t> seen_;
    std::uint32_t epoch_ = 0;
    bool gave_up_ = false;
};

} // namespace scrivlet::regex
