#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::large_file {

// Failures named without words here; the view that shows one words it.
enum class Failure : std::uint8_t {
    System, // `code`, in the system's own words
    FileChanged, // another program changed the file while a job read it
    ReadFailed,
    LineTooLong, // a line longer than a chunk cannot be decoded for display
    Deferred, // a chunk larger than the reader decodes at once is not decoded yet
    SpillTruncated, // a sort's scratch file came back short
    Cancelled,
    IndexNotReady,
    NotUtf8, // only UTF-8 text is written back safely
    HasNul,
    NotWritable, // the target is not a writable regular file
    NotMappable, // streaming works on a mapped file
    EmptyQuery,
    OpenFailed, // `detail` is the path
    MetadataFailed,
    LineOutOfRange, // `line` of `count` lines
    LineNotFound, // `line`, which the index's refinement did not reach
};

// `code` is System's error, and for the others the system's cause behind
// them when there is one; `detail` is OpenFailed's path, or a cause the
// system did not name, for logs.
struct Error {
    Failure failure = Failure::System;
    std::error_code code;
    std::string detail;
    std::uint64_t line = 0;
    std::uint64_t count = 0;

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(Failure failure)
{
    return tl::unexpected(Error{failure});
}

inline Error system_error(const std::error_code& code)
{
    return Error{Failure::System, code};
}

inline Error system_error(int error_number)
{
    return system_error(std::error_code(error_number, std::generic_category()));
}

// Receives progress from 0 to 1 on the job's thread.
using ProgressCallback = std::function<void(float)>;

} // namespace scrivlet::large_file
