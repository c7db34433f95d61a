/*
 * Checks through two tables that headings become link slugs and that percent escapes in link paths
 * are decoded.
 */
#include "src/util/markdown.h"

#include <gtest/gtest.h>

using scrivlet::decode_link_path;
using scrivlet::heading_slug;

TEST(HeadingSlug, KeepsLettersDigitsAndHyphens)
{
    // Dropped punctuation leaves no gap: the spaces around "+" yield one hyphen. A typed hyphen is
    // kept beside the one from a space, so "a - b" has two.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello, World!", "hello-world"},
        {"  Über Straße  ", "über-straße"},
        {"a - b", "a--b"},
        {"Q&A: Tips + Tricks", "qa-tips-tricks"},
        {"第一章 概述", "第一章-概述"},
        {"!!!", ""},
        {"", ""},
        {"-Intro-", "intro"},
        {" Tips & Tricks 入门 ", "tips-tricks-入门"},
        {"snake_case\tand\u3000ideographic space", "snake_case-and-ideographic-space"},
        {"Version 2.0 -- final", "version-20---final"},
    };
    for (const auto& [text, slug] : cases)
        EXPECT_EQ(heading_slug(text), slug) << text;
}

TEST(DecodeLinkPath, DecodesPercentEscapesAsUtf8)
{
    // Malformed escapes stay as typed, and decoded bytes that are not UTF-8 become U+FFFD.
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b%2Fc", "a b/c"},
        {"100%", "100%"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%e4%B8%AD.md", "中.md"},
        {"%zz%2", "%zz%2"},
        {"plain/path.md", "plain/path.md"},
        {"%25", "%"},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(decode_link_path(text), decoded) << text;
}
