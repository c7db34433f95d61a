#pragma once

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/errors.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {

enum class SnapshotRoad : std::uint8_t {
    Copy,
    // Read in place during the job (InPlaceText): for jobs that read the
    // text front to back once, where a copy would double what they write.
    InPlace,
};

// Copies the text of a document snapshot into a private scratch file, or
// takes it in place, checking that it is valid UTF-8 and that the opened
// file did not change.
tl::expected<BulkSnapshot, BulkError> capture_bulk_snapshot(
    const EngineDocument& document, std::stop_token cancel_flag, SnapshotRoad road = SnapshotRoad::Copy);

// Runs one job on a snapshot, which it consumes; the copy is closed when the
// job ends, whatever the outcome, and a failed job leaves no scratch file.
tl::expected<BulkOutput, BulkError> run_bulk_job(BulkSnapshot snapshot, const BulkRequest& request);

} // namespace scrivlet::engine
