/*
 * Exports Markdown as an HTML page and compares the markup exactly wherever it is predictable.
 * Most tests go through body(), which renders a page and cuts out what lies inside the wrapper
 * div, so the head and style sheet are checked separately. Tests on image files use a fixture that
 * builds a temporary folder tree and passes its doc folder as the document's location. Where the
 * output holds drawn SVG or PNG data, only the start and end of the markup are compared.
 */
#include "src/export/markdown_html.h"

#include "src/markup/highlight/code_highlight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace scrivlet::exporting {
namespace {

namespace fs = std::filesystem;

// The PNG signature followed by text that is no image data. It is still embedded by the tests
// below, so embedding must not depend on the picture being decodable.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
constexpr std::string_view body_start = "<div class=\"wrap\">\n";
constexpr std::string_view body_end = "\n</div>\n</body>\n</html>\n";

// Cuts out what lies between the first wrapper tag and the fixed page ending. A page without
// either yields a marker text, so the caller's comparison fails visibly instead of the length
// below being computed from a missing position.
std::string body_of(const std::string& page)
{
    const auto start = page.find(body_start);
    if (start == std::string::npos || !page.ends_with(body_end))
        return "<no body>";
    const auto from = start + body_start.size();
    // The opening marker ends with a newline and the closing one starts with another, so they do
    // not overlap even for an empty document, where this length is 0.
    return page.substr(from, page.size() - body_end.size() - from);
}

// Without a folder, relative image addresses cannot be resolved, which is what the tests that
// touch no files want.
std::string body(std::string_view markdown, const std::optional<fs::path>& folder = std::nullopt, bool dark = false)
{
    return body_of(markdown_to_html(markdown, folder, "t.md", dark));
}

// Code colouring wraps runs in spans; this is the text without them.
std::string without_spans(const std::string& html)
{
    // Only opening tags with a six-digit lowercase hex colour are removed. A span written in
    // another form stays in the text and makes the comparison fail.
    return std::regex_replace(html, std::regex("<span style=\"color:#[0-9a-f]{6}\">|</span>"), "");
}

// Gives each test its own tree: root_ holds the profile folder's path and doc, the document's
// folder. Keeping doc one level down lets a test place a file outside it, at "../", that is still
// removed with the rest.
class MarkdownHtml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("scrivlet-export-" + std::to_string(::getpid()));
        // Ids get reused, so a folder left by a run that ended before TearDown could otherwise
        // supply stale files.
        fs::remove_all(root_);
        fs::create_directories(root_ / "doc");
        ::setenv("SCRIVLET_PROFILE_DIR", (root_ / "profile").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SCRIVLET_PROFILE_DIR");
        fs::remove_all(root_);
    }

    fs::path folder() const { return root_ / "doc"; }
    void write(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the export reads them. Binary mode keeps the newlines in the PNG signature
        // unchanged.
        std::ofstream(folder() / name, std::ios::binary) << bytes;
    }

    fs::path root_;
};

TEST(MarkdownHtmlPage, EmptyDocumentIsTheSkeletonWithTheLightStyleSheet)
{
    // The comparison is byte for byte, so a change to the style sheet or skeleton must be repeated
    // here. The two newlines inside the wrapper come from the page frame, with an empty body
    // between them.
    const std::string expected =
        "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
        "<title>notes.md</title>\n"
        "<style>"
        "body{margin:0;background:#ffffff;color:#1f2328;font:16px/1.75 -apple-system,'Segoe UI','Microsoft YaHei',"
        "sans-serif;}"
        ".wrap{max-width:860px;margin:0 auto;padding:48px 24px;}"
        "h1,h2,h3,h4,h5,h6{line-height:1.3;margin:1.4em 0 .6em;}"
        "h1{font-size:2em;border-bottom:1px solid #d0d7de;padding-bottom:.3em;}"
        "h2{font-size:1.5em;border-bottom:1px solid #d0d7de;padding-bottom:.3em;}"
        "a{color:#0969da;}"
        "code{font-family:Consolas,'Courier New',monospace;font-size:.9em;background:#f6f8fa;padding:2px 6px;"
        "border-radius:4px;}"
        "pre{background:#f6f8fa;padding:14px 16px;border-radius:6px;overflow-x:auto;}"
        "pre code{background:none;padding:0;}"
        "blockquote{margin:1em 0;padding:.2em 1em;border-left:4px solid #d0d7de;color:#57606a;}"
        "table{border-collapse:collapse;margin:1em 0;width:100%;}"
        "td,th{border:1px solid #d0d7de;padding:6px 12px;text-align:left;}"
        "thead td{font-weight:600;background:#f6f8fa;}"
        "img{max-width:100%;}"
        ".math svg{vertical-align:middle;}"
        "div.math{text-align:center;margin:1em 0;}"
        "hr{border:none;border-top:1px solid #d0d7de;margin:2em 0;}"
        "li{margin:.25em 0;}"
        "</style>\n</head>\n<body>\n<div class=\"wrap\">\n\n</div>\n</body>\n</html>\n";
    EXPECT_EQ(markdown_to_html("", std::nullopt, "notes.md", false), expected);
}

TEST(MarkdownHtmlPage, DarkPaletteAndEscapedTitle)
{
    const std::string page = markdown_to_html("", std::nullopt, "a&b<c>\"d'.md", true);
    EXPECT_NE(page.find("<title>a&amp;b&lt;c&gt;&quot;d&#39;.md</title>"), std::string::npos);
    for (const char* rule : {"body{margin:0;background:#1e1e1e;color:#d4d4d4;", "a{color:#519aba;}",
             "border-left:4px solid #3e3e42;color:#9d9d9d;}", "thead td{font-weight:600;background:#2d2d30;}"})
        EXPECT_NE(page.find(rule), std::string::npos) << rule;
}

// Several rows fix what the export leaves out. Equal headings get equal ids, with no counter
// added. A heading keeps only the text of its inline markup, and its id is lowercased, loses the
// "<" and turns spaces into hyphens, so "Use `a<b` *now*" becomes use-ab-now. Ordered lists lose
// their start number, tables their column alignment, and links and images their titles. Items of a
// loose list are wrapped in paragraphs, those of a tight list are not.
TEST(MarkdownHtmlBody, WritesEachElementAsDesigned)
{
    // The formula rows cover the fallback and the delimiter rules. A formula that cannot be drawn,
    // such as \foo, shows its source: in code when inline, in pre when display. Dollar signs stay
    // plain text when a space follows the opening one or precedes the closing one, which is why
    // "$5 and $6" is not a formula. An escaped dollar sign opens none, and code spans are left
    // alone.
    const std::pair<const char*, const char*> cases[] = {
        {"# Hello World\n\n## Hello World\n",
            "<h1 id=\"hello-world\">Hello World</h1>\n<h2 id=\"hello-world\">Hello World</h2>\n"},
        {"### Use `a<b` *now*\n", "<h3 id=\"use-ab-now\">Use a&lt;b now</h3>\n"},
        {"# 中文 标题\n", "<h1 id=\"中文-标题\">中文 标题</h1>\n"},
        {"Tom & 'Jerry' \"x\" <b>bold</b>\n",
            "<p>Tom &amp; &#39;Jerry&#39; &quot;x&quot; &lt;b&gt;bold&lt;/b&gt;</p>\n"},
        {"<div onclick=\"x()\">raw</div>\n", "&lt;div onclick=&quot;x()&quot;&gt;raw&lt;/div&gt;\n"},
        {"- [x] done\n", "<ul><li><input type=\"checkbox\" checked disabled> done</li></ul>\n"},
        {"- [ ] open\n- plain\n", "<ul><li><input type=\"checkbox\" disabled> open</li><li>plain</li></ul>\n"},
        {"3. a\n4. b\n", "<ol><li>a</li><li>b</li></ol>\n"},
        {"- a\n\n- b\n", "<ul><li><p>a</p>\n</li><li><p>b</p>\n</li></ul>\n"},
        {"| a | b |\n|:-:|--:|\n| 1 | 2 |\n",
            "<table><thead><tr><td>a</td><td>b</td></tr></thead><tr><td>1</td><td>2</td></tr></table>\n"},
        {"x[^n]\n\n[^n]: note\n", "<p>x</p>\n<p>note</p>\n"},
        {"~~a~~ *b* **c** [d](http://e/?a&b \"title\")\n",
            "<p><del>a</del> <em>b</em> <strong>c</strong> <a href=\"http://e/?a&amp;b\">d</a></p>\n"},
        {"a  \nb\nc\n\n---\n", "<p>a<br>b\nc</p>\n<hr>\n"},
        {"> q\n", "<blockquote><p>q</p>\n</blockquote>\n"},
        {"`a<b`\n", "<p><code>a&lt;b</code></p>\n"},
        {"![a *b* `c`](https://x/y.png \"t\")\n", "<p><img src=\"https://x/y.png\" alt=\"a b c\"></p>\n"},
        {"smart -- \"quotes\" www.example.com\n", "<p>smart -- &quot;quotes&quot; www.example.com</p>\n"},
        {"$\\foo + 1$\n", "<p><code>\\foo + 1</code></p>\n"},
        {"$$\\foo$$\n", "<p><pre>\\foo</pre>\n</p>\n"},
        {"costs $5 and $6\n", "<p>costs $5 and $6</p>\n"},
        {"\\$x$\n", "<p>$x$</p>\n"},
        {"$ x$ and $x $\n", "<p>$ x$ and $x $</p>\n"},
        {"`$\\foo$`\n", "<p><code>$\\foo$</code></p>\n"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(body(markdown), expected) << markdown;
}

TEST(MarkdownHtmlBody, FrontMatterIsABoxOfItsLinesAndNoHeading)
{
    // The box needs both a fence on the very first line and mapping lines inside it. Two bare
    // fences are therefore two rules, and a mapping after "text" is read as setext headings.
    const std::pair<const char*, const char*> cases[] = {
        {"---\ntitle: 中文测试手册\nauthor: <张三>\n---\n# 正文\n",
            "<pre><code>title: 中文测试手册\nauthor: &lt;张三&gt;\n</code></pre>\n<h1 id=\"正文\">正文</h1>\n"},
        {"---\n---\n", "<hr>\n<hr>\n"},
        // Not a mapping: a rule, setext headings and a paragraph, as CommonMark has it.
        {"---\nFoo\n---\nBar\n---\nBaz\n", "<hr>\n<h2 id=\"foo\">Foo</h2>\n<h2 id=\"bar\">Bar</h2>\n<p>Baz</p>\n"},
        {"text\n---\ntitle: A\n---\n", "<h2 id=\"text\">text</h2>\n<h2 id=\"title-a\">title: A</h2>\n"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(body(markdown), expected) << markdown;
}

TEST(MarkdownHtmlBody, NoAddressThatRunsScriptSurvives)
{
    // A refused address becomes "#" while the link text or alt text stays. The scheme is
    // recognised in any letter case and also with a tab inside it, written here as the character
    // reference &#x09;. Data addresses depend on their type and place: an image may carry
    // image/png, but text/html is refused for links and images alike. Quotes in an address are
    // escaped, so they cannot end the attribute.
    const std::pair<const char*, const char*> cases[] = {
        {"[x](javascript:alert(1))\n", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](<JavaScript:alert(1)>)\n", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](java&#x09;script:alert(1))\n", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](vbscript:msgbox)\n", "<p><a href=\"#\">x</a></p>\n"},
        {"[x](data:text/html,hi)\n", "<p><a href=\"#\">x</a></p>\n"},
        {"<javascript:alert(1)>\n", "<p><a href=\"#\">javascript:alert(1)</a></p>\n"},
        {"![x](javascript:alert(1))\n", "<p><img src=\"#\" alt=\"x\"></p>\n"},
        {"![x](data:text/html,hi)\n", "<p><img src=\"#\" alt=\"x\"></p>\n"},
        {"![x](data:image/png;base64,AA==)\n", "<p><img src=\"data:image/png;base64,AA==\" alt=\"x\"></p>\n"},
        {"[x](\"onmouseover=\"alert(1))\n", "<p><a href=\"&quot;onmouseover=&quot;alert(1)\">x</a></p>\n"},
        {"[x](<a\"b>)\n", "<p><a href=\"a&quot;b\">x</a></p>\n"},
    };
    for (const auto& [markdown, expected] : cases)
        EXPECT_EQ(body(markdown), expected) << markdown;
    // Looks for the bare tag start, so a script tag with attributes would be caught as well.
    EXPECT_EQ(body("<script>alert(1)</script>\n").find("<script"), std::string::npos);
}

TEST(MarkdownHtmlBody, FormulasAreInlineSvg)
{
    // The drawing between these two ends is left unchecked, so changes in glyph outlines do not
    // break the test.
    const std::string inline_math = body("a $x^2$ b\n");
    EXPECT_TRUE(inline_math.starts_with("<p>a <span class=\"math\"><svg")) << inline_math;
    EXPECT_TRUE(inline_math.ends_with("</svg></span> b</p>\n")) << inline_math;

    // A display formula remains inside its paragraph, so the div is nested in a p and followed by
    // a newline before the closing tag.
    const std::string display = body("$$\n\\sum_{i=1}^n i\n$$\n");
    EXPECT_TRUE(display.starts_with("<p><div class=\"math\"><svg")) << display;
    EXPECT_TRUE(display.ends_with("</svg></div>\n</p>\n")) << display;

    // A formula in a table cell is math too; in a heading it is its source.
    EXPECT_NE(body("| a |\n|---|\n| $x$ |\n").find("<td><span class=\"math\"><svg"), std::string::npos);
    EXPECT_EQ(body("# Sum $x$\n"), "<h1 id=\"sum-x\">Sum x</h1>\n");

    // Formulas are drawn in the page's text colour, so they show on the
    // dark page; a colour the formula asks for stays.
    for (const bool dark : {false, true}) {
        const std::string coloured = body("$\\frac{a}{b}$ and $\\color{red}{y}$\n", std::nullopt, dark);
        EXPECT_EQ(coloured.find("#000000"), std::string::npos) << coloured;
        EXPECT_NE(coloured.find("fill=\"currentColor\""), std::string::npos);
        EXPECT_NE(coloured.find("fill=\"#ff0000\""), std::string::npos);
    }
}

TEST(MarkdownHtmlBody, CodeIsColouredSpanBySpan)
{
    // The string literal holds "<&>", so escaping is exercised inside coloured text as well as in
    // plain text.
    const std::string code = "fn main() { let s = \"<&>\"; }\n";
    // The info string has a second word; only "rust" may select the grammar.
    const std::string html = body("```rust title\n" + code + "```\n");
    EXPECT_TRUE(html.starts_with("<pre><code><span style=\"color:#")) << html;
    EXPECT_TRUE(html.ends_with("</code></pre>\n")) << html;
    // With the spans gone, the escaped source must remain exactly, which shows that colouring
    // neither loses, repeats nor doubly escapes a character.
    EXPECT_EQ(without_spans(html), "<pre><code>fn main() { let s = &quot;&lt;&amp;&gt;&quot;; }\n</code></pre>\n");
    // Light and dark themes colour the same code differently.
    EXPECT_NE(html, body("```rust\n" + code + "```\n", std::nullopt, true));

    // Indented code, a fence without a language and one with an unknown language must all keep
    // their text. Spans are stripped first, so these rows make no statement about whether such
    // code is coloured.
    const std::pair<const char*, const char*> plain[] = {
        {"    a<b\n", "<pre><code>a&lt;b\n</code></pre>\n"},
        {"```\na<b\n```\n", "<pre><code>a&lt;b\n</code></pre>\n"},
        {"```no-such-language\na<b\n```\n", "<pre><code>a&lt;b\n</code></pre>\n"},
        {"```\n<div>raw</div>\n```\n", "<pre><code>&lt;div&gt;raw&lt;/div&gt;\n</code></pre>\n"},
    };
    for (const auto& [markdown, expected] : plain)
        EXPECT_EQ(without_spans(body(markdown)), expected) << markdown;
}

TEST_F(MarkdownHtml, MermaidBlocksBecomeDataUriPngs)
{
    const std::string diagram = "graph TD\nA-->B\n";
    // The language is the first word of the info string, compared without regard to case and after
    // leading spaces.
    for (const char* fence : {"```mermaid\n", "```MerMaid extra words\n", "```   mermaid\n"}) {
        const std::string html = body(fence + diagram + "```\n");
        // The base64 prefix is the PNG signature. Its last character, "o", also holds two bits of
        // the next byte, which is 0 in a real PNG. The fixture's png_bytes continues with "p"
        // instead, so its encoding reads "Ggp" at that point.
        EXPECT_TRUE(html.starts_with("<div class=\"mermaid\"><img src=\"data:image/png;base64,iVBORw0KGgo")) << fence;
        EXPECT_TRUE(html.ends_with("\" alt=\"mermaid\"></div>\n")) << fence;
    }
    // The whole word must match: names that merely begin with "mermaid" are ordinary code blocks.
    for (const char* fence : {"```mermaid2\n", "```mermaid-js\n"})
        EXPECT_EQ(without_spans(body(fence + diagram + "```\n")), "<pre><code>graph TD\nA--&gt;B\n</code></pre>\n")
            << fence;
    // Source that cannot be drawn falls back to an escaped code block, so the reader still sees
    // what was written.
    EXPECT_EQ(body("```mermaid\nnot <a> diagram\n```\n"), "<pre><code>not &lt;a&gt; diagram\n</code></pre>\n");
}

TEST_F(MarkdownHtml, LocalImagesAreEmbeddedAndOthersKeptAsWritten)
{
    write("pic.PNG", png_bytes);
    write("noext", png_bytes);
    // The percent sign is part of this file's real name. No "a b.png" exists in this test, so the
    // address has to be tried as spelled too, not just in decoded form.
    write("a%20b.png", png_bytes);
    write("words.png", "not an image");
    const std::string png_uri = "data:image/png;base64,iVBORw0KGgpwaXhlbHM=";
    // Whether a file is embedded and which type it gets are separate matters: without an extension
    // the same bytes are accepted but labelled octet-stream.
    const std::string raw_uri = "data:application/octet-stream;base64,iVBORw0KGgpwaXhlbHM=";
    // An image that is missing or whose content is not an image keeps its address as written. So
    // do web addresses, whatever the case of their scheme, even though a pic.PNG lies in the
    // folder.
    const std::pair<std::string, std::string> cases[] = {
        {"![p](pic.PNG)", png_uri},
        {"![p](noext)", raw_uri},
        {"![p](a%20b.png)", png_uri},
        {"![p](" + (folder() / "pic.PNG").string() + ")", png_uri},
        {"![p](missing.png)", "missing.png"},
        {"![p](words.png)", "words.png"},
        {"![p](HTTP://example.com/pic.PNG)", "HTTP://example.com/pic.PNG"},
        {"![p](https://example.com/pic.PNG)", "https://example.com/pic.PNG"},
    };
    for (const auto& [markdown, source] : cases)
        EXPECT_EQ(body(markdown + "\n", folder()), "<p><img src=\"" + source + "\" alt=\"p\"></p>\n") << markdown;
    // An unsaved document has no folder: every address stays as written.
    EXPECT_EQ(body("![p](pic.PNG)\n"), "<p><img src=\"pic.PNG\" alt=\"p\"></p>\n");
}

// Every spelling the preview reads finds its file, so the page shows its
// images wherever it is moved: it refers to no file at all.
TEST_F(MarkdownHtml, ImagesThePreviewFindsAreEmbeddedWhateverTheirSpelling)
{
    fs::create_directories(folder() / "图片");
    // Here the file name has a real space and no file is named "a%20b.png", so the encoded
    // spellings can be found only by decoding them.
    write("a b.png", png_bytes);
    write("图片/截图 1.png", png_bytes);
    // Written beside doc rather than in it, so that "../up.png" has to leave the document's
    // folder.
    std::ofstream(root_ / "up.png", std::ios::binary) << png_bytes;
    const std::string png_uri = "data:image/png;base64,iVBORw0KGgpwaXhlbHM=";
    const std::string markdown = "![a](a%20b.png) ![b](<a b.png>) ![c](./图片/截图%201.png) ![d](图片/截图%201.png) "
                                 "![e](../up.png) ![f](图片/../a%20b.png) ![g](file://"
        + (folder() / "a%20b.png").string() + ")\n";
    const std::string page = markdown_to_html(markdown, folder(), "t.md", false);
    EXPECT_EQ(body_of(page),
        "<p><img src=\"" + png_uri + "\" alt=\"a\"> <img src=\"" + png_uri + "\" alt=\"b\"> <img src=\"" + png_uri
            + "\" alt=\"c\"> <img src=\"" + png_uri + "\" alt=\"d\"> <img src=\"" + png_uri
            + "\" alt=\"e\"> <img src=\"" + png_uri + "\" alt=\"f\"> <img src=\"" + png_uri + "\" alt=\"g\"></p>\n");
    // Decoding never reaches past the rules for what is embedded.
    write("words b.png", "not an image");
    // The decoded name does find a file, but its content is refused, and the output then keeps the
    // encoded spelling instead of the decoded one.
    EXPECT_EQ(body("![p](words%20b.png)\n", folder()), "<p><img src=\"words%20b.png\" alt=\"p\"></p>\n");
}

} // namespace
} // namespace scrivlet::exporting
