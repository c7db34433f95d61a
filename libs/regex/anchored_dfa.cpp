// Lazy subset construction that keeps the priority order of the Pike
// machine's threads (tests/regex/pike_matcher_test.cpp compares the two).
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
constexpr std::size_t kMaxStates = 2048;

} // namespace

std::optional<AnchoredDfa> AnchoredDfa::create(const Automaton& automaton)
{
    if (!automaton.look_behinds().empty())
        return std::nullopt;
    for (const State& s : automaton.states())
        if (s.kind == StateKind::Look)
            return std::nullopt;
    AnchoredDfa dfa(automaton);
    const auto start = dfa.intern_closure({automaton.start()});
    if (!start)
        return std::nullopt;
    dfa.start_ = *start;
    return dfa;
}

AnchoredDfa::AnchoredDfa(const Automaton& automaton) : automaton_(&automaton), seen_(automaton.states().size(), 0)
{
}

std::optional<std::uint32_t> AnchoredDfa::intern_closure(const std::vector<StateId>& roots)
{
    ++epoch_;
    std::vector<StateId> set;
    bool matched = false;
    for (const StateId root : roots) {
        stack_.assign(1, root);
        while (!stack_.empty() && !matched) {
            const StateId id = stack_.back();
            stack_.pop_back();
            if (seen_[id] == epoch_)
                continue;
            seen_[id] = epoch_;
            const State& s = automaton_->state(id);
            switch (s.kind) {
            case StateKind::ByteRange:
            case StateKind::Sparse:
            case StateKind::Dense: set.push_back(id); break;
            case StateKind::Match: matched = true; break;
            case StateKind::Capture: stack_.push_back(s.target); break;
            case StateKind::BinaryUnion:
                stack_.push_back(s.second);
                stack_.push_back(s.target);
                break;
            case StateKind::Union: {
                const auto alternatives = automaton_->alternatives(s);
                for (auto it = alternatives.rbegin(); it != alternatives.rend(); ++it)
                    stack_.push_back(*it);
                break;
            }
            case StateKind::Look: // refused by create()
            case StateKind::Fail: break;
            }
        }
        if (matched)
            break;
    }
    auto key = std::pair{std::move(set), char(matched ? 1 : 0)};
    if (const auto found = ids_.find(key); found != ids_.end())
        return found->second;
    if (sets_.size() >= kMaxStates) {
        gave_up_ = true;
        return std::nullopt;
    }
    const auto id = std::uint32_t(sets_.size());
    sets_.push_back(key.first);
    matches_.push_back(key.second);
    ids_.emplace(std::move(key), id);
    table_.resize(table_.size() + 256, kUnknown);
    return id;
}

std::uint32_t AnchoredDfa::compute(std::uint32_t from, std::uint8_t byte)
{
    std::vector<StateId> roots;
    for (const StateId id : sets_[from])
        if (const StateId target = automaton_->step(automaton_->state(id), byte); target != 0)
            roots.push_back(target);
    const auto next = intern_closure(roots);
    if (!next)
        return kUnknown;
    table_[std::size_t(from) * 256 + byte] = *next;
    return *next;
}

AnchoredDfa::Run AnchoredDfa::run(const Window& window, std::uint64_t start, std::uint64_t length, std::uint64_t stop)
{
    if (gave_up_)
        return {Outcome::Unknown, 0};
    const std::uint64_t held = std::min({window.base + window.size, length, stop});
    std::uint32_t s = start_;
    Run result;
    for (std::uint64_t p = start;; ++p) {
        if (matches_[s])
            result = {Outcome::Match, p, 0};
        if (sets_[s].empty() || p == length) {
            result.read = p - start + 1;
            return result;
        }
        if (p >= held)
            return {Outcome::Unknown, 0};
        const std::uint8_t byte = window.bytes[p - window.base];
        std::uint32_t next = table_[std::size_t(s) * 256 + byte];
        if (next == kUnknown)
            next = compute(s, byte);
        if (next == kUnknown)
            return {Outcome::Unknown, 0};
        s = next;
    }
}

} // namespace scrivlet::regex
