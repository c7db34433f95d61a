#pragma once

#include "libs/textmate/scope.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scrivlet {

namespace textmate {
class Grammar;
class LineMemory;
class LineTokenizer;
} // namespace textmate

// One styled run of the editor's text; the style is a name of the editor's
// highlight theme ("keyword", "string.escape" …), turned into colours at
// paint time.
struct EditorSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view style;

    friend bool operator==(const EditorSpan&, const EditorSpan&) = default;
};

// The editor style of one grammar scope name by the fixed rule table; none
// lets an outer scope decide.
std::optional<std::string_view> highlight_style_for_scope(std::string_view scope);

// Styles per scope, filled as scopes are first met during one call.
using ScopeStyleCache = std::unordered_map<textmate::ScopeId, std::optional<std::string_view>>;

// Styles [start, end) by the innermost scope of the stack that has a style
// and appends it to `runs`, extending the last run when it touches and
// matches.
void push_styled_range(ScopeStyleCache& cache, std::size_t start, std::size_t end, const textmate::ScopeNode* scopes,
    std::vector<EditorSpan>& runs);

// Tokenizes one line, which starts at `offset` of its text, from the
// tokenizer's state and appends its runs; a line the grammar engine cannot
// read stays uncoloured and leaves the state as it was.
void push_line_runs(textmate::LineTokenizer& tokenizer, ScopeStyleCache& cache, std::string_view line,
    std::size_t offset, std::vector<EditorSpan>& runs);

// The styled runs of a whole text; lines the grammar engine cannot read stay
// uncoloured. With a memory, lines already tokenized in an earlier run of
// the same text are not tokenized again.
std::vector<EditorSpan> highlight_editor_text(
    const textmate::Grammar& grammar, std::string_view text, textmate::LineMemory* memory = nullptr);

} // namespace scrivlet
