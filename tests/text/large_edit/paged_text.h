#pragma once

#include <string>

#include "src/text/large_edit/page_cache.h"

namespace scrivlet::large_editor {

// A text held in memory that a page cache reads, counting its reads and
// failing them on demand.
struct PagedText {
    std::string bytes;
    int reads = 0;
    bool failing = false;

    PageCache cache()
    {
        return PageCache(
            [this](std::uint64_t offset, std::span<char> buffer) -> tl::expected<void, EditError> {
                if (failing)
                    return tl::unexpected(EditError::read(engine::EngineError::backing_file_changed()));
                ++reads;
                bytes.copy(buffer.data(), buffer.size(), offset);
                return {};
            },
            [this] { return bytes.size(); });
    }
};

} // namespace scrivlet::large_editor
