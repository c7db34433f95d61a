#pragma once

#include <cstddef>
#include <stdexcept>
#include <stop_token>

#include "src/text/format/format_error.h"

namespace scrivlet::format {

// Bounds every formatter keeps, so that no input holds the machine: each
// level of nesting indents every line inside it, so a text nested thousands
// deep would grow by the square of its depth.
inline constexpr std::size_t max_nesting = 1000;
inline constexpr std::size_t max_result_bytes = 128U << 20;

// Thrown by a formatter that refuses its input; `format_text` turns it into
// its failure.
class Refused : public std::runtime_error {
public:
    explicit Refused(FormatError error) : std::runtime_error("formatting refused"), error_(std::move(error)) {}
    const FormatError& error() const { return error_; }

private:
    FormatError error_;
};

// While it lives, the checks below on this thread also throw `Refused` once
// `stop` is requested, so a cancelled run ends at its next check.
class StopScope {
public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token previous_;
};

// Throw `Refused` once a limit is passed, or once the run is cancelled.
void check_stop();
void check_nesting(std::size_t depth);
void check_result_size(std::size_t bytes);

} // namespace scrivlet::format
