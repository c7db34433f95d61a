#include "bench/common/process_time.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace scrivlet::bench {

namespace {

// Processor time of a process, or of one thread given its stat file.
double cpu_ms_of(const std::string& stat_file)
{
    std::ifstream stat(stat_file);
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos)
        return 0;
    // The fields after the command name, which may hold spaces.
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    double user = 0;
    double system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::atof(field.c_str());
        else if (i == 15)
            system = std::atof(field.c_str());
    }
    return (user + system) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpu_ms(pid_t pid)
{
    return cpu_ms_of("/proc/" + std::to_string(pid) + "/stat");
}

double ui_thread_cpu_ms(pid_t pid)
{
    return cpu_ms_of("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
}

} // namespace scrivlet::bench
