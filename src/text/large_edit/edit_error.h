#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/errors.h"

namespace scrivlet::large_editor {

enum class EditErrorCode : std::uint8_t {
    TooManySelections, // past EditModel::max_selections
    InvalidRange,
    TransactionTooLarge, // past EditModel::transaction_limit either way
    Misaligned, // an edit's end inside a grapheme cluster
    OutsideWindow, // a boundary the page read cannot place
    NoBoundary, // the segmenter found no cluster at an offset
    InvalidUtf8, // `offset`: where the valid text ends
    Segmenter, // `detail`: the segmenter's own message
    Read, // `engine`: the storage's failure
    CompositionOutsideSelection, // with several selections, past the one composed at
    CompositionTooLong, // past Composition::text_limit
    CompositionWindow, // a composition grown past Composition::text_limit
    History, // `engine`: the storage's failure to step its history
    HistoryOutOfStep, // the storage ran out of steps the editor's history still holds
    CopyTooLarge, // past VersionedDocument::copy_limit in all
};

// Why the large editor's text model refused or could not read; the words
// are in src/document/error_texts.
struct EditError {
    EditErrorCode code = EditErrorCode::InvalidRange;
    std::uint64_t offset = 0;
    std::string detail;
    std::optional<engine::EngineError> engine;

    static EditError read(engine::EngineError error) { return {EditErrorCode::Read, 0, {}, std::move(error)}; }

    bool operator==(const EditError&) const = default;
};

} // namespace scrivlet::large_editor
