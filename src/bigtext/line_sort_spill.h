// The sorter's scratch files: sorted runs written as records of a line
// number, a length, for a long line its place in the text, and the line's
// first bytes, and read back from the front through a buffer. Shared by the
// run phase, which writes runs, and the merge phase, which reads and writes
// them.

#pragma once

#include "src/bigtext/line_sort.h"
#include "src/bigtext/scratch_release.h"
#include "src/platform/unique_fd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::bigtext::detail {

tl::unexpected<SortError> fail(SortFailure failure, std::error_code code = {});
tl::unexpected<SortError> cancelled();

// Up to the first eight of `available` bytes as a number that orders as the
// bytes do. Inline: it runs for every line compared.
inline std::uint64_t big_endian_key(const char* bytes, std::uint64_t available)
{
    std::uint64_t key = 0;
    std::memcpy(&key, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(available, 8)));
    return __builtin_bswap64(key);
}

// Spill bytes are booked from several threads; the caller's account sees
// one at a time.
class Accounting {
public:
    explicit Accounting(SpillAccount* account) : account_(account) {}

    bool charge(std::uint64_t bytes)
    {
        if (account_ == nullptr)
            return true;
        std::lock_guard lock(mutex_);
        return account_->charge(bytes);
    }

    void release(std::uint64_t bytes)
    {
        if (account_ == nullptr || bytes == 0)
            return;
        std::lock_guard lock(mutex_);
        account_->release(bytes);
    }

private:
    SpillAccount* account_;
    std::mutex mutex_;
};

// An unnamed scratch file written through a buffer: records of a line
// number, a length, for a long line its place in the text, and the line's
// bytes (for a long line its first `inline_limit`); runs one after another.
class SpillFile {
public:
    static SortResult<std::shared_ptr<SpillFile>> create(const std::filesystem::path& folder, Accounting& accounting);

    explicit SpillFile(Accounting& accounting) : accounting_(&accounting) {}
    ~SpillFile()
    {
        accounting_->release(charged_);
        release_scratch_file(std::move(fd_));
    }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return written_ + buffer_.size(); }

    SortResult<void> append(std::uint64_t number, std::uint64_t length, std::uint64_t offset, std::string_view bytes);

    SortResult<void> flush();

private:
    // Booked before it reaches the disk.
    SortResult<void> write_out(std::string_view bytes);

    Accounting* accounting_;
    platform::UniqueFd fd_;
    std::uint64_t written_ = 0;
    std::uint64_t charged_ = 0;
    std::string buffer_;
};

// A sorted run: a stretch of a spill file, whose line numbers are counted
// from `base`.
struct Run {
    std::shared_ptr<SpillFile> file;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint64_t base = 0;
};

// Reads a run's records from the front through a buffer.
class RunReader {
public:
    // A short run never needs more buffer than its own bytes; zeroing the
    // full share for each of hundreds of tiny runs cost more than merging.
    RunReader(Run run, std::size_t buffer_size);

    const SortedLine& line() const { return line_; }
    // The line's first eight bytes as a number: most comparisons end here.
    std::uint64_t key() const { return key_; }

    // Moves to the next record; false after the last.
    SortResult<bool> next();

private:
    // At least `wanted` unread bytes in the buffer, reading more as needed.
    SortResult<void> ensure(std::size_t wanted);

    Run run_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    std::size_t consumed_ = 0;
    std::uint64_t read_ = 0;
    SortedLine line_;
    std::uint64_t key_ = 0;
};

} // namespace scrivlet::bigtext::detail
