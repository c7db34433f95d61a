/*
 * Turns a pattern into the state tables of an automaton, and quotes plain text for use as a
 * pattern. The free compile parses the text and hands the tree to an AutomatonBuilder, which works
 * back to front: each compile method is given the id of the state to go on to and returns the id
 * of the state to enter. A loop is the exception, as its state must exist before its body and is
 * filled in afterwards. States are added through add, which enforces the size limit, and failures
 * thrown on the way become the returned message.
 */
#include "libs/regex/compiler.h"

#include "libs/regex/syntax.h"
#include "libs/regex/utf8_sequences.h"

#include <algorithm>
#include <map>
#include <optional>

namespace scrivlet::regex {

namespace {

// Thrown from any depth of the builder's recursion and caught in the free compile, so the methods
// between need not pass errors up.
struct CompileError {
    std::string message;
};

// Sparse states with more intervals than this become 256-entry tables.
constexpr std::size_t dense_threshold = 24;

// The longest text in bytes a node can match; nothing when unbounded.
std::optional<std::uint64_t> max_length(const Node& node)
{
    switch (node.kind) {
    // A look-behind counts as 0 because it consumes nothing, whatever text it inspects;
    // compile_look_behind accounts for that text through the reach instead.
    case NodeKind::Empty:
    case NodeKind::Look:
    case NodeKind::LookBehind: return 0;
    // Relies on ranges in ascending order: the last upper end is the highest code point and so has
    // the longest encoding. For [a-é] that is é with 2 bytes, while min_length takes 'a' from the
    // front with 1 byte.
    case NodeKind::Class: return node.ranges.empty() ? 0 : std::uint64_t(utf8_length(node.ranges.back().second));
    case NodeKind::Group: return max_length(node.children.front());
    case NodeKind::Repeat: {
        // One unbounded repeat makes the groups, repeats, concatenations and alternations around
        // it unbounded too, since each of them hands the empty result on.
        if (node.max == unbounded_count)
            return std::nullopt;
        auto inner = max_length(node.children.front());
        if (!inner)
            return std::nullopt;
        return *inner * node.max;
    }
    case NodeKind::Concat:
    case NodeKind::Alternation: {
        std::uint64_t total = 0;
        for (const auto& child : node.children) {
            auto length = max_length(child);
            if (!length)
                return std::nullopt;
            // Concatenated parts add up, alternatives compete. For (?:a|bcd){2} the alternation
            // gives max(1, 3) = 3 and the repeat doubles it to 6; min_length gets 1 and 2.
            total = node.kind == NodeKind::Concat ? total + *length : std::max(total, *length);
        }
        return total;
    }
    }
    return std::nullopt;
}

// The shortest text in bytes a node can match.
std::uint64_t min_length(const Node& node)
{
    switch (node.kind) {
    case NodeKind::Empty:
    case NodeKind::Look:
    case NodeKind::LookBehind: return 0;
    case NodeKind::Class: return node.ranges.empty() ? 0 : std::uint64_t(utf8_length(node.ranges.front().first));
    case NodeKind::Group: return min_length(node.children.front());
    case NodeKind::Repeat: return min_length(node.children.front()) * node.min;
    case NodeKind::Concat: {
        std::uint64_t total = 0;
        for (const auto& child : node.children)
            total += min_length(child);
        return total;
    }
    case NodeKind::Alternation: {
        // Starts at the largest value so that the first child replaces it. Without children it
        // would survive the loop, hence the 0 returned for an empty alternation.
        std::uint64_t least = UINT64_MAX;
        for (const auto& child : node.children)
            least = std::min(least, min_length(child));
        return node.children.empty() ? 0 : least;
    }
    }
    return 0;
}

} // namespace

class AutomatonBuilder {
public:
    explicit AutomatonBuilder(std::size_t size_limit) : size_limit_(size_limit)
    {
        add(State{}); // state 0 is a fail state and never a target
    }

    Automaton build(const Syntax& syntax)
    {
        automaton_.group_names_ = syntax.group_names;
        // Created in reverse of the order in which a match runs through them: slot 0, the body,
        // slot 1, the match state. Slots 0 and 1 hold the start and end of the whole match.
        StateId match = add(State{.kind = StateKind::Match});
        StateId end = add_capture(1, match);
        StateId body = compile(syntax.root, end);
        automaton_.start_ = add_capture(0, body);
        automaton_.max_match_length_ = max_length(syntax.root);
        automaton_.min_match_length_ = min_length(syntax.root);
        // Moves the automaton out, state 0 included, so a builder serves for one build only.
        return std::move(automaton_);
    }

private:
    StateId add(const State& state)
    {
        // The state goes in before the size is checked. Callers that also append to a side table
        // do so before calling add, so the check runs after that growth as well.
        automaton_.states_.push_back(state);
        check_size();
        return StateId(automaton_.states_.size() - 1);
    }

    void check_size() const
    {
        if (automaton_.memory_usage() > size_limit_)
            throw CompileError{"compiled regex exceeds size limit of " + std::to_string(size_limit_) + " bytes"};
    }

    StateId add_capture(std::uint32_t slot, StateId target)
    {
        return add(State{.kind = StateKind::Capture, .target = target, .index = slot});
    }

    StateId add_union(const std::vector<StateId>& alternatives)
    {
        // Order is priority: the matcher follows the first alternative at once and keeps the
        // others for later. Two fit into the state itself; any other number, zero included,
        // becomes a slice of the shared alternatives table, and an empty slice leads nowhere.
        if (alternatives.size() == 2)
            return add(State{.kind = StateKind::BinaryUnion, .target = alternatives[0], .second = alternatives[1]});
        State state{.kind = StateKind::Union};
        state.first = std::uint32_t(automaton_.alternatives_.size());
        state.count = std::uint32_t(alternatives.size());
        automaton_.alternatives_.insert(automaton_.alternatives_.end(), alternatives.begin(), alternatives.end());
        return add(state);
    }

    StateId add_transitions(const std::vector<Transition>& transitions)
    {
        // A single interval is stored in the state itself and needs no side table.
        if (transitions.size() == 1) {
            const auto& t = transitions.front();
            return add(State{.kind = StateKind::ByteRange, .lo = t.lo, .hi = t.hi, .target = t.target});
        }
        State state;
        if (transitions.size() > dense_threshold) {
            state.kind = StateKind::Dense;
            // Counts whole tables, not entries, and must be taken before the resize: with 512
            // entries present it is 2, and the new table covers entries 512 to 767.
            state.first = std::uint32_t(automaton_.dense_.size() / 256);
            // Bytes outside the intervals keep target 0, which the matchers read as no transition.
            // That works because state 0 is reserved as the fail state.
            automaton_.dense_.resize(automaton_.dense_.size() + 256, 0);
            // The upper bound hi is inclusive while std::fill stops before its end, hence the + 1:
            // the interval 0x80 to 0xBF fills 64 entries.
            for (const auto& t : transitions)
                std::fill(automaton_.dense_.begin() + state.first * 256 + t.lo,
                    automaton_.dense_.begin() + state.first * 256 + t.hi + 1, t.target);
        } else {
            state.kind = StateKind::Sparse;
            state.first = std::uint32_t(automaton_.transitions_.size());
            state.count = std::uint32_t(transitions.size());
            automaton_.transitions_.insert(automaton_.transitions_.end(), transitions.begin(), transitions.end());
        }
        return add(state);
    }

    StateId compile(const Node& node, StateId next)
    {
        switch (node.kind) {
        case NodeKind::Empty: return next;
        case NodeKind::Class: return compile_class(node.ranges, next);
        case NodeKind::Look: return add(State{.kind = StateKind::Look, .look = node.look, .target = next});
        case NodeKind::LookBehind: return compile_look_behind(node, next);
        case NodeKind::Group: return compile_group(node, next);
        case NodeKind::Concat:
            // Runs from the last child to the first, because each child needs the entry of the one
            // after it. For "ab", b is compiled towards next, then a towards b.
            for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
                next = compile(*it, next);
            return next;
        case NodeKind::Alternation: {
            std::vector<StateId> alternatives;
            // Each branch leads to the same next state, and the order of the children becomes the
            // order of preference.
            for (const auto& child : node.children)
                alternatives.push_back(compile(child, next));
            return add_union(alternatives);
        }
        case NodeKind::Repeat: return compile_repeat(node, next);
        }
        return next;
    }

    StateId compile_group(const Node& node, StateId next)
    {
        // Groups inside a look-behind keep their numbers but record nothing.
        if (!node.group || look_behind_depth_ > 0)
            return compile(node.children.front(), next);
        // Group n owns slots 2n and 2n + 1, so group 1 uses 2 and 3, after the pair of the whole
        // match. The closing capture is built first because the body leads to it.
        StateId end = add_capture(2 * *node.group + 1, next);
        StateId body = compile(node.children.front(), end);
        return add_capture(2 * *node.group, body);
    }

    StateId compile_look_behind(const Node& node, StateId next)
    {
        auto length = max_length(node.children.front());
        if (!length)
            throw CompileError{"look-behind must match text of bounded length"};
        // Entries from this index on are added while the child is compiled, so they are the
        // look-behinds nested in this one.
        std::size_t nested_begin = automaton_.look_behinds_.size();
        // A counter rather than a flag: leaving an inner look-behind must not turn captures back
        // on in the rest of the outer one.
        ++look_behind_depth_;
        StateId match = add(State{.kind = StateKind::Match});
        StateId start = compile(node.children.front(), match);
        --look_behind_depth_;
        std::uint64_t nested_reach = 0;
        for (std::size_t i = nested_begin; i < automaton_.look_behinds_.size(); ++i)
            nested_reach = std::max(nested_reach, automaton_.look_behinds_[i].reach);
        auto index = std::uint32_t(automaton_.look_behinds_.size());
        // Stored after the nested ones, since the matcher updates look-behinds in index order and
        // needs the inner answers first. The reach adds what nested ones read further back: for
        // (?<=a(?<=bcd)) the inner reach is 3 and the outer one 1 + 3 = 4.
        automaton_.look_behinds_.push_back({start, *length + nested_reach});
        LookKind look = node.negative ? LookKind::NegativeLookBehind : LookKind::LookBehind;
        return add(State{.kind = StateKind::Look, .look = look, .target = next, .index = index});
    }

    StateId add_loop(const Node& child, bool greedy, StateId next)
    {
        // Added without targets because the body needs this id to return to.
        StateId loop = add(State{.kind = StateKind::BinaryUnion});
        StateId body = compile(child, loop);
        // Looked up only now: compiling the body appends to states_, which may move its storage
        // and would leave an earlier reference dangling.
        auto& state = automaton_.states_[loop];
        // The target is tried before the second, so a greedy loop prefers another round and a lazy
        // one prefers to leave.
        state.target = greedy ? body : next;
        state.second = greedy ? next : body;
        return loop;
    }

    StateId compile_repeat(const Node& node, StateId next)
    {
        const Node& child = node.children.front();
        StateId tail = next;
        std::uint32_t mandatory = node.min;
        if (node.max == unbounded_count) {
            tail = add_loop(child, node.greedy, next);
            if (mandatory > 0) {
                // e{n,} is n-1 copies of e followed by e+, whose loop re-enters e.
                StateId body = compile(child, tail);
                tail = body;
                --mandatory;
            }
        } else {
            // Wraps the optional copies from the inside out, each with its own way to next. For
            // e{2,4} this yields (e(e)?)?, and the loop at the end puts two plain copies in front.
            // When min equals max no optional copy is made.
            for (std::uint32_t k = node.min; k < node.max; ++k) {
                StateId body = compile(child, tail);
                tail = node.greedy ? add_union({body, next}) : add_union({next, body});
            }
        }
        for (std::uint32_t k = 0; k < mandatory; ++k)
            tail = compile(child, tail);
        return tail;
    }

    // A class becomes a trie of UTF-8 byte intervals whose equal suffixes
    // share states.
    StateId compile_class(const std::vector<CodeRange>& ranges, StateId next)
    {
        // An empty class matches no character, so it gets a state that ends the thread and next is
        // not used.
        if (ranges.empty())
            return add(State{.kind = StateKind::Fail});
        struct TrieEdge {
            ByteInterval interval;
            int child; // -1: the class ends here
        };
        std::vector<std::vector<TrieEdge>> trie(1);
        for (const auto& [lo, hi] : ranges) {
            for (const auto& sequence : utf8_sequences(lo, hi)) {
                int node = 0;
                for (std::size_t i = 0; i < sequence.size(); ++i) {
                    bool last = i + 1 == sequence.size();
                    auto& edges = trie[std::size_t(node)];
                    // Only the newest edge is compared, so equal prefixes are joined when their
                    // sequences follow each other. With é (C3 A9) and ë (C3 AB) the second reuses
                    // the C3 edge and adds just AB. An edge that ends the class has no child to
                    // descend into.
                    if (!last && !edges.empty() && edges.back().interval == sequence[i] && edges.back().child >= 0) {
                        node = edges.back().child;
                        continue;
                    }
                    // The index the next trie node will get. Adding that node may move the trie's
                    // storage, so edges must not be used after emplace_back; the next round
                    // fetches it afresh.
                    int child = last ? -1 : int(trie.size());
                    edges.push_back({sequence[i], child});
                    if (!last)
                        trie.emplace_back();
                    node = child;
                }
            }
        }
        // Maps a node's list of intervals and targets to the state built for it. Children are
        // built first, so equal subtrees already have equal ids and their parents' keys match in
        // turn: lead bytes that both continue with 80 to BF and then next share one state.
        std::map<std::vector<std::tuple<int, int, StateId>>, StateId> shared;
        auto build = [&](auto& self, int node) -> StateId {
            std::vector<Transition> transitions;
            for (const auto& edge : trie[std::size_t(node)]) {
                StateId target = edge.child < 0 ? next : self(self, edge.child);
                transitions.push_back({edge.interval.lo, edge.interval.hi, target});
            }
            std::vector<std::tuple<int, int, StateId>> key;
            for (const auto& t : transitions)
                key.emplace_back(t.lo, t.hi, t.target);
            if (auto it = shared.find(key); it != shared.end())
                return it->second;
            StateId id = add_transitions(transitions);
            shared.emplace(std::move(key), id);
            return id;
        };
        return build(build, 0);
    }

    Automaton automaton_;
    std::size_t size_limit_;
    int look_behind_depth_ = 0;
};

tl::expected<Automaton, std::string> compile(std::string_view pattern, std::size_t size_limit)
{
    auto syntax = parse_pattern(pattern);
    if (!syntax)
        return tl::make_unexpected(syntax.error());
    try {
        return AutomatonBuilder(size_limit).build(*syntax);
    } catch (const CompileError& error) {
        return tl::make_unexpected(error.message);
    } catch (const std::bad_alloc&) {
        return tl::make_unexpected(std::string("out of memory while compiling the pattern"));
    }
}

std::string escape(std::string_view text)
{
    static constexpr std::string_view meta = "#$&()*+-.?[\\]^{|}~";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Works byte by byte on UTF-8, because the special characters are ASCII and bytes of
        // longer encodings are 0x80 or above. "a.b" becomes "a\.b".
        if (meta.find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace scrivlet::regex
