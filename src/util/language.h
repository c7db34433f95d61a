#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet {

// The language name of a document: "markdown" without a path, a name from
// the file-name and extension tables otherwise, "plaintext" when nothing
// matches. The result is a static string.
std::string_view language_for_path(const std::optional<std::filesystem::path>& path);

// Lower-cases the token (full Unicode) and maps the usual aliases ("js",
// "c++", "yml" …) to the canonical language name.
std::string canonical_language_name(std::string_view token);

// The token a grammar is looked up by for a canonical name; none for "text",
// which is never highlighted.
std::optional<std::string> grammar_token_for_language(std::string_view canonical);

} // namespace scrivlet
