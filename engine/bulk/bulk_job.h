#pragma once

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/errors.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {

// Copies the text of a document snapshot into a private scratch file,
// checking that it is valid UTF-8 and that the opened file did not change.
tl::expected<BulkSnapshot, BulkError> capture_bulk_snapshot(
    const EngineDocument& document, std::stop_token cancel_flag);

// Runs one job on a snapshot, which it consumes; the copy is closed when the
// job ends, whatever the outcome, and a failed job leaves no scratch file.
tl::expected<BulkOutput, BulkError> run_bulk_job(BulkSnapshot snapshot, const BulkRequest& request);

} // namespace scrivlet::engine
