/*
 * Feeds raw command lines from a table to split_command_line and compares the program name and the
 * arguments it returns with the expected ones.
 */
#include "src/main/command_line.h"

#include <gtest/gtest.h>

using scrivlet::split_command_line;

TEST(CommandLine, SplitsByTheWindowsRules)
{
    struct Case {
        const char* line;
        const char* program;
        std::vector<std::string> arguments;
    };
    // Backslashes are special only before a quote, where two make one and an odd one left over
    // makes the quote literal: the three in the eighth row give one backslash and a plain quote.
    // In the program name they stay as they are, even before a quote.
    const Case cases[] = {
        {R"(app a b)", "app", {"a", "b"}},
        {"app \t a \t ", "app", {"a"}},
        {R"("C:\Program Files\app.exe" x)", R"(C:\Program Files\app.exe)", {"x"}},
        {R"(C:\dir\"x y"z w)", R"(C:\dir\x yz)", {"w"}},
        {R"(app "a b" c)", "app", {"a b", "c"}},
        {R"(app a\b c\\)", "app", {R"(a\b)", R"(c\\)"}},
        {R"(app a\"b)", "app", {R"(a"b)"}},
        {R"(app a\\\"b)", "app", {R"(a\"b)"}},
        {R"(app a\\"b c")", "app", {R"(a\b c)"}},
        {R"(app a\\\\"b")", "app", {R"(a\\b)"}},
        {R"(app "" x)", "app", {"", "x"}},
        {R"(app "a""b" c)", "app", {R"(a"b)", "c"}},
        {R"(app "a"" b")", "app", {R"(a" b)"}},
        {R"(app \"x\")", "app", {R"("x")"}},
        {R"(app "open ended)", "app", {"open ended"}},
        {"app 中文 \"路径 名\"", "app", {"中文", "路径 名"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        const auto split = split_command_line(c.line);
        EXPECT_EQ(split.program, c.program) << c.line;
        EXPECT_EQ(split.arguments, c.arguments) << c.line;
    }
}
