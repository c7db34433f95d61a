/*
 * Checks how rules, style attributes, tag defaults and parents combine into one element's style.
 * The tests of whole styles go through style_of, which parses a snippet, builds a StyleSheet from
 * its rules and computes styles from the root down, so that an element is given its parent's
 * finished style. Two tests go below that: one pins the specificity of single selectors, the other
 * compares StyleSheet::matching with a plain search over random rules, with selector_specificity
 * as the reference. The sheet hands back pointers into the rule vector it was built from, so that
 * vector has to outlive it unchanged.
 */
#include "src/markup/html/style_cascade.h"

#include "src/markup/html/html_parser.h"

#include "tests/markup/html/test_theme.h"

#include <gtest/gtest.h>

#include <random>

namespace scrivlet::html {
namespace {

const HtmlTheme& theme = test::light_theme;
const HslaColor red = hsla_from_rgb(255, 0, 0);
const HslaColor blue = hsla_from_rgb(0, 0, 255);

// The first element found depth-first with the given name.
const HtmlNode* find(const std::vector<HtmlNode>& nodes, std::string_view name)
{
    for (const HtmlNode& node : nodes) {
        if (node.name == name)
            return &node;
        if (const HtmlNode* found = find(node.children, name))
            return found;
    }
    return nullptr;
}

// The style of the first `name` element, its ancestors' styles computed on the way.
InlineStyle style_of(const std::string& html, std::string_view name, float base = 16)
{
    const HtmlDocument doc = parse_html(html);
    const StyleSheet sheet(doc.rules);
    // Acts as the parent of the top-level nodes: with base as its font size, relative sizes there
    // have something to resolve against.
    InlineStyle initial;
    initial.font_size = base;
    // The lambda calls itself through this variable, which it captures by reference. An empty
    // result means the name is not in this subtree, and the search goes on with the next sibling.
    std::function<std::optional<InlineStyle>(const std::vector<HtmlNode>&, const InlineStyle&)> walk =
        [&](const std::vector<HtmlNode>& nodes, const InlineStyle& parent) -> std::optional<InlineStyle> {
        for (const HtmlNode& node : nodes) {
            if (node.is_text())
                continue;
            InlineStyle style = compute_style(node, parent, sheet, base, theme, std::nullopt);
            if (node.name == name)
                return style;
            if (auto found = walk(node.children, style))
                return found;
        }
        return std::nullopt;
    };
    // value() throws when no element has the name, so a mistyped tag fails the test instead of
    // yielding a default style.
    return walk(doc.nodes, initial).value();
}

TEST(StyleCascade, SpecificityBeatsOrderAndLaterRuleWinsTies)
{
    // The class scores 10 and the name 1, so blue wins though the red rule comes later.
    EXPECT_EQ(style_of("<style>.note{color:blue} p{color:red}</style><p class='note'>x</p>", "p").color, blue);
    EXPECT_EQ(style_of("<style>p{color:red} p{color:blue}</style><p>x</p>", "p").color, blue);
    // One id scores 100 and three classes 30, so the earlier rule wins.
    EXPECT_EQ(
        style_of("<style>#main{color:red} .a.b.c{color:blue}</style><p id='main' class='a b c'>x</p>", "p").color, red);
    EXPECT_EQ(style_of("<style>#main{color:red}</style><p id='main' style='color: blue'>x</p>", "p").color, blue);
    EXPECT_EQ(style_of("<style>p{color:blue} *{color:red}</style><p>x</p>", "p").color, blue);
}

TEST(StyleCascade, SelectorSpecificityTable)
{
    const HtmlDocument doc = parse_html("<div class='box'><p class='note' id='n'>x</p></div>");
    const HtmlNode& p = doc.nodes.at(0).children.at(0);
    struct Case {
        const char* selector;
        std::optional<std::uint32_t> specificity;
    };
    // An id adds 100, a class 10 and a name 1, so "#n.note" gives 110. An ancestor part adds 1
    // whether it is a name or `*`, though a lone `*` gives 0. An empty result covers both a
    // selector that does not match and one whose syntax is not supported, and differs from the 0
    // of a match by `*`.
    const Case cases[] = {
        {"p", 1},
        {"p.note", 11},
        {".note", 10},
        {"#n", 100},
        {"*", 0},
        {"* p", 2},
        {"div p", 2},
        {"div   p", 2},
        {"div.box p", {}},
        {"div > p", {}},
        {"p:hover", {}},
        {"p[id]", {}},
        {"div + p", {}},
        {"P", {}},
        {"*.note", {}},
        {".missing", {}},
        {"section p", {}},
        {"", {}},
        {"#n.note", 110},
        {"#x#n", 100},
    };
    for (const auto& [selector, specificity] : cases)
        EXPECT_EQ(selector_specificity(selector, p), specificity) << selector;
    EXPECT_FALSE(selector_specificity("* div", doc.nodes.at(0))) << "no ancestors";
}

// The style sheet's index of selectors finds exactly the rules that trying
// every selector of every rule on the element finds, in the same order.
TEST(StyleCascade, IndexedMatchingEqualsTryingEveryRule)
{
    // The fixed seed makes a rerun of the same build try the same rules, so a failure can be
    // repeated.
    std::mt19937 random(7);
    const auto pick = [&random](std::initializer_list<const char*> options) {
        return std::string(*(options.begin() + random() % options.size()));
    };
    const auto subject = [&] {
        std::string text = pick({"", "", "p", "div", "span", "*"});
        for (int i = random() % 3; i > 0; --i)
            text += pick({".x", ".y", "#i", "#j"});
        // Without a name or suffix the selector would be empty, so that case and a lone `*` are
        // drawn again.
        return text.empty() || text == "*" ? pick({"*", ".x", "#i", "p"}) : text;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<CssRule> rules;
        // Counting down to 0 inclusive gives 1 to 12 rules, and likewise 1 to 3 selectors in a
        // rule.
        for (int r = random() % 12; r >= 0; --r) {
            CssRule rule;
            for (int n = random() % 3; n >= 0; --n)
                rule.selectors.push_back(
                    (random() % 3 == 0 ? pick({"div ", "* ", "section p ", "div > "}) : "") + subject());
            rules.push_back(std::move(rule));
        }
        std::string html;
        // The tags are left unclosed so that later elements can nest in earlier ones and give
        // ancestor selectors something to match.
        for (int n = 0; n < 6; ++n)
            html += "<" + pick({"p", "div", "span"}) + " class='" + pick({"x", "y", "x y", ""}) + "' id='"
                + pick({"i", "j", ""}) + "'>";
        const HtmlDocument doc = parse_html(html);
        const StyleSheet sheet(rules);
        for (const HtmlNode* node = &doc.nodes.at(0);; node = &node->children.front()) {
            std::vector<std::pair<std::uint32_t, const CssRule*>> expected;
            // A rule counts once, with the specificity of the first selector in its list that
            // matches, not the highest: ".x, #i" on an element with both scores 10. The index has
            // to give the same result.
            for (const CssRule& rule : rules) {
                for (const std::string& selector : rule.selectors) {
                    if (const auto specificity = selector_specificity(selector, *node)) {
                        expected.emplace_back(*specificity, &rule);
                        break;
                    }
                }
            }
            // The sort must be stable: rules scoring 10, 1, 10 become 1, 10, 10 with the two tens
            // still in sheet order, so the later one is applied last and wins.
            std::stable_sort(
                expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<const CssRule*> in_order;
            for (const auto& [specificity, rule] : expected)
                in_order.push_back(rule);
            ASSERT_EQ(sheet.matching(*node), in_order) << html;
            // This check also guards the loop's step, which takes front() of the children.
            if (node->children.empty() || node->children.front().is_text())
                break;
        }
    }
}

TEST(StyleCascade, UnsupportedSelectorDoesNotStopItsList)
{
    EXPECT_EQ(style_of("<style>div > p, p { color: red }</style><p>x</p>", "p").color, red);
}

TEST(StyleCascade, InheritanceAndTagDefaults)
{
    const InlineStyle in_th = style_of("<table><tr><th><span>x</span></th></tr></table>", "span");
    EXPECT_EQ(in_th.bold, true);
    EXPECT_FALSE(in_th.background) << "backgrounds are not inherited";
    for (const char* tag : {"b", "strong"})
        EXPECT_EQ(style_of(std::string("<p><") + tag + ">x</p>", tag).bold, true) << tag;
    for (const char* tag : {"i", "em"})
        EXPECT_EQ(style_of(std::string("<p><") + tag + ">x</p>", tag).italic, true) << tag;
    EXPECT_EQ(style_of("<b style='font-weight: 400'>x</b>", "b").bold, false) << "a style still wins";

    const InlineStyle anchor = style_of("<a href='x'>x</a>", "a");
    EXPECT_EQ(anchor.color, theme.primary);
    EXPECT_TRUE(anchor.underline);

    // The background is a fixed colour, not the theme's muted_surface.
    const InlineStyle pre = style_of("<pre>x</pre>", "pre");
    EXPECT_TRUE(pre.monospace);
    EXPECT_EQ(pre.font_size, 12.5F);
    EXPECT_EQ(pre.padding, (BoxLengths{12, 12, 12, 12}));
    EXPECT_EQ(pre.background, hsla_from_rgb(0xf6, 0xf8, 0xfa));
}

TEST(StyleCascade, EmLengthsAgainstParentOrOwnSize)
{
    // A font size in em counts from the parent, 2 x 16 = 32, while a margin in em counts from the
    // element's own size, here a heading's 26.
    EXPECT_EQ(style_of("<h1 style='font-size: 2em'>x</h1>", "h1").font_size, 32.0F);
    EXPECT_EQ(style_of("<h1 style='margin: 1em'>x</h1>", "h1").margin[0], 26.0F);
    EXPECT_EQ(style_of("<h1><code>x</code></h1>", "code", 20).font_size, 18.0F);
}

} // namespace
} // namespace scrivlet::html
