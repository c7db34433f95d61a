#include "src/text/format/format_limits.h"

#include <string>
#include <utility>

namespace scrivlet::format {
namespace {

thread_local std::stop_token current_stop;

} // namespace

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
        throw Refused("已取消");
}

void check_nesting(std::size_t depth)
{
    check_stop();
    if (depth > max_nesting)
        throw Refused("嵌套超过 " + std::to_string(max_nesting) + " 层，无法格式化");
}

void check_result_size(std::size_t bytes)
{
    check_stop();
    if (bytes > max_result_bytes)
        throw Refused("格式化结果超过 " + std::to_string(max_result_bytes >> 20) + " MB，无法格式化");
}

} // namespace scrivlet::format
