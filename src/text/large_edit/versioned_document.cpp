#include "src/text/large_edit/versioned_document.h"

#include <utility>

#include "src/util/utf8.h"

namespace scrivlet::large_editor {

VersionedDocument::VersionedDocument(engine::EngineDocument document, bool replayed)
    : document_(std::move(document)),
      version_(document_.revision()),
      saved_version_(replayed ? 0 : version_)
{
}

tl::expected<void, EditError> VersionedDocument::step_storage(std::uint64_t steps, bool undo)
{
    for (std::uint64_t step = 0; step < steps; ++step) {
        auto moved = document_.undo_redo(document_.revision(), undo);
        if (!moved)
            return tl::unexpected(EditError{EditErrorCode::History, 0, {}, std::move(moved.error())});
        if (!*moved)
            return tl::unexpected(EditError{EditErrorCode::HistoryOutOfStep});
    }
    return {};
}

tl::expected<std::string, EditError> VersionedDocument::copy_text(const std::vector<EditRange>& ranges) const
{
    std::uint64_t total = 0;
    for (const EditRange& range : ranges) {
        if (range.start == range.end)
            continue;
        total += (total > 0 ? 1 : 0) + (range.end - range.start);
        if (total > copy_limit)
            return tl::unexpected(EditError{EditErrorCode::CopyTooLarge});
    }
    std::string collected;
    collected.reserve(total);
    for (const EditRange& range : ranges) {
        if (range.start == range.end)
            continue;
        if (!collected.empty())
            collected.push_back('\n');
        const std::size_t piece = collected.size();
        if (auto read = document_.read(range.start, range.end, collected); !read)
            return tl::unexpected(EditError::read(std::move(read.error())));
        if (!utf8::is_valid(std::string_view(collected).substr(piece)))
            return tl::unexpected(EditError{EditErrorCode::InvalidUtf8, range.start});
    }
    return collected;
}

} // namespace scrivlet::large_editor
