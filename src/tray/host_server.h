#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>
#include <tl/expected.hpp>

#include "src/platform/unique_fd.h"
#include "src/tray/pending_open_channel.h"

namespace scrivlet::tray {

// What the host does with the messages of later starts. Both run on the
// host's thread.
struct HostHandlers {
    // A batch from a later start; true only when the paths were taken.
    std::function<bool(PathBatch)> open_paths;
    // A later start without paths asks for the main window.
    std::function<void()> show_main;
};

// Only connections from this process's own user are served.
bool accepts_peer(uid_t peer, uid_t own);

// Reads one message from a connection and answers it: a peer of another
// user, an unknown code, a batch that is empty, oversized or of odd length
// and a show request with data all end without any effect. Never waits for
// the peer longer than a short limit.
void serve_connection(int fd, const HostHandlers& handlers, uid_t own_user);

// The running instance's end of the hand-over: a socket served one
// connection at a time on the thread "scrivlet-tray".
class TrayHostServer {
public:
    // Becomes the host at `socket_path`: takes the lock file beside it (held
    // by a live host, it fails), replaces a stale socket and starts serving.
    static tl::expected<std::unique_ptr<TrayHostServer>, std::string> start(
        const std::filesystem::path& socket_path, HostHandlers handlers);

    // Stops serving after the connection in hand, removes the socket.
    ~TrayHostServer();

    TrayHostServer(const TrayHostServer&) = delete;
    TrayHostServer& operator=(const TrayHostServer&) = delete;

private:
    TrayHostServer(std::filesystem::path socket_path, platform::UniqueFd lock, platform::UniqueFd listener,
        platform::UniqueFd stop_event, HostHandlers handlers);
    void run();

    std::filesystem::path socket_path_;
    platform::UniqueFd lock_;
    platform::UniqueFd listener_;
    platform::UniqueFd stop_event_;
    HostHandlers handlers_;
    std::thread thread_;
};

} // namespace scrivlet::tray
