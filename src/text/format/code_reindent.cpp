/*
 * Re-indents code line by line with a small lexer instead of a parser. reindent_code works out a
 * line's indentation from the state left by the lines before it, writes the line, and then runs
 * scan_code_line over it to update that state for the next one. The state is the lexer mode, the
 * bracket depth and whether the last line asks for a continuation. has_hash_comment is separate
 * and keeps its own quote state.
 */
#include "src/text/format/code_reindent.h"

#include "src/text/format/format_limits.h"
#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <algorithm>

namespace scrivlet::format {
namespace {

constexpr std::string_view continuation_characters = "!%&*+,-./:<=>?|";

void scan_code(std::string_view line, std::size_t& i, CodeLexMode& mode, std::int32_t& depth, bool count_brackets)
{
    const char c = line[i++];
    switch (c) {
    case '"': mode = CodeLexMode::DoubleQuoted; return;
    case '\'': mode = CodeLexMode::SingleQuoted; return;
    case '`': mode = CodeLexMode::Template; return;
    case '/':
        if (i < line.size() && line[i] == '*') {
            mode = CodeLexMode::BlockComment;
            ++i;
        } else if (i < line.size() && line[i] == '/') {
            mode = CodeLexMode::LineComment;
            i = line.size();
        }
        return;
    case '{':
    case '(':
    case '[':
        if (count_brackets)
            ++depth;
        return;
    case '}':
    case ')':
    case ']':
        if (count_brackets)
            depth = std::max(0, depth - 1);
        return;
    default: return;
    }
}

// Inside a string: a backslash skips the next character; `quote` closes.
void scan_quoted(std::string_view line, std::size_t& i, CodeLexMode& mode, char quote)
{
    const char c = line[i];
    utf8::decode_next(line, i);
    // The escaped character is skipped unseen, so `\"` does not close the string. A backslash at
    // the end of the line has nothing to skip.
    if (c == '\\') {
        if (i < line.size())
            utf8::decode_next(line, i);
        return;
    }
    if (c == quote)
        mode = CodeLexMode::Code;
}

std::size_t leading_closers(std::string_view line)
{
    std::size_t count = 0;
    while (count < line.size() && (line[count] == ')' || line[count] == '}' || line[count] == ']'))
        ++count;
    return count;
}

} // namespace

void scan_code_line(std::string_view line, CodeLexMode& mode, std::int32_t& depth, bool count_brackets)
{
    std::size_t i = 0;
    // The mode is looked up again for each step, so one line can pass through code, strings and
    // comments. A line comment's mode is left set at the end; the caller must reset it before the
    // next line.
    while (i < line.size()) {
        switch (mode) {
        case CodeLexMode::Code: scan_code(line, i, mode, depth, count_brackets); break;
        case CodeLexMode::LineComment: i = line.size(); break;
        case CodeLexMode::BlockComment:
            if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                mode = CodeLexMode::Code;
                i += 2;
            } else {
                utf8::decode_next(line, i);
            }
            break;
        case CodeLexMode::SingleQuoted: scan_quoted(line, i, mode, '\''); break;
        case CodeLexMode::DoubleQuoted: scan_quoted(line, i, mode, '"'); break;
        case CodeLexMode::Template: scan_quoted(line, i, mode, '`'); break;
        }
    }
    // Unterminated strings end with their line.
    if (mode == CodeLexMode::SingleQuoted || mode == CodeLexMode::DoubleQuoted)
        mode = CodeLexMode::Code;
}

std::string reindent_code(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    CodeLexMode mode = CodeLexMode::Code;
    std::int32_t depth = 0;
    std::int32_t continuation = 0;
    std::size_t blank_run = 0;

    std::size_t start = 0;
    while (start < text.size()) {
        check_stop();
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return belongs to the break only when a line feed follows it.
        if (!line.empty() && line.back() == '\r' && end < text.size())
            line.remove_suffix(1);
        start = next;

        const std::string_view right_trimmed = trim_white_space_end(line);
        const std::string_view trimmed = trim_white_space_start(right_trimmed);
        const CodeLexMode line_mode = mode;

        // Lines that begin inside a block comment or template keep their leading white space,
        // which may be part of the content. This case comes before the blank-line case, so blank
        // lines in them are not collapsed.
        if (line_mode == CodeLexMode::BlockComment || line_mode == CodeLexMode::Template) {
            out.append(right_trimmed).push_back('\n');
            scan_code_line(right_trimmed, mode, depth, false);
            if (mode == CodeLexMode::LineComment)
                mode = CodeLexMode::Code;
            blank_run = 0;
            continue;
        }
        if (trimmed.empty()) {
            if (++blank_run == 1)
                out.push_back('\n');
            continue;
        }
        // Closers at the start of a line already count against that line, so they align with the
        // line that opened them: at depth 2, `})` gives 0 - 2 + 2 = 0. At depth 1 after a line
        // ending in `=`, the level is 1 - 0 + 1 = 2, or four spaces.
        const std::int32_t level = continuation - static_cast<std::int32_t>(leading_closers(trimmed)) + depth;
        if (level > 0) {
            // Indentation is what can make the result far larger than the input, so both limits
            // are checked before it is appended.
            check_nesting(static_cast<std::size_t>(level));
            check_result_size(out.size() + static_cast<std::size_t>(level) * 2);
            out.append(static_cast<std::size_t>(level) * 2, ' ');
        }
        out.append(trimmed).push_back('\n');
        scan_code_line(trimmed, mode, depth, true);
        continuation = 0;
        // This must run before the line comment's mode is reset: in `f(); // note:` the last
        // character belongs to the comment, and the mode is what shows it.
        if (line_mode == CodeLexMode::Code && mode == CodeLexMode::Code
            && continuation_characters.find(trimmed.back()) != std::string_view::npos)
            continuation = 1;
        if (mode == CodeLexMode::LineComment)
            mode = CodeLexMode::Code;
        blank_run = 0;
    }
    // Each line written above ends in a line feed, so this acts only on an empty text, which
    // becomes a single line feed.
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    return out;
}

bool has_hash_comment(std::string_view text)
{
    enum class Quote { None, Double, Single } quote = Quote::None;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (quote) {
        case Quote::None:
            if (c == '"')
                quote = Quote::Double;
            else if (c == '\'')
                quote = Quote::Single;
            else if (c == '#')
                return true;
            break;
        case Quote::Double:
            if (c == '\\')
                ++i;
            else if (c == '"')
                quote = Quote::None;
            break;
        case Quote::Single:
            if (c != '\'')
                break;
            // A doubled quote stays inside the string, so the `#` in `'it''s #1'` is not reported.
            if (i + 1 < text.size() && text[i + 1] == '\'')
                ++i;
            else
                quote = Quote::None;
            break;
        }
    }
    return false;
}

} // namespace scrivlet::format
