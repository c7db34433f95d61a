/*
 * Runs a text through one LineTokenizer line by line, so state carries over from each line to the
 * next, and turns the tokens into plain strings that tests can compare. The other functions search
 * that result.
 */
#include "tests/libs/textmate/token_dump.h"

#include "libs/textmate/scope.h"

#include <algorithm>

namespace scrivlet::textmate::testing {

std::vector<TokenText> tokenize_text(const Grammar& grammar, std::string_view text, TokenizerOptions options)
{
    LineTokenizer tokenizer(grammar, options);
    std::vector<TokenText> out;
    std::size_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // The line break stays with its line, and a last line without one runs to the end of the
        // text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const auto line = text.substr(pos, end - pos);
        // A line that was given up adds no tokens but is still counted, so later line numbers stay
        // right.
        if (auto tokens = tokenizer.tokenize_line(line)) {
            for (const Token& token : *tokens) {
                TokenText entry{line_number, std::string(line.substr(token.start, token.end - token.start)), {}};
                // The nodes link from the innermost scope outwards, so the list is reversed
                // afterwards.
                for (const ScopeNode* node = token.scopes; node; node = node->parent)
                    entry.scopes.emplace_back(scope_name(node->scope));
                std::reverse(entry.scopes.begin(), entry.scopes.end());
                out.push_back(std::move(entry));
            }
        }
        pos = end;
        ++line_number;
    }
    return out;
}

const TokenText* find_token(const std::vector<TokenText>& tokens, std::string_view text, std::size_t from_line)
{
    const auto it = std::find_if(tokens.begin(), tokens.end(),
        [&](const TokenText& token) { return token.line >= from_line && token.text == text; });
    return it == tokens.end() ? nullptr : &*it;
}

bool has_scope(const TokenText& token, std::string_view prefix)
{
    // The prefix must end at a dot: "string" fits "string.quoted" but not "strings". The index is
    // in range, as an equal scope was already accepted.
    return std::any_of(token.scopes.begin(), token.scopes.end(), [&](const std::string& scope) {
        return scope == prefix || (scope.starts_with(prefix) && scope[prefix.size()] == '.');
    });
}

} // namespace scrivlet::textmate::testing
