#include "src/markup/highlight/code_highlight.h"

#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"

namespace scrivlet {

std::vector<HighlightSpan> highlight_code(std::string_view token, std::string_view code, bool dark)
{
    using namespace textmate;
    std::vector<HighlightSpan> spans;
    if (code.empty())
        return spans;
    const GrammarSet& grammars = embedded_grammar_set(GrammarSetKind::preview);
    const Grammar* grammar = token.empty() ? nullptr : grammars.find_syntax(token);
    if (!grammar)
        grammar = &grammars.plain_text();
    const Theme* theme = default_theme(dark ? "base16-ocean.dark" : "InspiredGitHub");
    if (!theme)
        return spans;

    LineTokenizer tokenizer(*grammar);
    ThemeStyler styler(*theme);
    std::size_t offset = 0;
    while (offset < code.size()) {
        auto line_end = code.find('\n', offset);
        line_end = line_end == std::string_view::npos ? code.size() : line_end + 1;
        const auto line = code.substr(offset, line_end - offset);
        // A line the engine gives up on stays uncoloured.
        if (const auto tokens = tokenizer.tokenize_line(line)) {
            for (const Token& piece : *tokens) {
                if (piece.end <= piece.start)
                    continue;
                const Rgba colour = styler.style_for(piece.scopes).foreground;
                HighlightStyle style;
                style.color = hsla_from_rgba(colour.red, colour.green, colour.blue, colour.alpha);
                spans.push_back({offset + piece.start, offset + piece.end, style});
            }
        }
        offset = line_end;
    }
    return spans;
}

} // namespace scrivlet
