// Required-literal extraction. A byte state d that every path from the
// start to a match passes through is found by removing it and checking
// that no match stays reachable (one graph walk per candidate, within a work
// budget). The bytes forced after d form the literal; the part of the
// automaton before d tells how far before the literal a match may start.
// Covered by tests/libs/regex/accelerated_search_test.cpp against the plain
// machine.

#include "libs/regex/required_literal.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace scrivlet::regex {

namespace {

constexpr std::size_t longest_literal = 64;
// State visits allowed for finding dominators; beyond it there is no literal.
constexpr std::uint64_t work_budget = std::uint64_t(1) << 23;

bool is_consumer(const State& s)
{
    return s.kind == StateKind::ByteRange || s.kind == StateKind::Sparse || s.kind == StateKind::Dense;
}

// Calls f(successor, consumes) for every edge leaving s.
template <typename F>
void for_each_edge(const Automaton& a, const State& s, F f)
{
    switch (s.kind) {
    case StateKind::ByteRange: f(s.target, true); break;
    case StateKind::Sparse:
        for (const auto& t : a.transitions(s))
            f(t.target, true);
        break;
    case StateKind::Dense:
        for (const StateId t : a.dense(s))
            if (t != 0)
                f(t, true);
        break;
    case StateKind::Look:
    case StateKind::Capture: f(s.target, false); break;
    case StateKind::BinaryUnion:
        f(s.target, false);
        f(s.second, false);
        break;
    case StateKind::Union:
        for (const StateId t : a.alternatives(s))
            f(t, false);
        break;
    case StateKind::Fail:
    case StateKind::Match: break;
    }
}

// The states reachable from the start without entering `avoid`.
std::vector<char> reachable_avoiding(const Automaton& a, StateId avoid, std::uint64_t& work)
{
    std::vector<char> seen(a.states().size(), 0);
    std::vector<StateId> stack{a.start()};
    seen[a.start()] = 1;
    while (!stack.empty()) {
        const StateId id = stack.back();
        stack.pop_back();
        ++work;
        for_each_edge(a, a.state(id), [&](StateId next, bool) {
            if (next != avoid && !seen[next]) {
                seen[next] = 1;
                stack.push_back(next);
            }
        });
    }
    return seen;
}

bool reaches_match(const Automaton& a, const std::vector<char>& seen)
{
    for (std::size_t id = 0; id < seen.size(); ++id)
        if (seen[id] && a.state(StateId(id)).kind == StateKind::Match)
            return true;
    return false;
}

// The consumers reachable from `from` without consuming, and whether a
// match state is among the reachable states.
void closure(const Automaton& a, StateId from, std::vector<StateId>& consumers, bool& match)
{
    consumers.clear();
    match = false;
    std::vector<StateId> stack{from};
    std::vector<StateId> seen;
    while (!stack.empty()) {
        const StateId id = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        const State& s = a.state(id);
        if (is_consumer(s))
            consumers.push_back(id);
        else if (s.kind == StateKind::Match)
            match = true;
        else
            for_each_edge(a, s, [&](StateId next, bool) { stack.push_back(next); });
        if (seen.size() > 64) {
            match = true; // too wide to be a forced chain
            return;
        }
    }
}

// d's byte and the bytes forced after it: while the only way on is one
// fixed byte, that byte is part of every match through d.
std::string forced_chain(const Automaton& a, StateId d)
{
    std::string bytes(1, static_cast<char>(a.state(d).lo));
    StateId at = a.state(d).target;
    std::vector<StateId> consumers;
    bool match = false;
    while (bytes.size() < longest_literal) {
        closure(a, at, consumers, match);
        if (match || consumers.size() != 1)
            break;
        const State& s = a.state(consumers[0]);
        if (s.kind != StateKind::ByteRange || s.lo != s.hi)
            break;
        bytes.push_back(static_cast<char>(s.lo));
        at = s.target;
    }
    return bytes;
}

// Fewest bytes consumed on a path from the start to d (a 0-1 search).
std::uint64_t shortest_to(const Automaton& a, StateId d)
{
    const std::uint64_t unknown = UINT64_MAX;
    std::vector<std::uint64_t> distance(a.states().size(), unknown);
    std::deque<StateId> queue{a.start()};
    distance[a.start()] = 0;
    while (!queue.empty()) {
        const StateId id = queue.front();
        queue.pop_front();
        if (id == d)
            return distance[id];
        for_each_edge(a, a.state(id), [&](StateId next, bool consumes) {
            const std::uint64_t via = distance[id] + (consumes ? 1 : 0);
            if (via >= distance[next])
                return;
            distance[next] = via;
            if (consumes)
                queue.push_back(next);
            else
                queue.push_front(next);
        });
    }
    return 0;
}

// Most bytes consumed on a path from the start to d through `region`, or
// nothing when a loop makes it unbounded.
std::optional<std::uint64_t> longest_to(const Automaton& a, StateId d, const std::vector<char>& region)
{
    constexpr std::int64_t none = -1;
    enum : char { fresh, open, done };
    std::vector<char> mark(a.states().size(), fresh);
    std::vector<std::int64_t> longest(a.states().size(), none);
    longest[d] = 0;
    mark[d] = done;
    struct Frame {
        StateId id;
        bool expanded;
    };
    std::vector<Frame> stack{{a.start(), false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const StateId id = frame.id;
        if (frame.expanded) {
            stack.pop_back();
            std::int64_t best = none;
            for_each_edge(a, a.state(id), [&](StateId next, bool consumes) {
                if (longest[next] != none)
                    best = std::max(best, longest[next] + (consumes ? 1 : 0));
            });
            longest[id] = best;
            mark[id] = done;
            continue;
        }
        frame.expanded = true;
        mark[id] = open;
        bool cycle = false;
        for_each_edge(a, a.state(id), [&](StateId next, bool) {
            if (next != d && !region[next])
                return;
            if (mark[next] == open)
                cycle = true;
            else if (mark[next] == fresh)
                stack.push_back({next, false});
        });
        if (cycle)
            return std::nullopt;
    }
    if (longest[a.start()] == none)
        return std::nullopt;
    return std::uint64_t(longest[a.start()]);
}

} // namespace

std::optional<RequiredLiteral> find_required_literal(const Automaton& a)
{
    std::uint64_t work = 0;
    std::optional<StateId> best;
    std::string best_bytes;
    for (std::size_t id = 0; id < a.states().size() && work < work_budget; ++id) {
        const State& s = a.state(StateId(id));
        if (s.kind != StateKind::ByteRange || s.lo != s.hi || StateId(id) == a.start())
            continue;
        if (reaches_match(a, reachable_avoiding(a, StateId(id), work)))
            continue;
        std::string bytes = forced_chain(a, StateId(id));
        if (bytes.size() > best_bytes.size()) {
            best = StateId(id);
            best_bytes = std::move(bytes);
        }
    }
    if (!best)
        return std::nullopt;

    const std::vector<char> before = reachable_avoiding(a, *best, work);
    RequiredLiteral literal;
    literal.bytes = std::move(best_bytes);
    literal.min_before = shortest_to(a, *best);
    literal.max_before = longest_to(a, *best, before);
    literal.same_line = true;
    for (std::size_t id = 0; id < before.size() && literal.same_line; ++id)
        if (before[id] && a.step(a.state(StateId(id)), '\n') != 0)
            literal.same_line = false;
    if (!literal.same_line && !literal.max_before)
        return std::nullopt;
    return literal;
}

} // namespace scrivlet::regex
