/*
 * Reports one error to the log and standard error, then ends the process without running static
 * destructors or atexit handlers.
 */
#include "src/main/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <spdlog/spdlog.h>

namespace scrivlet {

void exit_fatal(std::string_view text)
{
    std::string line(text);
    // Line breaks become blanks to keep the report on one line.
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    spdlog::critical("fatal start-up error: {}", line);
    std::fprintf(stderr, "scrivlet: %s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(fatal_exit_status);
}

} // namespace scrivlet
