/*
 * Sets up Unix-domain stream sockets and moves bytes over them against a deadline. The listening
 * and connecting calls first turn the path into a sockaddr_un, then open a close-on-exec socket
 * held by a UniqueFd, so an early return closes it. The two transfer loops wait in wait_ready
 * before each attempt and shrink their span by what the kernel took, so one deadline covers the
 * whole transfer, not each piece.
 */
#include "src/platform/local_socket.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

// The error number comes in as an argument, so errno is read before a local UniqueFd closes its
// descriptor and could change it.
tl::unexpected<SocketError> failure(std::string_view operation, int error_number)
{
    return tl::unexpected(SocketError{operation, std::error_code(error_number, std::system_category())});
}

tl::unexpected<SocketError> failure(std::string_view operation, std::errc error)
{
    return tl::unexpected(SocketError{operation, std::make_error_code(error)});
}

tl::expected<sockaddr_un, SocketError> socket_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must leave room for the terminating zero that the zeroed struct supplies: with the
    // 108 bytes of Linux, 107 is the longest. An empty path gets the same error.
    if (text.empty() || text.size() >= sizeof(address.sun_path))
        return failure("socket address", std::errc::filename_too_long);
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

tl::expected<UniqueFd, SocketError> new_stream_socket(int flags = 0)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    if (!fd)
        return failure("socket", errno);
    return fd;
}

// Waits until `fd` is ready for `events`; false on timeout or error.
bool wait_ready(int fd, short events, Deadline deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so 0.6 ms counts as expired. It is worked
        // out anew on each pass, so interruptions do not extend the wait.
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // poll also reports a hang-up or socket error here; the send or recv that follows then
        // tells the caller which.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

tl::expected<UniqueFd, SocketError> listen_local(const std::filesystem::path& path)
{
    const auto address = socket_address(path);
    if (!address)
        return tl::unexpected(address.error());
    auto fd = new_stream_socket(SOCK_NONBLOCK);
    if (!fd)
        return fd;
    // bind fails with EADDRINUSE while a file has this name, even if no process listens on it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return failure("unlink", errno);
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return failure("bind", errno);
    if (::listen(fd->get(), 16) != 0)
        return failure("listen", errno);
    return fd;
}

tl::expected<UniqueFd, SocketError> connect_local(const std::filesystem::path& path)
{
    const auto address = socket_address(path);
    if (!address)
        return tl::unexpected(address.error());
    auto fd = new_stream_socket();
    if (!fd)
        return fd;
    while (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        if (errno != EINTR)
            return failure("connect", errno);
    }
    return fd;
}

tl::expected<UniqueFd, SocketError> accept_local(int listen_fd)
{
    for (;;) {
        UniqueFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (fd)
            return fd;
        if (errno == EINTR)
            continue;
        // An empty descriptor without an error means nothing to accept: the caller goes back to
        // polling.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
            return UniqueFd();
        return failure("accept", errno);
    }
}

tl::expected<uid_t, SocketError> peer_user_id(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return failure("SO_PEERCRED", errno);
    return credentials.uid;
}

tl::expected<void, SocketError> send_all(int fd, std::span<const std::byte> bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        if (!wait_ready(fd, POLLOUT, deadline))
            return failure("send", std::errc::timed_out);
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT keeps a blocking socket from waiting past the deadline.
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return failure("send", errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

tl::expected<void, SocketError> receive_exact(int fd, std::span<std::byte> out, Deadline deadline)
{
    while (!out.empty()) {
        if (!wait_ready(fd, POLLIN, deadline))
            return failure("receive", std::errc::timed_out);
        const ssize_t got = ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
        // Zero means the other end closed before the span was full; bytes already received stay in
        // the caller's buffer.
        if (got == 0)
            return failure("receive", std::errc::connection_reset);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return failure("recv", errno);
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

} // namespace scrivlet::platform
