#pragma once

#include "libs/textmate/grammar.h"
#include "libs/textmate/tokenizer.h"

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate::testing {

struct TokenText {
    std::size_t line = 0;
    std::string text;
    std::vector<std::string> scopes; // outermost first
};

// Tokenizes a whole text; lines the engine gives up on are left out.
std::vector<TokenText> tokenize_text(const Grammar& grammar, std::string_view text, TokenizerOptions options = {});

// The first token with exactly this text at or after `from`; null when none.
const TokenText* find_token(const std::vector<TokenText>& tokens, std::string_view text, std::size_t from_line = 0);

// Whether some scope of the token begins with the given dotted prefix.
bool has_scope(const TokenText& token, std::string_view prefix);

} // namespace scrivlet::textmate::testing
