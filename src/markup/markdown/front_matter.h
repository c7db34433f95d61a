#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::markdown {

// The block of "---" lines at the very start of a document.
struct FrontMatter {
    std::string text; // the lines between the fences, each ending in "\n"
    std::uint64_t end = 0; // byte offset just after the closing fence line
};

// Finds the front matter: a first line "---", a later line "---" or "..."
// (trailing blanks allowed), and between them lines whose first one that is
// neither blank nor a "#" comment reads as a mapping key at the line's start
// ("title: …"). Anything else between two rules is Markdown, as CommonMark
// reads it: two thematic breaks, or a break and a setext heading.
std::optional<FrontMatter> find_front_matter(std::string_view text);

// The text with the front matter's bytes, line feeds aside, made blanks, so
// that a parser skips it and every later offset stays the same.
std::string blank_front_matter(std::string_view text);

} // namespace scrivlet::markdown
