/*
 * Builds the preview and editor grammar sets and the list of default themes from the embedded
 * files. Each is made once, on first request, and lives until the process ends, so the references
 * and pointers handed out stay valid.
 */
#include "libs/textmate/data/embedded_data.h"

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

std::vector<Theme> load_themes()
{
    std::vector<Theme> themes;
    for (const auto json : embedded_theme_files()) {
        // The theme files are ours and checked by the tests.
        if (auto theme = Theme::from_json(json))
            themes.push_back(std::move(*theme));
    }
    return themes;
}

} // namespace

const GrammarSet& embedded_grammar_set(GrammarSetKind kind)
{
    // Function-local statics: the first caller builds, others wait.
    if (kind == GrammarSetKind::preview) {
        // The editor set is finished inside this initialiser, so it is destroyed after the preview
        // set, which borrows its parsed JSON and patterns.
        static const GrammarSet preview(
            sources_of(GrammarSetKind::preview), &embedded_grammar_set(GrammarSetKind::editor));
        return preview;
    }
    static const GrammarSet editor(sources_of(GrammarSetKind::editor));
    return editor;
}

const Theme* default_theme(std::string_view name)
{
    static const std::vector<Theme> themes = load_themes();
    for (const auto& theme : themes) {
        if (theme.name() == name)
            return &theme;
    }
    return nullptr;
}

} // namespace scrivlet::textmate
