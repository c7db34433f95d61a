/*
 * Turns small HTML pages into trees of canvas elements and checks their text, styles and geometry.
 * The build helper parses and renders a page and records its link clicks, and the search helpers
 * walk the tree in document order, by kind or by id prefix. Texts, styles and requested widths can
 * be read from a freshly built tree. Frames, fragments, lines and content widths come from
 * layout_tree, so a test has to call that first, and may call it again on the same tree with
 * another width.
 */
#include "src/preview/html_pane/html_element_builder.h"

#include "src/kit/canvas/canvas_layout.h"
#include "src/markup/html/html_parser.h"

#include "src/kit/canvas/canvas_flow.h"
#include "src/preview/markdown/markdown_view.h"

#include "tests/kit/canvas/flow_lines.h"
#include "tests/markup/html/test_theme.h"

#include <QFontMetricsF>

#include <algorithm>
#include <stop_token>

#include <gtest/gtest.h>

namespace scrivlet::preview {
namespace {

using kit::canvas::Element;

const html::HtmlTheme& theme = html::test::light_theme;

// Keeps the page, its tree and the recorded clicks alive together. The tree is declared last and
// so destroyed first, before the document it was made from and the list its links write to.
struct Built {
    html::HtmlDocument document;
    std::vector<std::string> clicks;
    std::unique_ptr<Element> root;
};

std::unique_ptr<Built> build(const std::string& text, float base = 16)
{
    auto built = std::make_unique<Built>();
    built->document = html::parse_html(text);
    // The click callback keeps this address, which is why the object lives on the heap: a Built
    // returned by value could move and leave the callback pointing at the old place.
    Built* raw = built.get();
    const HtmlRenderContext context{
        built->document, base, theme, [raw](const std::string& t) { raw->clicks.push_back(t); }};
    built->root = render_html_document(context);
    return built;
}

// Visits an element before its children and the children in order, so results come out in document
// order.
void collect(const Element& element, std::vector<const Element*>& out, Element::Kind kind)
{
    if (element.kind == kind)
        out.push_back(&element);
    for (const auto& child : element.children)
        collect(*child, out, kind);
}

// The pointers lead into the tree and are good only while it lives. A later layout shows through
// them, so a test can fetch the runs once and lay out afterwards.
std::vector<const Element*> all(const Element& root, Element::Kind kind)
{
    std::vector<const Element*> out;
    collect(root, out, kind);
    return out;
}

// Gives one entry for each text run, not for each line: a run that wraps still counts once.
std::vector<QString> texts(const Element& root)
{
    std::vector<QString> out;
    for (const Element* run : all(root, Element::Kind::Text))
        out.push_back(run->text);
    return out;
}

// Returns the first match in document order, or null when there is none. The tests know only how
// an id begins.
const Element* with_id_prefix(const Element& element, const QString& prefix)
{
    if (element.id.startsWith(prefix))
        return &element;
    for (const auto& child : element.children)
        if (const Element* found = with_id_prefix(*child, prefix))
            return found;
    return nullptr;
}

TEST(HtmlBuilder, SpacesBetweenInlineElementsCollapseToOne)
{
    auto built = build("<div> <span>a</span> <span>b </span>\n  <span> c</span>\n</div>");
    // The space between the first two spans becomes a run of its own. "b " keeps its trailing
    // space, so the newline, the indentation and the space before c all fold into it, and the
    // spaces at both ends of the block vanish.
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"a", " ", "b ", "c"}));
    kit::canvas::layout_tree(*built->root, 400, nullptr);
    const auto runs = all(*built->root, Element::Kind::Text);
    EXPECT_EQ(runs[0]->frame.left(), built->root->children.at(0)->frame.left()) << "a line starts without a space";
    // A run of nothing but a space must still take up width, or a and b would touch.
    EXPECT_GT(runs[1]->frame.width(), 2);
    EXPECT_GT(runs[2]->frame.width(), runs[0]->frame.width() + 2) << "a trailing space takes room";

    auto broken = build("<p>one<br> two <img src='x.png'> three</p>");
    // A line break swallows the space after it, so "two" starts clean. An image does not, so the
    // spaces on both sides of it stay.
    EXPECT_EQ(texts(*broken->root), (std::vector<QString>{"one", "\n", "two ", " three"}));
}

struct PageCase {
    const char* html;
    // The lines expected at a width of 1000, where these short texts do not wrap, so breaks come
    // only from br tags and block elements. An empty line, as between "two" and "four", has no
    // entry.
    std::vector<QString> lines;
};

// Text and inline elements, in a block or straight in the body, flow into
// lines as a browser sets them; references show their characters.
TEST(HtmlBuilder, InlineContentFlowsIntoLines)
{
    const PageCase cases[] = {
        {"caf&eacute; it&rsquo;s&nbsp;fine &copy 2024", {"caf\u00e9 it\u2019s\u00a0fine \u00a9 2024"}},
        {"text <tt>code</tt> and <a href=\"x.html\">a link</a>.", {"text code and a link."}},
        {"<span>a</span><span>b</span> <em>c</em>", {"ab c"}},
        {"<div>one<br>two<br><br>four</div><p>five <b>six</b></p>", {"one", "two", "four", "five six"}},
        {"<a name=\"top\">Title</a> and more", {"Title and more"}},
        {"<p>a <div>block</div> c</p>", {"a", "block", "c"}},
    };
    for (const auto& [html, expected] : cases) {
        auto built = build(html);
        kit::canvas::layout_tree(*built->root, 1000, nullptr);
        EXPECT_EQ(kit::canvas::test::lines(*built->root), expected) << html;
    }
}

// The words after an inline element fill its line before the line breaks.
TEST(HtmlBuilder, TextAfterAnInlineElementWrapsByWords)
{
    auto built = build("<p>some words <code>code</code> then a run of words after it</p>");
    const auto runs = all(*built->root, Element::Kind::Text);
    ASSERT_EQ(runs.size(), 3U);
    // This first layout is wide enough for a single line and serves to find where the third run
    // starts.
    kit::canvas::layout_tree(*built->root, 2000, nullptr);
    const QFontMetricsF metrics(kit::canvas::font_for(runs[2]->text_style));
    const float width = static_cast<float>(runs[2]->frame.left() + metrics.horizontalAdvance(" then a") + 1);
    // The run's left edge already contains the left padding, so only the 24 on the right is added.
    // That leaves room for " then a" and one unit to spare, and the next word has to wrap.
    kit::canvas::layout_tree(*built->root, width + 24, nullptr);
    EXPECT_EQ(kit::canvas::test::lines(*built->root).at(0), "some words code then a");
    // Equal baselines show that the text starts on the line of the code element and is not moved
    // down as a whole.
    EXPECT_EQ(runs[2]->fragments.at(0).baseline, runs[1]->fragments.at(0).baseline);
}

struct AnchorCase {
    const char* html;
    bool link;
};

TEST(HtmlBuilder, OnlyAnchorsWithATargetAreLinks)
{
    const AnchorCase cases[] = {
        {"<h2><a name=\"s1\"></a>Section</h2>", false},
        {"<p><a name=\"s2\">Named</a></p>", false},
        {"<p><a id=\"s3\">With id</a></p>", false},
        {"<p><a href=\"#s1\">To section</a></p>", true},
        {"<p><a href=\"\">Here</a></p>", true},
    };
    for (const auto& [html, link] : cases) {
        auto built = build(html);
        // In the first row the anchor is empty and the first run is "Section", which must not take
        // on the look of a link.
        const Element* run = all(*built->root, Element::Kind::Text).at(0);
        EXPECT_EQ(run->text_style.underline, link) << html;
        EXPECT_EQ(run->text_style.colour, to_qcolor(link ? theme.primary : theme.text)) << html;
        // A link shows in three ways that have to agree: the underline, the colour and a clickable
        // element with this id.
        EXPECT_EQ(with_id_prefix(*built->root, "html-link-") != nullptr, link) << html;
    }
}

TEST(HtmlBuilder, ListMarkersCountOnlyItems)
{
    auto built = build("<ol><li>one</li><p>para</p><li>two</li></ol><ul><li>dot</li></ul><div><li>plain</li></div>");
    // The paragraph between the items gets no marker and does not use up a number, so the second
    // item is "2.". An item outside a list gets no marker at all.
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"1.", "one", "para", "2.", "two", "\u2022", "dot", "plain"}));
    // The path down is the ordered list, its first item, then the marker, which comes before the
    // item's content.
    const Element& marker = *built->root->children.at(0)->children.at(0)->children.at(0);
    EXPECT_EQ(marker.width, 16.0F);
    // Without shrink the marker keeps its width when a long text beside it needs room.
    EXPECT_EQ(marker.shrink, 0.0F);
}

TEST(HtmlBuilder, LinksKeepTheirContentAndPassTheirTarget)
{
    auto built = build("<p><a href=\"next.md\"><b>Bold</b> more</a> <a name=\"here\">plain</a></p>");
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"Bold", " more", " ", "plain"}));
    const auto runs = all(*built->root, Element::Kind::Text);
    // The link's style has to reach the text nested in the bold element as well as the text
    // directly in the link.
    for (const Element* run : {runs[0], runs[1]}) {
        EXPECT_TRUE(run->text_style.underline);
        EXPECT_EQ(run->text_style.colour, to_qcolor(theme.primary));
    }
    EXPECT_TRUE(runs[0]->text_style.bold);

    const Element* link = with_id_prefix(*built->root, "html-link-");
    ASSERT_NE(link, nullptr);
    // Called directly, so neither layout nor a mouse event is needed. The target travels through
    // the callback given in build and ends up in clicks.
    link->on_click();
    EXPECT_EQ(built->clicks, (std::vector<std::string>{"next.md"}));
}

TEST(HtmlBuilder, PreKeepsLinesUnwrappedAndMarkupAsText)
{
    auto built = build("<pre>line one\n<code>two</code>\n</pre>");
    const Element* pre = with_id_prefix(*built->root, "html-pre-");
    ASSERT_NE(pre, nullptr);
    EXPECT_TRUE(pre->scroll_x);
    // Each line of the block is a run of its own, and the code tag inside neither adds a run nor
    // shows up as text.
    EXPECT_EQ(texts(*pre), (std::vector<QString>{"line one", "two", ""}));
    // With wrapping off, a long line keeps its length, which is why the block has to scroll
    // sideways.
    EXPECT_FALSE(all(*pre, Element::Kind::Text)[0]->text_style.wrap);
    EXPECT_TRUE(all(*pre, Element::Kind::Text)[0]->text_style.monospace);
}

TEST(HtmlBuilder, ImageWidthFromStyleThenPlainAttribute)
{
    // Covers a plain number, a number with a unit, which the attribute does not accept, a style
    // that wins over the attribute (50 over 120), and an image with no attributes, which still
    // gets an element.
    auto built = build("<img src=\"a.png\" width=\"120\"><img src=\"b.png\" width=\"120px\">"
                       "<img src=\"c.png\" width=\"120\" style=\"width: 50px\"><img>");
    const auto images = all(*built->root, Element::Kind::Image);
    ASSERT_EQ(images.size(), 4U);
    EXPECT_EQ(images[0]->width, 120.0F);
    EXPECT_EQ(images[0]->image_source, "a.png");
    EXPECT_FALSE(images[1]->width);
    // Without a usable width the image is still limited by this maximum.
    EXPECT_EQ(images[1]->max_width, 712.0F);
    EXPECT_EQ(images[2]->width, 50.0F);
    EXPECT_EQ(images[3]->image_source, "");
}

// Whether every line of every laid-out text run starts and ends between words.
bool words_whole(const Element& root)
{
    // A run that was never laid out has no fragments and passes, so the layout has to come first.
    for (const Element* run : all(root, Element::Kind::Text)) {
        const QString& text = run->text;
        for (const auto& fragment : run->fragments) {
            // Fragments are offsets with the end left out. In "long text", a break into 0 to 4 and
            // 5 to 9 passes, as does one at 5, but a break at 6 fails because it cuts "text" in
            // two.
            const bool starts = fragment.start == 0 || text.at(fragment.start - 1).isSpace();
            // The test for the end of the text comes first, as reading the character at that
            // offset would be out of range. A line may leave out its trailing space or keep it,
            // hence the two space checks.
            const bool ends =
                fragment.end == text.size() || text.at(fragment.end).isSpace() || text.at(fragment.end - 1).isSpace();
            if (!starts || !ends)
                return false;
        }
    }
    return true;
}

TEST(HtmlBuilder, TableRowsKeepTheirCellsInColumns)
{
    auto built = build("<table><caption>cap</caption>stray<tr><td>\u4e2d\u6587</td><td>a</td></tr>"
                       "<tbody>\n  <tr>\n <td>x</td> <td>abc</td> <td>z</td></tr></tbody></table>");
    // The caption and the stray text in the table are dropped, and the white space between cells
    // makes no runs.
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"\u4e2d\u6587", "a", "x", "abc", "z"}));
    const Element& table = *built->root->children.at(0);
    // The row inside tbody is a direct child of the table like the first one, so both share the
    // same columns.
    ASSERT_EQ(table.children.size(), 2U);
    const Element& first_row = *table.children[0];
    ASSERT_EQ(first_row.children.size(), 3U) << "the short row keeps an empty slot";
    EXPECT_TRUE(first_row.children[2]->children.empty());
}

// A column is never narrower than its longest word: a table too wide for the
// pane scrolls sideways, one with room to spare gives it to the columns
// that would like more, and the cells of a column line up in every row.
TEST(HtmlBuilder, TableColumnsAreAtLeastTheirLongestWord)
{
    const std::string page = "<table><tr><th>Attribute</th><th>Up</th><th>Description</th></tr>"
                             "<tr><td>x</td><td>Down</td><td>A long text that wraps over several lines "
                             "when the pane is narrow, as text in a cell does</td></tr></table>";
    // Runs from ample room, through a width where the long text wraps, to two where even the
    // longest words do not fit side by side.
    for (const float width : {1000.0F, 420.0F, 240.0F, 120.0F}) {
        auto built = build(page);
        kit::canvas::layout_tree(*built->root, width, nullptr);
        EXPECT_TRUE(words_whole(*built->root)) << width;
        const Element& table = *built->root->children.at(0);
        const Element& head = *table.children.at(0);
        const Element& body = *table.children.at(1);
        // Each row is an element of its own, so equal left edges and widths show that the columns
        // were sized for the table as a whole.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(head.children[i]->frame.left(), body.children[i]->frame.left()) << width;
            EXPECT_EQ(head.children[i]->frame.width(), body.children[i]->frame.width()) << width;
        }
        // The room between the paddings: with 24 on each side, a width of 240 leaves 192. Content
        // wider than that means scrolling.
        const float inner = width - 2 * static_cast<float>(built->root->padding.left);
        if (width < 300)
            EXPECT_GT(table.content_width, inner) << "too narrow: the table scrolls";
        else
            EXPECT_LE(table.frame.right(), width) << "it fits";
    }
    // A table in a cell, as a page's menu beside its text, keeps its words too.
    const std::string nested = "<table><tr><td><table><tr><td>Introduction</td></tr><tr><td>Documentation</td></tr>"
                               "</table></td><td>A long text that wraps over several lines when the pane is narrow, "
                               "as the text beside a menu does</td></tr></table>";
    for (const float width : {420.0F, 240.0F}) {
        auto built = build(nested);
        kit::canvas::layout_tree(*built->root, width, nullptr);
        EXPECT_TRUE(words_whole(*built->root)) << "nested " << width;
        std::vector<const Element*> tables;
        // The walk reaches an outer element before what it contains, so index 1 is the nested
        // table.
        for (const Element* box : all(*built->root, Element::Kind::Box))
            if (box->table)
                tables.push_back(box);
        ASSERT_EQ(tables.size(), 2U);
        const Element& inner = *tables[1];
        // The outer column must be given the inner table's longest word, "Documentation", as its
        // least width, or the menu would scroll inside its cell.
        EXPECT_LE(inner.content_width, inner.frame.width()) << "the inner table needs no scrolling " << width;
    }
    // With room, the long text has its line and the table no more.
    auto wide = build(page);
    kit::canvas::layout_tree(*wide->root, 2000, nullptr);
    // Two lines for two rows of three cells: cells side by side share a line, so nothing has
    // wrapped.
    EXPECT_EQ(kit::canvas::test::lines(*wide->root).size(), 2U);
    // Well short of the 2000 given, so the table keeps to its content and does not stretch across
    // the pane.
    EXPECT_LT(wide->root->children.at(0)->frame.width(), 1900);
}

TEST(HtmlBuilder, HiddenSkippedAndCentredElements)
{
    auto built = build("<div style=\"display:none\"><p>gone</p></div><script>x()</script><title>t</title>"
                       "<div style=\"width: 200px; margin: 0 auto\">mid</div>");
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"mid"}));
    // The hidden block leaves an empty element of no height in the tree, while script and title
    // leave nothing, so the root has two children.
    EXPECT_EQ(built->root->children[0]->height, 0.0F);
    ASSERT_EQ(built->root->children.size(), 2U);
    // Centring is done by a wrapper around the block, whose first child is the block itself.
    const Element& wrapper = *built->root->children.at(1);
    EXPECT_EQ(wrapper.justify, kit::canvas::Justify::Center);
    kit::canvas::layout_tree(*built->root, 648, nullptr);
    // The padding of 24 on each side leaves 600 of the 648. Half of what the 200 wide block leaves
    // free is 200, counted from the left padding.
    EXPECT_EQ(wrapper.children.at(0)->frame.left(), 24 + 200);
    EXPECT_EQ(wrapper.children.at(0)->frame.width(), 200);
}

TEST(HtmlBuilder, SizesComeFromTheRenderBase)
{
    auto built = build("<h1>Title <code>x</code></h1><p>body</p>", 20);
    const auto runs = all(*built->root, Element::Kind::Text);
    ASSERT_EQ(runs.size(), 3U);
    // The heading is 1.3 times the base of 20. The code inside it is 0.9 times the base, 18, and
    // not 0.9 times the heading, which would be 23.4.
    EXPECT_EQ(runs[0]->text_style.size, 26.0F);
    EXPECT_TRUE(runs[0]->text_style.bold);
    EXPECT_EQ(runs[1]->text_style.size, 18.0F);
    EXPECT_EQ(runs[2]->text_style.size, 20.0F);
}

TEST(HtmlBuilder, DeepDocumentsBuildAndLayOut)
{
    std::string deep;
    // Nests 3000 elements, blocks and spans in turn, and closes none, so the parser has to end
    // them all itself. Parsing, building and layout all have to get through this depth without
    // running out of stack.
    for (int i = 0; i < 3000; ++i)
        deep += i % 2 ? "<span>" : "<div>";
    deep += "bottom";
    auto built = build(deep);
    EXPECT_EQ(texts(*built->root), (std::vector<QString>{"bottom"}));
    EXPECT_GT(kit::canvas::layout_tree(*built->root, 500, nullptr), 0.0F);
}

// However large the page, a render builds a bounded number of elements: a
// table shows as many rows as the Markdown preview, the page stops at its
// element budget (a long preformatted text too), and the cut-short note
// says what was left out. A stopped render builds nothing more.
TEST(HtmlBuilder, LargePagesShowTheirStartWithTheCutShortNote)
{
    const QString note = preview::MarkdownView::truncation_note();
    std::string table = "<table>";
    // Goes 100 rows over the limit. Cells and rows are left unclosed, so each new tag has to end
    // the one before, and the single "x" in a row makes counting them the same as counting rows.
    for (int row = 0; row < preview::MarkdownView::max_table_rows + 100; ++row)
        table += "<tr><td>" + std::to_string(row) + "<td>x";
    auto rows = build(table + "</table><p>after</p>");
    const auto shown = texts(*rows->root);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), QString("x")), preview::MarkdownView::max_table_rows);
    ASSERT_GE(shown.size(), 2U);
    // The note stands right after the cut table, before the paragraph that follows it.
    EXPECT_EQ(shown[shown.size() - 2], note);
    EXPECT_EQ(shown.back(), "after") << "the rest of the page still shows";

    const html::HtmlDocument page = html::parse_html("<p>one</p><pre>a\nb\nc\nd\ne</pre><p>two</p>");
    HtmlRenderContext budget{page, 16, theme, nullptr};
    budget.elements_left = 6; // <p>, "one", <pre> and three of its lines
    auto built = render_html_document(budget);
    // The note comes on top of the six elements, and the last two lines and the second paragraph
    // are dropped.
    EXPECT_EQ(texts(*built), (std::vector<QString>{"one", "a", "b", "c", note}));

    std::stop_source stop;
    // Stopped before rendering begins, so the result is a root without children and without the
    // note. It must still not be null.
    stop.request_stop();
    auto stopped = render_html_document(HtmlRenderContext{page, 16, theme, nullptr, stop.get_token()});
    EXPECT_TRUE(stopped->children.empty());
}

} // namespace
} // namespace scrivlet::preview
