/*
 * Sends a log line through LogSink into a pipe to compare its exact bytes, and checks that
 * log_sink_write reports a failed write.
 */
#include "src/main/log_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <unistd.h>

using namespace scrivlet;

namespace {

// Reads to the end of the stream, which a pipe reaches only when its last write end is closed.
std::string read_all(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

std::string log_one_line(bool colour)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    {
        // The inner block ends the logger and its sink, which holds the write end, before the
        // reading starts; otherwise read_all would wait forever.
        spdlog::logger logger("target", std::make_shared<LogSink>(platform::UniqueFd(fds[1]), colour));
        logger.set_pattern("%^%l%$ %n: %v");
        logger.set_level(spdlog::level::trace);
        logger.info("tray icon ready");
    }
    const std::string line = read_all(fds[0]);
    ::close(fds[0]);
    return line;
}

} // namespace

TEST(LogSink, ColoursTheLevelOnlyWhenAsked)
{
    EXPECT_EQ(log_one_line(false), "info target: tray icon ready\n");
    EXPECT_EQ(log_one_line(true), "\033[32minfo\033[m target: tray icon ready\n");
}

TEST(LogSink, WriteErrorsAreReported)
{
    // On /dev/full a write fails for lack of space, while empty text counts as written.
    platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    EXPECT_FALSE(log_sink_write(full.get(), "line\n"));
    EXPECT_TRUE(log_sink_write(full.get(), ""));
}
