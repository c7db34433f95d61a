/*
 * Checks three lookups: a path to a language name, a loosely written language name to its
 * canonical form, and a canonical name to the token its grammar goes by. The vocabularies differ:
 * a path gives "plaintext", the canonical form of that is "text", and "text" has no grammar token.
 */
#include "src/util/language.h"

#include <gtest/gtest.h>

#include <optional>

using scrivlet::canonical_language_name;
using scrivlet::grammar_token_for_language;
using scrivlet::language_for_path;

TEST(LanguageForPath, NoPathIsMarkdown)
{
    EXPECT_EQ(language_for_path(std::nullopt), "markdown");
}

TEST(LanguageForPath, FileNamesAndExtensions)
{
    struct Case {
        const char* path;
        const char* language;
    };
    // Whole file names are matched with their case, so "MAKEFILE" is plain text, while extensions
    // ignore case. A whole name wins over its extension: "CMakeLists.txt" is cmake although ".txt"
    // is plain text. Bytes that are not UTF-8 matter only in the extension, as the last two rows
    // show.
    const Case cases[] = {
        {"/src/README", "plaintext"},
        {"/src/Makefile", "make"},
        {"makefile", "make"},
        {"/x/GNUmakefile", "make"},
        {"/x/MAKEFILE", "plaintext"},
        {"/x/Makefile.am", "plaintext"},
        {"/x/Dockerfile", "dockerfile"},
        {"/x/dockerfile", "plaintext"},
        {"/x/Dockerfile.dev", "plaintext"},
        {"/x/CMakeLists.txt", "cmake"},
        {"/x/notes.txt", "plaintext"},
        {"/x/Notes.MD", "markdown"},
        {"/x/archive.tar.gz", "plaintext"},
        {"/home/u/.bashrc", "plaintext"},
        {"/x/notes.", "plaintext"},
        {"x.c", "c"},
        {"x.h", "c"},
        {"x.r", "r"},
        {"a/b.TSX", "typescript"},
        {"page.htm", "html"},
        {"icon.svg", "plaintext"},
        {"data.jsonc", "plaintext"},
        {"x.h++", "plaintext"},
        {"setup.cfg", "ini"},
        {"build.gradle", "groovy"},
        {"a.rst", "restructuredtext"},
        {"/x/..", "plaintext"},
        {"/", "plaintext"},
        {"/x/dir/", "plaintext"},
        {"/x/a.\xff", "plaintext"},
        {"/x/\xff.rs", "rust"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_for_path(std::filesystem::path(c.path)), c.language) << c.path;
}

TEST(LanguageAliases, CanonicalNames)
{
    struct Case {
        const char* token;
        const char* canonical;
    };
    // An unknown name is not rejected but comes back in lower case, beyond ASCII too, as "ÄBC"
    // shows. A hyphen can stand for an underscore.
    const Case cases[] = {
        {"C++", "cpp"},
        {"PY", "python"},
        {"Markdown-Inline", "markdown_inline"},
        {"ejs", "ejs"},
        {"Plain", "text"},
        {"PLAINTEXT", "text"},
        {"yml", "yaml"},
        {"Rust", "rust"},
        {"ÄBC", "äbc"},
        {"make", "make"},
        {"MakeFile", "make"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical_language_name(c.token), c.canonical) << c.token;
}

TEST(LanguageAliases, GrammarTokens)
{
    EXPECT_EQ(grammar_token_for_language("text"), std::nullopt);
    EXPECT_EQ(grammar_token_for_language("make"), "Makefile");
    EXPECT_EQ(grammar_token_for_language("csharp"), "cs");
    EXPECT_EQ(grammar_token_for_language("markdown_inline"), "md");
    // Two canonical names share one token here, so a token cannot be mapped back to a single
    // language.
    EXPECT_EQ(grammar_token_for_language("ejs"), "erb");
    EXPECT_EQ(grammar_token_for_language("embedded_template"), "erb");
    // A name that needs no special token is passed through unchanged.
    EXPECT_EQ(grammar_token_for_language("rust"), "rust");
}
