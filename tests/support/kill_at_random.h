#pragma once

// Kills a writer at random moments and checks what it leaves in its folder.

#include "tests/support/file_bytes.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace scrivlet::testing {

inline std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void put(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// For each round: `target` holds `old_bytes`, a forked child runs `write`
// (which turns the target into `new_bytes`) over and over and is killed with
// SIGKILL after a random delay of up to about two writes. Afterwards the
// target holds the old or the new bytes, nothing but a finished file may
// stand beside it, and after one more write the folder holds the files it
// held before (the target among them) and nothing else. The
// delay only spreads the kill points; the check holds at every moment.
inline void expect_kill_leaves_old_or_new(const std::filesystem::path& target, const std::string& old_bytes,
    const std::string& new_bytes, const std::function<bool()>& write, int rounds = 16)
{
    const auto folder = target.parent_path();
    put(target, old_bytes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(write()) << "the writer works outside the test";
    const auto one_write = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(test::read_file(target), new_bytes);
    const auto names_before = names_in(folder);
    const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(one_write * 2).count() + 1;
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        put(target, old_bytes);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)::write(ready[1], "r", 1);
            while (write()) {}
            ::_exit(1);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % longest));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed in the child";

        const std::string now = test::read_file(target);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "round " << round;
        // Only a kill between naming the finished file and moving it may
        // leave a name, and the next writer in the folder removes it.
        std::vector<std::string> extra;
        const auto names = names_in(folder);
        std::set_difference(
            names.begin(), names.end(), names_before.begin(), names_before.end(), std::back_inserter(extra));
        ASSERT_LE(extra.size(), 1U) << "round " << round;
        if (!extra.empty()) {
            ASSERT_EQ(test::read_file(folder / extra[0]), new_bytes) << "a partly written file was left: " << extra[0];
        }
        ASSERT_TRUE(write());
        ASSERT_EQ(names_in(folder), names_before) << "round " << round;
    }
}

} // namespace scrivlet::testing
