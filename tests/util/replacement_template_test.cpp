#include "src/util/replacement_template.h"

#include <gtest/gtest.h>

namespace {

using namespace scrivlet;

// Groups 0..2, named "key" (1) and "value" (2); group parts print as "<n>".
std::string parsed(std::string_view text, ReplacementSyntax syntax = {})
{
    const auto resolve = [](const GroupReference& reference) -> std::optional<std::size_t> {
        if (reference.number)
            return *reference.number <= 2 ? std::optional<std::size_t>(*reference.number) : std::nullopt;
        if (reference.name == "key")
            return 1;
        if (reference.name == "value")
            return 2;
        return std::nullopt;
    };
    std::string out;
    for (const auto& part : parse_replacement(text, resolve, syntax))
        out += part.group ? "<" + std::to_string(*part.group) + ">" : "'" + part.literal + "'";
    return out;
}

TEST(ReplacementTemplate, ReadsReferencesLiteralsAndDollars)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain", "'plain'"},
        {"$2=$1", "<2>'='<1>"},
        {"$0", "<0>"},
        {"${1}a", "<1>'a'"},
        {"$1a", ""}, // names a group "1a"
        {"$$", "'$'"},
        {"$$1", "'$1'"}, // the escape wins over the reference
        {"a$", "'a$'"}, // a trailing dollar stays
        {"$-x", "'$-x'"}, // no name after the dollar
        {"${1", "'${1'"}, // unclosed brace: all literal
        {"${value}:$key", "<2>':'<1>"},
        {"${}", ""}, // the empty name is no group
        {"${a b}x", "'x'"}, // braces take any characters
        {"$3|$99999999999999999999", "'|'"}, // missing and out-of-range groups vanish
        {"$2\n$1", "<2>'\n'<1>"},
        {"${+1}", ""},
        {"$+1", "'$+1'"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parsed(text), expected) << text;
}

TEST(ReplacementTemplate, APlusSignedNumberIsAGroupOnlyWhenTheSyntaxSaysSo)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"${+1}", "<1>"},
        {"${+}", ""},
        {"${-1}|$+1", "'|$+1'"},
        {"${++1}", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parsed(text, {.plus_sign_in_numbers = true}), expected) << text;
}

} // namespace
