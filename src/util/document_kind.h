#pragma once

#include <cstdint>

namespace scrivlet {

// How a document is shown; the session stores it as "text", "image", "csv"
// or "large".
enum class DocumentKind : std::uint8_t {
    Text = 0,
    Image = 1,
    Csv = 2,
    Large = 3,
};

} // namespace scrivlet
