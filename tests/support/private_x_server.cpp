#include "tests/support/private_x_server.h"

#include "tests/support/eventually.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace scrivlet::test {

namespace {

constexpr int max_attempts = 10;

} // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
    const std::filesystem::path& log, int keep_fd)
{
    std::vector<std::string> env_text;
    const auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.starts_with(name); });
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry))
            env_text.emplace_back(*entry);
    }
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& text : argv)
            args.push_back(const_cast<char*>(text.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& text : env_text)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keep_fd)
                ::close(fd);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid)
{
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PrivateXServer::PrivateXServer(std::filesystem::path log, std::string screen)
    : log_(std::move(log)),
      screen_(std::move(screen))
{
    // Now and then a server cannot report its display and ends; such
    // failures come in bursts, so each later try waits longer.
    for (int attempt = 1; attempt <= max_attempts && !start(); ++attempt) {
        stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    }
}

PrivateXServer::~PrivateXServer()
{
    stop();
}

bool PrivateXServer::start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    // Without -noreset the server starts afresh whenever its last client
    // leaves, and refuses a program launched just after the last quit.
    server_ =
        spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", screen_},
            {}, log_, fds[1]);
    ::close(fds[1]);
    char buffer[32] = {};
    // A child of an earlier attempt ending may interrupt the wait; the
    // server is still starting then, and closing the pipe would stop it.
    ssize_t count = -1;
    do {
        count = ::read(fds[0], buffer, sizeof buffer - 1);
    } while (count < 0 && errno == EINTR);
    ::close(fds[0]);
    if (count <= 0 || ::waitpid(server_, nullptr, WNOHANG) != 0)
        return false;
    const std::string display = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (answers)
        display_ = display;
    return answers;
}

void PrivateXServer::stop()
{
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
    server_ = -1;
    display_.clear();
}

} // namespace scrivlet::test
