// Starts the built program and checks what the process itself shows: exit
// statuses, standard error and the log file.
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/main/launch_request.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

// The status stays -1 when the run had to be killed at the deadline.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

using Overrides = std::map<std::string, std::optional<std::string>>;

// Builds the child's environment from this process's own. An override with a value replaces or
// adds the variable, and one without a value removes it.
std::vector<std::string> environment_with(const Overrides& overrides)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Overridden names are left out here, so none can appear twice with the old value first.
        if (!overrides.contains(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [name, value] : overrides) {
        if (value)
            entries.push_back(name + "=" + *value);
    }
    return entries;
}

using scrivlet::test::read_file;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::path(::testing::TempDir()) / ("process-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "runtime");
        // Only the owner may have access, as the XDG rules demand of a runtime folder.
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        std::ofstream(root_ / "doc.md") << "# x";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs the program with stdout and stderr captured into files; a run
    // that takes longer than a generous limit is killed and fails the test.
    Outcome run(const std::vector<std::string>& arguments, Overrides overrides)
    {
        // try_emplace leaves a name the caller has passed untouched, even one passed without a
        // value, so these are only defaults. A test can thus remove SCRIVLET_PROFILE_DIR
        // altogether.
        overrides.try_emplace("XDG_RUNTIME_DIR", (root_ / "runtime").string());
        overrides.try_emplace("SCRIVLET_PROFILE_DIR", root_.string());
        overrides.try_emplace("QT_QPA_PLATFORM", "offscreen");
        overrides.try_emplace("SCRIVLET_EXIT_AFTER_SHOW", "1");
        overrides.try_emplace("SPDLOG_LEVEL", std::nullopt);
        overrides.try_emplace("NO_COLOR", std::nullopt);

        const std::string program = SCRIVLET_BINARY_DIR "/scrivlet";
        std::vector<std::string> argv_text = {program};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of argv_text, so they are gathered only after its
        // last insertion, which could move the strings. execve needs the null at the end of both
        // arrays.
        std::vector<char*> argv;
        for (auto& text : argv_text)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = environment_with(overrides);
        std::vector<char*> envp;
        for (auto& text : env_text)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        const fs::path out_file = root_ / "stdout";
        const fs::path err_file = root_ / "stderr";
        // Everything that allocates is done before the fork, which leaves the child only plain
        // system calls. The child changes into the test folder, so that an argument such as
        // "doc.md" names the file made in SetUp. If execve fails, _exit ends the child with 127
        // without running the exit handlers copied from the test process.
        const pid_t child = ::fork();
        if (child == 0) {
            ::chdir(root_.c_str());
            ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            ::dup2(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        Outcome outcome;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can watch the
        // deadline between polls. After a kill, the second waitpid collects the child so that it
        // does not remain as a zombie.
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end";
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A death by signal is shown in the manner of a shell: a segmentation fault, signal 11,
        // gives 139, apart from the statuses the tests expect.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = read_file(out_file);
        outcome.err = read_file(err_file);
        return outcome;
    }

    fs::path log_file() const { return root_ / "config" / "scrivlet.log"; }

    fs::path root_;
};

} // namespace

TEST_F(ProcessTest, UnmetExperimentModeEndsWithStatusTwoAndTheMessage)
{
    // The log's folder exists, so the missing log file at the end shows that the refused start did
    // not get as far as writing one.
    fs::create_directories(root_ / "config");
    const std::string expected = std::string(scrivlet::experiment_mode_message) + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> profile;
    };
    // The last row names the folder made in SetUp, which is no regular file.
    const Case cases[] = {
        {{"--engine-preview"}, root_.string()},
        {{"--engine-preview", "doc.md", "doc.md"}, root_.string()},
        {{"--engine-preview", "doc.md"}, "relative/profile"},
        {{"--engine-preview", "doc.md"}, std::nullopt},
        {{"--engine-preview", "runtime"}, root_.string()},
    };
    for (const auto& c : cases) {
        // Even at the trace level, standard error must hold the message and nothing else.
        const Outcome outcome = run(c.arguments, {{"SCRIVLET_PROFILE_DIR", c.profile}, {"SPDLOG_LEVEL", "trace"}});
        EXPECT_EQ(outcome.status, 2) << c.arguments.size();
        EXPECT_EQ(outcome.err, expected);
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(ProcessTest, NoDisplayEndsWithStatus101AndAnErrorLine)
{
    const Outcome outcome =
        run({}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(outcome.status, 101);
    EXPECT_TRUE(outcome.err.starts_with("scrivlet: ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n"));
}

TEST_F(ProcessTest, StartsAndLogsIntoTheConfigurationFolder)
{
    // The folder has to be made here, because the program logs to standard output when it is
    // missing.
    fs::create_directories(root_ / "config");
    // An unknown option and a missing file do not keep the program from starting.
    Outcome outcome = run({"doc.md", "--flag", "missing.md"}, {{"SPDLOG_LEVEL", "info"}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string coloured = read_file(log_file());
    EXPECT_NE(coloured.find("main window shown"), std::string::npos) << coloured;
    // The log file gets colours by default although it is no terminal; NO_COLOR turns them off in
    // the next run.
    EXPECT_NE(coloured.find("\033["), std::string::npos);

    // With the old log gone, what is read next can only come from the next run.
    fs::remove(log_file());
    outcome = run({}, {{"SPDLOG_LEVEL", "info"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string plain = read_file(log_file());
    EXPECT_NE(plain.find("main window shown"), std::string::npos);
    EXPECT_EQ(plain.find("\033["), std::string::npos);

    // Unset filter: errors only, so the information event is not written.
    fs::remove(log_file());
    outcome = run({}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::exists(log_file()));
    EXPECT_EQ(read_file(log_file()).find("main window shown"), std::string::npos);
}

TEST_F(ProcessTest, WithoutAConfigurationFolderEventsGoToStandardOutput)
{
    const Outcome outcome = run({}, {{"SPDLOG_LEVEL", "info"}, {"NO_COLOR", "1"}});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("main window shown"), std::string::npos) << outcome.out;
    // The program must not create the folder merely to have a place for its log.
    EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(ProcessTest, AcceptedExperimentModeOpensTheWindow)
{
    // The default profile from run is the absolute test folder, which meets the condition that the
    // refused cases with a relative or unset profile break.
    const Outcome outcome = run({"--engine-preview", "doc.md"}, {});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}
