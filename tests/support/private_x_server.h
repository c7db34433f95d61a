#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scrivlet::test {

// Starts `argv` with the current environment plus `extra`, output to `log`;
// `keep_fd` stays open in the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
    const std::filesystem::path& log, int keep_fd = -1);
// The exit status of `pid`, 128 + the signal that ended it, or -1 when it
// did not end within 30 s (it is killed then).
int wait_status(pid_t pid);

// An X server of its own, on a display number it chose, answering when
// `display()` is not empty. Servers of other test runs come and go on this
// machine: one that does not answer is replaced by a new one.
class PrivateXServer {
public:
    PrivateXServer(std::filesystem::path log, std::string screen);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    bool start();
    void stop();

    std::filesystem::path log_;
    std::string screen_;
    pid_t server_ = -1;
    std::string display_;
};

} // namespace scrivlet::test
