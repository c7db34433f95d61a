#include "src/markup/markdown/front_matter.h"

namespace scrivlet::markdown {
namespace {

// A fence line: the marker, then nothing but blanks.
bool is_fence_line(std::string_view line, std::string_view marker)
{
    if (!line.starts_with(marker))
        return false;
    return line.substr(marker.size()).find_first_not_of(" \t\r") == std::string_view::npos;
}

// "key:" at the start of the line, then a blank or the line's end. A key is
// quoted, or plain text that starts with no YAML indicator and holds no ":".
bool is_mapping_key_line(std::string_view line)
{
    if (line.empty())
        return false;
    std::size_t colon = std::string_view::npos;
    if (line[0] == '"' || line[0] == '\'') {
        const std::size_t close = line.find(line[0], 1);
        colon = close == std::string_view::npos ? close : close + 1;
    } else if (std::string_view(" \t-[{#:").find(line[0]) == std::string_view::npos) {
        colon = line.find(':');
    }
    if (colon == std::string_view::npos || colon >= line.size() || line[colon] != ':')
        return false;
    return colon + 1 == line.size() || line[colon + 1] == ' ' || line[colon + 1] == '\t' || line[colon + 1] == '\r';
}

// Between the fences a mapping: the first line that is neither blank nor a
// comment is a key. Two rules with nothing between stay two rules.
bool reads_as_front_matter(std::string_view inner)
{
    for (std::size_t pos = 0; pos < inner.size();) {
        const std::size_t end = inner.find('\n', pos);
        const std::string_view line = inner.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? inner.size() : end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        return is_mapping_key_line(line);
    }
    return false;
}

} // namespace

std::optional<FrontMatter> find_front_matter(std::string_view text)
{
    std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos || !is_fence_line(text.substr(0, line_end), "---"))
        return std::nullopt;
    FrontMatter front;
    std::size_t pos = line_end + 1;
    while (pos < text.size()) {
        line_end = text.find('\n', pos);
        const std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
        const std::string_view line = text.substr(pos, next - pos);
        const std::string_view bare = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
        if (is_fence_line(bare, "---") || is_fence_line(bare, "...")) {
            if (!reads_as_front_matter(front.text))
                return std::nullopt;
            front.end = next;
            return front;
        }
        front.text += bare;
        front.text += '\n';
        pos = next;
    }
    return std::nullopt;
}

std::string blank_front_matter(std::string_view text)
{
    std::string blanked(text);
    if (const auto front = find_front_matter(text)) {
        for (std::size_t i = 0; i < front->end; ++i) {
            if (blanked[i] != '\n')
                blanked[i] = ' ';
        }
    }
    return blanked;
}

} // namespace scrivlet::markdown
