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

    // The statistics after `removed` was replaced by `inserted` in the text
    // these statistics describe, without reading the rest of the text.
    // `previous` and `next` are the whole characters just before and after
    // the edited stretch, empty at the ends of the text.
    DocumentStats after_edit(
        std::string_view previous, std::string_view removed, std::string_view inserted, std::string_view next) const;

    bool operator==(const DocumentStats&) const = default;
};

} // namespace scrivlet
