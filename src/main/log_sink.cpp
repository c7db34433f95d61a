/*
 * Formats each event, adds colour codes if wanted, and writes the bytes straight to the descriptor
 * without a buffer of its own. The base class calls sink_it_ with its mutex held, which keeps the
 * several writes a long line may need together.
 */
#include "src/main/log_sink.h"

#include <cerrno>

#include <unistd.h>

#include "src/document/error_texts/error_texts.h"

namespace scrivlet {
namespace {

std::string_view level_colour(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace: return "\033[37m";
    case spdlog::level::debug: return "\033[36m";
    case spdlog::level::info: return "\033[32m";
    case spdlog::level::warn: return "\033[33m\033[1m";
    case spdlog::level::err: return "\033[31m\033[1m";
    case spdlog::level::critical: return "\033[1m\033[41m";
    default: return {};
    }
}

constexpr std::string_view colour_reset = "\033[m";

} // namespace

tl::expected<void, std::string> log_sink_write(int fd, std::string_view bytes)
{
    // A write may take only part: if 60 of 100 bytes go out, the next round sends the other 40.
    // Empty input succeeds without a write.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(error_texts::system_error(errno));
        }
        if (written == 0)
            return tl::unexpected(std::string("failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// fd_ is read from owned_, so owned_ must stay declared before it: members are initialised in the
// order of declaration.
LogSink::LogSink(platform::UniqueFd file, bool colour) : owned_(std::move(file)), fd_(owned_.get()), colour_(colour)
{
}

LogSink::LogSink(int borrowed_fd, bool colour) : fd_(borrowed_fd), colour_(colour)
{
}

void LogSink::sink_it_(const spdlog::details::log_msg& message)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::string line(formatted.data(), formatted.size());
    if (colour_ && message.color_range_end > message.color_range_start) {
        // The end code goes in first, since inserting at the start would shift the end offset. The
        // range is set while the message is formatted.
        line.insert(message.color_range_end, colour_reset);
        line.insert(message.color_range_start, level_colour(message.level));
    }
    // spdlog's logger catches the exception and passes it to its error handler.
    if (auto written = log_sink_write(fd_, line); !written)
        throw spdlog::spdlog_ex("log write failed: " + written.error());
}

} // namespace scrivlet
