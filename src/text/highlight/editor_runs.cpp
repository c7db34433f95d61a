/*
 * Turns the scope stacks a TextMate tokenizer gives for source text into runs of editor style
 * names. A scope name goes through an ordered rule table; when that yields no style the search
 * moves to the parent scope, and a stretch whose whole stack yields none gets no run. Lines pass
 * through one tokenizer in text order, because its state carries multi-line constructs into the
 * next line. Results per scope are cached, and touching stretches of one style are joined as they
 * are appended.
 */
#include "src/text/highlight/editor_runs.h"

#include "libs/textmate/tokenizer.h"

#include <array>
#include <initializer_list>

namespace scrivlet {
namespace {

struct ScopeRule {
    std::initializer_list<std::string_view> keys;
    // A match ends the table search even when this is empty. A quote mark scoped
    // punctuation.definition.string.begin inside string.quoted.double therefore gets no style of
    // its own and takes "string" from its parent, not "punctuation" from the last rule.
    std::optional<std::string_view> style;
};

// Tried in order; the first rule with a matching key decides.
const std::array<ScopeRule, 33> scope_rules{{
    {{"meta.preprocessor"}, "preproc"},
    {{"meta.function-call"}, "function"},
    {{"meta.mapping.key"}, "property"},
    {{"invalid", "meta", "source", "text", "punctuation.definition.string", "punctuation.definition.comment"},
        std::nullopt},
    {{"comment.block.documentation", "comment.line.documentation"}, "comment.doc"},
    {{"comment"}, "comment"},
    {{"constant.character.escape"}, "string.escape"},
    {{"string.regexp"}, "string.regex"},
    {{"string"}, "string"},
    {{"constant.numeric"}, "number"},
    {{"constant.language.boolean"}, "boolean"},
    {{"constant", "support.constant", "entity.name.constant"}, "constant"},
    {{"keyword.operator"}, "operator"},
    {{"keyword.control.import"}, "preproc"},
    {{"keyword", "storage.modifier"}, "keyword"},
    {{"storage.type"}, "type"}, // refined by storage_type_style
    {{"entity.name.function", "support.function", "variable.function"}, "function"},
    {{"entity.name.type", "entity.name.class", "entity.name.struct", "entity.name.enum", "entity.name.trait",
         "entity.name.interface", "entity.other.inherited-class", "support.type", "support.class"},
        "type"},
    {{"entity.name.tag"}, "tag"},
    {{"entity.other.attribute-name"}, "attribute"},
    {{"entity.name.label"}, "label"},
    {{"entity.name.section", "markup.heading"}, "title"},
    {{"variable.language"}, "variable.special"},
    {{"variable.other.member", "variable.other.property", "support.variable.property"}, "property"},
    {{"variable"}, "variable"},
    {{"markup.bold"}, "emphasis.strong"},
    {{"markup.italic"}, "emphasis"},
    {{"markup.underline.link"}, "link_uri"},
    {{"markup.raw"}, "text.literal"},
    {{"markup.list"}, "punctuation.list_marker"},
    {{"punctuation.section", "punctuation.definition.block"}, "punctuation.bracket"},
    {{"punctuation.separator", "punctuation.terminator"}, "punctuation.delimiter"},
    {{"punctuation"}, "punctuation"},
}};

// "storage.type.function" declares something: a keyword; "storage.type.int"
// names a type.
std::string_view storage_type_style(std::string_view scope)
{
    constexpr std::array<std::string_view, 13> declaring{"class", "enum", "function", "impl", "interface", "module",
        "namespace", "struct", "trait", "type", "let", "var", "const"};
    // The fixed part is cut off first, since it contains "type", itself a declaring word, and
    // would turn every scope into a keyword. For storage.type.function.js the loop searches
    // ".function.js".
    const auto rest = scope.substr(std::string_view("storage.type").size());
    for (const auto word : declaring) {
        if (rest.find(word) != std::string_view::npos)
            return "keyword";
    }
    return "type";
}

} // namespace

// Specific keys must stand before general ones: comment.line.documentation would end as plain
// "comment" if that rule came first. An empty result means either a rule without a style or no
// matching rule, and push_styled_range treats both alike.
std::optional<std::string_view> highlight_style_for_scope(std::string_view scope)
{
    for (const auto& rule : scope_rules) {
        for (const auto key : rule.keys) {
            if (!textmate::scope_has_prefix(scope, key))
                continue;
            if (key == "storage.type")
                return storage_type_style(scope);
            return rule.style;
        }
    }
    return std::nullopt;
}

void push_styled_range(ScopeStyleCache& cache, std::size_t start, std::size_t end, const textmate::ScopeNode* scopes,
    std::vector<EditorSpan>& runs)
{
    if (start >= end)
        return;
    for (const textmate::ScopeNode* node = scopes; node; node = node->parent) {
        // An empty style is cached too, so a scope without one costs the table scan once per
        // cache.
        auto it = cache.find(node->scope);
        if (it == cache.end())
            it = cache.emplace(node->scope, highlight_style_for_scope(textmate::scope_name(node->scope))).first;
        if (!it->second)
            continue;
        const std::string_view style = *it->second;
        // Joining relies on ranges arriving in text order: after {0, 3, keyword}, a keyword at 3
        // to 5 gives {0, 5, keyword}, while one at 4 to 5 starts a new run.
        if (!runs.empty() && runs.back().end == start && runs.back().style == style)
            runs.back().end = end;
        else
            runs.push_back({start, end, style});
        return;
    }
}

void push_line_runs(textmate::LineTokenizer& tokenizer, ScopeStyleCache& cache, std::string_view line,
    std::size_t offset, std::vector<EditorSpan>& runs)
{
    const auto tokens = tokenizer.tokenize_line(line);
    if (!tokens)
        return;
    for (const textmate::Token& token : *tokens)
        push_styled_range(cache, offset + token.start, offset + token.end, token.scopes, runs);
}

std::vector<EditorSpan> highlight_editor_text(
    const textmate::Grammar& grammar, std::string_view text, textmate::LineMemory* memory)
{
    std::vector<EditorSpan> runs;
    textmate::LineTokenizer tokenizer(grammar, {}, memory);
    ScopeStyleCache cache;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        auto line_end = text.find('\n', line_start);
        // The line break stays with its line, and the last line may lack one: "a", a break and
        // "bc" are read as [0, 2) and [2, 4).
        line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
        push_line_runs(tokenizer, cache, text.substr(line_start, line_end - line_start), line_start, runs);
        line_start = line_end;
    }
    return runs;
}

} // namespace scrivlet
