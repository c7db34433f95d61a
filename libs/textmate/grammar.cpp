/*
 * Turns TextMate JSON grammars into linked rules that are compiled lazily. A GrammarSet owns its
 * grammars; the first call to Grammar::data parses the JSON, and the first call to
 * Grammar::compiled builds a CompiledGrammar with the root rule and the injections. Nested
 * patterns stay raw JSON until patterns_of resolves their includes and flattens them into one
 * list. Each CompiledGrammar keeps its own rules, while parsed JSON can come from a twin grammar
 * and compiled patterns from a pool shared between sets. Rules point into the JSON, so the
 * documents must outlive them.
 */
#include "libs/textmate/grammar.h"

#include "libs/textmate/rule.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace scrivlet::textmate {
namespace detail {
namespace {

// Only A to Z are folded, so other bytes must match exactly whatever the locale. The four-iterator
// std::equal also compares the lengths.
bool ascii_iequals(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

const Json* member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The view points into the JSON string itself and is valid only while the document lives
// unchanged; a missing or non-string value gives an empty view.
std::string_view string_member(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

std::string regex_member(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

void split_scopes(std::string_view text, std::vector<ScopeId>& out)
{
    // Runs of spaces separate names and produce no empty ones: "a.b  c" interns a.b and then c,
    // both appended after what out already holds.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const auto start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(intern_scope(text.substr(start, i - start)));
    }
}

std::string capture_text(std::string_view line, const Captures& captures, std::size_t group)
{
    if (group >= captures.size() || captures[group].first < 0)
        return {};
    const auto [begin, end] = captures[group];
    std::string text(line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
    // A captured leading dot would make an empty scope component.
    while (!text.empty() && text.front() == '.')
        text.erase(text.begin());
    return text;
}

} // namespace

ScopeTemplate::ScopeTemplate(std::string_view text) : text_(text)
{
    // Text without a dollar sign is split and interned once here, so resolve only copies ids for
    // it; text with one has to wait for the captures of a match.
    dynamic_ = text.find('$') != std::string_view::npos;
    if (!dynamic_)
        split_scopes(text, scopes_);
}

void ScopeTemplate::resolve(std::string_view line, const Captures* captures, std::vector<ScopeId>& out) const
{
    if (!dynamic_ || !captures) {
        if (dynamic_)
            split_scopes(text_, out);
        else
            out.insert(out.end(), scopes_.begin(), scopes_.end());
        return;
    }
    std::string resolved;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c != '$' || i + 1 >= text_.size()) {
            resolved += c;
            continue;
        }
        std::size_t group = 0;
        // All the digits belong to the number, so $12 means group 12. Stepping to j - 1 lets the
        // loop's own increment land just after the last digit.
        if (text_[i + 1] >= '0' && text_[i + 1] <= '9') {
            std::size_t j = i + 1;
            while (j < text_.size() && text_[j] >= '0' && text_[j] <= '9')
                group = group * 10 + static_cast<std::size_t>(text_[j++] - '0');
            resolved += capture_text(line, *captures, group);
            i = j - 1;
            continue;
        }
        // ${1:/downcase} and ${1:/upcase}
        const auto close = text_.find('}', i);
        if (text_[i + 1] != '{' || close == std::string::npos) {
            resolved += c;
            continue;
        }
        // For x.${1:/upcase} the dollar is at 2 and the brace closes at 13, so inner is the 9
        // characters 1:/upcase, digits is 1 and command is /upcase. A capture of .ab loses its dot
        // and the result is x.AB.
        const std::string_view inner = std::string_view(text_).substr(i + 2, close - i - 2);
        const auto colon = inner.find(':');
        const auto digits = inner.substr(0, colon);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), group).ec != std::errc()) {
            resolved += c;
            continue;
        }
        std::string text = capture_text(line, *captures, group);
        const auto command = colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
        for (char& ch : text) {
            if (command == "/downcase" && ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
            else if (command == "/upcase" && ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        }
        resolved += text;
        i = close;
    }
    split_scopes(resolved, out);
}

CompiledGrammar::CompiledGrammar(const Grammar& base) : base_(base)
{
    const GrammarData* data = base.data();
    if (!data->self)
        return;
    // compile_rule changes rules_, by_desc_ and regexes_ without locking, so mutex_ is held around
    // it, here and in patterns_of.
    const std::lock_guard lock(mutex_);
    const IncludeContext context = context_for(base);
    root_ = compile_rule(*data->self, context);

    // The base grammar's own injections, then grammars that inject themselves
    // into it.
    if (const Json* injections = member(*data->document, "injections"); injections && injections->is_object()) {
        for (const auto& [selector_text, desc] : injections->items()) {
            const Rule* rule = compile_rule(desc, context);
            for (auto& part : parse_injection_selector(selector_text))
                injections_.push_back({std::move(part.selector), part.left_priority, rule});
        }
    }
    for (const auto& grammar : base.set().grammars()) {
        const auto& targets = grammar->inject_to();
        if (grammar.get() == &base || std::find(targets.begin(), targets.end(), base.scope_name()) == targets.end())
            continue;
        const GrammarData* other = grammar->data();
        if (!other->self)
            continue;
        IncludeContext other_context = context_for(*grammar);
        // Inside the injected grammar $self still means that grammar, while $base leads back to
        // the one being injected into.
        other_context.base = data->self.get();
        const Rule* rule = compile_rule(*other->self, other_context);
        for (auto& part : parse_injection_selector(string_member(*other->document, "injectionSelector")))
            injections_.push_back({std::move(part.selector), part.left_priority, rule});
    }
}

IncludeContext CompiledGrammar::context_for(const Grammar& grammar)
{
    const GrammarData* data = grammar.data();
    IncludeContext context;
    context.grammar = &grammar;
    context.self = data->self.get();
    context.base = data->self.get();
    if (const Json* repository = member(*data->document, "repository"); repository && repository->is_object())
        context.repository = std::make_shared<IncludeContext::Repository>(IncludeContext::Repository{repository, {}});
    return context;
}

const Regex* CompiledGrammar::make_regex(std::string_view source)
{
    // A new source gets an empty slot, filled below. Equal sources share one Regex and id within
    // this grammar, and the pool shares the pattern with other grammars.
    auto& regex = regexes_[std::string(source)];
    if (!regex)
        regex = std::make_unique<Regex>(base_.set().patterns().get(source), next_regex_id_++);
    return regex.get();
}

// The result is indexed by capture group, and groups without an entry stay empty: a single key "3"
// gives a list of 4 in which only the last is set.
CaptureRules CompiledGrammar::compile_captures(const Json* captures, const IncludeContext& context)
{
    CaptureRules out;
    if (!captures)
        return out;
    const auto add = [&](std::size_t index, const Json& desc) {
        if (!desc.is_object())
            return;
        if (out.size() <= index)
            out.resize(index + 1);
        CaptureRule capture{
            ScopeTemplate(string_member(desc, "name")), ScopeTemplate(string_member(desc, "contentName")), nullptr};
        if (member(desc, "patterns"))
            capture.patterns = compile_rule(desc, context);
        out[index] = std::move(capture);
    };
    if (captures->is_array()) {
        for (std::size_t i = 0; i < captures->size(); ++i)
            add(i, (*captures)[i]);
    } else if (captures->is_object()) {
        for (const auto& [key, desc] : captures->items()) {
            std::size_t index = 0;
            // The limit bounds the resize in add; a huge key would otherwise allocate a list that
            // long.
            if (std::from_chars(key.data(), key.data() + key.size(), index).ec == std::errc() && index < 1000)
                add(index, desc);
        }
    }
    return out;
}

const Rule* CompiledGrammar::compile_rule(const Json& desc, const IncludeContext& context)
{
    // Rules are cached by the address of their JSON node, so a description reached along several
    // include paths is one Rule, and it keeps the context of the first visit.
    if (const auto it = by_desc_.find(&desc); it != by_desc_.end())
        return it->second;
    // This reference, by_desc_ and other rules hold on to the element while nested calls append
    // more, so rules_ must be a container that does not move its elements.
    Rule& rule = rules_.emplace_back();
    by_desc_.emplace(&desc, &rule);
    if (!desc.is_object())
        return &rule;

    rule.name = ScopeTemplate(string_member(desc, "name"));
    rule.content_name = ScopeTemplate(string_member(desc, "contentName"));
    rule.context = context;
    const Json* captures = member(desc, "captures");

    // The order of the tests decides the kind: match wins over begin, and a description with
    // neither is just a list of patterns.
    if (member(desc, "match")) {
        rule.kind = RuleKind::match;
        rule.match = make_regex(regex_member(desc, "match"));
        rule.captures = compile_captures(captures, context);
        return &rule;
    }
    if (!member(desc, "begin")) {
        rule.kind = RuleKind::include_only;
        // A nested repository goes in front of the inherited one, so its names are found first and
        // the outer ones stay reachable.
        if (const Json* repository = member(desc, "repository"); repository && repository->is_object())
            rule.context.repository = std::make_shared<IncludeContext::Repository>(
                IncludeContext::Repository{repository, context.repository});
        // Just the JSON is noted; patterns_of expands it on first use, so included rules are not
        // compiled before they are needed.
        rule.raw_patterns = member(desc, "patterns");
        // A lone include acts as a one-pattern list.
        if (!rule.raw_patterns && member(desc, "include"))
            rule.raw_patterns = &desc;
        return &rule;
    }

    rule.match = make_regex(regex_member(desc, "begin"));
    const Json* begin_captures = member(desc, "beginCaptures");
    rule.captures = compile_captures(begin_captures ? begin_captures : captures, context);
    rule.raw_patterns = member(desc, "patterns");
    const bool is_while = member(desc, "while") != nullptr;
    rule.kind = is_while ? RuleKind::begin_while : RuleKind::begin_end;
    // A rule without an end runs to the end of the text.
    std::string end = regex_member(desc, is_while ? "while" : "end");
    // These bytes are U+FFFF, which anchor_variant also uses as text that no line contains. An
    // empty while pattern stays empty.
    if (end.empty() && !is_while)
        end = "\xEF\xBF\xBF";
    const Json* end_captures = member(desc, is_while ? "whileCaptures" : "endCaptures");
    rule.end_captures = compile_captures(end_captures ? end_captures : captures, context);
    rule.apply_end_pattern_last = [&] {
        const Json* value = member(desc, "applyEndPatternLast");
        return value && ((value->is_boolean() && value->get<bool>()) || (value->is_number() && value->get<int>() != 0));
    }();
    // Such an end depends on the text the begin pattern matched, so no Regex can be made yet. The
    // source kept instead is the normalised one, with \z already rewritten by Pattern.
    rule.end_has_back_references = has_back_references(end);
    if (rule.end_has_back_references)
        rule.end_source = Pattern(end).source();
    else
        rule.end = make_regex(end);
    return &rule;
}

namespace {

struct IncludeTarget {
    const Json* desc = nullptr;
    IncludeContext context;
};

const Json* find_in_repository(const IncludeContext::Repository* repository, const std::string& name)
{
    for (; repository; repository = repository->outer.get()) {
        if (const Json* entry = member(*repository->entries, name))
            return entry;
    }
    return nullptr;
}

// Resolves the forms $self, $base, #name, scope and scope#name. It compiles no rule, so
// is_unresolved_include can ask without adding to the rule cache. The first three forms keep the
// caller's context.
IncludeTarget find_include(std::string_view include, const IncludeContext& context)
{
    if (include == "$self")
        return {context.self, context};
    if (include == "$base")
        return {context.base, context};
    if (include.starts_with('#'))
        return {find_in_repository(context.repository.get(), std::string(include.substr(1))), context};

    // For text.html#tag, hash is 9, so scope is text.html and the name looked up is tag; without a
    // hash the whole text is the scope.
    const auto hash = include.find('#');
    const auto scope = include.substr(0, hash);
    const Grammar* grammar = context.grammar ? context.grammar->set().find_by_scope(scope) : nullptr;
    if (!grammar || !grammar->data()->self)
        return {};
    const GrammarData* data = grammar->data();
    IncludeTarget target;
    // Entering another grammar switches $self and the repository to it but carries base over, so
    // $base still leads to the grammar the include chain began in.
    target.context.grammar = grammar;
    target.context.self = data->self.get();
    target.context.base = context.base;
    if (const Json* repository = member(*data->document, "repository"); repository && repository->is_object())
        target.context.repository =
            std::make_shared<IncludeContext::Repository>(IncludeContext::Repository{repository, {}});
    if (hash == std::string_view::npos)
        target.desc = data->self.get();
    else
        target.desc = find_in_repository(target.context.repository.get(), std::string(include.substr(hash + 1)));
    return target;
}

bool is_unresolved_include(const Json& pattern, const IncludeContext& context)
{
    const std::string_view include = string_member(pattern, "include");
    return !include.empty() && !find_include(include, context).desc;
}

} // namespace

const Rule* CompiledGrammar::resolve_include(std::string_view include, const IncludeContext& context)
{
    const IncludeTarget target = find_include(include, context);
    return target.desc ? compile_rule(*target.desc, target.context) : nullptr;
}

// A rule whose patterns are all includes that lead nowhere is left out, as a
// rule for a language the set does not hold.
bool CompiledGrammar::patterns_missing(const Rule& rule)
{
    if (rule.kind == RuleKind::match || !rule.raw_patterns)
        return false;
    const Json& patterns = *rule.raw_patterns;
    if (patterns.is_object())
        return is_unresolved_include(patterns, rule.context);
    // std::all_of is true for an empty range, so without this test a rule with an empty patterns
    // list would be dropped as missing.
    if (!patterns.is_array() || patterns.empty())
        return false;
    return std::all_of(patterns.begin(), patterns.end(),
        [&](const Json& pattern) { return is_unresolved_include(pattern, rule.context); });
}

void CompiledGrammar::compile_patterns(
    const Json* patterns, const IncludeContext& context, std::vector<const Rule*>& out)
{
    if (!patterns)
        return;
    const auto compile_one = [&](const Json& pattern) {
        const std::string_view include = string_member(pattern, "include");
        const Rule* rule = include.empty() ? compile_rule(pattern, context) : resolve_include(include, context);
        if (rule && !patterns_missing(*rule))
            out.push_back(rule);
    };
    // This is the lone include that compile_rule stored as its own pattern list. Compiling the
    // node again would only return the same rule from the cache, so its target is resolved
    // instead.
    if (patterns->is_object() && member(*patterns, "include") && !member(*patterns, "patterns")) {
        compile_one(*patterns);
        return;
    }
    if (!patterns->is_array())
        return;
    for (const Json& pattern : *patterns)
        compile_one(pattern);
}

void CompiledGrammar::collect(const Rule* rule, std::vector<const Rule*>& out, std::vector<const Rule*>& visiting)
{
    if (rule->kind != RuleKind::include_only) {
        out.push_back(rule);
        return;
    }
    // visiting holds the lists open on the current path. A list that includes itself, directly or
    // through others, adds nothing the second time, which ends the recursion; popping it
    // afterwards lets a sibling include the same list again.
    if (std::find(visiting.begin(), visiting.end(), rule) != visiting.end())
        return;
    visiting.push_back(rule);
    std::vector<const Rule*> children;
    compile_patterns(rule->raw_patterns, rule->context, children);
    for (const Rule* child : children)
        collect(child, out, visiting);
    visiting.pop_back();
}

const PatternList& CompiledGrammar::patterns_of(const Rule& rule)
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the filled list without taking the lock. The second load catches a list built by
    // another thread while this one waited.
    if (const PatternList* ready = rule.patterns.load(std::memory_order_acquire))
        return *ready;
    const std::lock_guard lock(mutex_);
    if (const PatternList* ready = rule.patterns.load(std::memory_order_acquire))
        return *ready;
    auto list = new PatternList;
    std::vector<const Rule*> children;
    compile_patterns(rule.raw_patterns, rule.context, children);
    // Seeding visiting with the rule stops an include-only rule from expanding itself again. A
    // begin rule that includes itself is still added, since collect tests the kind first.
    std::vector<const Rule*> visiting{&rule};
    for (const Rule* child : children)
        collect(child, list->rules, visiting);
    // Pattern lists live as long as the compiled grammar.
    pattern_lists_.emplace_back(list);
    rule.patterns.store(list, std::memory_order_release);
    return *list;
}

std::string CompiledGrammar::verify()
{
    if (!root_)
        return base_.data()->error;
    // Walks the rule graph from the root and the injections with an explicit stack; seen ends the
    // walk where grammars refer back to themselves. Calling patterns_of compiles what was still
    // raw JSON.
    std::vector<const Rule*> pending{root_};
    for (const auto& injection : injections_)
        pending.push_back(injection.rule);
    std::vector<const Rule*> seen;
    const auto check_regex = [](const Regex* regex) -> std::string {
        if (!regex)
            return {};
        if (auto error = regex->check(); !error.empty())
            return error + " in /" + regex->source() + "/";
        return {};
    };
    while (!pending.empty()) {
        const Rule* rule = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), rule) != seen.end())
            continue;
        seen.push_back(rule);
        if (auto error = check_regex(rule->match); !error.empty())
            return error;
        if (auto error = check_regex(rule->end); !error.empty())
            return error;
        for (const auto* captures : {&rule->captures, &rule->end_captures}) {
            for (const auto& capture : *captures) {
                if (capture && capture->patterns)
                    pending.push_back(capture->patterns);
            }
        }
        if (rule->kind != RuleKind::match) {
            for (const Rule* child : patterns_of(*rule).rules)
                pending.push_back(child);
        }
    }
    return {};
}

} // namespace detail

using detail::GrammarData;
using detail::Json;

Grammar::Grammar(const GrammarSet& set, GrammarSource source, const Grammar* twin)
    : set_(set),
      source_(std::move(source)),
      twin_(twin)
{
}

// Defined here because GrammarData and CompiledGrammar are incomplete in the header, and
// unique_ptr needs the complete types to delete them.
Grammar::~Grammar() = default;

const GrammarData* Grammar::data() const
{
    // The twin's data is returned as it is, so the rules of both grammars point into the same JSON
    // and the twin has to outlive this grammar.
    if (twin_)
        return twin_->data();
    std::call_once(data_once_, [this] {
        auto data = std::make_unique<GrammarData>();
        auto document = std::make_unique<Json>(Json::parse(source_.json, nullptr, false));
        if (document->is_discarded() || !document->is_object()) {
            data->error = "grammar " + source_.name + " is not a JSON object";
            // The empty document keeps member lookups working; the null self is what marks the
            // grammar as unusable.
            data->document = std::make_unique<Json>(Json::object());
        } else {
            // self is a small root rule made of the scope name and the top-level patterns, so
            // $self compiles like a list of patterns. The patterns are moved, not copied, which
            // leaves null under that key in document; its other members stay for later lookups.
            auto self = std::make_unique<Json>(Json::object());
            (*self)["name"] = source_.scope_name;
            if (const auto it = document->find("patterns"); it != document->end())
                (*self)["patterns"] = std::move(*it);
            else
                (*self)["patterns"] = Json::array();
            data->document = std::move(document);
            data->self = std::move(self);
        }
        data_ = std::move(data);
    });
    return data_.get();
}

detail::CompiledGrammar& Grammar::compiled() const
{
    // The constructor asks other grammars for data() but not for compiled(), so grammars that
    // inject into each other do not wait on one another here.
    std::call_once(compiled_once_, [this] { compiled_ = std::make_unique<detail::CompiledGrammar>(*this); });
    return *compiled_;
}

std::string Grammar::verify() const
{
    if (const auto* data = this->data(); !data->self)
        return data->error;
    if (const Json* scope = detail::member(*data()->document, "scopeName");
        scope && scope->is_string() && scope->get_ref<const std::string&>() != scope_name())
        return "grammar " + name() + " declares scope " + scope->get<std::string>();
    if (auto error = compiled().verify(); !error.empty())
        return name() + ": " + error;
    return {};
}

GrammarSet::GrammarSet(std::vector<GrammarSource> sources, const GrammarSet* sharing)
    : patterns_(sharing ? sharing->patterns_ : std::make_shared<PatternPool>())
{
    static constexpr std::string_view plain_text_json = R"({"scopeName":"text.plain","patterns":[]})";
    // Goes in first because plain_text() returns the front element; it also wins lookups over
    // later entries with the same name, extension or scope.
    grammars_.push_back(
        std::make_unique<Grammar>(*this, GrammarSource{"Plain Text", "text.plain", {"txt"}, {}, plain_text_json}));
    const auto twin_of = [sharing](const GrammarSource& source) -> const Grammar* {
        if (!sharing)
            return nullptr;
        // The same bytes at the same place: the same embedded file.
        for (const auto& grammar : sharing->grammars_) {
            const std::string_view json = grammar->json();
            if (json.data() == source.json.data() && json.size() == source.json.size())
                return grammar.get();
        }
        return nullptr;
    };
    for (auto& source : sources) {
        // The lookup has to come before source is moved from.
        const Grammar* twin = twin_of(source);
        grammars_.push_back(std::make_unique<Grammar>(*this, std::move(source), twin));
    }
}

GrammarSet::~GrammarSet() = default;

const Grammar* GrammarSet::find_by_extension(std::string_view extension) const
{
    for (const auto& grammar : grammars_) {
        for (const auto& candidate : grammar->file_extensions()) {
            if (detail::ascii_iequals(candidate, extension))
                return grammar.get();
        }
    }
    return nullptr;
}

const Grammar* GrammarSet::find_by_name(std::string_view name) const
{
    for (const auto& grammar : grammars_) {
        if (detail::ascii_iequals(grammar->name(), name))
            return grammar.get();
    }
    return nullptr;
}

const Grammar* GrammarSet::find_syntax(std::string_view token) const
{
    // The extensions of all grammars are tried before any name, so a token that is one grammar's
    // extension and another's name picks the former.
    if (const Grammar* grammar = find_by_extension(token))
        return grammar;
    return find_by_name(token);
}

const Grammar* GrammarSet::find_by_scope(std::string_view scope_name) const
{
    // Compared exactly, unlike names and extensions; find_include resolves references between
    // grammars through this lookup.
    for (const auto& grammar : grammars_) {
        if (grammar->scope_name() == scope_name)
            return grammar.get();
    }
    return nullptr;
}

} // namespace scrivlet::textmate
