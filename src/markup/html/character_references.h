#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::html {

// A character reference as an HTML parser reads it: how many bytes of the
// text it takes and the characters it stands for.
struct CharacterReference {
    std::size_t length = 0;
    std::string text;
};

// The reference at the start of `text`, which begins with "&": the longest
// name of the standard's table that follows (the legacy names also without
// ";"), or decimal or hexadecimal digits after "#" (";" optional; NUL,
// surrogates and numbers beyond Unicode give U+FFFD, C1 controls the
// windows-1252 characters). None when the ampersand is plain text. In an
// attribute value a name without ";" followed by "=" or a letter or digit
// stays text, as in a query string.
std::optional<CharacterReference> match_character_reference(std::string_view text, bool in_attribute = false);

// The text with every character reference replaced.
std::string decode_character_references(std::string_view text, bool in_attribute = false);

} // namespace scrivlet::html
