#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

struct SplitCommandLine {
    std::string program; // empty when the line was empty
    std::vector<std::string> arguments;
};

// Splits one raw command line by the Windows rules: the program name runs to
// the first blank outside quotes with backslashes literal; arguments are
// separated by blanks outside quotes, "" inside quotes is a literal quote,
// and 2n (2n+1) backslashes before a quote give n backslashes and a quoting
// toggle (a literal quote). Used where a whole command line arrives as one
// string; the process's own arguments come from argv.
SplitCommandLine split_command_line(std::string_view line);

} // namespace scrivlet
