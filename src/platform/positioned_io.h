#pragma once

#include <cstdint>
#include <span>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::platform {

// Reads into `buffer` from `offset` until it is full or the file ends;
// interrupted reads are retried. Returns the number of bytes read.
tl::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<char> buffer);

// Writes all of `bytes` at `offset`; interrupted writes are retried.
tl::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const char> bytes);

// Writes all of `bytes` at the descriptor's current position.
tl::expected<void, std::error_code> write_all(int fd, std::span<const char> bytes);

// Copies `length` bytes of `from` at `from_offset` to `to` at `to_offset`
// inside the kernel, so they never pass through this process; interrupted
// copies are retried. Returns the number copied, fewer only where `from`
// ends. Files the kernel cannot copy between fail with EXDEV, EINVAL,
// EOPNOTSUPP or ENOSYS (see `cannot_copy_in_kernel`).
tl::expected<std::uint64_t, std::error_code> copy_range(
    int from, std::uint64_t from_offset, int to, std::uint64_t to_offset, std::uint64_t length);

// True for the errors with which `copy_range` refuses a pair of files, where
// the bytes must be written by hand instead.
bool cannot_copy_in_kernel(const std::error_code& error);

} // namespace scrivlet::platform
