#pragma once

#include "src/markup/html/html_node.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::html {

// Elements nested deeper than this are not opened: their content joins the
// deepest open element, so that no walk over the tree runs out of stack.
inline constexpr std::size_t max_html_depth = 256;
// Rows one table or row group keeps, as many as the Markdown preview
// shows: a page of many thousand rows is read in bounded memory.
inline constexpr std::size_t max_html_table_rows = 500;

// Parses a whole document leniently; never fails. Reading stops silently at
// the first tokenizer error and whatever was read stays.
HtmlDocument parse_html(std::string_view text);

// The children of the first "body", looking inside "html" elements; null
// when there is none.
const std::vector<HtmlNode>* find_body_node(const std::vector<HtmlNode>& nodes);

// The text of a text node followed by the text content of each child.
std::string collect_text_content(const HtmlNode& node);

// Appends the text of every "style" element, each followed by a line feed.
void collect_style_text(const HtmlNode& node, std::string& buffer);

// Every run of HTML white space (space, tab, line feed, form feed, carriage
// return) made one space; a leading run is dropped unless `drop_leading` is
// false. Other spaces, such as the no-break space, are kept as they are.
std::string collapse_whitespace(std::string_view text, bool drop_leading = true);

bool is_block_tag(std::string_view name);
bool is_void_element(std::string_view name);

std::vector<CssRule> parse_style_sheet(std::string_view text);

// Only the letters A to Z change.
std::string ascii_lower(std::string_view text);
std::string_view trim_ascii(std::string_view text);

} // namespace scrivlet::html
