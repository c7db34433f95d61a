#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>
#include <tl/expected.hpp>

#include "src/platform/unique_fd.h"

namespace scrivlet {

// Writes the whole buffer to `fd`: interrupted writes are repeated, a write
// that takes no bytes ends with "failed to write whole buffer", any other
// error is returned at once.
tl::expected<void, std::string> log_sink_write(int fd, std::string_view bytes);

// The process's one log destination, the log file or standard output, behind
// one mutex. Each event is formatted into one line and written by one call,
// so lines of different threads do not interleave.
class LogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes ownership of a log file.
    LogSink(platform::UniqueFd file, bool colour);
    // Writes to a descriptor it does not own (standard output).
    LogSink(int borrowed_fd, bool colour);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    platform::UniqueFd owned_;
    int fd_;
    bool colour_;
};

} // namespace scrivlet
