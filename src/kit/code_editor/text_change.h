#pragma once

#include <cstddef>
#include <string>

namespace scrivlet::kit {

// One edit of the editor's text, in UTF-8 byte offsets of the text before
// it, with the bytes it removed and inserted.
struct TextChange {
    std::size_t start = 0;
    std::string removed;
    std::string inserted;
    bool by_user = false;
};

} // namespace scrivlet::kit
