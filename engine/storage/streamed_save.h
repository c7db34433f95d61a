#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/engine_document.h"
#include "engine/storage/save_baseline.h"
#include "src/platform/temp_file.h"

namespace scrivlet::engine {

// The identity of the file at the document's path, checked against its baseline.
tl::expected<FileIdentity, EngineError> check_save_target(const EngineDocument& document);

// Streams the document's text into a new temporary file in `folder`, flushed
// to disk. The file gets `mode` less the umask and leaves nothing behind
// when the returned object goes away unpublished.
tl::expected<platform::TempFile, EngineError> write_tree_to_temp(
    const EngineDocument& document, const std::filesystem::path& folder, unsigned mode = 0666);

// What the writing half of an in-place save hands to the publishing half.
struct PreparedSave {
    std::filesystem::path path;
    std::optional<platform::TempFile> temp; // taken by the publication
    NodePtr root;
    std::uint64_t revision = 0;
    SaveBaselinePtr baseline;
};

// Writing half, on a snapshot and off the UI thread: the text goes into a
// temporary file beside the target that keeps the target's permissions.
tl::expected<PreparedSave, EngineError> write_in_place_save(const EngineDocument& snapshot);

// Publishing half, on the document's own thread: checks identity again under
// the baseline's publication lock, moves the temporary file over the target
// and refreshes the baseline.
tl::expected<void, EngineError> publish_in_place_save(EngineDocument& document, PreparedSave& job);

} // namespace scrivlet::engine
