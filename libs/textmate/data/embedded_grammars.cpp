/*
 * Builds the preview and editor grammar sets from the embedded grammars, each once on first
 * request.
 */
#include "libs/textmate/data/embedded_grammars.h"

namespace scrivlet::textmate {
namespace {

std::vector<GrammarSource> sources_of(GrammarSetKind kind)
{
    std::vector<GrammarSource> sources;
    for (const auto& grammar : embedded_grammars()) {
        if (kind == GrammarSetKind::editor || grammar.in_default_set)
            sources.push_back(grammar.source);
    }
    return sources;
}

} // namespace

const GrammarSet& embedded_grammar_set(GrammarSetKind kind)
{
    // Function-local statics: the first caller builds, others wait.
    if (kind == GrammarSetKind::preview) {
        // The two sets are independent here: each parses its own JSON and compiles its own
        // patterns, as no sharing set is passed.
        static const GrammarSet preview(sources_of(GrammarSetKind::preview));
        return preview;
    }
    static const GrammarSet editor(sources_of(GrammarSetKind::editor));
    return editor;
}

} // namespace scrivlet::textmate
