/*
 * Tests the tray host from single connections up to a running server. The connection tests push
 * raw bytes through a socket pair in one thread and compare the reply with what a Recorder noted.
 * The folder tests point XDG_RUNTIME_DIR and TMPDIR at a scratch folder, to check where the socket
 * lives and to run a real server that hand_over talks to. There the handlers may run on the
 * server's thread, so the Recorder's state is shared under its mutex.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/local_socket.h"
#include "src/platform/unique_fd.h"
#include "src/tray/handover_message.h"
#include "src/tray/host_name.h"
#include "src/tray/host_server.h"
#include "src/tray/instance_handover.h"

namespace fs = std::filesystem;
using namespace scrivlet::tray;
using scrivlet::platform::UniqueFd;

namespace {

// The announced length normally equals the data's size; passing another one builds a message whose
// header disagrees with what follows.
std::vector<std::byte> message(
    std::uint64_t code, std::span<const std::byte> data, std::optional<std::uint32_t> length = {})
{
    const auto header = encode_header({code, length.value_or(static_cast<std::uint32_t>(data.size()))});
    std::vector<std::byte> bytes(header.size() + data.size());
    std::copy(header.begin(), header.end(), bytes.begin());
    std::copy(data.begin(), data.end(), bytes.begin() + header_size);
    return bytes;
}

// What the host did with the messages it was handed.
struct Recorder {
    // Guards the fields below when a server runs the handlers while the test thread looks on.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PathBatch> batches;
    int shows = 0;
    bool accept = true;

    HostHandlers handlers()
    {
        // The handlers hold a pointer to this Recorder, so it has to outlive a server that uses
        // them. The value returned for a batch decides the reply: 1 when accepted, 0 when not.
        return {[this](PathBatch batch) {
                    std::lock_guard lock(mutex);
                    batches.push_back(std::move(batch));
                    changed.notify_all();
                    return accept;
                },
            [this] {
                std::lock_guard lock(mutex);
                ++shows;
                changed.notify_all();
            }};
    }

    bool wait_for_show()
    {
        // A show request gets no reply, so the sender cannot tell when it was handled and has to
        // wait here. The predicate also catches a show that came before the wait began; after five
        // seconds the wait gives up with false.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return shows > 0; });
    }
};

// One connection served in this thread: the client's bytes are all written
// first, then the host answers; returns what the client reads back.
struct Exchange {
    std::vector<std::byte> reply;
};

// Passing an own_user other than the real one makes the client, which is this same process, look
// like a stranger.
Exchange serve(std::span<const std::byte> client_bytes, Recorder& recorder, uid_t own_user = ::geteuid())
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd client(ends[0]);
    UniqueFd host(ends[1]);
    // Everything is written before the host reads, so the message must fit the socket's buffer or
    // this thread would block. The sending side is then shut down, which lets a host that expects
    // more bytes see the end instead of waiting forever.
    EXPECT_EQ(
        ::write(client.get(), client_bytes.data(), client_bytes.size()), static_cast<ssize_t>(client_bytes.size()));
    ::shutdown(client.get(), SHUT_WR);
    serve_connection(host.get(), recorder.handlers(), own_user);
    // Closes the host's end, without which the read loop below would never come to an end of the
    // stream.
    host.reset();
    Exchange exchange;
    std::array<std::byte, 64> buffer{};
    ssize_t got = 0;
    while ((got = ::read(client.get(), buffer.data(), buffer.size())) > 0)
        exchange.reply.insert(exchange.reply.end(), buffer.begin(), buffer.begin() + got);
    return exchange;
}

std::vector<std::byte> reply_bytes(std::uint64_t value)
{
    const auto bytes = encode_reply(value);
    return {bytes.begin(), bytes.end()};
}

bool has_thread_named(std::string_view name)
{
    // Linux lists each thread of the process here, with its name in "comm"; getline drops the
    // newline that ends it.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            return true;
    }
    return false;
}

class HostFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder;
        // a leftover of an earlier run is removed first.
        root_ = fs::path(::testing::TempDir()) / ("tray-host-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "runtime");
        // Only the owner may enter, since a runtime folder open to others is passed over for the
        // fallback.
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
        }
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("TMPDIR", root_.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was not set before is unset again, not left pointing into the folder
        // about to be removed.
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            if (saved_.contains(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
        fs::remove_all(root_);
    }

    fs::path socket_path() const { return root_ / "runtime" / "host"; }

    fs::path root_;
    std::map<std::string, std::string> saved_;
};

} // namespace

// The ids must be equal; even root, user 0, is turned away by a host that runs as user 1000.
TEST(HostPeer, OnlyTheSameUserIsAccepted)
{
    EXPECT_TRUE(accepts_peer(1000, 1000));
    EXPECT_TRUE(accepts_peer(0, 0));
    EXPECT_FALSE(accepts_peer(0, 1000));
    EXPECT_FALSE(accepts_peer(1001, 1000));
}

TEST(HostConnection, TakesABatchAndRepliesWhetherItWasTaken)
{
    const std::vector<fs::path> paths = {"/x/a.md", "/x/b.md"};
    Recorder recorder;
    EXPECT_EQ(serve(message(open_paths_code, encode_path_batch(paths)), recorder).reply, reply_bytes(1));
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_EQ(recorder.batches[0], paths);
    EXPECT_EQ(recorder.shows, 0);

    // The batch still reaches the handler; only its answer changes, and with it the reply from 1
    // to 0.
    recorder.accept = false;
    EXPECT_EQ(serve(message(open_paths_code, encode_path_batch(paths)), recorder).reply, reply_bytes(0));
}

TEST(HostConnection, ShowRequestShowsWithoutReply)
{
    Recorder recorder;
    EXPECT_TRUE(serve(message(show_main_code, {}), recorder).reply.empty());
    EXPECT_EQ(recorder.shows, 1);
    EXPECT_TRUE(recorder.batches.empty());
}

TEST(HostConnection, RefusesOtherUsersAndMalformedMessagesWithoutEffect)
{
    const auto batch = encode_path_batch(std::vector<fs::path>{"/x/a.md"});
    const std::vector<std::byte> odd(5, std::byte{'a'});
    const auto empty_batch = encode_path_batch({});
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::vector<std::byte> reply;
        uid_t own_user = ::geteuid();
    };
    // A stranger or a message that breaks off gets silence, while a complete header with unusable
    // content gets the reply 0. The case over the cap sends no data at all, yet expects 0 and not
    // silence, so the length must be refused before the data is read. "Shorter than announced"
    // promises 64 bytes but sends 18.
    const Case cases[] = {
        {"another user", message(open_paths_code, batch), {}, ::geteuid() + 1},
        {"another user's show", message(show_main_code, {}), {}, ::geteuid() + 1},
        {"unknown code", message(0x53564F51, batch), reply_bytes(0)},
        {"no data", message(open_paths_code, {}), reply_bytes(0)},
        {"odd length", message(open_paths_code, odd), reply_bytes(0)},
        {"over the cap", message(open_paths_code, {}, max_batch_bytes + 2), reply_bytes(0)},
        {"nothing but the final NUL", message(open_paths_code, empty_batch), reply_bytes(0)},
        {"show with data", message(show_main_code, batch), reply_bytes(0)},
        {"shorter than announced", message(open_paths_code, batch, 64), {}},
        {"cut-off header", {std::byte{0x50}, std::byte{0x4F}}, {}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        EXPECT_EQ(serve(c.bytes, recorder, c.own_user).reply, c.reply) << c.name;
        EXPECT_TRUE(recorder.batches.empty()) << c.name;
        EXPECT_EQ(recorder.shows, 0) << c.name;
    }
}

// Follows the choice of folder as conditions worsen, so the steps depend on each other. Giving the
// fallback to another user needs the right to change ownership, usually root's; without it the
// test fails at that step.
TEST_F(HostFolderTest, SocketLivesInAPrivateFolderOfTheUser)
{
    EXPECT_EQ(tray_host_socket_path(FolderUse::Existing), root_ / "runtime" / tray_host_class_name());

    // A runtime folder that others may enter is not used; the fallback is
    // created only when asked for.
    fs::permissions(root_ / "runtime", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path fallback = root_ / ("scrivlet-" + std::to_string(::geteuid()));
    EXPECT_FALSE(tray_host_socket_path(FolderUse::Existing));
    EXPECT_EQ(tray_host_socket_path(FolderUse::CreateMissing), fallback / tray_host_class_name());
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(tray_host_socket_path(FolderUse::Existing), fallback / tray_host_class_name());

    // Another user's folder, or a link in its place, never serves.
    ASSERT_EQ(::chown(fallback.c_str(), ::geteuid() + 1, ::getegid()), 0);
    EXPECT_FALSE(tray_host_socket_path(FolderUse::CreateMissing));
    // Works because the fallback is still empty: asking for the socket's path created the folder
    // but no socket in it.
    fs::remove(fallback);
    fs::create_directory_symlink(root_ / "runtime", fallback);
    EXPECT_FALSE(tray_host_socket_path(FolderUse::CreateMissing));
}

TEST_F(HostFolderTest, LaterStartsHandOverToTheServingHost)
{
    // An ordinary file already sits at the socket's path, and start() must still succeed. A second
    // start on the same path must fail while the first host serves.
    std::ofstream(socket_path()) << "stale";
    Recorder recorder;
    auto server = TrayHostServer::start(socket_path(), recorder.handlers());
    ASSERT_TRUE(server) << server.error();
    // Only one host per socket.
    EXPECT_FALSE(TrayHostServer::start(socket_path(), recorder.handlers()));

    EXPECT_TRUE(has_thread_named("scrivlet-tray"));

    EXPECT_EQ(hand_over(socket_path(), {}), HandoverOutcome::ShowRequested);
    EXPECT_TRUE(recorder.wait_for_show());

    const std::vector<fs::path> paths = {"docs/a.md", "/abs/b.md"};
    EXPECT_EQ(hand_over(socket_path(), paths), HandoverOutcome::HandedOver);
    {
        // No wait is needed here: HandedOver follows the host's reply, which is sent after the
        // handler has stored the batch.
        std::lock_guard lock(recorder.mutex);
        ASSERT_EQ(recorder.batches.size(), 1u);
        // The relative path arrives made absolute against the current folder of the sender, since
        // the host may run in another one.
        EXPECT_EQ(recorder.batches[0], (PathBatch{fs::current_path() / "docs/a.md", "/abs/b.md"}));
    }

    {
        // Changed under the lock because the server's thread reads it in the handler. A refused
        // batch then gives the sender NoInstance, the same outcome as having no host at all.
        std::lock_guard lock(recorder.mutex);
        recorder.accept = false;
    }
    EXPECT_EQ(hand_over(socket_path(), paths), HandoverOutcome::NoInstance);

    // Ending the server must also take its socket file away, so that later starts, with or without
    // paths, find no instance.
    server->reset();
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_EQ(hand_over(socket_path(), paths), HandoverOutcome::NoInstance);
    EXPECT_EQ(hand_over(socket_path(), {}), HandoverOutcome::NoInstance);
}
