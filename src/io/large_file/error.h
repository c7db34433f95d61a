#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::large_file {

// Failures named without words here; the view that shows one words it.
enum class Failure : std::uint8_t {
    Described, // `message` holds the words
    FileChanged, // another program changed the file while a job read it
    ReadFailed,
    LineTooLong, // a line longer than a chunk cannot be decoded for display
    Deferred, // a chunk larger than the reader decodes at once is not decoded yet
    SpillTruncated, // a sort's scratch file came back short
};

// `message` is what the user sees of a described failure; `cause` is the
// system's own text behind it, when there is one, for logs.
struct Error {
    std::string message;
    std::string cause;
    Failure failure = Failure::Described;

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message, std::string cause = {})
{
    return tl::unexpected(Error{std::move(message), std::move(cause)});
}

inline tl::unexpected<Error> fail(Failure failure, std::string cause = {})
{
    return tl::unexpected(Error{{}, std::move(cause), failure});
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
inline constexpr const char* index_not_ready_text = "行索引未就绪";
inline constexpr const char* not_utf8_text = "仅支持 UTF-8 文本，无法安全写回该编码";

} // namespace scrivlet::large_file
