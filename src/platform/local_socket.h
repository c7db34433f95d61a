#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/types.h>
#include <tl/expected.hpp>

#include "src/platform/unique_fd.h"

namespace scrivlet::platform {

// Unix-domain stream sockets between processes of one machine. Every call
// retries on EINTR; errors carry the failed call and the system's error.

struct SocketError {
    std::string_view operation; // the call's name, a literal
    std::error_code code;
};

using Deadline = std::chrono::steady_clock::time_point;

// A listening socket bound at `path`; accepting on it never blocks. A file already at `path` (the socket
// of a process that ended) is removed first: the caller makes sure that no
// live server owns it.
tl::expected<UniqueFd, SocketError> listen_local(const std::filesystem::path& path);

// A connection to the socket at `path`.
tl::expected<UniqueFd, SocketError> connect_local(const std::filesystem::path& path);

// The next pending connection of a listening socket; none when there is
// none (the client may have gone away since poll reported it).
tl::expected<UniqueFd, SocketError> accept_local(int listen_fd);

// The user id the kernel recorded for the other end of a connection.
tl::expected<uid_t, SocketError> peer_user_id(int fd);

// Writes every byte, giving up at `deadline`.
tl::expected<void, SocketError> send_all(int fd, std::span<const std::byte> bytes, Deadline deadline);

// Reads exactly `out.size()` bytes, giving up at `deadline` or when the
// other end closes first.
tl::expected<void, SocketError> receive_exact(int fd, std::span<std::byte> out, Deadline deadline);

} // namespace scrivlet::platform
