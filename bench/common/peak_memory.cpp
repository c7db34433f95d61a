/*
 * Resets and reads the kernel's high-water mark of this process's resident memory through two
 * files under /proc/self.
 */
#include "bench/common/peak_memory.h"

#include <fstream>
#include <string>

namespace scrivlet::bench {

void reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_rss_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is in kB, so 2048 becomes 2; stod skips the blanks before it and stops at the
        // unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

} // namespace scrivlet::bench
