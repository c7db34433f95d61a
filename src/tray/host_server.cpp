/*
 * Runs the hand-over host: a background thread that accepts local connections and serves them one
 * at a time. Starting takes the lock file, then the listening socket, then a stop event, and hands
 * all three to the object that owns the thread. Each connection is checked for its user, read as
 * one message and passed to a handler. The handlers run on this thread, not on the one that called
 * start. Destruction signals the stop event and waits for the thread before removing the socket.
 */
#include "src/tray/host_server.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "src/document/error_texts/error_texts.h"
#include "src/platform/file_lock.h"
#include "src/platform/local_socket.h"
#include "src/tray/handover_message.h"

namespace scrivlet::tray {
namespace {

constexpr auto connection_timeout = std::chrono::seconds(2);
// Linux limits a thread name to 16 bytes with its NUL; this one takes 14.
constexpr char thread_name[] = "scrivlet-tray";

bool is_acceptable_batch(const MessageHeader& header)
{
    // The data is UTF-16 code units, so its length must be even.
    return header.length > 0 && header.length <= max_batch_bytes && header.length % 2 == 0;
}

// The result of sending is dropped: the peer may have gone, and the request has been dealt with by
// then.
void send_reply(int fd, std::uint64_t reply, platform::Deadline deadline)
{
    const auto bytes = encode_reply(reply);
    (void)platform::send_all(fd, bytes, deadline);
}

} // namespace

bool accepts_peer(uid_t peer, uid_t own)
{
    return peer == own;
}

void serve_connection(int fd, const HostHandlers& handlers, uid_t own_user)
{
    // Comes before any byte is read, so another user's message is never decoded.
    const auto peer = platform::peer_user_id(fd);
    if (!peer || !accepts_peer(*peer, own_user)) {
        spdlog::warn("hand-over refused: the peer is not this user");
        return;
    }

    // One deadline covers header, data and reply together, so a peer that trickles bytes cannot
    // renew it and hold up the next connection. Time spent in open_paths counts against the reply.
    const auto deadline = std::chrono::steady_clock::now() + connection_timeout;
    std::array<std::byte, header_size> header_bytes{};
    if (!platform::receive_exact(fd, header_bytes, deadline))
        return;
    const MessageHeader header = decode_header(header_bytes);

    // A show request that carries data falls through to the malformed case and is answered with 0.
    if (header.code == show_main_code && header.length == 0) {
        handlers.show_main();
        return;
    }
    if (header.code != open_paths_code || !is_acceptable_batch(header)) {
        spdlog::warn("hand-over refused: malformed message");
        send_reply(fd, 0, deadline);
        return;
    }

    // The length was bounded by is_acceptable_batch, so the peer cannot ask for more than
    // max_batch_bytes of memory.
    std::vector<std::byte> data(header.length);
    if (!platform::receive_exact(fd, data, deadline))
        return;
    PathBatch batch = decode_path_batch(data);
    // A batch that decodes to no path is answered with 0 and does not reach the handler.
    const bool accepted = !batch.empty() && handlers.open_paths(std::move(batch));
    send_reply(fd, accepted ? 1 : 0, deadline);
}

tl::expected<std::unique_ptr<TrayHostServer>, std::string> TrayHostServer::start(
    const std::filesystem::path& socket_path, HostHandlers handlers)
{
    // The lock has its own file because the socket's file is removed on shutdown. The lock file
    // itself stays behind; holding the lock is what marks a host, not the file's presence.
    const std::filesystem::path lock_path = socket_path.native() + ".lock";
    platform::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return tl::unexpected("open " + lock_path.native() + ": " + error_texts::system_error(errno));
    // Has to succeed before listen_local touches the socket path, which may belong to a running
    // host.
    if (const auto locked = platform::try_lock_exclusive(lock.get()); !locked)
        return tl::unexpected("another instance is the host: " + locked.error().message());

    auto listener = platform::listen_local(socket_path);
    if (!listener)
        return tl::unexpected(error_texts::text(listener.error()));
    platform::UniqueFd stop_event(::eventfd(0, EFD_CLOEXEC));
    if (!stop_event)
        return tl::unexpected("eventfd: " + error_texts::system_error(errno));

    return std::unique_ptr<TrayHostServer>(new TrayHostServer(
        socket_path, std::move(lock), std::move(*listener), std::move(stop_event), std::move(handlers)));
}

// The thread starts inside the initialiser list and uses the listener, stop event and handlers at
// once. Members are initialised in the order the class declares them, so thread_ has to be
// declared after these.
TrayHostServer::TrayHostServer(std::filesystem::path socket_path, platform::UniqueFd lock, platform::UniqueFd listener,
    platform::UniqueFd stop_event, HostHandlers handlers)
    : socket_path_(std::move(socket_path)),
      lock_(std::move(lock)),
      listener_(std::move(listener)),
      stop_event_(std::move(stop_event)),
      handlers_(std::move(handlers)),
      thread_([this] { run(); })
{
    ::pthread_setname_np(thread_.native_handle(), thread_name);
}

TrayHostServer::~TrayHostServer()
{
    // An eventfd takes writes of exactly 8 bytes; a non-zero value makes it readable and wakes the
    // poll in run.
    const std::uint64_t one = 1;
    (void)!::write(stop_event_.get(), &one, sizeof(one));
    // Waits for a connection still being served, so the handlers and descriptors outlive their
    // last use.
    thread_.join();
    // Still under the lock, so this is our own socket.
    ::unlink(socket_path_.c_str());
}

void TrayHostServer::run()
{
    const uid_t own_user = ::geteuid();
    for (;;) {
        std::array<pollfd, 2> watched{{{listener_.get(), POLLIN, 0}, {stop_event_.get(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            spdlog::error("hand-over host stopped: {}", error_texts::system_error(errno));
            return;
        }
        // Looked at before the listener, so a stop wins over connections still waiting. Testing
        // for any event also ends the loop if the descriptor reports an error.
        if (watched[1].revents != 0)
            return;
        auto connection = platform::accept_local(listener_.get());
        if (!connection) {
            spdlog::error("hand-over host stopped: {}", error_texts::text(connection.error()));
            return;
        }
        // An accept that succeeds with an empty descriptor brings nothing to serve, and the loop
        // goes back to waiting.
        if (*connection)
            serve_connection(connection->get(), handlers_, own_user);
    }
}

} // namespace scrivlet::tray
