// Lazy subset construction over the automaton's byte states: a state is the
// sorted set of byte-consuming states alive before a position, the start's
// set is added at every character boundary, and each transition is built
// the first time the text needs it. Cost: one table look-up per byte once
// the states the text meets exist. Covered by tests/libs/regex/pike_matcher_test.cpp
// (the skipping search against the plain machine).

#include "libs/regex/lazy_dfa.h"

#include <algorithm>

namespace scrivlet::regex {

namespace {

// 1 KiB of transitions each; enough for the states ordinary text meets.
constexpr std::size_t max_states = 2048;

} // namespace

std::optional<LazyDfa> LazyDfa::create(const Automaton& automaton)
{
    if (!automaton.look_behinds().empty())
        return std::nullopt;
    LazyDfa dfa(automaton);
    std::vector<StateId> roots{automaton.start()};
    bool match = false;
    dfa.close(roots, dfa.seeds_, match);
    if (match)
        return std::nullopt;
    return dfa;
}

LazyDfa::LazyDfa(const Automaton& automaton) : automaton_(&automaton), seen_(automaton.states().size(), 0)
{
    intern({}); // state 0: no thread alive
}

// Every state reachable from the roots without consuming, assertions
// passing; collects the byte-consuming ones and notes a match state.
void LazyDfa::close(std::vector<StateId>& stack, std::vector<StateId>& set, bool& match)
{
    set.clear();
    match = false;
    if (++epoch_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        epoch_ = 1;
    }
    while (!stack.empty()) {
        const StateId id = stack.back();
        stack.pop_back();
        if (seen_[id] == epoch_)
            continue;
        seen_[id] = epoch_;
        const State& s = automaton_->state(id);
        switch (s.kind) {
        case StateKind::ByteRange:
        case StateKind::Sparse:
        case StateKind::Dense: set.push_back(id); break;
        case StateKind::Match: match = true; break;
        case StateKind::Look:
        case StateKind::Capture: stack.push_back(s.target); break;
        case StateKind::BinaryUnion:
            stack.push_back(s.second);
            stack.push_back(s.target);
            break;
        case StateKind::Union:
            for (const StateId alternative : automaton_->alternatives(s))
                stack.push_back(alternative);
            break;
        case StateKind::Fail: break;
        }
    }
    std::sort(set.begin(), set.end());
}

std::uint32_t LazyDfa::intern(std::vector<StateId>&& set)
{
    const auto found = ids_.find(set);
    if (found != ids_.end())
        return found->second;
    if (sets_.size() >= max_states) {
        gave_up_ = true;
        return unknown;
    }
    const auto id = std::uint32_t(sets_.size());
    sets_.push_back(set);
    ids_.emplace(std::move(set), id);
    table_.resize(table_.size() + 256, unknown);
    return id;
}

std::uint32_t LazyDfa::compute(std::uint32_t from, std::uint8_t byte)
{
    std::vector<StateId> roots;
    auto advance = [&](StateId id) {
        if (const StateId target = automaton_->step(automaton_->state(id), byte); target != 0)
            roots.push_back(target);
    };
    for (const StateId id : sets_[from])
        advance(id);
    if ((byte & 0xC0) != 0x80)
        std::for_each(seeds_.begin(), seeds_.end(), advance);
    std::vector<StateId> set;
    bool match = false;
    close(roots, set, match);
    const std::uint32_t next = match ? match_bit : intern(std::move(set));
    if (next != unknown)
        table_[std::size_t(from) * 256 + byte] = next;
    return next;
}

LazyDfa::Scan LazyDfa::candidate(
    const Window& window, std::uint64_t p, std::uint64_t limit, std::optional<std::uint64_t> idle_from)
{
    const std::uint8_t* at = window.bytes + (p - window.base);
    const std::uint64_t hand_back = idle_from.value_or(UINT64_MAX);
    std::uint32_t s = 0;
    std::uint64_t last_idle = p;
    for (std::uint64_t y = p; y < limit; ++y, ++at) {
        if (s == 0) {
            if (y >= hand_back && y > p)
                return {y, std::nullopt};
            last_idle = y;
        }
        std::uint32_t next = table_[std::size_t(s) * 256 + *at];
        if (next >= match_bit) {
            if (next == unknown)
                next = compute(s, *at);
            if (next == unknown)
                return {last_idle, std::nullopt};
            if (next == match_bit)
                return {last_idle, y + 1};
        }
        s = next;
    }
    return {s == 0 ? limit : last_idle, std::nullopt};
}

} // namespace scrivlet::regex
