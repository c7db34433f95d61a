// The engine's rules on small grammars written for each case.

#include "libs/textmate/grammar.h"
#include "libs/textmate/tokenizer.h"
#include "tests/libs/textmate/token_dump.h"

#include <gtest/gtest.h>

using namespace scrivlet::textmate;
using namespace scrivlet::textmate::testing;

namespace {

// inject_to comes last and defaults to empty, so a case that injects into no other grammar gives
// three values in braces. GrammarSource takes the same values in another order, with inject_to
// before the JSON.
struct Fixture {
    std::string name;
    std::string scope;
    std::string json;
    std::vector<std::string> inject_to = {};
};

// A set owning its grammars' JSON.
class FixtureSet {
public:
    // The sources are filled from fixtures_, not from the parameter, which is empty or unspecified
    // once moved from.
    explicit FixtureSet(std::vector<Fixture> fixtures) : fixtures_(std::move(fixtures))
    {
        std::vector<GrammarSource> sources;
        for (const auto& fixture : fixtures_)
            sources.push_back({fixture.name, fixture.scope, {fixture.name}, fixture.inject_to, fixture.json});
        set_ = std::make_unique<GrammarSet>(std::move(sources));
    }

    // The name must be one given to the constructor, since the result of find_by_name is
    // dereferenced unchecked.
    const Grammar& operator[](std::string_view name) const { return *set_->find_by_name(name); }

private:
    // Declared before set_, so the strings are built first and destroyed last, and the set never
    // outlives the JSON it was made from.
    std::vector<Fixture> fixtures_;
    std::unique_ptr<GrammarSet> set_;
};

// Drops scopes and line numbers, so that a test can compare where a whole text was split with a
// plain list of strings.
std::vector<std::string> texts(const std::vector<TokenText>& tokens)
{
    std::vector<std::string> out;
    for (const auto& token : tokens)
        out.push_back(token.text);
    return out;
}

// tokenize_text lists scopes from the outermost in, so the last one is that of the rule nearest
// the token. The list must not be empty.
std::string innermost(const TokenText& token)
{
    return token.scopes.back();
}

} // namespace

TEST(Engine, BeginEndWithBackReferenceAndCaptureNames)
{
    // The end pattern takes its \1 from what the begin pattern captured: after "<<END" it reads
    // ^END$. The rule's name uses the same capture in lower case, giving string.heredoc.end, while
    // the capture's own name keeps END as written.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [{
        "begin": "<<(\\w+)", "end": "^\\1$",
        "name": "string.heredoc.${1:/downcase}",
        "beginCaptures": {"1": {"name": "entity.name.$1"}}
    }]})json"}});
    const auto tokens = tokenize_text(set["t"], "x <<END\nEND. still\nEND\ny\n");
    EXPECT_EQ(innermost(*find_token(tokens, "END")), "entity.name.END");
    const TokenText* inside = find_token(tokens, "END. still\n", 1);
    // Stops the test here when the token is absent, as the next line dereferences the pointer.
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(innermost(*inside), "string.heredoc.end");
    const TokenText* after = find_token(tokens, "y\n", 3);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->scopes, std::vector<std::string>{"source.t"});
}

TEST(Engine, GAnchorHoldsOnlyWhereTheRuleBegan)
{
    // Only the first word after the keyword is its name.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [{
        "begin": "def", "end": "(?=;)",
        "patterns": [{"match": "\\G\\s*(\\w+)", "captures": {"1": {"name": "entity.name"}}},
                     {"match": "\\w+", "name": "other"}]
    }]})json"}});
    // \G holds right after "def", so " name" matches the first pattern, and its capture leaves the
    // space out of the token. After that match the position has moved on and \G fails, so "rest"
    // falls to the second pattern. The end is a lookahead, so the semicolon is not consumed.
    const auto tokens = tokenize_text(set["t"], "def name rest;\n");
    EXPECT_EQ(innermost(*find_token(tokens, "name")), "entity.name");
    EXPECT_EQ(innermost(*find_token(tokens, "rest")), "other");
}

TEST(Engine, AAnchorHoldsOnlyOnTheFirstLine)
{
    // A shebang is coloured on the first line only; the same text later is
    // an ordinary word, also when a rule began on the line before.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"match": "\\A#!\\w+", "name": "shebang"},
        {"begin": "\\[", "end": "\\]", "name": "list",
         "patterns": [{"match": "\\A#!\\w+", "name": "shebang"}, {"match": "#!\\w+", "name": "item"}]},
        {"match": "#!\\w+", "name": "word"}
    ]})json"}});
    const auto tokens = tokenize_text(set["t"], "#!sh\n#!sh\n[\n#!sh ]\n");
    EXPECT_EQ(innermost(*find_token(tokens, "#!sh", 0)), "shebang");
    EXPECT_EQ(innermost(*find_token(tokens, "#!sh", 1)), "word");
    EXPECT_EQ(innermost(*find_token(tokens, "#!sh", 3)), "item");
}

TEST(Engine, BeginWhileRunsWhileItsConditionHolds)
{
    FixtureSet set({{"t", "source.t", R"json({"patterns": [{
        "begin": "^>", "while": "^>", "name": "quote",
        "patterns": [{"match": "\\d+", "name": "number"}]
    }]})json"}});
    const auto tokens = tokenize_text(set["t"], "> a 1\n> 2\n3\n");
    EXPECT_EQ(innermost(*find_token(tokens, "2", 1)), "number");
    const TokenText* outside = find_token(tokens, "3\n", 2);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->scopes, std::vector<std::string>{"source.t"});
}

TEST(Engine, IncludesResolveRepositorySelfBaseAndOtherGrammars)
{
    // $self stands for the grammar it is written in, $base for the one the tokenizer was started
    // with. Inside "<" the inner grammar asks for $base and so gets the outer grammar's patterns,
    // block among them. $self there would find nothing, as the inner grammar's own pattern list is
    // empty.
    FixtureSet set({{"outer", "source.outer", R"json({
        "patterns": [{"include": "#block"}, {"include": "source.inner#angle"}, {"match": "\\d+", "name": "number"}],
        "repository": {
            "block": {"begin": "\\{", "end": "\\}", "name": "block", "patterns": [{"include": "$self"}]}
        }})json"},
        {"inner", "source.inner", R"json({
        "patterns": [],
        "repository": {"angle": {"begin": "<", "end": ">", "name": "angle", "patterns": [{"include": "$base"}]}}})json"}});
    // Each opening bracket adds one scope: "{" block, "<" angle, "{" block again, then the number
    // itself. That is the order expected below, after the root scope.
    const auto tokens = tokenize_text(set["outer"], "{ <{ 1 }> }\n");
    const TokenText* number = find_token(tokens, "1");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->scopes, (std::vector<std::string>{"source.outer", "block", "angle", "block", "number"}));
}

TEST(Engine, CapturePatternsThatRecurseStop)
{
    // Capture 0 is the whole match, and its patterns include the grammar itself, so "abc" matches
    // the same rule again within its own capture, without end unless the engine stops it.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"match": "[a-z]+", "name": "word", "captures": {"0": {"patterns": [{"include": "$self"}]}}}]})json"}});
    LineTokenizer tokenizer(set["t"]);
    const auto tokens = tokenizer.tokenize_line("abc\n");
    ASSERT_TRUE(tokens);
    // Four bytes with the line break: stopping the recursion must not cut the line's tokens short.
    EXPECT_EQ(tokens->back().end, 4u);
}

TEST(Engine, InjectionsFromTheGrammarAndFromOthers)
{
    // The grammar's own injection applies within string scopes, where the string rule has no
    // patterns of its own. The second grammar injects itself into source.t by its last field, and
    // its selector excludes strings.
    FixtureSet set({{"t", "source.t", R"json({
        "patterns": [{"begin": "\"", "end": "\"", "name": "string"}, {"match": "TODO", "name": "plain.todo"}],
        "injections": {"L:string": {"patterns": [{"match": "TODO", "name": "keyword.todo"}]}}})json"},
        {"todo", "text.todo", R"json({"injectionSelector": "L:source.t -string",
        "patterns": [{"match": "NOTE", "name": "keyword.note"}]})json",
            {"source.t"}}});
    const auto tokens = tokenize_text(set["t"], "TODO \"TODO NOTE\" NOTE\n");
    EXPECT_EQ(innermost(*find_token(tokens, "TODO")), "plain.todo");
    const TokenText* in_string = find_token(tokens, "TODO", 0);
    ASSERT_NE(in_string, nullptr);
    std::vector<std::string> inner_scopes;
    for (const auto& token : tokens)
        inner_scopes.push_back(token.text + "=" + innermost(token));
    EXPECT_NE(std::find(inner_scopes.begin(), inner_scopes.end(), "TODO=keyword.todo"), inner_scopes.end());
    EXPECT_NE(std::find(inner_scopes.begin(), inner_scopes.end(), "NOTE=keyword.note"), inner_scopes.end());
    // The injected grammar stays out of strings.
    EXPECT_NE(std::find(inner_scopes.begin(), inner_scopes.end(), " NOTE=string"), inner_scopes.end());
}

// A set made beside another takes the JSON that set parsed and the patterns
// it compiled, yet holds only its own grammars: an include or an injection
// of a grammar it lacks stays out.
TEST(Engine, ASetSharingAnotherHoldsOnlyItsOwnGrammars)
{
    const std::string outer =
        R"json({"patterns": [{"include": "source.inner"}, {"match": "\\d+", "name": "number"}]})json";
    const std::string inner = R"json({"patterns": [{"match": "[a-z]+", "name": "word"}]})json";
    const std::string note =
        R"json({"injectionSelector": "L:source.outer", "patterns": [{"match": "NOTE", "name": "note"}]})json";
    // NOTE is in capitals, so the inner grammar's [a-z]+ cannot match it, and a token named note
    // can only come from the injection.
    const GrammarSet all({{"outer", "source.outer", {}, {}, outer}, {"inner", "source.inner", {}, {}, inner},
        {"note", "text.note", {}, {"source.outer"}, note}});
    const GrammarSet own({{"outer", "source.outer", {}, {}, outer}}, &all);
    EXPECT_EQ(own.find_by_name("outer")->data(), all.find_by_name("outer")->data());

    const auto innermost_scopes = [](const Grammar& grammar) {
        std::vector<std::string> out;
        for (const auto& token : tokenize_text(grammar, "abc 12 NOTE\n"))
            out.push_back(token.text + "=" + innermost(token));
        return out;
    };
    // Without source.inner the include adds no patterns, so "abc" is not split from the space
    // after it. Without text.note the last word stays in one token with the space and line break
    // around it.
    EXPECT_EQ(innermost_scopes(*own.find_by_name("outer")),
        (std::vector<std::string>{"abc =source.outer", "12=number", " NOTE\n=source.outer"}));
    // The first set is tokenized after the second was made from it, so this also shows that
    // sharing left its include and its injection working.
    EXPECT_EQ(innermost_scopes(*all.find_by_name("outer")),
        (std::vector<std::string>{
            "abc=word", " =source.outer", "12=number", " =source.outer", "NOTE=note", "\n=source.outer"}));
}

TEST(Engine, RulesThatDoNotAdvanceCannotLoop)
{
    // Three ways to stand still: a rule that begins and ends on the same lookahead, a match of no
    // characters, and a rule that begins on a lookahead and includes the grammar again, so that it
    // could open itself at the same spot over and over.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "(?=x)", "end": "(?=x)", "name": "stuck"},
        {"match": "(?=y)", "name": "empty"},
        {"begin": "(?=z)", "end": "$", "name": "again", "patterns": [{"include": "$self"}]}
    ]})json"}});
    for (const char* line : {"a x b\n", "a y b\n", "a z b\n"}) {
        LineTokenizer tokenizer(set["t"]);
        const auto tokens = tokenizer.tokenize_line(line);
        ASSERT_TRUE(tokens) << line;
        // The last token must reach the end of the line, so the text after the spot that did not
        // advance is covered too.
        EXPECT_EQ(tokens->back().end, std::string_view(line).size()) << line;
        // The state left behind must also be usable for a following line.
        EXPECT_TRUE(tokenizer.tokenize_line("next\n")) << line;
    }
}

TEST(Engine, LineOverItsBudgetIsAnErrorAndKeepsTheState)
{
    // With no "b" after a run of "a", (a|aa)+b tries the ways to split the run into ones and twos,
    // and their number grows exponentially with its length.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "/\\*", "end": "\\*/", "name": "comment", "patterns": [{"match": "(a|aa)+b", "name": "slow"}]}
    ]})json"}});
    LineTokenizer tokenizer(set["t"]);
    ASSERT_TRUE(tokenizer.tokenize_line("/* open\n"));
    // Backtracks far beyond what a search may spend.
    const auto slow = tokenizer.tokenize_line("b" + std::string(5000, 'a') + "\n");
    EXPECT_FALSE(slow);
    const auto next = tokenizer.tokenize_line("still */ out\n");
    ASSERT_TRUE(next);
    EXPECT_EQ(scope_name(next->front().scopes->scope), "comment");
}

// The budget counts the searches a line costs, not the time they take, so
// the same lines are given up on a busy machine as on an idle one.
TEST(Engine, WorkBudgetDecidesWhichLinesAreGivenUp)
{
    FixtureSet set({{"t", "source.t", R"json({"patterns": [{"match": "\\w+", "name": "word"}]})json"}});
    std::string long_line;
    for (int i = 0; i < 2000; ++i)
        long_line += "word ";
    long_line += "\n";
    TokenizerOptions tight;
    // Too little for a line of 2000 words, where each word is a match of its own, but enough for
    // one of two words.
    tight.work_budget = 20'000;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new tokenizer for each attempt, so that each one begins from the start state with
        // nothing carried over in the tokenizer itself.
        LineTokenizer tokenizer(set["t"], tight);
        EXPECT_FALSE(tokenizer.tokenize_line(long_line));
        // Passes right after a line that was given up, so the cost of one line is not charged to
        // the next.
        EXPECT_TRUE(tokenizer.tokenize_line("short line\n"));
    }
    // The same line passes with the default options, so the tight budget is what made it fail
    // above.
    EXPECT_TRUE(LineTokenizer(set["t"]).tokenize_line(long_line));
}

// A long line met again, as when an edit in it is undone, comes out as it
// did before, given up or not; the same bytes in another state are
// tokenized for that state.
TEST(Engine, ALongLineMetAgainInItsStateComesOutAsBefore)
{
    // The same words cost different amounts in the two states: at the root each word is a match,
    // while in a comment there is just the end pattern to look for. With the tight budget the line
    // is therefore given up at the root and tokenized in the comment.
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "/\\*", "end": "\\*/", "name": "comment"},
        {"match": "\\w+", "name": "word"}
    ]})json"}});
    std::string words;
    for (int i = 0; i < 2000; ++i)
        words += "word ";
    const std::string line = words + "\n";
    const std::string edited = "x" + line;
    TokenizerOptions tight;
    tight.work_budget = 20'000;
    LineTokenizer tokenizer(set["t"], tight);
    ASSERT_TRUE(tokenizer.tokenize_line("/* open\n"));
    const LineState in_comment = tokenizer.state();
    // Sets the state before each call, so that a result depends on the state and text given and
    // not on which call came before.
    const auto tokenize_in = [&tokenizer](const LineState& state, const std::string& text) {
        tokenizer.set_state(state);
        return tokenizer.tokenize_line(text);
    };

    EXPECT_FALSE(tokenize_in(LineState{}, line));
    const LineState after_given_up = tokenizer.state();
    const auto commented = tokenize_in(in_comment, line);
    ASSERT_TRUE(commented);
    EXPECT_EQ(scope_name(commented->front().scopes->scope), "comment");
    const LineState after_commented = tokenizer.state();
    // The edited line, one byte longer, is met in both states before the first line comes back, as
    // it would be between an edit and its undo.
    EXPECT_FALSE(tokenize_in(LineState{}, edited));
    ASSERT_TRUE(tokenize_in(in_comment, edited));

    // The edit undone, in each state.
    const auto again = tokenize_in(LineState{}, line);
    ASSERT_FALSE(again);
    EXPECT_EQ(tokenizer.state(), after_given_up);
    const auto commented_again = tokenize_in(in_comment, line);
    ASSERT_TRUE(commented_again);
    EXPECT_EQ(tokenizer.state(), after_commented);
    ASSERT_EQ(commented_again->size(), commented->size());
    EXPECT_EQ(commented_again->back().end, commented->back().end);
    // Compares the scope pointers themselves, so the repeated line must refer to the same node,
    // not just to one with equal names.
    EXPECT_EQ(commented_again->front().scopes, commented->front().scopes);
}

// Going back to the state after an earlier line tokenizes on from there;
// states that mean the same compare equal.
TEST(Engine, StateCanBeTakenBackToAnEarlierLine)
{
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "/\\*", "end": "\\*/", "name": "comment"}
    ]})json"}});
    LineTokenizer tokenizer(set["t"]);
    // A tokenizer that has seen no line is in the start state, the one a default LineState also
    // stands for.
    EXPECT_TRUE(tokenizer.state().at_start());
    ASSERT_TRUE(tokenizer.tokenize_line("a /* b\n"));
    const LineState open = tokenizer.state();
    ASSERT_TRUE(tokenizer.tokenize_line("c\n"));
    // "c" opens and closes nothing, so the state after it equals the state before it, although a
    // line has passed.
    EXPECT_EQ(tokenizer.state(), open);
    ASSERT_TRUE(tokenizer.tokenize_line("d */ e\n"));
    EXPECT_NE(tokenizer.state(), open);

    // The comment was closed by the line above. Setting the saved state opens it again, so the
    // same "c" is a comment here and plain text after the reset to LineState{} below.
    tokenizer.set_state(open);
    const auto inside = tokenizer.tokenize_line("c\n");
    ASSERT_TRUE(inside);
    EXPECT_EQ(scope_name(inside->front().scopes->scope), "comment");
    tokenizer.set_state(LineState{});
    const auto outside = tokenizer.tokenize_line("c\n");
    ASSERT_TRUE(outside);
    EXPECT_EQ(scope_name(outside->front().scopes->scope), "source.t");
}

// A long line is tokenized as if it ended at a whole character near the
// bound, and the next line goes on from the state there.
TEST(Engine, LongLinesAreTokenizedUpToTheBound)
{
    const std::string ascii(tokenized_line_bytes + 10, 'a');
    // "汉" is three bytes; placed so that the bound falls inside it.
    const std::string split = std::string(tokenized_line_bytes - 1, 'a') + "汉" + "b";
    // The character fills the last three bytes before the bound and is kept whole, with "b" the
    // first byte left out. In split it starts one byte before the bound, so the cut moves back to
    // leave it out entirely.
    const std::string ending = std::string(tokenized_line_bytes - 3, 'a') + "汉" + "b";
    struct Case {
        const char* name;
        std::string line;
        // The number of bytes, not characters, that tokenized_part should leave of the line.
        std::size_t kept;
    };
    const Case cases[] = {
        {"short", "var x;\n", 7},
        {"exactly the bound", std::string(tokenized_line_bytes, 'a'), tokenized_line_bytes},
        {"one byte over", ascii.substr(0, tokenized_line_bytes + 1), tokenized_line_bytes},
        {"long", ascii, tokenized_line_bytes},
        {"a character over the bound", split, tokenized_line_bytes - 1},
        {"a character ending at the bound", ending, tokenized_line_bytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokenized_part(c.line).size(), c.kept) << c.name;

    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "/\\*", "end": "\\*/", "name": "comment"}
    ]})json"}});
    LineTokenizer tokenizer(set["t"]);
    const auto tokens = tokenizer.tokenize_line("/*" + ascii + " */ closed past the cut\n");
    ASSERT_TRUE(tokens);
    // Tokens end at the bound, short of the line's real end, so a caller cannot take the last
    // token's end for the line's length.
    EXPECT_EQ(tokens->back().end, tokenized_line_bytes);
    const auto next = tokenizer.tokenize_line("x\n");
    ASSERT_TRUE(next);
    EXPECT_EQ(scope_name(next->front().scopes->scope), "comment");
}

TEST(Engine, LastLineWithoutLineBreakIsCovered)
{
    FixtureSet set({{"t", "source.t", R"json({"patterns": [{"match": "b$", "name": "end"}]})json"}});
    LineTokenizer tokenizer(set["t"]);
    // $ has to match at the end of the text as well as before a line break, and the last token
    // ends at byte 2 with no break counted.
    const auto tokens = tokenizer.tokenize_line("ab");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->back().end, 2u);
    EXPECT_EQ(scope_name(tokens->back().scopes->scope), "end");
}

TEST(Engine, RepeatedLinesGiveTheSameTokensInTheirState)
{
    FixtureSet set({{"t", "source.t", R"json({"patterns": [
        {"begin": "\\[", "end": "\\]", "name": "list", "patterns": [{"match": "\\d", "name": "digit"}]}]})json"}});
    const auto tokens = tokenize_text(set["t"], "1 [\n1 2\n]\n1 2\n");
    EXPECT_EQ(texts(tokens), (std::vector<std::string>{"1 ", "[", "\n", "1", " ", "2", "\n", "]", "\n", "1 2\n"}));
    EXPECT_EQ(innermost(*find_token(tokens, "2", 1)), "digit");
}

TEST(Engine, VerifyNamesAPatternOnigurumaRejects)
{
    // One grammar has a group that is never closed, the other is not JSON at all. Neither stops
    // the set from being made: the faults show up in the text verify() returns.
    FixtureSet set({{"bad", "source.bad", R"json({"patterns": [{"match": "(unclosed", "name": "x"}]})json"},
        {"broken", "source.broken", "not json"}});
    EXPECT_NE(set["bad"].verify().find("(unclosed"), std::string::npos);
    EXPECT_FALSE(set["broken"].verify().empty());
    // A pattern that cannot compile simply never matches.
    LineTokenizer tokenizer(set["bad"]);
    EXPECT_TRUE(tokenizer.tokenize_line("(unclosed\n"));
}
