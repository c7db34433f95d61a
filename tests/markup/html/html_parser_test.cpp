/*
 * Feeds markup to parse_html and checks the forgiving tree it builds, the decoded character
 * references, the attributes kept, and the style rules and body font size collected beside the
 * nodes. Tree checks print the nodes through shape, so a whole structure compares as one string.
 * parse_style_sheet, collapse_whitespace and collect_text_content are also called directly. Many
 * inputs are deliberately broken, because the parser is expected to return a document for them
 * too.
 */
#include "src/markup/html/html_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace scrivlet::html {
namespace {

// A compact picture of a node list: elements as name(children), texts quoted.
std::string shape(const std::vector<HtmlNode>& nodes)
{
    // Siblings are parted by one space, and an element without children prints as its bare name.
    // Attributes are not shown, and quotes inside a text are not escaped.
    std::string out;
    for (const HtmlNode& node : nodes) {
        if (!out.empty())
            out += ' ';
        if (node.is_text()) {
            out += '"' + node.text + '"';
            continue;
        }
        out += node.name;
        if (!node.children.empty())
            out += '(' + shape(node.children) + ')';
    }
    return out;
}

struct LeniencyCase {
    const char* input;
    const char* expected;
};

// A start tag may end elements still open: li ends an li of the same list, div ends a p, and tr
// ends both the cell and the row before it. No tbody is added to a table that has none. An element
// still open when its parent ends, or at the end of input, is closed there.
TEST(HtmlParser, LenientTreeShapes)
{
    // An end tag that matches nothing is skipped inside an open element, as in the row giving
    // b("xy"), but at the top level it ends the document, so "after" is lost. A "<" that starts no
    // tag also stops the text. With a body present only its content is returned; without one, html
    // and head stay in the tree. Comments, doctypes, processing instructions and a leading byte
    // order mark leave no node, while CDATA becomes plain text.
    const LeniencyCase cases[] = {
        {"", ""},
        {"<ul><li>a<li>b</ul>", "ul(li(\"a\") li(\"b\"))"},
        {"<p>a<p>b", "p(\"a\") p(\"b\")"},
        {"<p>a<div>b</div>", "p(\"a\") div(\"b\")"},
        {"<table><tr><td>a<td>b<tr><th>c</table>", "table(tr(td(\"a\") td(\"b\")) tr(th(\"c\")))"},
        {"<table><thead><tr><td>h<tbody><tr><td>a<td><p>b<td>c</table>",
            "table(thead(tr(td(\"h\"))) tbody(tr(td(\"a\") td(p(\"b\")) td(\"c\"))))"},
        {"<ul><li>a<ul><li>b</ul><li>c</ul>", "ul(li(\"a\" ul(li(\"b\"))) li(\"c\"))"},
        // An item of a list inside an item ends only the inner list's item.
        {"<ol><li>a<ol><li>b<li>c</ol><li>d</ol>", "ol(li(\"a\" ol(li(\"b\") li(\"c\"))) li(\"d\"))"},
        {"<ul><li>a<ol><li>b<li>c</ol></ul>", "ul(li(\"a\" ol(li(\"b\") li(\"c\"))))"},
        {"<dl><dt>t<dd>d<dt>u</dl>", "dl(dt(\"t\") dd(\"d\") dt(\"u\"))"},
        {"<div><b>x<i>y</div>z", "div(b(\"x\" i(\"y\"))) \"z\""},
        {"<b>x</i>y", "b(\"xy\")"},
        {"text</p><b>after</b>", "\"text\""},
        {"a & b<b>c</b>", "\"a & b\" b(\"c\")"},
        {"Tom & Jerry; R&D c&;<p>x</p>", "\"Tom & Jerry; R&D c&;\" p(\"x\")"},
        {"a&", "\"a&\""},
        {"a < b", "\"a \""},
        {"a&amp;b<!-- c -->d", "\"a&bd\""},
        {"<BR>x", "br \"x\""},
        {"<br/>x<br>y", "br \"x\" br \"y\""},
        {"<div/>t", "div \"t\""},
        {"<!-- a -- b --><p>x</p><?pi x?><!DOCTYPE html>", "p(\"x\")"},
        {"<p><![CDATA[<b>]]></p><p><![CDATA[]]></p>", "p(\"<b>\") p"},
        // Script and style hold text up to their own end tag, references and all.
        {"<script>for (i = 0; i<n; i++) x(a &lt; b, '</p>');</script><p>after</p>",
            "script(\"for (i = 0; i<n; i++) x(a &lt; b, '</p>');\") p(\"after\")"},
        {"<SCRIPT>a</scripts></script\t><p>x</p>", "script(\"a</scripts>\") p(\"x\")"},
        {"<script>if (a < b) {}", "script(\"if (a < b) {}\")"},
        {"<style>p > a { }</STYLE ><p>x</p>", "style(\"p > a { }\") p(\"x\")"},
        // Title and textarea decode references but read no tags.
        {"<title>a &amp; <b></title><textarea>1 &lt; <i>2</textarea>", "title(\"a & <b>\") textarea(\"1 < <i>2\")"},
        {"<p>unterminated <!-- comment", "p(\"unterminated \")"},
        {"<p>x</p  >y", "p(\"x\") \"y\""},
        {"<html><head><title>t</title></head><body><p>x</p></body></html>", "p(\"x\")"},
        {"<html><head></head><p>x</p></html>", "html(head p(\"x\"))"},
        {"\xEF\xBB\xBF<p>x</p>", "p(\"x\")"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(shape(parse_html(input).nodes), expected) << input;
}

struct ReferenceCase {
    const char* input;
    const char* text;
};

TEST(HtmlParser, DecodesCharacterReferencesAsABrowserDoes)
{
    // "&notit;" shows the longest-match rule: "not" is a legacy name, so the rest stays as "it;".
    // Zero, surrogates and numbers above 0x10FFFF become U+FFFD. 4294967361 and 0x100000041 are
    // both 2^32 + 65, so a 32-bit overflow would wrongly give "A". 150 and 0x92 are read as
    // Windows-1252 punctuation, while 0x81 has no such mapping and stays.
    const ReferenceCase cases[] = {
        {"caf&eacute;", "caf\u00e9"},
        {"it&rsquo;s&nbsp;fine", "it\u2019s\u00a0fine"},
        {"&copy; &mdash; &ldquo;&rdquo; &hellip; &rarr;", "\u00a9 \u2014 \u201c\u201d \u2026 \u2192"},
        {"&NotEqualTilde; &fjlig;", "\u2242\u0338 fj"},
        // Legacy names also without ";", the longest one that matches.
        {"&copy 2024 &amp &notit; &ampx", "\u00a9 2024 & \u00acit; &x"},
        {"&Eacute &eacutex; &unknown; &rsquo &#;", "\u00c9 \u00e9x; &unknown; &rsquo &#;"},
        {"&#65;&#x42;&#X43;&#68 &#x1F600;", "ABCD \U0001F600"},
        {"&#+65; &#-1;", "&#+65; &#-1;"},
        {"&#0;&#xD800;&#x110000;&#99999999999;", "\ufffd\ufffd\ufffd\ufffd"},
        // The highest code point, and the numbers just past it or past 32 bits.
        {"&#x10FFFF;&#1114111;&#1114112;&#4294967361;&#x100000041;", "\U0010FFFF\U0010FFFF\ufffd\ufffd\ufffd"},
        {"&#x00000000000041;&#000000000000066;", "AB"},
        // The longest names, with and without their ";".
        {"&CounterClockwiseContourIntegral; &CounterClockwiseContourIntegralx;",
            "\u2233 &CounterClockwiseContourIntegralx;"},
        {"&frac34x &yacute", "\u00bex \u00fd"},
        {"&#150;&#x92;&#x81;", "\u2013\u2019\u0081"},
    };
    for (const auto& [input, text] : cases) {
        const auto nodes = parse_html(input).nodes;
        // Text and decoded references must join into a single node, or the comparison of nodes[0]
        // would see only a part.
        ASSERT_EQ(nodes.size(), 1U) << input;
        EXPECT_EQ(nodes[0].text, text) << input;
    }
}

TEST(HtmlParser, AttributesKeepOrderCaseOfValuesAndDropFaultyOnes)
{
    // The node is copied out because the parsed document is a temporary that ends with this
    // statement. Tag and attribute names are lower-cased, values are not.
    const auto anchor = parse_html("<A HREF=\"Some/Path.md\" class='a b'>x</A>").nodes.at(0);
    EXPECT_EQ(anchor.name, "a");
    ASSERT_EQ(anchor.attributes.size(), 2U);
    EXPECT_EQ(anchor.attributes[0], (Attribute{"href", "Some/Path.md"}));
    EXPECT_EQ(anchor.attributes[1], (Attribute{"class", "a b"}));

    const auto image = parse_html("<img src=a.png alt=\"pic\">").nodes.at(0);
    // The unquoted src is dropped, and reading goes on to the quoted alt after it.
    ASSERT_EQ(image.attributes.size(), 1U);
    EXPECT_EQ(image.attributes[0], (Attribute{"alt", "pic"}));

    const auto repeated = parse_html("<p class=\"one\" class=\"two\" hidden title=\"&amp;\">x</p>").nodes.at(0);
    // Four attributes are written and two kept: the second class is a repeat, and hidden has no
    // value.
    ASSERT_EQ(repeated.attributes.size(), 2U);
    EXPECT_EQ(*repeated.attribute("class"), "one");
    EXPECT_EQ(*repeated.attribute("title"), "&");

    // In a value, a name without ";" before "=" or a letter stays text.
    const auto link = parse_html("<a href=\"?a=1&amp;b=2&copy=3&not&copy\" title=\"caf&eacute;\">x</a>").nodes.at(0);
    // "&copy" before "=" stays as written. "&not" is followed by "&" and the last "&copy" by the
    // end of the value, so both are decoded.
    EXPECT_EQ(*link.attribute("href"), "?a=1&b=2&copy=3\u00ac\u00a9");
    EXPECT_EQ(*link.attribute("title"), "caf\u00e9");
}

TEST(HtmlParser, RecordsAncestorsOfEachElement)
{
    const auto doc = parse_html("<div><section><p>x</p></section></div>");
    // A reference into doc, which must therefore outlive p.
    const HtmlNode& p = doc.nodes.at(0).children.at(0).children.at(0);
    // Names run from the outermost ancestor inwards and leave out the element itself.
    EXPECT_EQ(p.ancestor_names(), (std::vector<std::string>{"div", "section"}));
    EXPECT_TRUE(doc.nodes.at(0).ancestor_names().empty());
}

TEST(HtmlParser, CapsNestingDepth)
{
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    deep += "bottom";
    const auto doc = parse_html(deep);
    std::size_t depth = 0;
    const HtmlNode* node = &doc.nodes.at(0);
    // Each step goes one level down and the last one lands on the text, so depth equals the number
    // of nested elements: three around the text would take three steps. The text must survive
    // although the elements past the cap do not nest further.
    while (!node->children.empty() && !node->is_text()) {
        node = &node->children.back();
        ++depth;
    }
    EXPECT_EQ(node->text, "bottom");
    EXPECT_EQ(depth, max_html_depth);
}

TEST(HtmlParser, ReadsStyleSheetsFromHeadAndBody)
{
    const auto doc = parse_html("<html><head><style>h1 { color: red }</style></head>"
                                "<body><style>p, .note , { COLOR : Blue; margin:; x }</style><p>t</p></body></html>");
    // Rules come in document order, whether their sheet stood in the head or the body.
    ASSERT_EQ(doc.rules.size(), 2U);
    EXPECT_EQ(doc.rules[0].selectors, (std::vector<std::string>{"h1"}));
    // The empty selector after the last comma is dropped.
    EXPECT_EQ(doc.rules[1].selectors, (std::vector<std::string>{"p", ".note"}));
    using Declarations = std::vector<std::pair<std::string, std::string>>;
    // Names are trimmed and lower-cased, values keep their case. "margin:" stays with an empty
    // value, while "x" has no colon and is dropped.
    EXPECT_EQ(doc.rules[1].declarations, (Declarations{{"color", "Blue"}, {"margin", ""}}));
}

TEST(HtmlParser, StyleSheetCommentsAndOddRules)
{
    // The unterminated comment swallows the rest of the sheet, so the blue block gives no third
    // rule.
    auto rules = parse_style_sheet("p { color: red } /* gone */ a/*/{x:y}/*unterminated { color: blue }");
    ASSERT_EQ(rules.size(), 2U);
    EXPECT_EQ(rules[0].selectors[0], "p");
    EXPECT_EQ(rules[1].selectors[0], "a") << "slash, star, slash is a whole comment";
    EXPECT_EQ(rules[1].declarations.size(), 1U);

    // A block without a selector is dropped, but a last block without its closing brace still
    // counts.
    rules = parse_style_sheet("{ color: red } div { margin: 0");
    ASSERT_EQ(rules.size(), 1U);
    EXPECT_EQ(rules[0].selectors[0], "div");
    EXPECT_EQ(rules[0].declarations.at(0).second, "0");

    // Blocks do not nest. The at-rule is taken as a selector, its block ends at the first closing
    // brace, and the text before the first colon becomes the property name.
    rules = parse_style_sheet("@media print { p { color: red } }");
    ASSERT_EQ(rules.size(), 1U);
    EXPECT_EQ(rules[0].selectors[0], "@media print");
    EXPECT_EQ(rules[0].declarations.at(0).first, "p { color");
}

TEST(HtmlParser, BodyFontSizeFromTheFirstBodyRuleThatSetsOne)
{
    EXPECT_FALSE(parse_html("").body_font_size);
    // The selector must be lower-case "body" to count here.
    EXPECT_FALSE(parse_html("<style>BODY { font-size: 20px }</style>").body_font_size);
    EXPECT_EQ(parse_html("<style>body, p { font: bold 14px/1.5 serif }</style>").body_font_size, 14.0F);
    // The first body rule sets no size, so the second one decides: 1.25 x 16 = 20.
    EXPECT_EQ(parse_html("<style>body { color: red } body { font-size: 1.25em }</style>").body_font_size, 20.0F);
}

TEST(HtmlParser, CollapsesHtmlWhiteSpaceOnly)
{
    // Leading white space disappears, while a run inside or at the end shrinks to one space.
    EXPECT_EQ(collapse_whitespace("  a \n\t\f\r b  "), "a b ");
    // The ideographic space here and the no-break spaces below are not HTML white space and stay
    // as they are.
    EXPECT_EQ(collapse_whitespace(" \xE3\x80\x80 "), "\xE3\x80\x80 ");
    EXPECT_EQ(collapse_whitespace("x\xC2\xA0\xC2\xA0y"), "x\xC2\xA0\xC2\xA0y");
    // Text is gathered in document order across child elements, with no separator between them.
    EXPECT_EQ(collect_text_content(parse_html("<p>a<b>b</b>c</p>").nodes.at(0)), "abc");
}

} // namespace
} // namespace scrivlet::html
