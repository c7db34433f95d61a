/*
 * Matches dotted scope names and packages link targets and click handlers for the preview, with no
 * state shared between calls.
 */
#include "src/app/sidebar/link_helpers.h"

namespace scrivlet::sidebar {

bool scope_prefix_match(std::string_view name, std::string_view key)
{
    if (name == key)
        return true;
    // The dot test keeps "entity.names" from matching "entity.name", and the strict size test
    // keeps the index in range.
    return name.size() > key.size() && name.substr(0, key.size()) == key && name[key.size()] == '.';
}

HeadingLinkTarget heading_link_target(std::string_view anchor)
{
    return {std::string(anchor)};
}

std::function<void()> html_link_click(
    std::string target, std::shared_ptr<const std::function<void(std::string)>> open_link)
{
    return [target = std::move(target), open_link = std::move(open_link)] {
        if (open_link && *open_link)
            (*open_link)(target);
    };
}

} // namespace scrivlet::sidebar
