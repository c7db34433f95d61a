#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace scrivlet::texmath {

// The formulas of a list file: one per line, blank and "#" lines skipped.
inline std::vector<std::string> read_formula_file(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> formulas;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            formulas.push_back(line);
    return formulas;
}

} // namespace scrivlet::texmath
