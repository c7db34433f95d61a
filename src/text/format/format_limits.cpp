/*
 * Keeps one stop token per thread and turns a cancelled run or a passed limit into a thrown
 * Refused.
 */
#include "src/text/format/format_limits.h"

#include <utility>

namespace scrivlet::format {
namespace {

thread_local std::stop_token current_stop;

} // namespace

// The token it replaces is put back by the destructor, so scopes can nest.
StopScope::StopScope(std::stop_token stop) : previous_(std::exchange(current_stop, std::move(stop)))
{
}

StopScope::~StopScope()
{
    current_stop = std::move(previous_);
}

void check_stop()
{
    if (current_stop.stop_requested())
        throw Refused(FormatError{FormatError::Kind::Cancelled});
}

void check_nesting(std::size_t depth)
{
    check_stop();
    if (depth > max_nesting)
        throw Refused(FormatError{FormatError::Kind::TooDeep, {}, {}, max_nesting});
}

void check_result_size(std::size_t bytes)
{
    check_stop();
    // The limit itself still passes. The shift turns bytes into MB for the message: 134217728
    // becomes 128.
    if (bytes > max_result_bytes)
        throw Refused(FormatError{FormatError::Kind::TooLarge, {}, {}, max_result_bytes >> 20});
}

} // namespace scrivlet::format
