#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

// One statement line of a diagram, trimmed, with where it came from.
struct SourceLine {
    std::string_view text;
    int number = 0; // 1-based line number in the source
    int first_column = 1; // 1-based column (in characters) of text.front()

    // Column of a byte offset into `text`.
    int column_at(std::size_t offset) const;
};

struct ParseError {
    int line = 0;
    int column = 0;
    std::string message;
};

// "Parse error on line L, column C: message"
std::string describe(const ParseError& error);

ParseError error_at(const SourceLine& line, std::size_t offset, std::string message);

// The error for a block still open at the end: "<what> is missing its
// \"<closer>\"", placed at the end of the last line.
ParseError unclosed_at_end(const std::vector<SourceLine>& lines, const std::string& what, std::string_view closer);

// Runs `parse_line` on every statement after the header line and stops at
// the first error.
template <typename ParseLine>
tl::expected<void, ParseError> parse_statements(const std::vector<SourceLine>& lines, ParseLine&& parse_line)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (auto result = parse_line(lines[i]); !result)
            return tl::unexpected(std::move(result.error()));
    }
    return {};
}

// The statement lines of a diagram: blank lines, "%%" comment lines and a
// leading "---" front-matter block are left out. The first line returned is
// the diagram's header.
std::vector<SourceLine> statement_lines(std::string_view source);

std::string_view trim(std::string_view text);
bool starts_with_word(std::string_view text, std::string_view word);
// Removes one pair of surrounding double quotes.
std::string_view unquote(std::string_view text);
std::string to_lower(std::string_view text);

// The comma-separated items of a list, each trimmed (empty ones kept).
std::vector<std::string_view> split_list(std::string_view text);

// Splits a label into display lines at "<br>", "<br/>", "<br />" and "\n".
std::vector<std::string> label_lines(std::string_view label);

} // namespace scrivlet::mermaid
