// Splits lines of text into runs with scope names, by a grammar of nested
// regular-expression rules in the JSON grammar format that editors share:
// single matches, begin/end and begin/while pairs with back-references into
// the end, captures with their own patterns, includes of the repository, the
// grammar itself and other grammars, and injections. The state between lines
// is a stack of open rules, so a line is tokenized from the state the line
// before left. At each position every candidate pattern is searched and the
// earliest match wins, the first listed on a tie. Cost: per line, the
// searches times the patterns in play; the shortcuts (cached searches,
// patterns skipped for a required text the line lacks, remembered lines)
// keep that near linear, and the work budget caps one line's searching.
// tests/libs/textmate/engine_test.cpp covers the rule kinds and the budget;
// tests/libs/textmate/embedded_grammars_test.cpp runs the shipped grammars and
// checks that the shortcuts give the tokens of full searches.

#include "libs/textmate/tokenizer.h"

#include "libs/textmate/grammar.h"
#include "libs/textmate/rule.h"

#include <oniguruma.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>

namespace scrivlet::textmate {

using detail::CaptureRules;
using detail::Captures;
using detail::Rule;
using detail::RuleKind;

namespace {

struct Frame {
    std::shared_ptr<const Frame> parent;
    const Rule* rule = nullptr;
    // Positions only count on the line the frame was pushed on.
    std::uint64_t line = 0;
    int enter_pos = -1;
    int anchor_pos = -1;
    bool begin_captured_eol = false;
    std::string end_source; // end or while with back-references resolved
    const ScopeNode* name_scopes = nullptr;
    const ScopeNode* content_scopes = nullptr;
    bool canonical = false;
};

using FramePtr = std::shared_ptr<const Frame>;

// What a frame means at the start of a line; positions no longer count.
struct FrameKey {
    const Frame* parent;
    const Rule* rule;
    bool begin_captured_eol;
    std::string end_source;
    const ScopeNode* name_scopes;
    const ScopeNode* content_scopes;

    friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

struct FrameKeyHash {
    std::size_t operator()(const FrameKey& key) const noexcept
    {
        std::size_t hash = std::hash<std::string>()(key.end_source);
        for (const void* part : {static_cast<const void*>(key.parent), static_cast<const void*>(key.rule),
                 static_cast<const void*>(key.name_scopes), static_cast<const void*>(key.content_scopes)})
            hash = hash * 1000003u ^ std::hash<const void*>()(part);
        return hash * 2 + key.begin_captured_eol;
    }
};

struct LineKey {
    const Frame* state;
    std::string line;

    friend bool operator==(const LineKey&, const LineKey&) = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const noexcept
    {
        return std::hash<std::string>()(key.line) * 31 + std::hash<const void*>()(key.state);
    }
};

struct LineResult {
    std::vector<Token> tokens;
    FramePtr end_state;
};

// A long line's tokens, or why it was given up: the same line in the same
// state comes to the same end, as the work budget counts work, not time.
struct LongLineResult {
    LineKey key;
    tl::expected<std::vector<Token>, std::string> outcome;
    FramePtr end_state;
};

// What a memory may hold, counted with the allocator's share: about 10 MB of
// heap, the whole of a text of a few megabytes.
constexpr std::size_t most_remembered_bytes = 8u << 20;
// A table entry beyond its line and tokens: node, key, result, bucket.
constexpr std::size_t remembered_entry_overhead = 128;
// Lines longer than the table takes. Only the last few are kept, a
// tokenized part each (at most a few hundred kilobytes with its tokens):
// enough for an undo or redo in a long line to find the line as it was,
// where tokenizing it again, or spending the work budget on it again, would
// hold the editor for tens of milliseconds.
constexpr std::size_t remembered_long_lines = 8;

struct RegionDeleter {
    void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};
using RegionPtr = std::unique_ptr<OnigRegion, RegionDeleter>;

// The last search of one pattern variant on the current subject: a later
// search from a position not past its match gives the same answer.
struct CachedSearch {
    std::uint64_t subject = 0;
    int from = 0;
    int start = -1;
    // Without a match: none starts in [from, limit).
    int limit = 0;
    RegionPtr region;
};

struct Match {
    const Rule* rule = nullptr; // null: the end (or while) pattern of the top frame
    Captures captures;
    bool left_priority = false;
};

struct LineTokens {
    std::vector<Token> tokens;
    int last_end = 0;

    void produce(const ScopeNode* scopes, int end)
    {
        if (last_end >= end)
            return;
        tokens.push_back({static_cast<std::uint32_t>(last_end), static_cast<std::uint32_t>(end), scopes});
        last_end = end;
    }
};

// A pattern competing for the next match.
struct Candidate {
    const Regex* regex;
    const Rule* rule; // null for the end pattern
};

struct LineAbandoned {
    std::string reason;
};

} // namespace

struct LineMemory::Impl {
    const Grammar* grammar = nullptr;
    ScopeStacks scopes;
    // Lines recur (blank lines, braces, repeated statements); the same line
    // in the same state gives the same tokens.
    std::unordered_map<FrameKey, FramePtr, FrameKeyHash> canonical_frames;
    std::unordered_map<LineKey, LineResult, LineKeyHash> line_results;
    std::size_t remembered_bytes = 0;
    // The long lines tokenized last, the latest at the back.
    std::deque<LongLineResult> long_lines;

    const LongLineResult* find_long(const LineKey& key) const
    {
        const auto found = std::find_if(
            long_lines.begin(), long_lines.end(), [&key](const LongLineResult& entry) { return entry.key == key; });
        return found == long_lines.end() ? nullptr : &*found;
    }

    void remember_long(LongLineResult result)
    {
        if (long_lines.size() == remembered_long_lines)
            long_lines.pop_front();
        long_lines.push_back(std::move(result));
    }
};

LineMemory::LineMemory() : impl_(std::make_unique<Impl>())
{
}

LineMemory::~LineMemory() = default;

struct LineTokenizer::Impl {
    Impl(const Grammar& grammar, TokenizerOptions options, LineMemory* shared)
        : compiled(grammar.compiled()),
          root_scope(intern_scope(grammar.scope_name())),
          options(options),
          memory(shared ? *shared->impl_ : own_memory),
          scopes(memory.scopes)
    {
        // A memory follows one grammar; for another it starts over. Lines go
        // with the frames: their keys name frames by address.
        if (memory.grammar != &grammar) {
            memory.line_results.clear();
            memory.remembered_bytes = 0;
            memory.long_lines.clear();
            memory.canonical_frames.clear();
            memory.grammar = &grammar;
        }
        match_param = onig_new_match_param();
        onig_initialize_match_param(match_param);
        // Bounds a single search; the work budget bounds the line.
        onig_set_retry_limit_in_match_of_match_param(match_param, 500'000);
        onig_set_retry_limit_in_search_of_match_param(match_param, 2'000'000);
    }

    ~Impl() { onig_free_match_param(match_param); }

    detail::CompiledGrammar& compiled;
    ScopeId root_scope;
    TokenizerOptions options;
    LineMemory::Impl own_memory;
    LineMemory::Impl& memory;
    ScopeStacks& scopes;
    OnigMatchParam* match_param = nullptr;
    FramePtr state;
    std::uint64_t line_number = 0;

    // The text being searched; nested capture tokenization narrows it.
    std::string_view subject;
    std::uint64_t subject_id = 0;
    std::uint64_t next_subject_id = 0;
    std::vector<CachedSearch> cache;
    RegionPtr scratch_region;
    std::vector<Candidate> candidate_buffer;
    std::vector<char> settled_buffer;
    // A later pattern only matters before the best match so far. Long
    // patterns (alternations of keywords behind lookarounds) cost a full
    // attempt at every position and Oniguruma cannot skip ahead in them, so
    // up to this many positions are tried one by one instead of searching
    // the rest of the line; short patterns search faster than they probe.
    static constexpr int probe_width = 16;
    static constexpr std::size_t long_pattern = 1000;
    std::unordered_map<std::string, std::unique_ptr<Regex>> dynamic_regexes;
    std::unordered_map<const ScopeNode*, std::vector<char>> injection_matches;
    std::vector<ScopeId> scope_buffer;
    std::uint64_t work = 0;
    static constexpr int max_capture_depth = 32;
    int capture_depth = 0;
    FramePtr canonical(const FramePtr& frame)
    {
        if (!frame || frame->canonical)
            return frame;
        FramePtr parent = canonical(frame->parent);
        FrameKey key{parent.get(), frame->rule, frame->begin_captured_eol, frame->end_source, frame->name_scopes,
            frame->content_scopes};
        auto& canonical_frames = memory.canonical_frames;
        if (const auto it = canonical_frames.find(key); it != canonical_frames.end())
            return it->second;
        auto copy = std::make_shared<Frame>(*frame);
        copy->parent = std::move(parent);
        copy->line = 0;
        copy->enter_pos = -1;
        copy->anchor_pos = -1;
        copy->canonical = true;
        canonical_frames.emplace(std::move(key), copy);
        return copy;
    }

    int effective_enter(const Frame& frame) const { return frame.line == line_number ? frame.enter_pos : -1; }
    int effective_anchor(const Frame& frame) const { return frame.line == line_number ? frame.anchor_pos : -1; }

    const ScopeNode* push_scopes(const ScopeNode* base, const detail::ScopeTemplate& name, const Captures* captures)
    {
        if (name.empty())
            return base;
        scope_buffer.clear();
        name.resolve(subject, captures, scope_buffer);
        for (const ScopeId scope : scope_buffer)
            base = scopes.push(base, scope);
        return base;
    }

    FramePtr root_frame()
    {
        auto frame = std::make_shared<Frame>();
        frame->rule = compiled.root();
        frame->line = line_number;
        frame->name_scopes = scopes.push(nullptr, root_scope);
        frame->content_scopes = frame->name_scopes;
        return frame;
    }

    // The cache slot of a pattern variant; null when \G is live (the answer
    // then depends on the start position) or shortcuts are off.
    CachedSearch* cache_slot(const Regex& regex, bool allow_a, bool allow_g)
    {
        if (allow_g || !options.shortcuts)
            return nullptr;
        const std::size_t slot = regex.id() * 4u + (allow_a ? 2u : 0u);
        if (cache.size() <= slot)
            cache.resize(std::max<std::size_t>(slot + 1, cache.size() * 2));
        CachedSearch& entry = cache[slot];
        if (entry.subject != subject_id) {
            entry.subject = subject_id;
            entry.from = 0;
            entry.start = -1;
            entry.limit = 0;
        }
        return &entry;
    }

    // What the cache already knows from an earlier search of this line: the
    // first match at or after `from` (-1 for none), or nothing.
    static std::optional<int> known_start(const CachedSearch* entry, int from)
    {
        if (!entry || entry->from > from)
            return std::nullopt;
        if (entry->start >= from)
            return entry->start;
        if (entry->start < 0 && entry->limit == std::numeric_limits<int>::max())
            return -1;
        return std::nullopt;
    }

    // The first match at or after `from` that starts before `before`; -1
    // without one. Short stretches are tried position by position, longer
    // ones searched. Throws when Oniguruma gives up on the pattern.
    int find(const Regex& regex, bool allow_a, bool allow_g, int from, int before, OnigRegion*& region)
    {
        // Anchors a pattern lacks make no difference to it.
        allow_a = allow_a && regex.has_a_anchor();
        allow_g = allow_g && regex.has_g_anchor();
        OnigRegex compiled_regex = regex.compiled(allow_a, allow_g);
        if (!compiled_regex)
            return -1;
        CachedSearch* entry = cache_slot(regex, allow_a, allow_g);
        if (!entry) {
            if (!scratch_region)
                scratch_region.reset(onig_region_new());
            region = scratch_region.get();
            const int start = run_search(compiled_regex, from, region);
            return start < before ? start : -1;
        }
        if (!entry->region)
            entry->region.reset(onig_region_new());
        region = entry->region.get();
        if (const auto known = known_start(entry, from))
            return *known < before ? *known : -1;

        const auto& required = regex.required();
        if (required && !required->found_in(subject, static_cast<std::size_t>(from))) {
            entry->from = from;
            entry->start = -1;
            entry->limit = std::numeric_limits<int>::max();
            return -1;
        }
        // Positions below the limit of an earlier probe from at most here
        // are known not to match.
        const int first = entry->start < 0 && entry->from <= from ? std::max(from, entry->limit) : from;
        if (before - first <= probe_width && regex.source().size() >= long_pattern) {
            for (int at = first; at < before; ++at) {
                if (probe(compiled_regex, at, region)) {
                    entry->from = from;
                    entry->start = at;
                    return at;
                }
            }
            // Still one stretch without a match when the earlier one reached here.
            const bool joins = entry->start < 0 && entry->from <= from && entry->limit >= from;
            entry->from = joins ? entry->from : from;
            entry->start = -1;
            entry->limit = std::max(before, first);
            return -1;
        }
        entry->from = from;
        entry->start = run_search(compiled_regex, from, region);
        entry->limit = std::numeric_limits<int>::max();
        return entry->start < before ? entry->start : -1;
    }

    bool probe(OnigRegex regex, int at, OnigRegion* region)
    {
        const auto* begin = reinterpret_cast<const OnigUChar*>(subject.data());
        const auto* end = begin + subject.size();
        const int status = onig_match_with_param(regex, begin, end, begin + at, region, ONIG_OPTION_NONE, match_param);
        charge(0);
        if (status >= 0)
            return true;
        if (status == ONIG_MISMATCH)
            return false;
        throw LineAbandoned{"pattern gave up"};
    }

    int search(const Regex& regex, bool allow_a, bool allow_g, int from, OnigRegion*& region)
    {
        return find(regex, allow_a, allow_g, from, unlimited(), region);
    }

    // A search costs the positions it scanned, and a little for starting.
    void charge(std::size_t scanned)
    {
        constexpr std::uint64_t per_attempt = 32;
        work += per_attempt + scanned;
        if (work > options.work_budget)
            throw LineAbandoned{"line exceeds its work budget"};
    }

    int run_search(OnigRegex regex, int from, OnigRegion* region)
    {
        const auto* begin = reinterpret_cast<const OnigUChar*>(subject.data());
        const auto* end = begin + subject.size();
        const int status =
            onig_search_with_param(regex, begin, end, begin + from, end, region, ONIG_OPTION_NONE, match_param);
        charge(static_cast<std::size_t>((status >= 0 ? status : static_cast<int>(subject.size())) - from));
        if (status >= 0)
            return status;
        if (status == ONIG_MISMATCH)
            return -1;
        throw LineAbandoned{"pattern gave up"};
    }

    static Captures captures_of(const OnigRegion* region)
    {
        Captures captures(static_cast<std::size_t>(region->num_regs));
        for (int i = 0; i < region->num_regs; ++i)
            captures[static_cast<std::size_t>(i)] = {region->beg[i], region->end[i]};
        return captures;
    }

    const Regex& end_regex(const Frame& frame)
    {
        if (!frame.rule->end_has_back_references)
            return *frame.rule->end;
        auto& regex = dynamic_regexes[frame.end_source];
        if (!regex)
            regex = std::make_unique<Regex>(frame.end_source, static_cast<std::uint32_t>(-1));
        return *regex;
    }

    // Dynamic patterns are not cached: their id is shared.
    int search_dynamic(const Regex& regex, bool allow_a, bool allow_g, int from, RegionPtr& region)
    {
        OnigRegex compiled_regex = regex.compiled(allow_a, allow_g);
        if (!compiled_regex)
            return -1;
        region.reset(onig_region_new());
        return run_search(compiled_regex, from, region.get());
    }

    int unlimited() const { return static_cast<int>(subject.size()) + 1; }

    // The first match of the frame's end (or while) pattern from `from`.
    int search_end(const Frame& frame, bool allow_a, bool allow_g, int from, Captures& captures)
    {
        const Regex& regex = end_regex(frame);
        int start = -1;
        if (frame.rule->end_has_back_references) {
            RegionPtr region;
            start = search_dynamic(regex, allow_a, allow_g, from, region);
            if (start >= 0)
                captures = captures_of(region.get());
        } else {
            OnigRegion* region = nullptr;
            start = search(regex, allow_a, allow_g, from, region);
            if (start >= 0)
                captures = captures_of(region);
        }
        return start;
    }

    // The earliest match among the frame's patterns (and its end pattern);
    // ties go to the pattern listed first. Answers the cache already holds
    // come first, so the other patterns need only look before them.
    std::optional<Match> match_rule(const Frame& frame, bool first_line, int from, int anchor)
    {
        const bool allow_a = first_line;
        const bool allow_g = from == anchor;
        const Rule& rule = *frame.rule;
        const auto& patterns = compiled.patterns_of(rule).rules;

        std::vector<Candidate>& candidates = candidate_buffer;
        candidates.clear();
        const bool has_end = rule.kind == RuleKind::begin_end;
        if (has_end && !rule.apply_end_pattern_last)
            candidates.push_back({&end_regex(frame), nullptr});
        for (const Rule* pattern : patterns)
            candidates.push_back({pattern->match, pattern});
        if (has_end && rule.apply_end_pattern_last)
            candidates.push_back({&end_regex(frame), nullptr});

        int best_start = unlimited();
        std::size_t best_index = candidates.size();
        // Cached regions stay put until their pattern is searched again, which
        // a settled pattern is not; their captures are copied once at the end.
        const OnigRegion* best_region = nullptr;
        Captures best_captures;
        const auto take = [&](std::size_t index, int start, const OnigRegion* cached, Captures captures) {
            best_start = start;
            best_index = index;
            best_region = cached;
            best_captures = std::move(captures);
        };

        std::vector<char>& settled = settled_buffer;
        settled.assign(candidates.size(), 0);
        const bool dynamic_end = has_end && rule.end_has_back_references;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Regex& regex = *candidates[i].regex;
            if (dynamic_end && !candidates[i].rule)
                continue;
            const bool a = allow_a && regex.has_a_anchor();
            const bool g = allow_g && regex.has_g_anchor();
            const CachedSearch* entry = cache_slot(regex, a, g);
            const auto known = known_start(entry, from);
            if (!known)
                continue;
            settled[i] = 1;
            if (*known >= 0 && *known < best_start)
                take(i, *known, entry->region.get(), {});
            // Nothing after this can start before the search start.
            if (best_start == from)
                break;
        }
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (settled[i])
                continue;
            // A later pattern wins only by starting earlier.
            const int before = best_start == unlimited() || i < best_index ? best_start + 1 : best_start;
            if (before <= from)
                continue;
            if (dynamic_end && !candidates[i].rule) {
                RegionPtr region;
                const int start = search_dynamic(*candidates[i].regex, allow_a, allow_g, from, region);
                if (start >= 0 && start < before)
                    take(i, start, nullptr, captures_of(region.get()));
                continue;
            }
            OnigRegion* region = nullptr;
            const int start = find(*candidates[i].regex, allow_a, allow_g, from, std::min(before, unlimited()), region);
            if (start < 0 || start >= before)
                continue;
            if (region == scratch_region.get())
                take(i, start, nullptr, captures_of(region));
            else
                take(i, start, region, {});
        }
        if (best_index == candidates.size())
            return std::nullopt;
        return Match{candidates[best_index].rule, best_region ? captures_of(best_region) : std::move(best_captures)};
    }

    const std::vector<char>& injections_for(const ScopeNode* scopes_node)
    {
        auto [it, inserted] = injection_matches.try_emplace(scopes_node);
        if (!inserted)
            return it->second;
        std::vector<std::string_view> names;
        for (const ScopeNode* node = scopes_node; node; node = node->parent)
            names.push_back(scope_name(node->scope));
        std::reverse(names.begin(), names.end());
        const auto& injections = compiled.injections();
        it->second.resize(injections.size());
        for (std::size_t i = 0; i < injections.size(); ++i)
            it->second[i] = injections[i].selector.matches(names);
        return it->second;
    }

    std::optional<Match> match_injections(const Frame& frame, bool first_line, int from, int anchor)
    {
        const auto& injections = compiled.injections();
        const auto& matched = injections_for(frame.content_scopes);
        std::optional<Match> best;
        int best_start = -1;
        for (std::size_t i = 0; i < injections.size(); ++i) {
            if (!matched[i])
                continue;
            for (const Rule* candidate : compiled.patterns_of(*injections[i].rule).rules) {
                OnigRegion* region = nullptr;
                const int start = search(*candidate->match, first_line, from == anchor, from, region);
                if (start < 0 || (best_start >= 0 && start >= best_start))
                    continue;
                best_start = start;
                best = Match{candidate, captures_of(region), injections[i].left_priority};
                if (start == from)
                    return best;
            }
        }
        return best;
    }

    std::optional<Match> match_rule_or_injections(const Frame& frame, bool first_line, int from, int anchor)
    {
        auto match = match_rule(frame, first_line, from, anchor);
        if (compiled.injections().empty())
            return match;
        auto injected = match_injections(frame, first_line, from, anchor);
        if (!injected)
            return match;
        if (!match)
            return injected;
        const int match_start = match->captures[0].first;
        const int injected_start = injected->captures[0].first;
        if (injected_start < match_start || (injected->left_priority && injected_start == match_start))
            return injected;
        return match;
    }

    std::shared_ptr<Frame> push(const FramePtr& parent, const Rule* rule, int enter_pos, int anchor_pos,
        bool captured_eol, const ScopeNode* name_scopes, const ScopeNode* content_scopes) const
    {
        auto frame = std::make_shared<Frame>();
        frame->parent = parent;
        frame->rule = rule;
        frame->line = line_number;
        frame->enter_pos = enter_pos;
        frame->anchor_pos = anchor_pos;
        frame->begin_captured_eol = captured_eol;
        frame->name_scopes = name_scopes;
        frame->content_scopes = content_scopes;
        return frame;
    }

    // Whether `pushed` repeats a rule that was entered at the same position.
    bool repeats_rule(const FramePtr& before, const Frame& pushed) const
    {
        const int enter = effective_enter(pushed);
        for (const Frame* frame = before.get(); frame && effective_enter(*frame) == enter;
             frame = frame->parent.get()) {
            if (frame->rule == pushed.rule)
                return true;
        }
        return false;
    }

    // `stack` is the frame nested capture patterns run on; `base` the scopes
    // the captures nest in.
    void handle_captures(const FramePtr& stack, const ScopeNode* base_scopes, const CaptureRules& rules,
        const Captures& captures, bool first_line, LineTokens& tokens)
    {
        if (rules.empty())
            return;
        struct Open {
            const ScopeNode* scopes;
            int end;
        };
        std::vector<Open> open;
        const int max_end = captures[0].second;
        const std::size_t count = std::min(rules.size(), captures.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (!rules[i])
                continue;
            const auto [start, end] = captures[i];
            if (start < 0 || start == end)
                continue;
            if (start > max_end)
                break;
            while (!open.empty() && open.back().end <= start) {
                tokens.produce(open.back().scopes, open.back().end);
                open.pop_back();
            }
            tokens.produce(open.empty() ? base_scopes : open.back().scopes, start);

            const auto& capture = *rules[i];
            // A capture whose patterns match the captured text again would
            // recurse without end.
            if (capture.patterns && capture_depth < max_capture_depth) {
                const ScopeNode* name_scopes = push_scopes(base_scopes, capture.name, &captures);
                const ScopeNode* content_scopes = push_scopes(name_scopes, capture.content_name, &captures);
                const FramePtr nested = push(stack, capture.patterns, start, -1, false, name_scopes, content_scopes);
                tokenize_capture(nested, first_line && start == 0, start, end, tokens);
                continue;
            }
            const ScopeNode* base = open.empty() ? base_scopes : open.back().scopes;
            const ScopeNode* pushed = push_scopes(base, capture.name, &captures);
            if (pushed != base)
                open.push_back({pushed, end});
        }
        while (!open.empty()) {
            tokens.produce(open.back().scopes, open.back().end);
            open.pop_back();
        }
    }

    // Applies a capture's own patterns to the captured text only.
    void tokenize_capture(const FramePtr& frame, bool first_line, int start, int end, LineTokens& tokens)
    {
        const auto outer_subject = subject;
        const auto outer_id = subject_id;
        subject = subject.substr(0, static_cast<std::size_t>(end));
        subject_id = ++next_subject_id;
        ++capture_depth;
        tokenize_string(frame, first_line, start, false, tokens);
        --capture_depth;
        subject = outer_subject;
        subject_id = outer_id;
    }

    struct WhileResult {
        FramePtr stack;
        int line_pos;
        int anchor;
        bool first_line;
    };

    // Every begin/while rule on the stack must match again at the start of a
    // new line, outermost first; the first that fails pops itself and
    // everything above it.
    WhileResult check_while_conditions(FramePtr stack, int line_pos, bool first_line, LineTokens& tokens)
    {
        int anchor = stack->begin_captured_eol ? 0 : -1;
        std::vector<FramePtr> while_frames;
        for (FramePtr frame = stack; frame; frame = frame->parent) {
            if (frame->rule->kind == RuleKind::begin_while)
                while_frames.push_back(frame);
        }
        for (auto it = while_frames.rbegin(); it != while_frames.rend(); ++it) {
            const FramePtr& frame = *it;
            Captures captures;
            const int start = search_end(*frame, first_line, line_pos == anchor, line_pos, captures);
            if (start < 0) {
                stack = frame->parent;
                break;
            }
            tokens.produce(frame->content_scopes, start);
            handle_captures(frame, frame->content_scopes, frame->rule->end_captures, captures, first_line, tokens);
            tokens.produce(frame->content_scopes, captures[0].second);
            anchor = captures[0].second;
            if (captures[0].second > line_pos) {
                line_pos = captures[0].second;
                first_line = false;
            }
        }
        return {stack, line_pos, anchor, first_line};
    }

    FramePtr tokenize_string(FramePtr stack, bool first_line, int line_pos, bool check_while, LineTokens& tokens)
    {
        const int line_length = static_cast<int>(subject.size());
        int anchor = -1;
        if (check_while) {
            auto result = check_while_conditions(stack, line_pos, first_line, tokens);
            stack = std::move(result.stack);
            line_pos = result.line_pos;
            anchor = result.anchor;
            first_line = result.first_line;
        }
        for (;;) {
            auto match = match_rule_or_injections(*stack, first_line, line_pos, anchor);
            if (!match) {
                tokens.produce(stack->content_scopes, line_length);
                return stack;
            }
            const Captures& captures = match->captures;
            const auto [match_start, match_end] = captures[0];
            const bool advanced = match_end > line_pos;

            if (!match->rule) {
                // The end of the top rule: pop it.
                const Rule& popped_rule = *stack->rule;
                tokens.produce(stack->content_scopes, match_start);
                handle_captures(stack, stack->name_scopes, popped_rule.end_captures, captures, first_line, tokens);
                tokens.produce(stack->name_scopes, match_end);
                const FramePtr popped = stack;
                stack = stack->parent;
                anchor = effective_anchor(*popped);
                if (!advanced && effective_enter(*popped) == line_pos) {
                    // Pushed and popped without advancing: stay in the rule and
                    // leave the rest of the line to it.
                    stack = popped;
                    tokens.produce(stack->content_scopes, line_length);
                    return stack;
                }
            } else {
                const Rule& rule = *match->rule;
                tokens.produce(stack->content_scopes, match_start);
                const ScopeNode* name_scopes = push_scopes(stack->content_scopes, rule.name, &captures);
                if (rule.kind == RuleKind::match) {
                    handle_captures(stack, name_scopes, rule.captures, captures, first_line, tokens);
                    tokens.produce(name_scopes, match_end);
                    if (!advanced) {
                        // A match that consumes nothing would repeat forever.
                        if (stack->parent)
                            stack = stack->parent;
                        tokens.produce(stack->content_scopes, line_length);
                        return stack;
                    }
                } else {
                    FramePtr before = stack;
                    auto pushed =
                        push(stack, &rule, line_pos, anchor, match_end == line_length, name_scopes, name_scopes);
                    handle_captures(pushed, name_scopes, rule.captures, captures, first_line, tokens);
                    tokens.produce(name_scopes, match_end);
                    anchor = match_end;
                    pushed->content_scopes = push_scopes(name_scopes, rule.content_name, &captures);
                    if (rule.end_has_back_references)
                        pushed->end_source = resolve_back_references(rule.end_source, subject, captures);
                    if (!advanced && repeats_rule(before, *pushed)) {
                        // The same rule entered again at the same place.
                        tokens.produce(before->content_scopes, line_length);
                        return before;
                    }
                    stack = std::move(pushed);
                }
            }
            if (match_end > line_pos) {
                line_pos = match_end;
                first_line = false;
            }
        }
    }
};

LineTokenizer::LineTokenizer(const Grammar& grammar, TokenizerOptions options, LineMemory* memory)
    : impl_(std::make_unique<Impl>(grammar, options, memory))
{
}

LineTokenizer::~LineTokenizer() = default;

std::string_view tokenized_part(std::string_view line)
{
    if (line.size() <= tokenized_line_bytes)
        return line;
    std::size_t cut = tokenized_line_bytes;
    // Back to the first byte of the character the bound falls in.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    return line.substr(0, cut);
}

tl::expected<std::vector<Token>, std::string> LineTokenizer::tokenize_line(std::string_view line)
{
    // Tokens and state are those of the line ended at the cut.
    const std::string_view part = tokenized_part(line);
    constexpr std::size_t longest_remembered_line = 1000;
    Impl& impl = *impl_;
    if (!impl.compiled.root())
        return tl::make_unexpected(std::string("grammar could not be loaded"));
    const bool remember = impl.options.shortcuts && part.size() <= longest_remembered_line;
    const bool remember_long = impl.options.shortcuts && !remember;
    LineKey key{impl.state.get(), impl.options.shortcuts ? std::string(part) : std::string()};
    if (remember) {
        if (const auto it = impl.memory.line_results.find(key); it != impl.memory.line_results.end()) {
            impl.state = it->second.end_state;
            return it->second.tokens;
        }
    }
    if (remember_long) {
        if (const LongLineResult* found = impl.memory.find_long(key)) {
            impl.state = found->end_state;
            return found->outcome;
        }
    }

    const bool first_line = !impl.state;
    ++impl.line_number;
    FramePtr stack = first_line ? impl.root_frame() : impl.state;

    // Grammars expect every line to end in '\n'.
    std::string text(part);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    impl.subject = text;
    impl.subject_id = ++impl.next_subject_id;
    impl.work = 0;

    LineTokens tokens;
    try {
        stack = impl.tokenize_string(stack, first_line, 0, true, tokens);
    } catch (const LineAbandoned& abandoned) {
        impl.subject = {};
        if (first_line)
            impl.state = impl.canonical(impl.root_frame());
        if (remember_long)
            impl.memory.remember_long({std::move(key), tl::make_unexpected(abandoned.reason), impl.state});
        return tl::make_unexpected(abandoned.reason);
    }
    impl.subject = {};
    impl.state = impl.canonical(stack);

    const auto length = static_cast<std::uint32_t>(part.size());
    std::vector<Token> result;
    result.reserve(tokens.tokens.size());
    for (const Token& token : tokens.tokens) {
        if (token.start >= length)
            break;
        result.push_back({token.start, std::min(token.end, length), token.scopes});
    }
    if (remember) {
        // An editor's tokenizer lives as long as its text, and every keystroke
        // makes a new line to remember: the bound holds while it works.
        const std::size_t cost = remembered_entry_overhead + key.line.capacity() + result.size() * sizeof(Token);
        if (impl.memory.remembered_bytes + cost > most_remembered_bytes) {
            impl.memory.line_results.clear();
            impl.memory.remembered_bytes = 0;
        }
        impl.memory.remembered_bytes += cost;
        impl.memory.line_results.emplace(std::move(key), LineResult{result, impl.state});
    } else if (remember_long) {
        impl.memory.remember_long({std::move(key), result, impl.state});
    }
    return result;
}

LineState LineTokenizer::state() const
{
    return LineState(impl_->state);
}

void LineTokenizer::set_state(const LineState& state)
{
    impl_->state = std::static_pointer_cast<const Frame>(state.frame_);
}

} // namespace scrivlet::textmate
