/*
 * Checks the helpers behind sidebar links: matching a scope name against a key, building heading
 * targets, and click handlers that can fire repeatedly.
 */
#include "src/app/sidebar/link_helpers.h"

#include <gtest/gtest.h>

namespace scrivlet::sidebar {
namespace {

TEST(LinkHelpersTest, ScopePrefixMatchesWholeSegmentsOnly)
{
    const std::string_view key = "entity.name.struct";
    EXPECT_TRUE(scope_prefix_match("entity.name.struct", key));
    EXPECT_TRUE(scope_prefix_match("entity.name.struct.rust", key));
    // After the key, the scope must end or go on with a dot; "structure" goes on with "ure". By
    // the same rule an empty key matches ".x" but not "x".
    EXPECT_FALSE(scope_prefix_match("entity.name.structure", key));
    EXPECT_FALSE(scope_prefix_match("entity.name", key));
    EXPECT_FALSE(scope_prefix_match("Entity.name.struct", key));
    EXPECT_TRUE(scope_prefix_match("", ""));
    EXPECT_TRUE(scope_prefix_match(".x", ""));
    EXPECT_FALSE(scope_prefix_match("x", ""));
}

TEST(LinkHelpersTest, HeadingTargetsKeepTheirText)
{
    EXPECT_EQ(heading_link_target("").anchor, "");
    EXPECT_EQ(heading_link_target("安装-步骤").anchor, "安装-步骤");
}

TEST(LinkHelpersTest, EveryClickPassesTheSameTarget)
{
    std::vector<std::string> opened;
    auto handler = std::make_shared<const std::function<void(std::string)>>(
        [&opened](std::string target) { opened.push_back(std::move(target)); });
    const auto click = html_link_click("https://example.com/#a", handler);
    click();
    // The second click must still have its target, so the first may not move it away.
    click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/#a", "https://example.com/#a"}));
}

} // namespace
} // namespace scrivlet::sidebar
