// Quits the real program, in a private X server, while its preview lays out
// a diagram that takes seconds: the quit keeps the typed text and ends
// without waiting for the layout, which cannot be interrupted.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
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

// A flowchart within the size limits whose layout still takes seconds: many
// crossing edges between a few hundred nodes.
std::string slow_flowchart()
{
    std::string text = "```mermaid\nflowchart TD\n";
    constexpr int nodes = 900;
    for (int i = 0; i < 1900; ++i)
        text += "  N" + std::to_string(i % nodes) + " --> N" + std::to_string((i * 37 + 11) % nodes) + "\n";
    return text + "```\n";
}

} // namespace

TEST(QuitDuringLayout, TheQuitKeepsTheTypedTextAndLeavesTheLayout)
{
    const fs::path root = fs::path(::testing::TempDir()) / ("quit-layout-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    PrivateXServer server(root / "xvfb.log", "1280x800x24");
    ASSERT_FALSE(server.display().empty()) << read_file(root / "xvfb.log");
    const auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return wait_status(spawn(arguments, {"DISPLAY=" + server.display()}, root / "xdotool.log")) == 0;
    };

    // The document opens in the editor alone, so its layout starts only
    // once the typed key is safe in the session.
    const fs::path profile = root / "profile";
    fs::create_directories(profile / "config");
    std::ofstream(profile / "config" / "settings.json") << R"({"markdown_mode": "Edit"})";
    const fs::path doc = root / "diagram.md";
    const std::string original = "base\n\n" + slow_flowchart();
    std::ofstream(doc) << original;
    const fs::path log = profile / "config" / "scrivlet.log";
    const pid_t program = spawn({SCRIVLET_BINARY_DIR "/scrivlet", doc.string()},
        {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "SCRIVLET_PROFILE_DIR=" + profile.string(),
            "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "SPDLOG_LEVEL=info", "NO_COLOR=1"},
        root / "program.log");
    const fs::path session = profile / "config" / "session.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(session); }, 30s)) << read_file(root / "program.log");
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "Scrivlet", "windowfocus", "--sync"}));
    ASSERT_TRUE(xdotool({"type", "x"}));
    ASSERT_TRUE(eventually([&] { return read_file(session).find("\"dirty\": true") != std::string::npos; }, 30s))
        << read_file(log);

    ASSERT_TRUE(xdotool({"key", "ctrl+2"}));
    ASSERT_TRUE(eventually([&] { return read_file(log).find("diagram layout begun") != std::string::npos; }, 30s))
        << read_file(log);
    ::kill(program, SIGTERM);
    EXPECT_EQ(wait_status(program), 0) << read_file(log);

    // The layout was under way and never ended: the process went first.
    EXPECT_EQ(read_file(log).find("diagram layout ended"), std::string::npos) << read_file(log);
    const auto written = nlohmann::json::parse(read_file(session));
    ASSERT_EQ(written["documents"].size(), 1U);
    const std::string id = written["documents"][0]["backup_id"];
    EXPECT_EQ(read_file(profile / "config" / "backups" / (id + ".md")), "x" + original);
    EXPECT_EQ(read_file(doc), original);
    fs::remove_all(root);
}
