#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::find {

// A group reference of a replacement template: a number when the name is
// all digits, else a name.
struct GroupRef {
    std::string_view name;
    std::optional<std::size_t> number;
};

// Expands `$$`, `$name`, `${name}` and `$N` in `replacement`. `group` gives a
// group's text, or nothing when the group does not exist or did not take
// part; a `$` not followed by a valid name stays a literal `$`.
void expand_replacement(std::string_view replacement,
                        const std::function<std::optional<std::string_view>(const GroupRef&)>& group,
                        std::string& out);

} // namespace scrivlet::find
