#pragma once

#include <functional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::large_file {

// `message` is what the user sees; `cause` is the system's own text behind
// it, when there is one, for logs.
struct Error {
    std::string message;
    std::string cause;

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message, std::string cause = {})
{
    return tl::unexpected(Error{std::move(message), std::move(cause)});
}

// An error whose text is the system's own, for failures the program has no
// words of its own for.
inline Error system_error(const std::error_code& code)
{
    return Error{code.message(), {}};
}

inline Error system_error(int error_number)
{
    return system_error(std::error_code(error_number, std::generic_category()));
}

// Receives progress from 0 to 1 on the job's thread.
using ProgressCallback = std::function<void(float)>;

inline constexpr const char* cancelled_text = "已取消";
inline constexpr const char* file_changed_text = "文件已被其他程序修改，操作已停止";
inline constexpr const char* index_not_ready_text = "行索引未就绪";

} // namespace scrivlet::large_file
