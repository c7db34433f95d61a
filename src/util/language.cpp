/*
 * Turns a document's path or a language token into a language name, and that name into the token
 * its grammar is found by. Fixed tables, all searched by one helper, hold the answers. A name can
 * pass through three stages: path to language, any spelling to canonical name, canonical name to
 * grammar token. The middle stage matters, because a path without a match gives "plaintext", which
 * only becomes "text", the name that has no grammar token, by way of the aliases.
 */
#include "src/util/language.h"

#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace scrivlet {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Names are compared byte for byte, case included, so "makefile" needs a row of its own and
// "MAKEFILE" matches none.
constexpr std::array<Pair, 5> file_name_languages{{
    {"Makefile", "make"},
    {"makefile", "make"},
    {"GNUmakefile", "make"},
    {"Dockerfile", "dockerfile"},
    {"CMakeLists.txt", "cmake"},
}};

// Keys stay in lower case, because the extension is folded before the search. The array size must
// match the rows: a row too many does not compile, and a row too few leaves a pair of empty
// strings at the end.
constexpr std::array<Pair, 72> extension_languages{{
    {"sh", "bash"},
    {"zsh", "bash"},
    {"bash", "bash"},
    {"fish", "bash"},
    {"bat", "bat"},
    {"cmd", "bat"},
    {"c", "c"},
    {"h", "c"},
    {"clj", "clojure"},
    {"cmake", "cmake"},
    {"cc", "cpp"},
    {"cpp", "cpp"},
    {"cxx", "cpp"},
    {"hpp", "cpp"},
    {"cs", "csharp"},
    {"css", "css"},
    {"scss", "css"},
    {"csv", "csv"},
    {"ex", "elixir"},
    {"exs", "elixir"},
    {"erl", "erlang"},
    {"go", "go"},
    {"gql", "graphql"},
    {"graphql", "graphql"},
    {"gradle", "groovy"},
    {"hs", "haskell"},
    {"htm", "html"},
    {"html", "html"},
    {"cfg", "ini"},
    {"ini", "ini"},
    {"conf", "ini"},
    {"java", "java"},
    {"js", "javascript"},
    {"cjs", "javascript"},
    {"jsx", "javascript"},
    {"mjs", "javascript"},
    {"json", "json"},
    {"kt", "kotlin"},
    {"kts", "kotlin"},
    {"tex", "latex"},
    {"lisp", "lisp"},
    {"log", "log"},
    {"lua", "lua"},
    {"md", "markdown"},
    {"mkd", "markdown"},
    {"mdown", "markdown"},
    {"markdown", "markdown"},
    {"pl", "perl"},
    {"pm", "perl"},
    {"php", "php"},
    {"ps1", "powershell"},
    {"properties", "properties"},
    {"proto", "proto"},
    {"py", "python"},
    {"pyi", "python"},
    {"r", "r"},
    {"rst", "restructuredtext"},
    {"rb", "ruby"},
    {"rs", "rust"},
    {"scala", "scala"},
    {"sql", "sql"},
    {"svelte", "svelte"},
    {"swift", "swift"},
    {"toml", "toml"},
    {"ts", "typescript"},
    {"tsx", "typescript"},
    {"vim", "vim"},
    {"vue", "vue"},
    {"xml", "xml"},
    {"yml", "yaml"},
    {"yaml", "yaml"},
    {"zig", "zig"},
}};

// Searched once per token and not again on the result, so each right-hand side must already be a
// canonical name. Keys must be in lower case.
constexpr std::array<Pair, 27> language_aliases{{
    {"sh", "bash"},
    {"cs", "csharp"},
    {"ex", "elixir"},
    {"js", "javascript"},
    {"kt", "kotlin"},
    {"md", "markdown"},
    {"py", "python"},
    {"rb", "ruby"},
    {"rs", "rust"},
    {"ts", "typescript"},
    {"c++", "cpp"},
    {"kts", "kotlin"},
    {"ktm", "kotlin"},
    {"mdx", "markdown"},
    {"pyi", "python"},
    {"yml", "yaml"},
    {"scss", "css"},
    {"php3", "php"},
    {"php4", "php"},
    {"php5", "php"},
    {"plain", "text"},
    {"jsonc", "json"},
    {"phtml", "php"},
    {"makefile", "make"},
    {"protobuf", "proto"},
    {"plaintext", "text"},
    {"markdown-inline", "markdown_inline"},
}};

// Only names whose grammar goes by another token need a row: "csharp" becomes "cs", while "python"
// has none and passes unchanged.
constexpr std::array<Pair, 5> grammar_tokens{{
    {"ejs", "erb"},
    {"make", "Makefile"},
    {"csharp", "cs"},
    {"markdown_inline", "md"},
    {"embedded_template", "erb"},
}};

// The result views the table's string literals and never the key, so callers may pass a temporary
// string as the key.
template <std::size_t N>
std::optional<std::string_view> lookup(const std::array<Pair, N>& table, std::string_view key)
{
    const auto it = std::find_if(table.begin(), table.end(), [key](const Pair& entry) { return entry.first == key; });
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// The bytes after the last '.', none for names without one or whose only
// '.' leads (".bashrc"); ".." has none either.
std::optional<std::string_view> extension_of(std::string_view file_name)
{
    if (file_name == "..")
        return std::nullopt;
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    // For "notes." this is an empty view rather than none, so the caller tests for both.
    return file_name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

} // namespace

std::string_view language_for_path(const std::optional<std::filesystem::path>& path)
{
    constexpr std::string_view plain = "plaintext";
    if (!path)
        return "markdown";
    // A path ending in ".." or a separator (a root) has no file name.
    const std::string file_name = path->filename().native();
    if (file_name.empty() || file_name == "." || file_name == "..")
        return plain;
    if (utf8::is_valid(file_name)) {
        if (const auto language = lookup(file_name_languages, file_name))
            return *language;
    }
    // An ill-formed name can still have a readable extension: stray bytes before ".py" do not keep
    // the file from being Python.
    const auto extension = extension_of(file_name);
    if (!extension || extension->empty() || !utf8::is_valid(*extension))
        return plain;
    // "Setup.PY" gives "PY", then "py", then "python"; "data.tar.gz" is judged by "gz" alone,
    // which has no row, and is plain text.
    return lookup(extension_languages, ascii_lower(*extension)).value_or(plain);
}

std::string canonical_language_name(std::string_view token)
{
    std::string lowered = unicode_lower(token);
    if (const auto canonical = lookup(language_aliases, lowered))
        return std::string(*canonical);
    return lowered;
}

std::optional<std::string> grammar_token_for_language(std::string_view canonical)
{
    if (canonical == "text")
        return std::nullopt;
    return std::string(lookup(grammar_tokens, canonical).value_or(canonical));
}

} // namespace scrivlet
