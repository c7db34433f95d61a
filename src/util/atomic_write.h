#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet {

// Replaces `path` so that it always holds either its old or its complete new
// content: the bytes go to a temporary ".scrivlet-XXXXXX" file beside the
// target, which is flushed and then renamed over it. Missing folders are
// created. On failure the target is untouched and no temporary file remains.
// Private is for the user's unsaved text: the file is readable by its owner
// only (0600), also when it replaces a wider one, and the folder holding it
// is created, or narrowed when it is the user's own, to 0700.
enum class FileAccess { Shared, Private };

// Why a file was not written.
struct WriteError {
    enum class Kind : std::uint8_t {
        System, // see error_number
        NotWritable, // the target is not a writable regular file
        NoTemporaryName, // every temporary name beside the target is taken
        NoWritablePlace, // no folder took a rescued text
    };
    Kind kind = Kind::System;
    int error_number = 0;

    static WriteError system(int error_number) { return {Kind::System, error_number}; }
    bool operator==(const WriteError&) const = default;
};

tl::expected<void, WriteError> atomic_write(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Shared);

} // namespace scrivlet
