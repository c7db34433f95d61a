#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet::bench {

// A line of this text sits in the middle of every generated Markdown
// document, so a benchmark can find it and put the caret there.
inline constexpr std::string_view middle_marker = "zqxmiddle";

// Seeded, varied Markdown of about `bytes` bytes: headings, prose of
// varied length with inline markup, CJK paragraphs, lists, task lists,
// tables, quotes and code fences in several languages.
std::string generate_markdown(std::size_t bytes, std::uint64_t seed);

// Seeded Markdown prose of `bytes` bytes without a line break, as a
// minified file or a log written as one line is.
std::string generate_one_line_markdown(std::size_t bytes, std::uint64_t seed);

// Seeded, varied HTML of about `bytes` bytes: a style sheet and one page
// wrapper holding sections of headings, paragraphs with inline markup, CJK
// paragraphs, lists, tables, quotes, code and notes.
std::string generate_html(std::size_t bytes, std::uint64_t seed);

// `levels` nested div elements, each starting with its number.
std::string generate_nested_divs(int levels);

// Seeded CSV of about `bytes` bytes: five columns, quoted notes.
std::string generate_csv(std::size_t bytes, std::uint64_t seed);

// Seeded C++ header of about `bytes` bytes: declarations, classes,
// templates, inline bodies, comments, literals and macros.
std::string generate_cpp_header(std::size_t bytes, std::uint64_t seed);

} // namespace scrivlet::bench
