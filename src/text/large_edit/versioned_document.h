#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/storage/engine_document.h"
#include "src/text/large_edit/edit_error.h"
#include "src/text/large_edit/selection.h"

namespace scrivlet::large_editor {

// One storage document with the version the editor shows and the version last
// written to disk, which together say whether there is anything to save.
class VersionedDocument {
public:
    // What one copy or cut may carry, so that the clipboard never holds more.
    static constexpr std::uint64_t copy_limit = 1024 * 1024;

    // A document replayed from a recovery point differs from the file on disk.
    VersionedDocument(engine::EngineDocument document, bool replayed);

    engine::EngineDocument& document() { return document_; }
    const engine::EngineDocument& document() const { return document_; }
    std::uint64_t version() const { return version_; }
    bool is_dirty() const { return version_ != saved_version_; }

    // The text now shown is `version`: after an edit, a replacement or a history step.
    void show_version(std::uint64_t version) { version_ = version; }
    // A save of the text taken at `version` reached the disk; later edits stay unsaved.
    void mark_saved(std::uint64_t version) { saved_version_ = version; }

    // Undoes (or redoes) `steps` of the storage's history, as many as one
    // entry of the editor's history covers. The steps taken before a failure
    // stay taken; the caller shows the restored version on success.
    tl::expected<void, EditError> step_storage(std::uint64_t steps, bool undo);

    // The text of the sorted, non-overlapping `ranges` for the clipboard, one
    // line each, leaving out empty ranges; empty when all are. Refused past
    // copy_limit before anything is read.
    tl::expected<std::string, EditError> copy_text(const std::vector<EditRange>& ranges) const;

    // Writes the document to the new file `target`. Refuses the document's
    // own file and any name that exists, and publishes only while the
    // document's source file is unchanged, so a copy never holds stale text.
    tl::expected<void, engine::EngineError> save_copy(const std::filesystem::path& target) const;

    // Takes a bulk job's output as the document's new text: only output made
    // from this document at its current revision, while its source file is
    // unchanged and the job was not cancelled. Unchanged output leaves the
    // document as it is.
    tl::expected<void, engine::BulkError> adopt_bulk_output(engine::BulkOutput& output);

private:
    engine::EngineDocument document_;
    std::uint64_t version_ = 0;
    std::uint64_t saved_version_ = 0;
};

} // namespace scrivlet::large_editor
