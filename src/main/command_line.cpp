/*
 * Splits the line in one pass from left to right. The helpers share the index: each starts where
 * the last one stopped and leaves it just past what it took, so their order matters.
 */
#include "src/main/command_line.h"

namespace scrivlet {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The program name: backslashes are literal, quotes only toggle quoting.
std::string take_program_name(std::string_view line, std::size_t& i)
{
    std::string name;
    bool quoted = false;
    for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else
            name += line[i];
    }
    return name;
}

// Must start on a character that is not blank; it then moves on by at least one, which ends the
// caller's loop. A lone "" gives an empty argument, and an unclosed quote runs to the end of the
// line.
std::string take_argument(std::string_view line, std::size_t& i)
{
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
        const char c = line[i];
        if (c == '\\') {
            const std::size_t run_end = line.find_first_not_of('\\', i);
            const std::size_t run = (run_end == std::string_view::npos ? line.size() : run_end) - i;
            i += run;
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote. With two,
                // the quote stays unread and toggles quoting in the next round.
                argument.append(run / 2, '\\');
                if (run % 2 == 1) {
                    argument += '"';
                    ++i;
                }
            } else {
                argument.append(run, '\\');
            }
        } else if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                argument += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            argument += c;
            ++i;
        }
    }
    return argument;
}

void skip_blanks(std::string_view line, std::size_t& i)
{
    while (i < line.size() && is_blank(line[i]))
        ++i;
}

} // namespace

SplitCommandLine split_command_line(std::string_view line)
{
    SplitCommandLine result;
    std::size_t i = 0;
    result.program = take_program_name(line, i);
    // Skipping before each test keeps trailing blanks from adding an empty argument.
    for (skip_blanks(line, i); i < line.size(); skip_blanks(line, i))
        result.arguments.push_back(take_argument(line, i));
    return result;
}

} // namespace scrivlet
