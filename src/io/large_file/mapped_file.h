#pragma once

#include "src/io/file/text_encoding.h"
#include "src/io/large_file/error.h"
#include "src/platform/file_identity.h"
#include "src/platform/mapped_region.h"
#include "src/platform/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace scrivlet::large_file {

// A large file opened read-only: a memory map of the whole file, or, when the
// system refuses the map, the descriptor read with positioned reads. Reads
// never move a file position, so one MappedFile may be read from many
// threads at once. A file truncated by another program never crashes the
// process: the map turns missing pages into zeros and `truncated_since_open`
// reports it, positioned reads report an unexpected end.
class MappedFile {
public:
    enum class Access { MapWhenPossible, PositionedReads };

    // `PositionedReads` serves the file through positioned reads even where it
    // could be mapped.
    static Result<MappedFile> open(const std::filesystem::path& path, Access access = Access::MapWhenPossible);

    MappedFile(MappedFile&&) noexcept = default;
    MappedFile& operator=(MappedFile&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    const TextEncoding& encoding() const { return encoding_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t bom_length() const { return bom_length_; }
    bool is_mapped() const { return region_.data() != nullptr; }
    // The whole file when mapped; empty otherwise.
    std::string_view mapped_bytes() const { return region_.bytes(); }

    // The bytes of [start, end), both clamped to the file first, so a range
    // past the end yields fewer or no bytes.
    Result<std::string> read_range(std::uint64_t start, std::uint64_t end) const;
    // Fills `buffer` with the bytes from `start` through the descriptor, never
    // the map, and returns what was read: less than the buffer only at the end
    // of the file. A whole-file pass goes faster through one reused buffer
    // than through the page faults of the map.
    Result<std::string_view> read_into(std::uint64_t start, std::span<char> buffer) const;
    // The open file, for copies the kernel makes from it.
    int descriptor() const { return fd_.get(); }
    // Tells the kernel that reads through the descriptor will run from
    // start to end, so it reads further ahead.
    void advise_sequential() const;

    // Starts reading mapped bytes ahead of a sequential scan.
    void prefetch(std::uint64_t start, std::uint64_t length) const { region_.prefetch(start, length); }
    // Gives back the mapped pages of a stretch that will not be read again
    // soon, so a whole-file scan does not keep the file resident.
    void drop_pages(std::uint64_t start, std::uint64_t length) const { region_.drop_pages(start, length); }

    // Calls `visit` with consecutive pieces of [start, end) (clamped) and the
    // absolute offset of each piece's first byte, in blocks of `block_size`
    // bytes. When mapped, the first block comes from the map and the rest
    // through one reused buffer, so that a scan over gigabytes does not keep
    // the file resident. `visit` returns false to stop.
    using PieceVisitor = std::function<bool(std::string_view piece, std::uint64_t offset)>;
    Result<void> visit_range(
        std::uint64_t start, std::uint64_t end, const PieceVisitor& visit, std::uint64_t block_size = 1 << 20) const;

    // True when another program shortened the file since it was opened, so
    // that what was read from it may be wrong. Appending is no such change:
    // the bytes this file covers stay as they were.
    bool truncated_since_open() const;
    // True on any change of size or modification time, and when the path
    // now names another file: what a job about to replace the file must not
    // have missed.
    bool changed_since_open() const;
    // The file's identity, size and modification time when it was opened.
    const platform::FileStatus& opened_status() const { return status_; }

private:
    MappedFile() = default;

    std::filesystem::path path_;
    platform::UniqueFd fd_;
    platform::MappedRegion region_;
    TextEncoding encoding_;
    std::uint64_t length_ = 0;
    std::uint64_t bom_length_ = 0;
    platform::FileStatus status_;
};

} // namespace scrivlet::large_file
