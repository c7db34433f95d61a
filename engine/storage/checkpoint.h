#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/buffered_writer.h"
#include "engine/storage/engine_document.h"
#include "engine/storage/sha256.h"
#include "engine/tree/tree_node.h"

namespace scrivlet::engine {

// A checkpoint stores a document's text as a delta against the file on disk:
// "SVDELTA", version 1, the base file's fingerprint, the text length, COPY and
// LITERAL records, and a trailing SHA-256 over everything before it.
inline constexpr std::string_view checkpoint_magic = "SVDELTA";
inline constexpr char checkpoint_version = 0x01;
inline constexpr std::size_t checkpoint_header_size = 48;
inline constexpr std::size_t checkpoint_trailer_size = 32;

enum class RecordTag : std::uint8_t { Copy = 0x00, Literal = 0x01 };

// Source bytes [start, end) appear in the base file at `base_offset`.
struct BaseRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t base_offset = 0;
};

// Sorted, non-overlapping base ranges per source kind.
struct BaseRanges {
    std::vector<BaseRange> opened;
    std::vector<BaseRange> append;

    const std::vector<BaseRange>& of(SourceKind kind) const { return kind == SourceKind::Opened ? opened : append; }
};

// A COPY record not yet written, so that adjacent runs can merge.
struct PendingCopy {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Pins the base file: identity, times, size, path and content.
tl::expected<Digest, EngineError> document_fingerprint(const EngineDocument& document);

BaseRanges collect_base_ranges(const NodePtr& baseline_root);

// Writes the records of the first `total` bytes of the text; the last COPY
// may stay in `pending` for the caller to write.
tl::expected<void, EngineError> write_delta_records(const NodePtr& root, std::uint64_t total, const BaseRanges& ranges,
    const Sources& sources, BufferedWriter& writer, std::optional<PendingCopy>& pending);

tl::expected<void, EngineError> write_copy_record(BufferedWriter& writer, std::uint64_t offset, std::uint64_t length);

// Writes a complete checkpoint of `snapshot` to `fd` (an empty file at
// position 0), flushed to disk. Returns the trailer digest.
tl::expected<Digest, EngineError> write_checkpoint(
    const EngineDocument& snapshot, const Digest& fingerprint, const BaseRanges& ranges, int fd);

struct VerifiedCheckpoint {
    std::uint64_t body_length = 0;
    Digest trailer{};
};

// Checks size, magic, version and trailer; never writes.
tl::expected<VerifiedCheckpoint, EngineError> verify_checkpoint(int fd);

// Rebuilds the text a checkpoint describes on top of `document`, freshly
// opened from the same path; literal bytes go to its live segment. The
// caller installs the returned root.
tl::expected<NodePtr, EngineError> replay_checkpoint(EngineDocument& document, int fd);

} // namespace scrivlet::engine
