/*
 * Runs the embedded TextMate grammars over small samples and checks the scopes on the resulting
 * tokens. editor_grammar() finds a grammar by name or extension, tokenize_text() splits the sample
 * into tokens, and expect_scope() and expect_no_scope() look up a token by its text from a given
 * line onward. Most samples open a region and close it again, then check that a token after the
 * end has lost the region's scope. Two further tests run whole grammar sets, one for termination
 * and line coverage, the other to compare fast and full searches.
 */
#include "libs/textmate/data/embedded_data.h"
#include "tests/libs/textmate/token_dump.h"

#include <gtest/gtest.h>

using namespace scrivlet::textmate;
using namespace scrivlet::textmate::testing;

namespace {

// Returns a reference, so an unknown token cannot give null: the failure is recorded and the plain
// text grammar takes its place, letting the test continue.
const Grammar& editor_grammar(std::string_view token)
{
    const Grammar* grammar = embedded_grammar_set(GrammarSetKind::editor).find_syntax(token);
    EXPECT_NE(grammar, nullptr) << token;
    return grammar ? *grammar : embedded_grammar_set(GrammarSetKind::editor).plain_text();
}

// Asserts that the token with this text (searched from `line`) carries the scope.
void expect_scope(
    const std::vector<TokenText>& tokens, std::string_view text, std::string_view scope, std::size_t line = 0)
{
    // The search starts at the given line, so a word that occurs twice can be told apart by
    // passing the line of the later one.
    const TokenText* token = find_token(tokens, text, line);
    // In a helper, ASSERT returns from the helper alone; the calling test goes on with its next
    // check.
    ASSERT_NE(token, nullptr) << "no token '" << text << "'";
    EXPECT_TRUE(has_scope(*token, scope)) << "'" << text << "' lacks " << scope;
}

void expect_no_scope(
    const std::vector<TokenText>& tokens, std::string_view text, std::string_view scope, std::size_t line = 0)
{
    const TokenText* token = find_token(tokens, text, line);
    // A missing token fails here too. Otherwise a misspelt text would pass as having no such
    // scope.
    ASSERT_NE(token, nullptr) << "no token '" << text << "'";
    EXPECT_FALSE(has_scope(*token, scope)) << "'" << text << "' has " << scope;
}

} // namespace

TEST(EmbeddedGrammars, MarkdownFencesEmbedThreeLanguages)
{
    const auto tokens = tokenize_text(editor_grammar("md"),
        "# Title\n"
        "\n"
        "```js\n"
        "const a = \"x\";\n"
        "```\n"
        "\n"
        "```python\n"
        "def f(): pass\n"
        "```\n"
        "\n"
        "~~~rust\n"
        "fn main() {}\n"
        "~~~\n"
        "const after *em*\n");
    expect_scope(tokens, "Title", "entity.name.section.markdown");
    expect_scope(tokens, "const", "meta.embedded.block.javascript");
    expect_scope(tokens, "const", "storage.type.js");
    expect_scope(tokens, "x", "string.quoted.double.js");
    expect_scope(tokens, "def", "storage.type.function.python");
    expect_scope(tokens, "f", "entity.name.function.python");
    expect_scope(tokens, "fn", "keyword.other.fn.rust");
    expect_scope(tokens, "main", "entity.name.function.rust");
    // Each fence closes its language again.
    const TokenText* after = find_token(tokens, "const after ", 13);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(has_scope(*after, "meta.embedded"));
    expect_scope(tokens, "em", "markup.italic.markdown", 13);
}

TEST(EmbeddedGrammars, HtmlScriptAndStyle)
{
    const auto tokens = tokenize_text(editor_grammar("html"),
        "<p class=\"a\">Hi</p>\n"
        "<script>\n"
        "let x = 1;\n"
        "</script>\n"
        "<style>\n"
        "body { color: red; }\n"
        "</style>\n"
        "<b>let</b>\n");
    expect_scope(tokens, "class", "entity.other.attribute-name.html");
    expect_scope(tokens, "let", "source.js");
    expect_scope(tokens, "let", "storage.type.js");
    expect_scope(tokens, "script", "entity.name.tag.html", 3);
    expect_no_scope(tokens, "script", "source.js", 3);
    expect_scope(tokens, "color", "source.css");
    expect_scope(tokens, "color", "support.type.property-name.css");
    expect_no_scope(tokens, "let", "source.js", 7);
}

TEST(EmbeddedGrammars, CppRawStringEndsAtItsOwnDelimiter)
{
    // The delimiter is xy, so the string ends at )xy\" and not at the two earlier )\" sequences.
    // One of these stands on the first line and one at the start of the second, so the delimiter
    // must also be remembered across the line break.
    const auto tokens = tokenize_text(editor_grammar("cpp"),
        "auto s = R\"xy(a )\" b\n"
        ")\" still)xy\";\n"
        "int y;\n");
    expect_scope(tokens, "a )\" b\n", "string.quoted.double.raw");
    expect_scope(tokens, ")\" still", "string.quoted.double.raw");
    expect_scope(tokens, ")xy\"", "punctuation.definition.string");
    expect_scope(tokens, "int", "storage.type", 2);
    expect_no_scope(tokens, "int", "string", 2);
}

TEST(EmbeddedGrammars, ShellHeredocEndsAtItsDelimiter)
{
    const auto tokens = tokenize_text(editor_grammar("sh"),
        "cat <<EOF\n"
        "echo inside $x\n"
        "EOF\n"
        "echo outside\n");
    expect_scope(tokens, "echo inside ", "string.unquoted.heredoc");
    expect_scope(tokens, "x", "variable.other.normal.shell", 1);
    expect_scope(tokens, "echo", "support.function.builtin.shell", 3);
    expect_no_scope(tokens, "echo", "string", 3);
}

TEST(EmbeddedGrammars, MarkdownBlockQuoteEndsWhenItsWhileFails)
{
    const auto tokens = tokenize_text(editor_grammar("md"), "> quoted\n> more\nplain\n");
    // The second line still starts with the quote mark and keeps the scope; the third has none, so
    // the region ends before it.
    expect_scope(tokens, "more\n", "markup.quote.markdown", 1);
    expect_no_scope(tokens, "plain\n", "markup.quote.markdown", 2);
}

// Every grammar of both sets compiles, and a sample with the usual
// constructs of many languages runs to its end with every line covered.
TEST(EmbeddedGrammars, EveryGrammarCompilesAndTerminates)
{
    const std::string sample = "#!/bin/sh\n"
                               "// comment /* block */ # hash -- dash ; semi\n"
                               "<a href=\"x\">text</a> <?php echo 1; ?> {{ x }}\n"
                               "x = 'single' + \"double \\\" escaped\" + `tick ${y}`\n"
                               "def f(a, b): return [1, 2.5e3, 0x1F] { key: value }\n"
                               "```\n"
                               "(((unclosed \"string\n"
                               "\n"
                               "end\n";
    for (const auto kind : {GrammarSetKind::preview, GrammarSetKind::editor}) {
        for (const auto& grammar : embedded_grammar_set(kind).grammars()) {
            EXPECT_EQ(grammar->verify(), "") << grammar->name();
            // A new tokenizer for each grammar, since it carries open regions from line to line
            // and must not pass them on to the next grammar.
            LineTokenizer tokenizer(*grammar);
            std::size_t pos = 0;
            while (pos < sample.size()) {
                // The end includes the newline. The sample must finish with one, because find
                // would otherwise return npos, and npos + 1 wraps to 0. The first line, nine
                // characters and a newline, runs from 0 to 10.
                const auto end = sample.find('\n', pos) + 1;
                const std::string_view line(sample.data() + pos, end - pos);
                auto tokens = tokenizer.tokenize_line(line);
                ASSERT_TRUE(tokens) << grammar->name() << ": " << tokens.error();
                ASSERT_FALSE(tokens->empty());
                // Together with the next check this pins the first token to the start of the line
                // and the last one to its end, newline included.
                EXPECT_EQ(tokens->front().start, 0u) << grammar->name();
                EXPECT_EQ(tokens->back().end, line.size()) << grammar->name();
                pos = end;
            }
        }
    }
}

TEST(EmbeddedGrammars, SetsDifferAndShareLookupRules)
{
    const auto& preview = embedded_grammar_set(GrammarSetKind::preview);
    const auto& editor = embedded_grammar_set(GrammarSetKind::editor);
    EXPECT_EQ(preview.find_syntax("vue"), nullptr);
    ASSERT_NE(editor.find_syntax("vue"), nullptr);
    ASSERT_NE(preview.find_syntax("RS"), nullptr);
    // Compares pointers, so the upper-case and lower-case forms must lead to the same grammar
    // object, not just to equal ones. The next check does the same for a name and an extension.
    EXPECT_EQ(preview.find_syntax("RS"), preview.find_syntax("rs"));
    EXPECT_EQ(preview.find_syntax("rust"), preview.find_syntax("Rs"));
    // The plain text grammar can also be found by name and is the very object that plain_text()
    // returns.
    EXPECT_EQ(preview.find_syntax("plain text"), &preview.plain_text());
    EXPECT_EQ(editor.find_syntax("Makefile")->name(), "Makefile");
    EXPECT_EQ(editor.find_syntax("cs")->name(), "C#");
}

// The search shortcuts (reused results, literal prefilter, probes,
// remembered lines) change nothing: every grammar tokenizes a mixed sample
// exactly as with every pattern searched in full.
TEST(EmbeddedGrammars, ShortcutsGiveTheTokensOfFullSearches)
{
    std::string sample = "#include <map>\n"
                         "template <typename T> class A : public B<T> {\n"
                         "    int f(int x) { return g(x, \"s\\n\") + h<T>(1.5e3); } // c\n"
                         "};\n"
                         "const re = /a[b-c]+$/g; let s = `x${y(1)}z`; /* c */\n"
                         "def f(a, *b): return [x for x in b if x]  # c\n"
                         "<div class=\"a\" onclick=\"f()\"><script>var x = 1;</script></div>\n"
                         "# Title *em* `code` [l](http://x)\n"
                         "```js\n"
                         "f(1, 'a');\n"
                         "```\n"
                         "key: [1, {a: b}] # c\n"
                         "SELECT a FROM t WHERE b = 'c';\n"
                         "    }\n"
                         "    }\n"
                         "if [ -n \"$x\" ]; then echo ${y}; fi\n";
    // The second copy meets lines that were already tokenized, often with other regions left open
    // by the first copy. That exercises results remembered from earlier lines, which must not be
    // reused where the state differs.
    sample += sample;
    TokenizerOptions full;
    // Switches the shortcuts off for the reference run; the fast run uses the default options.
    full.shortcuts = false;
    for (const auto& grammar : embedded_grammar_set(GrammarSetKind::editor).grammars()) {
        const auto fast = tokenize_text(*grammar, sample);
        const auto reference = tokenize_text(*grammar, sample, full);
        // Equal sizes come first, since the loop indexes both lists with the same counter.
        ASSERT_EQ(fast.size(), reference.size()) << grammar->name();
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i].text, reference[i].text) << grammar->name() << " token " << i;
            ASSERT_EQ(fast[i].scopes, reference[i].scopes) << grammar->name() << " token " << i;
        }
    }
}
