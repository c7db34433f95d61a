/*
 * Passes the paths of a starting process to an instance already listening on the profile's socket,
 * and tells the caller by the outcome whether to start up itself. After connecting, it either asks
 * for the window or sorts out names that are not UTF-8 and sends the rest as one batch. One
 * deadline, fixed right after connecting, covers both sends and the reply together. A missing
 * socket path, a failed connection or send and a refusal all end as NoInstance.
 */
#include "src/tray/instance_handover.h"

#include <array>
#include <chrono>
#include <system_error>
#include <vector>

#include "src/platform/local_socket.h"
#include "src/tray/handover_message.h"
#include "src/tray/host_name.h"
#include "src/util/utf8.h"

namespace scrivlet::tray {
namespace {

namespace fs = std::filesystem;

// The host answers as soon as the batch is queued; this only bounds a hung one.
constexpr auto reply_timeout = std::chrono::seconds(5);

std::vector<fs::path> absolute_paths(std::span<const fs::path> paths)
{
    std::vector<fs::path> result;
    for (const auto& path : paths) {
        std::error_code error;
        fs::path absolute = fs::absolute(path, error);
        // If no absolute form can be found the path goes out as given, so the batch keeps its
        // length and order.
        if (error)
            result.push_back(path);
        else
            result.push_back(std::move(absolute));
    }
    return result;
}

void request_show(int fd, platform::Deadline deadline)
{
    const auto header = encode_header({show_main_code, 0});
    (void)platform::send_all(fd, header, deadline);
}

bool send_batch(int fd, std::span<const fs::path> paths, platform::Deadline deadline)
{
    const std::vector<std::byte> data = encode_path_batch(absolute_paths(paths));
    // Checked before the first byte goes out, so an oversized batch sends nothing and hand_over
    // returns NoInstance.
    if (data.size() > max_batch_bytes)
        return false;
    const auto header = encode_header({open_paths_code, static_cast<std::uint32_t>(data.size())});
    if (!platform::send_all(fd, header, deadline) || !platform::send_all(fd, data, deadline))
        return false;
    std::array<std::byte, reply_size> reply{};
    // Sending is not enough: the batch counts as taken only once a whole reply has arrived and
    // decodes to non-zero.
    return platform::receive_exact(fd, reply, deadline) && decode_reply(reply) != 0;
}

} // namespace

HandoverOutcome hand_over(
    const fs::path& socket_path, std::span<const fs::path> paths, std::vector<fs::path>* unsendable)
{
    const auto connection = platform::connect_local(socket_path);
    if (!connection)
        return HandoverOutcome::NoInstance;
    const auto deadline = std::chrono::steady_clock::now() + reply_timeout;
    if (paths.empty()) {
        request_show(connection->get(), deadline);
        return HandoverOutcome::ShowRequested;
    }
    // Sent as U+FFFD, such a name would reach the running instance as a
    // file that does not exist.
    std::vector<fs::path> sendable;
    // With three names of which one is not UTF-8, two are sent and one is appended to the list;
    // the outcome then depends on those two alone.
    for (const auto& path : paths) {
        if (utf8::is_valid(path.native()))
            sendable.push_back(path);
        else if (unsendable)
            unsendable->push_back(path);
    }
    if (sendable.empty())
        return HandoverOutcome::Unsendable;
    return send_batch(connection->get(), sendable, deadline) ? HandoverOutcome::HandedOver
                                                             : HandoverOutcome::NoInstance;
}

HandoverOutcome hand_over_to_running_instance(std::span<const fs::path> paths, std::vector<fs::path>* unsendable)
{
    const auto socket_path = tray_host_socket_path(FolderUse::Existing);
    if (!socket_path)
        return HandoverOutcome::NoInstance;
    return hand_over(*socket_path, paths, unsendable);
}

} // namespace scrivlet::tray
