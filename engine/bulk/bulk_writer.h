#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// The scratch disk a job occupies: its copy plus every output and spill byte
// still on disk. A sort's merge threads give back spill files while the
// job's own writer books its output, so each booking holds the lock.
struct ScratchBudget {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
    std::mutex lock;

    // Books n more bytes, or ScratchLimit when they would not fit.
    tl::expected<void, BulkError> charge(std::uint64_t n)
    {
        const std::lock_guard held(lock);
        if (used + n < used || used + n > limit)
            return tl::unexpected(BulkError::scratch_limit());
        used += n;
        return {};
    }
    void release(std::uint64_t n)
    {
        const std::lock_guard held(lock);
        used -= n;
    }
};

// An anonymous scratch file for a job's copy, output or spilled rows.
tl::expected<platform::UniqueFd, BulkError> create_bulk_scratch_file();

// A buffered writer whose every byte is charged to the job's budget before
// it is written; the charge is given back when the writer is dropped.
class BulkWriter {
public:
    static constexpr std::size_t buffer_size = 8192;

    BulkWriter(platform::UniqueFd file, ScratchBudget& budget);
    ~BulkWriter();
    BulkWriter(BulkWriter&& other) noexcept;
    BulkWriter& operator=(BulkWriter&&) = delete;

    // The only way bytes reach the file.
    tl::expected<void, BulkError> write_limited(std::string_view bytes);
    // Appends [offset, offset + length) of `source`, charged like written
    // bytes; the kernel copies them without passing them through memory.
    tl::expected<void, BulkError> copy_limited(int source, std::uint64_t offset, std::uint64_t length);
    // Flushes and rewinds the file; the bytes written.
    tl::expected<std::uint64_t, BulkError> finish_bulk_output();

    std::uint64_t written() const { return written_; }
    int fd() const { return file_.get(); }
    ScratchBudget& budget() const { return *budget_; }
    // Hands over the file; its bytes stay charged and become the caller's
    // to release.
    platform::UniqueFd take_file();

private:
    tl::expected<void, BulkError> flush();
    tl::expected<void, BulkError> copy_through_buffer(int source, std::uint64_t offset, std::uint64_t length);

    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    platform::UniqueFd file_;
    ScratchBudget* budget_;
    std::uint64_t written_ = 0;
};

} // namespace scrivlet::engine
