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

} // namespace scrivlet::platform
