/*
 * Splits each path at "/" into views of its own text and compares the two lists, so "/a//./b/" and
 * "/a/b" both become "/", "a", "b".
 */
#include "src/util/same_path.h"

#include <string_view>
#include <vector>

namespace scrivlet {
namespace {

std::vector<std::string_view> path_components(std::string_view text)
{
    std::vector<std::string_view> components;
    if (text.starts_with('/'))
        components.emplace_back("/");
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // "./a" keeps its "."; in "/./a" the root is already listed, so the "." is dropped.
        const bool leading_dot = part == "." && components.empty();
        if (!part.empty() && (part != "." || leading_dot))
            components.push_back(part);
        start = end + 1;
    }
    return components;
}

} // namespace

bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return path_components(a.native()) == path_components(b.native());
}

} // namespace scrivlet
