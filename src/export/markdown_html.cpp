/*
 * Turns Markdown into one finished HTML page in a single walk over the cmark tree.
 * markdown_to_html blanks the front matter, bounds and parses the text, then feeds the iterator's
 * events to a BodyWriter: enter opens elements and writes leaf nodes whole, exit closes what enter
 * opened. The two share state that changes where text goes: heading text is gathered until the
 * heading ends, and text inside an image lands in its open alt attribute. Document text stays raw
 * until it is written, and is escaped at that point. page then joins the style sheet and the body,
 * so both must be complete markup by then.
 */
#include "src/export/markdown_html.h"

#include "src/export/embedded_files.h"
#include "src/export/export_text.h"
#include "src/markup/highlight/code_highlight.h"
#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/math_syntax.h"
#include "src/markup/table_metrics.h"
#include "src/preview/math/render_math_svg.h"
#include "src/preview/mermaid/render_mermaid_png.h"
#include "src/util/markdown.h"
#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <string>
#include <vector>

namespace scrivlet::exporting {
namespace {

using markdown::ExtensionNode;

// What a neutralised link or image points to instead.
constexpr std::string_view inert_address = "#";

// The two palettes below fill this by position, so reordering the fields would swap colours
// without a compile error. The views point at string literals, which live as long as the program.
struct Palette {
    std::string_view background;
    std::string_view text_color;
    // Used for the lines under h1 and h2, the bar beside a quote, the table cells and the
    // horizontal rule.
    std::string_view border;
    std::string_view link;
    // Also the fill of the table's header cells.
    std::string_view code_background;
    std::string_view muted;
};

constexpr Palette light_palette{"#ffffff", "#1f2328", "#d0d7de", "#0969da", "#f6f8fa", "#57606a"};
constexpr Palette dark_palette{"#1e1e1e", "#d4d4d4", "#3e3e42", "#519aba", "#2d2d30", "#9d9d9d"};

// Builds the whole sheet as text, with the palette's colours and the shared table measures put
// between fixed pieces.
std::string style_sheet(const Palette& p)
{
    std::string css;
    // The parts are only views. Strings made in a call's argument list, such as those from px,
    // last until that call has ended, and by then they are copied into css. A list kept for later
    // use would dangle.
    auto add = [&css](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts)
            css += part;
    };
    add({"body{margin:0;background:", p.background, ";color:", p.text_color,
        ";font:16px/1.75 -apple-system,'Segoe UI','Microsoft YaHei',sans-serif;}"});
    add({".wrap{max-width:860px;margin:0 auto;padding:48px 24px;}"});
    add({"h1,h2,h3,h4,h5,h6{line-height:1.3;margin:1.4em 0 .6em;}"});
    add({"h1{font-size:2em;border-bottom:1px solid ", p.border, ";padding-bottom:.3em;}"});
    add({"h2{font-size:1.5em;border-bottom:1px solid ", p.border, ";padding-bottom:.3em;}"});
    add({"a{color:", p.link, ";}"});
    add({"code{font-family:Consolas,'Courier New',monospace;font-size:.9em;background:", p.code_background,
        ";padding:2px 6px;border-radius:4px;}"});
    add({"pre{background:", p.code_background, ";padding:14px 16px;border-radius:6px;overflow-x:auto;}"});
    // Undoes the background and padding that the code rule above gives inline code. Otherwise the
    // code in a block would show a second box inside the pre's own.
    add({"pre code{background:none;padding:0;}"});
    add({"blockquote{margin:1em 0;padding:.2em 1em;border-left:4px solid ", p.border, ";color:", p.muted, ";}"});
    add({"table{border-collapse:collapse;margin:1em 0;width:100%;}"});
    const auto px = [](int pixels) { return std::to_string(pixels) + "px"; };
    add({"td,th{border:", px(table_metrics::border_width), " solid ", p.border,
        ";padding:", px(table_metrics::cell_padding_vertical), " ", px(table_metrics::cell_padding_horizontal),
        ";text-align:left;}"});
    // BodyWriter writes header cells as td too, so the header look depends on this selector and on
    // the thead that enter puts around the header row.
    add({"thead td{font-weight:", std::to_string(table_metrics::header_weight), ";background:", p.code_background,
        ";}"});
    add({"img{max-width:100%;}"});
    // Matches inline and display formulas alike, because write_math gives both the class math. The
    // next rule names div and so reaches display formulas only.
    add({".math svg{vertical-align:middle;}"});
    add({"div.math{text-align:center;margin:1em 0;}"});
    add({"hr{border:none;border-top:1px solid ", p.border, ";margin:2em 0;}"});
    add({"li{margin:.25em 0;}"});
    return css;
}

// Only the title is escaped here. The style and body go in as they are, so the caller must pass
// finished CSS and HTML.
std::string page(std::string_view title, const std::string& style, const std::string& body)
{
    std::string out;
    // The 512 bytes allow for the skeleton and the title. A longer title only makes the string
    // grow.
    out.reserve(body.size() + style.size() + 512);
    out += "<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    out += "<title>" + escape_html(title) + "</title>\n";
    out += "<style>" + style + "</style>\n";
    out += "</head>\n<body>\n<div class=\"wrap\">\n";
    out += body;
    out += "\n</div>\n</body>\n</html>\n";
    return out;
}

// The first run of non-white-space characters of a fence's info string.
std::string code_language(cmark_node* node)
{
    int fence_length = 0;
    int fence_offset = 0;
    char fence_char = 0;
    // An indented code block has no fence and so no info string; it gets the empty language.
    if (!cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char))
        return {};
    const char* info = cmark_node_get_fence_info(node);
    const std::string_view text = info ? info : "";
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        // decode_next moves pos past the character, so its first byte is kept here. With the info
        // string "  c++ demo", start becomes 2, the blank at byte 5 ends the run, and "c++" is
        // returned.
        const std::size_t here = pos;
        const bool blank = is_white_space(utf8::decode_next(text, pos));
        if (!blank && start == std::string_view::npos)
            start = here;
        if (blank && start != std::string_view::npos)
            return std::string(text.substr(start, here - start));
    }
    // The run reached the end of the text, or there was none and the language is empty.
    return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

// Compares with ASCII case folded, so "Mermaid" matches. The sizes must be compared first:
// std::equal reads as many characters from the constant as the language has.
bool is_mermaid(std::string_view language)
{
    constexpr std::string_view mermaid_language = "mermaid";
    return language.size() == mermaid_language.size()
        && std::equal(language.begin(), language.end(), mermaid_language.begin(),
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// cmark returns null for a node that carries no literal, and a std::string must not be built from
// null.
std::string literal_of(cmark_node* node)
{
    const char* literal = cmark_node_get_literal(node);
    return literal ? literal : "";
}

// True only for a paragraph directly inside an item of a tight list; one in a quote within that
// item still gets its p tags. enter and exit both ask this, so the opening and closing tags stay
// paired.
bool in_tight_list(cmark_node* paragraph)
{
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM)
        return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

// One walk over the parsed document, writing the page body.
class BodyWriter {
public:
    BodyWriter(const std::optional<std::filesystem::path>& folder, bool dark)
        : folder_(folder),
          dark_(dark),
          cache_(preview::PreviewRenderCache::create())
    {
    }

    // Both must be called in the order of cmark's iterator, which gives leaf nodes such as text
    // and code blocks an enter event but no exit.
    void enter(cmark_node* node);
    void exit(cmark_node* node);
    // Moves the body out, so it is the last call on a writer.
    std::string take_body() { return std::move(body_); }
    void write_front_matter(std::string_view lines) { body_ += "<pre><code>" + escape_html(lines) + "</code></pre>\n"; }

private:
    // Inside a heading or an image description only text is kept.
    bool text_only() const { return in_heading_ || image_depth_ > 0; }
    void write_text(std::string_view raw);
    // For inline tags only. In "# **a** b" the strong tags are dropped and the heading text is "a
    // b"; inside an alt attribute, tags would show as characters or end the attribute early.
    void write_markup(std::string_view markup)
    {
        if (!text_only())
            body_ += markup;
    }
    void write_math(cmark_node* node);
    void write_code_block(cmark_node* node);
    void write_mermaid(const std::string& code);
    void write_highlighted(const std::string& language, const std::string& code);
    void write_heading(cmark_node* node);
    std::string link_address(cmark_node* node) const;
    std::string image_source(cmark_node* node) const;

    // A reference to the caller's optional, which must outlive the writer.
    const std::optional<std::filesystem::path>& folder_;
    const bool dark_;
    // One cache, handed to the renderer with each formula of the page.
    std::shared_ptr<preview::PreviewRenderCache> cache_;
    std::string body_;
    bool in_heading_ = false;
    // Raw text, not yet escaped, because the slug is made from it as well.
    std::string heading_text_;
    // A count and not a flag, since an image's description may itself hold an image.
    int image_depth_ = 0;
    // One entry per open list, innermost last; true for an ordered one.
    std::vector<bool> list_stack_;
};

// Heading text is stored raw and escaped once in write_heading; escaping it here too would show
// "&" as "&amp;amp;" in the page source. Other text is escaped at once, quotes included, so it
// also fits inside an alt attribute.
void BodyWriter::write_text(std::string_view raw)
{
    if (in_heading_)
        heading_text_ += raw;
    else
        body_ += escape_html(raw);
}

void BodyWriter::enter(cmark_node* node)
{
    // Table and strikethrough types are registered by cmark-gfm's extensions at run time, so they
    // cannot be case labels beside the built-in types and are sorted out first.
    switch (markdown::extension_node(node)) {
    case ExtensionNode::Table: body_ += "<table>"; return;
    case ExtensionNode::TableRow: body_ += markdown::is_header_row(node) ? "<thead><tr>" : "<tr>"; return;
    case ExtensionNode::TableCell: body_ += "<td>"; return;
    case ExtensionNode::Strikethrough: write_markup("<del>"); return;
    case ExtensionNode::None: break;
    }
    // Has to come before the switch on the cmark type, which would otherwise write the formula as
    // an ordinary node of that type.
    if (markdown::is_math(node)) {
        write_math(node);
        return;
    }
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
        if (!in_tight_list(node))
            body_ += "<p>";
        return;
    case CMARK_NODE_HEADING:
        // Nothing is written yet: the id attribute precedes the text, and it is known only once
        // the whole heading has been gathered.
        in_heading_ = true;
        heading_text_.clear();
        return;
    case CMARK_NODE_BLOCK_QUOTE: body_ += "<blockquote>"; return;
    case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        list_stack_.push_back(ordered);
        body_ += ordered ? "<ol>" : "<ul>";
        return;
    }
    case CMARK_NODE_ITEM:
        body_ += "<li>";
        if (markdown::is_task_item(node))
            body_ += markdown::is_checked_task(node) ? "<input type=\"checkbox\" checked disabled> "
                                                     : "<input type=\"checkbox\" disabled> ";
        return;
    case CMARK_NODE_CODE_BLOCK: write_code_block(node); return;
    // Raw HTML shares the text case, so its angle brackets become entities and show as characters.
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_TEXT: write_text(literal_of(node)); return;
    case CMARK_NODE_CODE:
        if (text_only())
            write_text(literal_of(node));
        else
            body_ += "<code>" + escape_html(literal_of(node)) + "</code>";
        return;
    case CMARK_NODE_SOFTBREAK: write_text("\n"); return;
    // In a heading or alt text a break is a newline character, as no tag may stand there.
    case CMARK_NODE_LINEBREAK:
        if (text_only())
            write_text("\n");
        else
            body_ += "<br>";
        return;
    case CMARK_NODE_THEMATIC_BREAK: body_ += "<hr>\n"; return;
    case CMARK_NODE_EMPH: write_markup("<em>"); return;
    case CMARK_NODE_STRONG: write_markup("<strong>"); return;
    case CMARK_NODE_LINK: write_markup("<a href=\"" + escape_html(link_address(node)) + "\">"); return;
    case CMARK_NODE_IMAGE:
        // Leaves the alt attribute open for the description's text to fill. The depth is raised
        // only afterwards, or write_markup would drop this very tag.
        write_markup("<img src=\"" + escape_html(image_source(node)) + "\" alt=\"");
        ++image_depth_;
        return;
    default: return;
    }
}

void BodyWriter::exit(cmark_node* node)
{
    switch (markdown::extension_node(node)) {
    case ExtensionNode::Table: body_ += "</table>\n"; return;
    case ExtensionNode::TableRow: body_ += markdown::is_header_row(node) ? "</tr></thead>" : "</tr>"; return;
    case ExtensionNode::TableCell: body_ += "</td>"; return;
    case ExtensionNode::Strikethrough: write_markup("</del>"); return;
    case ExtensionNode::None: break;
    }
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
        if (!in_tight_list(node))
            body_ += "</p>\n";
        return;
    case CMARK_NODE_HEADING: write_heading(node); return;
    case CMARK_NODE_BLOCK_QUOTE: body_ += "</blockquote>\n"; return;
    case CMARK_NODE_LIST: {
        // Closes with the tag that was opened. For a bullet list inside a numbered one the stack
        // is true, false, so "</ul>" comes first and "</ol>" after it.
        const bool ordered = !list_stack_.empty() && list_stack_.back();
        if (!list_stack_.empty())
            list_stack_.pop_back();
        body_ += ordered ? "</ol>\n" : "</ul>\n";
        return;
    }
    case CMARK_NODE_ITEM: body_ += "</li>"; return;
    case CMARK_NODE_EMPH: write_markup("</em>"); return;
    case CMARK_NODE_STRONG: write_markup("</strong>"); return;
    case CMARK_NODE_LINK: write_markup("</a>"); return;
    case CMARK_NODE_IMAGE:
        // Lowered before writing, so that only the outermost image closes its attribute and tag;
        // for a nested one the depth is still above zero and nothing is written.
        --image_depth_;
        write_markup("\">");
        return;
    default: return;
    }
}

// Writes the heading in one piece from the gathered text: the slug from the raw form, the visible
// text from the escaped one.
void BodyWriter::write_heading(cmark_node* node)
{
    in_heading_ = false;
    const std::string level = std::to_string(std::clamp(cmark_node_get_heading_level(node), 1, 6));
    body_ += "<h" + level + " id=\"" + heading_slug(heading_text_) + "\">" + escape_html(heading_text_) + "</h" + level
        + ">\n";
}

// Formulas are typeset in black; on the page they take the text colour,
// or they would vanish on the dark page. Colours the formula sets itself
// stay as they are.
std::string in_text_colour(std::string svg)
{
    for (const std::string_view attribute : {"fill=\"#000000\"", "stroke=\"#000000\""}) {
        // Keeps the attribute's name and swaps its value, so fill="#000000" becomes
        // fill="currentColor". The new text does not contain the searched one, so searching on
        // from the same place comes to an end.
        const std::string replacement = std::string(attribute.substr(0, attribute.find('='))) + "=\"currentColor\"";
        for (std::size_t at = svg.find(attribute); at != std::string::npos; at = svg.find(attribute, at))
            svg.replace(at, attribute.size(), replacement);
    }
    return svg;
}

// In a heading or alt text the formula's source stands in for the picture. Elsewhere a formula
// that yields no SVG shows its escaped source, in a pre for display and in a code element for
// inline.
void BodyWriter::write_math(cmark_node* node)
{
    const std::string_view source = markdown::math_source(node);
    if (text_only()) {
        write_text(source);
        return;
    }
    const bool display = markdown::is_display_math(node);
    const auto rendered = preview::render_math_svg(source, display, display ? 18.0F : 16.0F, cache_);
    if (display) {
        body_ += rendered && rendered->svg ? "<div class=\"math\">" + in_text_colour(*rendered->svg) + "</div>\n"
                                           : "<pre>" + escape_html(source) + "</pre>\n";
    } else {
        body_ += rendered && rendered->svg ? "<span class=\"math\">" + in_text_colour(*rendered->svg) + "</span>"
                                           : "<code>" + escape_html(source) + "</code>";
    }
}

void BodyWriter::write_code_block(cmark_node* node)
{
    const std::string language = code_language(node);
    const std::string code = literal_of(node);
    if (is_mermaid(language))
        write_mermaid(code);
    else
        write_highlighted(language, code);
}

void BodyWriter::write_mermaid(const std::string& code)
{
    const auto png = preview::render_mermaid_png(code, dark_);
    // A diagram that cannot be rendered shows its source in a plain code box.
    if (!png) {
        body_ += "<pre><code>" + escape_html(code) + "</code></pre>\n";
        return;
    }
    if (const auto bytes = read_embeddable_image(png->path))
        body_ += "<div class=\"mermaid\"><img src=\"" + data_uri(*bytes, "image/png") + "\" alt=\"mermaid\"></div>\n";
}

// Walks the spans with a cursor at the first byte not yet written: the gap before a span goes out
// plain, then the span, and after the loop the rest. Without spans the whole code is written
// plain.
void BodyWriter::write_highlighted(const std::string& language, const std::string& code)
{
    std::string coloured;
    coloured.reserve(code.size() * 2);
    std::size_t cursor = 0;
    for (const HighlightSpan& span : highlight_code(language, code, dark_)) {
        // The clamps keep each byte written once, even if spans overlap or run past the end. With
        // 10 bytes of code and the cursor at 6, a span from 4 to 12 becomes 6 to 10. As the cursor
        // never passes the code's size, the bounds given to std::clamp stay in order.
        const std::size_t start = std::clamp(span.start, cursor, code.size());
        const std::size_t end = std::clamp(span.end, start, code.size());
        coloured += escape_html(std::string_view(code).substr(cursor, start - cursor));
        const std::string text = escape_html(std::string_view(code).substr(start, end - start));
        if (span.style.color)
            coloured += "<span style=\"color:" + css_hex_color(*span.style.color) + "\">" + text + "</span>";
        else
            coloured += text;
        cursor = end;
    }
    coloured += escape_html(std::string_view(code).substr(cursor));
    body_ += "<pre><code>" + coloured + "</code></pre>\n";
}

// Returns the address unescaped; enter escapes it when it writes the attribute.
std::string BodyWriter::link_address(cmark_node* node) const
{
    const char* url = cmark_node_get_url(node);
    std::string address = url ? url : "";
    return is_script_address(address) ? std::string(inert_address) : address;
}

// The order of the tests matters: an embedded image is returned before the script test, and only
// what passes that test is looked up as a local file. When no local image is found, the address
// stays as written.
std::string BodyWriter::image_source(cmark_node* node) const
{
    const char* url = cmark_node_get_url(node);
    std::string address = url ? url : "";
    if (address.starts_with("data:image/"))
        return address;
    if (is_script_address(address))
        return std::string(inert_address);
    const auto image = read_local_image(address, folder_);
    return image ? data_uri(image->bytes, image_mime_type(image->path)) : address;
}

} // namespace

std::string markdown_to_parse(std::string_view markdown_text)
{
    // cmark-gfm's inline parse grows faster than the square of a paragraph
    // whose links and emphasis mix: a paragraph of a few megabytes would
    // take hours.
    constexpr std::size_t inline_bytes = 32 * 1024;
    std::string bounded = markdown::with_far_inlines_as_references(markdown_text, inline_bytes);
    // An empty result means the text is parsed as it was given.
    return bounded.empty() ? std::string(markdown_text) : bounded;
}

std::string markdown_to_html(std::string_view markdown_text, const std::optional<std::filesystem::path>& folder,
    std::string_view title, bool dark, std::stop_token stop)
{
    // Front matter is blanked only in the parsed copy. The original text is still needed below to
    // find the lines for the box.
    const markdown::DocumentNode document =
        markdown::parse_markdown(markdown_to_parse(markdown::blank_front_matter(markdown_text)));
    BodyWriter writer(folder, dark);
    // Front matter shows as the preview shows it: its lines in a box.
    if (const auto front = markdown::find_front_matter(markdown_text))
        writer.write_front_matter(front->text);
    // The iterator and its nodes point into document, which must stay alive until the walk is
    // over.
    cmark_iter* iter = cmark_iter_new(document.get());
    for (auto event = cmark_iter_next(iter); event != CMARK_EVENT_DONE && !stop.stop_requested();
         event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER)
            writer.enter(node);
        else
            writer.exit(node);
    }
    cmark_iter_free(iter);
    // The flag that picks the palette also went to the writer, so code colours and diagrams match
    // the page.
    return page(title, style_sheet(dark ? dark_palette : light_palette), writer.take_body());
}

} // namespace scrivlet::exporting
