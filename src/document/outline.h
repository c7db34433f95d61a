#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// One heading of a Markdown text; offsets are bytes of that text.
struct OutlineHeading {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t level = 1;

    bool operator==(const OutlineHeading&) const = default;
};

// The headings of `text` in document order, by plain CommonMark (no
// extensions): text and inline code contribute their content, line breaks a
// space; headings whose trimmed text is empty are left out.
std::vector<OutlineHeading> extract_outline(std::string_view text);

} // namespace scrivlet
