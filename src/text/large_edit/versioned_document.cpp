#include "src/text/large_edit/versioned_document.h"

#include <utility>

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

} // namespace scrivlet::large_editor
