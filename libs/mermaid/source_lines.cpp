/*
 * Cuts diagram source into trimmed statement lines and supplies the text helpers and positioned
 * errors that parsers build on. statement_lines stores the line number and first column of each
 * statement, from which error_at later works out the position of a byte offset. Statement lines
 * and the results of trim, unquote and split_list are views, so the source text must outlive them.
 */
#include "libs/mermaid/source_lines.h"

#include <algorithm>
#include <cctype>

namespace scrivlet::mermaid {

namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. The two
// bytes C3 A9 of "é" count as one.
int character_count(std::string_view text)
{
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

// An offset past the end is clamped to just after the last character. With first_column 5 and
// plain ASCII text, offset 3 is column 8.
int SourceLine::column_at(std::size_t offset) const
{
    return first_column + character_count(text.substr(0, std::min(offset, text.size())));
}

std::string describe(const ParseError& error)
{
    return "Parse error on line " + std::to_string(error.line) + ", column " + std::to_string(error.column) + ": "
        + error.message;
}

ParseError error_at(const SourceLine& line, std::size_t offset, std::string message)
{
    return ParseError{line.number, line.column_at(offset), std::move(message)};
}

// lines must not be empty, since the last one is read unconditionally.
ParseError unclosed_at_end(const std::vector<SourceLine>& lines, const std::string& what, std::string_view closer)
{
    const auto& last = lines.back();
    return error_at(last, last.text.size(), what + " is missing its \"" + std::string(closer) + "\"");
}

// Only the ends of the view move, so even an empty result still points into text. The sequence
// parser relies on this when it subtracts data pointers to get error offsets.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Ignores case and requires the word to end there: "End" matches "end", but "ends", "end_1" and
// "end-1" do not.
bool starts_with_word(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    }
    return text.size() == word.size()
        || !(std::isalnum(static_cast<unsigned char>(text[word.size()])) || text[word.size()] == '_'
            || text[word.size()] == '-');
}

std::string_view unquote(std::string_view text)
{
    // The length check keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::string to_lower(std::string_view text)
{
    std::string lower(text);
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::vector<std::string_view> split_list(std::string_view text)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // "<=" lets the loop run once more at the very end, so "a," yields "a" and an empty item, and
    // empty text yields one empty item.
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        items.push_back(trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return items;
}

std::vector<std::string> label_lines(std::string_view label)
{
    std::vector<std::string> lines;
    std::string current;
    std::size_t i = 0;
    while (i < label.size()) {
        if (label[i] == '\n') {
            lines.push_back(std::string(trim(current)));
            current.clear();
            ++i;
            continue;
        }
        // Four characters are the shortest complete tag, "<br>". In "a<br/>b" the inner part is
        // "/", so the lines are "a" and "b"; a tag such as "<broken>" stays in the text.
        if (label[i] == '<' && label.size() - i >= 4 && to_lower(label.substr(i, 3)) == "<br") {
            const auto close = label.find('>', i);
            const auto inner =
                close == std::string_view::npos ? std::string_view{} : trim(label.substr(i + 3, close - i - 3));
            if (close != std::string_view::npos && (inner.empty() || inner == "/")) {
                lines.push_back(std::string(trim(current)));
                current.clear();
                i = close + 1;
                continue;
            }
        }
        current.push_back(label[i]);
        ++i;
    }
    // Added even when empty, so callers get at least one line.
    lines.push_back(std::string(trim(current)));
    return lines;
}

std::vector<SourceLine> statement_lines(std::string_view source)
{
    std::vector<SourceLine> lines;
    int number = 0;
    bool in_front_matter = false;
    std::size_t start = 0;
    while (start <= source.size()) {
        auto end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        const auto raw = source.substr(start, end - start);
        // Skipped lines are counted too, which keeps the numbers in step with the source.
        ++number;
        start = end + 1;
        const auto text = trim(raw);
        // Statements are not collected inside front matter, so once lines has an entry a "---" is
        // an ordinary statement.
        if (text == "---" && (in_front_matter || lines.empty())) {
            // Front matter is only recognised before the first statement.
            if (lines.empty())
                in_front_matter = !in_front_matter;
            continue;
        }
        if (in_front_matter || text.empty() || text.starts_with("%%"))
            continue;
        // The bytes trimmed from the left, turned into characters below; a tab counts as one
        // column.
        const auto leading = static_cast<std::size_t>(text.data() - raw.data());
        lines.push_back(SourceLine{text, number, 1 + character_count(raw.substr(0, leading))});
        if (end == source.size())
            break;
    }
    return lines;
}

} // namespace scrivlet::mermaid
