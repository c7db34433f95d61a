// Ends the real program with the signals of a logout or Ctrl+C while a
// typed key waits for its backup, in a private X server, and checks what it
// left on disk.
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using scrivlet::test::eventually;
using scrivlet::test::PrivateXServer;
using scrivlet::test::spawn;
using scrivlet::test::wait_status;

namespace {

using scrivlet::test::read_file;

class QuitSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::path(::testing::TempDir()) / ("quit-signal-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "runtime");
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        server_ = std::make_unique<PrivateXServer>(root_ / "xvfb.log", "1280x800x24");
        ASSERT_FALSE(server_->display().empty()) << read_file(root_ / "xvfb.log");
    }

    void TearDown() override
    {
        server_.reset();
        fs::remove_all(root_);
    }

    std::vector<std::string> environment(const fs::path& profile) const
    {
        return {"DISPLAY=" + server_->display(), "QT_QPA_PLATFORM=xcb", "SCRIVLET_PROFILE_DIR=" + profile.string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(), "SPDLOG_LEVEL=info", "NO_COLOR=1"};
    }

    bool xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return wait_status(spawn(argv, {"DISPLAY=" + server_->display()}, root_ / "xdotool.log")) == 0;
    }

    fs::path root_;
    std::unique_ptr<PrivateXServer> server_;
};

} // namespace

TEST_F(QuitSignalTest, EachQuitSignalKeepsTheLastKeyTheSessionAndEndsCleanly)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        const fs::path profile = root_ / ("profile-" + std::to_string(signal));
        const fs::path doc = root_ / ("doc-" + std::to_string(signal) + ".md");
        std::ofstream(doc) << "base\n";
        const pid_t program =
            spawn({SCRIVLET_BINARY_DIR "/scrivlet", doc.string()}, environment(profile), root_ / "program.log");
        const fs::path session = profile / "config" / "session.json";
        ASSERT_TRUE(eventually([&] { return fs::exists(session); }, 30s)) << read_file(root_ / "program.log");
        ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "Scrivlet", "windowfocus", "--sync"}));
        ASSERT_TRUE(xdotool({"type", "x"}));
        // The first key makes the document unsaved, which rewrites the
        // session at once; its backup waits for a pause in typing.
        ASSERT_TRUE(eventually([&] { return read_file(session).find("\"dirty\": true") != std::string::npos; }, 30s))
            << read_file(root_ / "program.log");
        ::kill(program, signal);
        EXPECT_EQ(wait_status(program), 0) << read_file(root_ / "program.log");

        const auto written = nlohmann::json::parse(read_file(session));
        ASSERT_EQ(written["documents"].size(), 1U);
        EXPECT_EQ(written["documents"][0]["path"], doc.string());
        const std::string id = written["documents"][0]["backup_id"];
        const fs::path backup = profile / "config" / "backups" / (id + ".md");
        EXPECT_EQ(read_file(backup), "xbase\n");
        EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(backup.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(read_file(doc), "base\n");
    }
}

TEST_F(QuitSignalTest, AFirstStartThatChangedNothingLeavesNoProfile)
{
    const fs::path profile = root_ / "fresh";
    const pid_t program = spawn({SCRIVLET_BINARY_DIR "/scrivlet"}, environment(profile), root_ / "fresh.log");
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "Scrivlet"})) << read_file(root_ / "fresh.log");
    ::kill(program, SIGTERM);
    EXPECT_EQ(wait_status(program), 0) << read_file(root_ / "fresh.log");
    EXPECT_FALSE(fs::exists(profile));
}

// Where no backup can be written, a quit signal keeps the typed text in the
// first place that takes it and says where; with no such place, it says
// that the text is lost, in its output and its status.
TEST_F(QuitSignalTest, TextWithoutABackupGoesElsewhereOrTheQuitSaysItIsLost)
{
    for (const bool room_elsewhere : {true, false}) {
        SCOPED_TRACE(room_elsewhere);
        const std::string name = room_elsewhere ? "rescued" : "lost";
        const fs::path profile = root_ / ("profile-" + name);
        const fs::path log = root_ / (name + ".log");
        fs::create_directories(profile / "config");
        std::ofstream(profile / "config" / "backups") << "in the way";
        std::vector<std::string> env = environment(profile);
        if (!room_elsewhere) {
            std::ofstream(profile / "cache") << "in the way";
            std::ofstream(root_ / "no-temp") << "in the way";
            env.push_back("TMPDIR=" + (root_ / "no-temp").string());
        }
        const fs::path doc = root_ / (name + ".md");
        std::ofstream(doc) << "base\n";
        const pid_t program = spawn({SCRIVLET_BINARY_DIR "/scrivlet", doc.string()}, env, log);
        const fs::path session = profile / "config" / "session.json";
        ASSERT_TRUE(eventually([&] { return fs::exists(session); }, 30s)) << read_file(log);
        ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "Scrivlet", "windowfocus", "--sync"}));
        ASSERT_TRUE(xdotool({"type", "x"}));
        ASSERT_TRUE(eventually([&] { return read_file(session).find("\"dirty\": true") != std::string::npos; }, 30s))
            << read_file(log);
        ::kill(program, SIGTERM);
        EXPECT_EQ(wait_status(program), room_elsewhere ? 0 : 1) << read_file(log);

        const std::string id = nlohmann::json::parse(read_file(session))["documents"][0]["backup_id"];
        const fs::path rescued = profile / "cache" / "rescued" / (id + ".md");
        if (room_elsewhere) {
            EXPECT_EQ(read_file(rescued), "xbase\n");
            EXPECT_NE(read_file(log).find(rescued.string()), std::string::npos) << read_file(log);
            // The next start, with room for backups again, takes the text
            // back into its tab and its backup; only then the rescued copy goes.
            fs::remove(profile / "config" / "backups");
            const fs::path again_log = root_ / (name + "-again.log");
            const pid_t again = spawn({SCRIVLET_BINARY_DIR "/scrivlet"}, environment(profile), again_log);
            const fs::path backup = profile / "config" / "backups" / (id + ".md");
            ASSERT_TRUE(eventually([&] { return read_file(backup) == "xbase\n" && !fs::exists(rescued); }, 30s))
                << read_file(again_log);
            ::kill(again, SIGTERM);
            EXPECT_EQ(wait_status(again), 0) << read_file(again_log);
            const auto restored = nlohmann::json::parse(read_file(session))["documents"];
            ASSERT_EQ(restored.size(), 1u);
            EXPECT_EQ(restored[0]["path"], doc.string());
            EXPECT_EQ(restored[0]["backup_id"], id);
            EXPECT_EQ(read_file(backup), "xbase\n");
        } else {
            EXPECT_NE(read_file(log).find("无处可存"), std::string::npos) << read_file(log);
        }
        EXPECT_EQ(read_file(doc), "base\n");
    }
}

// A second program on the same profile that cannot find the first (another
// runtime folder) keeps what is typed into it from the first one's pruning;
// the next start of the profile brings it back.
TEST_F(QuitSignalTest, AProgramBesideARunningOneKeepsItsTextForTheNextStart)
{
    const fs::path profile = root_ / "shared";
    const fs::path session = profile / "config" / "session.json";
    const fs::path owned = root_ / "owned.md";
    const fs::path guest_doc = root_ / "guest.md";
    std::ofstream(owned) << "owned\n";
    std::ofstream(guest_doc) << "guest\n";
    const pid_t owner =
        spawn({SCRIVLET_BINARY_DIR "/scrivlet", owned.string()}, environment(profile), root_ / "owner.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(session); }, 30s)) << read_file(root_ / "owner.log");

    fs::create_directories(root_ / "runtime-2");
    fs::permissions(root_ / "runtime-2", fs::perms::owner_all);
    std::vector<std::string> beside = environment(profile);
    std::erase_if(beside, [](const std::string& entry) { return entry.starts_with("XDG_RUNTIME_DIR="); });
    beside.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime-2").string());
    const pid_t guest = spawn({SCRIVLET_BINARY_DIR "/scrivlet", guest_doc.string()}, beside, root_ / "guest.log");
    // The guest's own session, written after its first paint.
    const auto guest_session = [&](const std::string& part) {
        std::error_code none_yet;
        for (const auto& run : fs::directory_iterator(profile / "config" / "runs", none_yet)) {
            if (read_file(run.path() / "session.json").find(part) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(eventually([&] { return guest_session("guest.md"); }, 30s)) << read_file(root_ / "guest.log");
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "guest.md", "windowfocus", "--sync"}));
    ASSERT_TRUE(xdotool({"type", "x"}));
    ASSERT_TRUE(eventually([&] { return guest_session("\"dirty\": true"); }, 30s)) << read_file(root_ / "guest.log");
    ::kill(guest, SIGTERM);
    EXPECT_EQ(wait_status(guest), 0) << read_file(root_ / "guest.log");

    // The owner's next session write prunes every copy none of its tabs owns.
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "owned.md", "windowfocus", "--sync"}));
    ASSERT_TRUE(xdotool({"type", "y"}));
    ASSERT_TRUE(eventually([&] { return read_file(session).find("\"dirty\": true") != std::string::npos; }, 30s));
    ::kill(owner, SIGTERM);
    EXPECT_EQ(wait_status(owner), 0) << read_file(root_ / "owner.log");

    const pid_t next = spawn({SCRIVLET_BINARY_DIR "/scrivlet"}, environment(profile), root_ / "next.log");
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "Scrivlet"})) << read_file(root_ / "next.log");
    ::kill(next, SIGTERM);
    EXPECT_EQ(wait_status(next), 0) << read_file(root_ / "next.log");
    const auto documents = nlohmann::json::parse(read_file(session))["documents"];
    ASSERT_EQ(documents.size(), 2U) << documents.dump();
    EXPECT_EQ(documents[1]["path"], guest_doc.string());
    const fs::path copy = profile / "config" / "backups" / (documents[1]["backup_id"].get<std::string>() + ".md");
    EXPECT_EQ(read_file(copy), "xguest\n");
    EXPECT_EQ(read_file(guest_doc), "guest\n");
}

// A quit while the preview of a long text is still being built, or with a
// large page shown, keeps the typed key, the session and the file as they
// are, and ends cleanly: the work and the page it leaves behind built only
// what the window showed.
TEST_F(QuitSignalTest, QuitWithALongPreviewUnderWayKeepsEverythingAndEndsCleanly)
{
    std::string markdown;
    for (int i = 0; i < 40000; ++i)
        markdown += "# Part " + std::to_string(i) + "\n\nA line of *prose* with `code` and [a link](x).\n\n";
    std::string page = "<table>";
    for (int row = 0; row < 300; ++row) {
        page += "<tr>";
        for (int column = 0; column < 30; ++column)
            page += "<td>" + std::to_string(row * column) + "</td>";
        page += "</tr>\n";
    }
    page += "</table>\n";
    const std::pair<std::string, std::string> documents[] = {{"long.md", markdown}, {"page.html", page}};
    for (const auto& [name, text] : documents) {
        SCOPED_TRACE(name);
        const fs::path profile = root_ / ("profile-" + name);
        const fs::path log = root_ / (name + ".log");
        const fs::path doc = root_ / name;
        std::ofstream(doc, std::ios::binary) << text;
        const pid_t program = spawn({SCRIVLET_BINARY_DIR "/scrivlet", doc.string()}, environment(profile), log);
        const fs::path session = profile / "config" / "session.json";
        ASSERT_TRUE(eventually([&] { return fs::exists(session); }, 30s)) << read_file(log);
        ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync"}));
        ASSERT_TRUE(xdotool({"key", "ctrl+Home", "x"}));
        // The key rewrites the session at once and parses the text anew.
        ASSERT_TRUE(eventually([&] { return read_file(session).find("\"dirty\": true") != std::string::npos; }, 30s))
            << read_file(log);
        ::kill(program, SIGTERM);
        EXPECT_EQ(wait_status(program), 0) << read_file(log);

        const auto written = nlohmann::json::parse(read_file(session));
        ASSERT_EQ(written["documents"].size(), 1U);
        EXPECT_EQ(written["documents"][0]["path"], doc.string());
        const std::string id = written["documents"][0]["backup_id"];
        EXPECT_TRUE(read_file(profile / "config" / "backups" / (id + ".md")) == "x" + text);
        EXPECT_TRUE(read_file(doc) == text);
    }
}

// Quitting while a document's diagrams render ends the program cleanly at
// once: renders that have not begun never begin, and nothing the few under
// way use is destroyed beneath them.
TEST_F(QuitSignalTest, QuitWhileDiagramsRenderEndsCleanly)
{
    constexpr int diagrams = 1000;
    const fs::path profile = root_ / "profile-diagrams";
    fs::create_directories(profile / "config");
    std::ofstream(profile / "config" / "settings.json") << R"({"markdown_mode": "Split"})";
    const fs::path doc = root_ / "diagrams.md";
    {
        std::ofstream out(doc);
        for (int i = 0; i < diagrams; ++i)
            out << "```mermaid\ngraph TD\nA" << i << "-->B" << i << "\n```\n\n";
    }
    const pid_t program =
        spawn({SCRIVLET_BINARY_DIR "/scrivlet", doc.string()}, environment(profile), root_ / "program.log");
    const fs::path rendered = profile / "cache" / "mermaid";
    const auto count_rendered = [&] {
        std::error_code error;
        const auto entries = fs::directory_iterator(rendered, error);
        return error ? 0 : std::distance(fs::begin(entries), fs::end(entries));
    };
    ASSERT_TRUE(eventually([&] { return count_rendered() > 0; }, 30s)) << read_file(root_ / "program.log");
    // Held still, the program has renders left however fast it drew the
    // first ones, and the signal waits for it.
    ::kill(program, SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(::waitpid(program, &stopped, WUNTRACED), program);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    ASSERT_LT(count_rendered(), diagrams);
    ::kill(program, SIGTERM);
    ::kill(program, SIGCONT);
    EXPECT_EQ(wait_status(program), 0) << read_file(root_ / "program.log");
    EXPECT_LT(count_rendered(), diagrams);
}
