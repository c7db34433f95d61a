/*
 * Colours code by running a TextMate grammar over it line by line and styling the tokens with a
 * theme. Both public functions pick the grammar the same way and share a mutex-guarded set of
 * grammars already used. highlight_code adds to that set after its work;
 * highlight_code_if_prepared only asks it, and never starts on a grammar that is not in it.
 */
#include "src/markup/highlight/code_highlight.h"

#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"

#include <mutex>
#include <unordered_set>

namespace scrivlet {
namespace {

using textmate::Grammar;

// An empty word skips the lookup; it and an unknown word both end at the plain text grammar, so
// they share one entry in the prepared set.
const Grammar& grammar_of(std::string_view token)
{
    const textmate::GrammarSet& grammars = textmate::embedded_grammar_set(textmate::GrammarSetKind::preview);
    const Grammar* grammar = token.empty() ? nullptr : grammars.find_syntax(token);
    return grammar ? *grammar : grammars.plain_text();
}

// The grammars one highlight has gone through, themes included.
class PreparedGrammars {
public:
    bool contains(const Grammar& grammar) const
    {
        const std::lock_guard lock(mutex_);
        return prepared_.contains(&grammar);
    }
    void add(const Grammar& grammar)
    {
        const std::lock_guard lock(mutex_);
        prepared_.insert(&grammar);
    }

private:
    mutable std::mutex mutex_;
    // Keyed by address, so a language counts as prepared only while lookups return the same
    // Grammar object.
    std::unordered_set<const Grammar*> prepared_;
};

PreparedGrammars& prepared_grammars()
{
    static PreparedGrammars prepared;
    return prepared;
}

std::vector<HighlightSpan> highlight_with(const Grammar& grammar, std::string_view code, bool dark)
{
    using namespace textmate;
    std::vector<HighlightSpan> spans;
    const Theme* theme = default_theme(dark ? "base16-ocean.dark" : "InspiredGitHub");
    if (!theme)
        return spans;

    LineTokenizer tokenizer(grammar);
    ThemeStyler styler(*theme);
    std::size_t offset = 0;
    while (offset < code.size()) {
        auto line_end = code.find('\n', offset);
        // The newline stays with its line, and the last line may have none: in "a\nbc" the lines
        // run from 0 to 2 and from 2 to 4.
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
                // Token positions count from the start of the line, span positions from the start
                // of the block.
                spans.push_back({offset + piece.start, offset + piece.end, style});
            }
        }
        offset = line_end;
    }
    return spans;
}

} // namespace

std::vector<HighlightSpan> highlight_code(std::string_view token, std::string_view code, bool dark)
{
    if (code.empty())
        return {};
    const Grammar& grammar = grammar_of(token);
    auto spans = highlight_with(grammar, code, dark);
    // Added only after the run, so the slow first use is over before another thread can find the
    // grammar prepared.
    prepared_grammars().add(grammar);
    return spans;
}

std::optional<std::vector<HighlightSpan>> highlight_code_if_prepared(
    std::string_view token, std::string_view code, bool dark)
{
    if (code.empty())
        return std::vector<HighlightSpan>{};
    const Grammar& grammar = grammar_of(token);
    if (!prepared_grammars().contains(grammar))
        return std::nullopt;
    return highlight_with(grammar, code, dark);
}

} // namespace scrivlet
