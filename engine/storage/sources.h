#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/backing_file.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// Where the bytes of a piece live. `None` marks "no piece" and internal tree nodes.
enum class SourceKind : std::uint8_t { Opened = 0, Append = 1, None = 2 };

// A span of one source's address space.
struct Piece {
    std::uint64_t start = 0;
    std::uint64_t len = 0;
    SourceKind kind = SourceKind::Opened;

    bool operator==(const Piece&) const = default;
};

// The byte sources of a document: the opened file, held read-only, and the
// append address space made of a live segment and sealed older segments.
struct Sources {
    BackingFilePtr opened;
    BackingFilePtr live;
    std::uint64_t opened_len = 0;
    std::int64_t opened_mtime = 0; // nanoseconds since 1970
    std::uint64_t live_start = 0;
    std::map<std::uint64_t, BackingFilePtr> sealed;
};

// A file and an offset inside it.
struct SegmentPosition {
    const BackingFile* file = nullptr;
    std::uint64_t offset = 0;
};

// Fails with BackingFileChanged when the opened file's size or time moved.
tl::expected<void, EngineError> check_backing_unchanged(const Sources& sources);
// The same through a descriptor of the opened file the caller holds, without
// its lock: for a reader with its own descriptors, whose checks then never
// hold up the window's reads.
tl::expected<void, EngineError> check_backing_unchanged(const Sources& sources, int opened_fd);

// Appends to the live segment; empty input gives no piece.
tl::expected<std::optional<Piece>, EngineError> append_bytes(
    const BackingFile& live, std::uint64_t live_start, std::string_view bytes);

// The file holding `offset` of the given source and the offset inside it.
SegmentPosition append_segment_at(const Sources& sources, std::uint64_t offset, SourceKind kind);

// Makes a finished scratch file the new live segment and seals the old one.
tl::expected<std::optional<Piece>, EngineError> adopt_append_segment(
    Sources& sources, platform::UniqueFd file, std::uint64_t length);

// Creates the anonymous scratch file that backs a live segment or a job's output.
tl::expected<platform::UniqueFd, EngineError> create_scratch_file();

} // namespace scrivlet::engine
