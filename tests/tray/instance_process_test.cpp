// Starts the built program twice on one profile and checks the hand-over
// from the outside: exit statuses, the first instance's log and its socket.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/platform/local_socket.h"
#include "src/tray/handover_message.h"
#include "src/tray/host_name.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace scrivlet;
using scrivlet::test::eventually;

// POSIX leaves this declaration to the program; Instance reads the test run's own variables from
// it.
extern char** environ;

namespace {

// A full path, since execve does not search PATH.
const fs::path program_path = fs::path(SCRIVLET_BINARY_DIR) / "scrivlet";

using scrivlet::test::read_file;

// Counts overlapping hits too, as each search resumes one character after the last hit: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

using Environment = std::map<std::string, std::optional<std::string>>;

// One run of the program, ended by the test when still running.
class Instance {
public:
    // Builds the argument and environment arrays before the fork, so the child has only system
    // calls left to make before it becomes the program. A child that cannot execute the program
    // ends with status 127, which wait() then returns.
    Instance(const std::vector<std::string>& arguments, const Environment& overrides, const fs::path& folder)
    {
        std::vector<std::string> argv_text = {program_path.string()};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env_text;
        // An inherited variable is copied only when no override names it. An override with a value
        // is added afterwards, and one without a value leaves the variable unset in the child.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (!overrides.contains(text.substr(0, text.find('='))))
                env_text.push_back(text);
        }
        for (const auto& [name, value] : overrides) {
            if (value)
                env_text.push_back(name + "=" + *value);
        }
        // These pointers reach into the strings of argv_text and env_text, so neither vector may
        // change between here and execve.
        std::vector<char*> argv;
        for (auto& text : argv_text)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& text : env_text)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        // All runs of a test share one folder; the counter gives each run its own output file, and
        // the pid separates test processes.
        output_ = folder / ("output-" + std::to_string(::getpid()) + "-" + std::to_string(next_id_++));
        pid_ = ::fork();
        if (pid_ == 0) {
            ::chdir(folder.c_str());
            // Both streams go through this one descriptor and so share a file offset: neither
            // overwrites what the other wrote.
            const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Does nothing when wait() or kill() has already reaped the process.
    ~Instance() { kill(SIGKILL); }

    // The exit status, or none when it still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = 10s)
    {
        // Already reaped: a repeated call returns the stored status. After kill() there is none,
        // because that path does not record one.
        if (pid_ < 0)
            return status_;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs, so the poll goes on until the pid
        // itself comes back.
        if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
            return std::nullopt;
        // Once reaped, the pid may be given to an unrelated process; clearing it keeps kill() from
        // signalling that one.
        pid_ = -1;
        // A death by signal is reported the way shells do it: SIGKILL, signal 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    // Blocks until the process has ended, so a caller may rely on it being gone. With a signal
    // that does not end the process this would wait on.
    void kill(int signal)
    {
        if (pid_ < 0)
            return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string output() const { return read_file(output_); }

private:
    inline static int next_id_ = 0;
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path output_;
};

// Gives each test a fresh folder with a runtime directory, two profiles and two documents.
// Instances are locals of the test body, so they are killed before TearDown removes the folder
// under them.
class InstanceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::path(::testing::TempDir()) / ("instances-" + std::to_string(::getpid()));
        // Tests run in one process get the same folder name, so anything left from an earlier one
        // goes first.
        fs::remove_all(root_);
        for (const char* folder : {"runtime", "one/config", "two/config", "sub"})
            fs::create_directories(root_ / folder);
        // Mode 0700, which the XDG base directory specification requires of a runtime directory.
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before any instance starts.
        std::ofstream(root_ / "a.md") << "# a";
        std::ofstream(root_ / "sub" / "b.md") << "# b";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::unique_ptr<Instance> start(
        const std::vector<std::string>& arguments, const std::string& profile = "one", Environment overrides = {})
    {
        // try_emplace keeps an entry the caller passed, so these are only defaults: a test giving
        // SCRIVLET_EXIT_AFTER_SHOW the value "1" wins over the empty one below.
        overrides.try_emplace("XDG_RUNTIME_DIR", (root_ / "runtime").string());
        overrides.try_emplace("SCRIVLET_PROFILE_DIR", (root_ / profile).string());
        overrides.try_emplace("QT_QPA_PLATFORM", "offscreen");
        overrides.try_emplace("SPDLOG_LEVEL", "debug");
        overrides.try_emplace("NO_COLOR", "1");
        // Removes the variable if the test run itself has it set; a host that ended after showing
        // its window would break the tests that need it running.
        overrides.try_emplace("SCRIVLET_EXIT_AFTER_SHOW", std::nullopt);
        return std::make_unique<Instance>(arguments, overrides, root_);
    }

    // Works out the socket's path from the same function the program's sources provide, fed with
    // the resolved program path and the profile's config folder. A change to either input must be
    // made here as well.
    fs::path socket_of(const std::string& profile) const
    {
        const std::string name =
            tray::tray_host_class_name(fs::canonical(program_path).string(), (root_ / profile / "config").string());
        return root_ / "runtime" / name;
    }

    // Starts the first instance and waits until its host answers.
    std::unique_ptr<Instance> start_host(const std::string& profile = "one")
    {
        auto first = start({}, profile);
        EXPECT_TRUE(eventually([&] { return platform::connect_local(socket_of(profile)).has_value(); }))
            << first->output();
        return first;
    }

    std::string log_of(const std::string& profile) const
    {
        return read_file(root_ / profile / "config" / "scrivlet.log");
    }

    // Polls, because another process writes the log and the line may come after the second start
    // has already ended.
    bool logged(const std::string& profile, const std::string& text) const
    {
        return eventually([&] { return log_of(profile).find(text) != std::string::npos; });
    }

    fs::path root_;
};

} // namespace

TEST_F(InstanceProcessTest, SecondStartHandsItsPathsToTheFirstAndEnds)
{
    auto first = start_host();

    // Instances run in root_, so the relative names resolve there. Of the four arguments only the
    // two existing files count as paths, hence the 2 in the log line below.
    auto second = start({"a.md", "--flag", "sub/b.md", "missing.md"});
    EXPECT_EQ(second->wait(), 0);
    EXPECT_EQ(second->output(), "");

    // Made absolute by the sender, in command-line order.
    ASSERT_TRUE(logged("one", "paths handed over by another instance: 2")) << log_of("one");
    const std::string log = log_of("one");
    // The newline ties the match to the end of the line, so a longer path with the same beginning
    // does not count.
    const auto a = log.find("handed-over path: " + (root_ / "a.md").string() + "\n");
    const auto b = log.find("handed-over path: " + (root_ / "sub/b.md").string() + "\n");
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_TRUE(logged("one", "main window brought to the front"));

    // They open as tabs, the last one active; the session shows it.
    nlohmann::json session;
    EXPECT_TRUE(eventually([&] {
        // With exceptions off, a missing or half-written file parses to a discarded value, which
        // is not an object, and the poll tries again.
        session = nlohmann::json::parse(read_file(root_ / "one/config/session.json"), nullptr, false);
        // A missing "documents" key becomes null here, whose size is 0, so that also means polling
        // on.
        return session.is_object() && session["documents"].size() == 2;
    })) << session.dump();
    EXPECT_EQ(session["documents"][0]["path"], (root_ / "a.md").string());
    EXPECT_EQ(session["documents"][1]["path"], (root_ / "sub/b.md").string());
    EXPECT_EQ(session["active"], 1);

    // The second start wrote nothing to the shared log.
    EXPECT_EQ(count(log_of("one"), "main window shown"), 1u);
    // No notification area offscreen: no icon, yet the host serves.
    EXPECT_EQ(log.find("tray icon ready"), std::string::npos);
    // A zero limit asks for the state right now: the host must still be running.
    EXPECT_FALSE(first->wait(0ms));
}

TEST_F(InstanceProcessTest, SecondStartWithoutPathsShowsTheFirstWindow)
{
    auto first = start_host();
    // Neither argument names an existing file, so no path is handed over and only the window is
    // raised.
    auto second = start({"--flag", "missing.md"});
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(logged("one", "main window brought to the front")) << log_of("one");
    EXPECT_EQ(log_of("one").find("handed over"), std::string::npos);
    EXPECT_EQ(count(log_of("one"), "main window shown"), 1u);
}

TEST_F(InstanceProcessTest, DifferentProfilesNeverMeet)
{
    auto first = start_host("one");
    EXPECT_NE(socket_of("one"), socket_of("two"));

    // This start becomes the host of its own profile and would run on; the variable makes it end
    // by itself so that wait() gets a status.
    auto second = start({"a.md"}, "two", {{"SCRIVLET_EXIT_AFTER_SHOW", "1"}});
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(logged("two", "main window shown")) << second->output();
    // The socket file is expected to outlast the process that made it.
    EXPECT_TRUE(fs::exists(socket_of("two")));
    EXPECT_EQ(log_of("one").find("handed over"), std::string::npos);
    EXPECT_EQ(log_of("one").find("brought to the front"), std::string::npos);
}

TEST_F(InstanceProcessTest, MalformedMessagesChangeNothingAndTheHostServesOn)
{
    auto first = start_host();

    // The assertions return from the lambda only, not from the test. Each message gets its own
    // connection, and a reply of 0 means refused.
    const auto send_raw = [&](std::span<const std::byte> bytes) {
        auto connection = platform::connect_local(socket_of("one"));
        ASSERT_TRUE(connection);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        ASSERT_TRUE(platform::send_all(connection->get(), bytes, deadline));
        std::array<std::byte, tray::reply_size> reply{};
        ASSERT_TRUE(platform::receive_exact(connection->get(), reply, deadline));
        EXPECT_EQ(tray::decode_reply(reply), 0u);
    };
    // Announces a body of 67,108,864 bytes but sends none, so the refusal has to come from the
    // header alone.
    send_raw(tray::encode_header({tray::open_paths_code, 64 * 1024 * 1024}));
    // The length is 0 here, which leaves the code as the reason for refusal.
    send_raw(tray::encode_header({0x41424344, 0}));

    auto second = start({"a.md"});
    EXPECT_EQ(second->wait(), 0);
    EXPECT_TRUE(logged("one", "paths handed over by another instance: 1"));
    EXPECT_EQ(count(log_of("one"), "paths handed over"), 1u);
    EXPECT_EQ(count(log_of("one"), "hand-over refused: malformed message"), 2u);
}

TEST_F(InstanceProcessTest, AStartAfterACrashBecomesTheNewHost)
{
    auto first = start_host();
    // SIGKILL leaves the program no chance to clean up, so its socket file stays behind with
    // nobody listening.
    first->kill(SIGKILL);
    ASSERT_TRUE(fs::exists(socket_of("one")));

    auto second = start({"a.md"});
    // Both runs append to the same log: one line from the killed host and one from the second
    // start, which must have opened its own window.
    EXPECT_TRUE(eventually([&] { return count(log_of("one"), "main window shown") == 2; })) << log_of("one");
    // Shows that the new host really answers on the socket.
    auto third = start({});
    EXPECT_EQ(third->wait(), 0);
    EXPECT_TRUE(logged("one", "main window brought to the front"));
    EXPECT_FALSE(second->wait(0ms));
}

TEST_F(InstanceProcessTest, WhatCannotBeOpenedIsRefusedWithAReasonNeverAccepted)
{
    auto first = start_host();
    // Opening a pipe for reading blocks until a writer appears, so it must be recognised without
    // being opened that way.
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
    // The byte B2 can only continue a UTF-8 character, not begin one, which makes this name
    // invalid.
    std::ofstream(root_ / "\xB2\xE2.md") << "gbk name";

    // At the sender: a line for each, status 1, nothing handed over.
    auto second = start({"pipe", "/proc/self/status", "\xB2\xE2.md"});
    EXPECT_EQ(second->wait(), 1);
    const std::string output = second->output();
    EXPECT_NE(output.find("无法打开 pipe：不是普通文件或文件夹\n"), std::string::npos) << output;
    EXPECT_NE(output.find("无法打开 /proc/self/status：这是系统生成的伪文件，不能作为文档打开\n"), std::string::npos);
    EXPECT_NE(
        output.find("无法交给正在运行的实例打开 " + (root_ / "\xB2\xE2.md").string() + "：文件名不是有效的 UTF-8\n"),
        std::string::npos);
    EXPECT_EQ(log_of("one").find("paths handed over"), std::string::npos);

    // At the receiver: a batch of which nothing can be opened is refused.
    auto connection = platform::connect_local(socket_of("one"));
    ASSERT_TRUE(connection);
    // Encoded directly, these skip the sender's checks, so the receiver has to refuse the missing
    // file, the pipe and the relative path itself.
    const std::vector<fs::path> unopenable = {root_ / "missing.md", root_ / "pipe", "relative.md"};
    const auto data = tray::encode_path_batch(unopenable);
    // One deadline covers both sends and the reply.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    ASSERT_TRUE(platform::send_all(connection->get(),
        tray::encode_header({tray::open_paths_code, static_cast<std::uint32_t>(data.size())}), deadline));
    ASSERT_TRUE(platform::send_all(connection->get(), data, deadline));
    std::array<std::byte, tray::reply_size> reply{};
    ASSERT_TRUE(platform::receive_exact(connection->get(), reply, deadline));
    EXPECT_EQ(tray::decode_reply(reply), 0u);
}

TEST_F(InstanceProcessTest, AnExperimentStartLeavesTheRunningInstancesSessionAlone)
{
    auto first = start_host();
    auto second = start({"a.md"});
    EXPECT_EQ(second->wait(), 0);
    const fs::path session = root_ / "one/config/session.json";
    // The snapshot below is taken only after the hand-over has reached the session file; an
    // earlier one would differ for a harmless reason.
    EXPECT_TRUE(eventually([&] { return read_file(session).find("a.md") != std::string::npos; }));
    const std::string written = read_file(session);
    fs::create_directories(root_ / "one/config/backups");
    std::ofstream(root_ / "one/config/backups/0a1b2c3d-0000-4000-8000-00000000000a.md") << "kept";

    // Uses the running host's profile, yet must neither rewrite its session nor remove the planted
    // backup.
    auto experiment = start({"--engine-preview", "sub/b.md"}, "one", {{"SCRIVLET_EXIT_AFTER_SHOW", "1"}});
    EXPECT_EQ(experiment->wait(), 0) << experiment->output();
    EXPECT_EQ(read_file(session), written);
    EXPECT_TRUE(fs::exists(root_ / "one/config/backups/0a1b2c3d-0000-4000-8000-00000000000a.md"));
}
