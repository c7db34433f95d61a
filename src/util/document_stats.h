#pragma once

#include <cstdint>
#include <string_view>

namespace scrivlet {

// Counts of a document's text for the status bar.
struct DocumentStats {
    std::uint64_t chars = 0; // Unicode scalar values
    std::uint64_t words = 0; // runs of letters and digits, plus each CJK character on its own
    std::uint64_t lines = 1; // LF characters plus one

    static DocumentStats compute(std::string_view text);

    bool operator==(const DocumentStats&) const = default;
};

} // namespace scrivlet
