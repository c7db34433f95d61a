#include "src/text/large_edit/versioned_document.h"

#include <utility>

namespace scrivlet::large_editor {

VersionedDocument::VersionedDocument(engine::EngineDocument document, bool replayed)
    : document_(std::move(document)), version_(document_.revision()), saved_version_(replayed ? 0 : version_)
{
}

} // namespace scrivlet::large_editor
