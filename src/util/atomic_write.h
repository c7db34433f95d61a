#pragma once

#include "src/platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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
        Changed, // another program changed the file since the caller last saw it
    };
    Kind kind = Kind::System;
    int error_number = 0;

    static WriteError system(int error_number) { return {Kind::System, error_number}; }
    bool operator==(const WriteError&) const = default;
};

tl::expected<void, WriteError> atomic_write(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Shared);

// atomic_write of a file the caller read or wrote before, as `seen` then:
// refused with Kind::Changed when the file at `path` is no longer that
// version, so that nothing another program wrote is replaced unseen. A
// file gone meanwhile is written anew; without `seen` nothing is compared.
// Gives the version written, to be compared at the next write.
tl::expected<platform::FileStatus, WriteError> atomic_write_over(
    const std::filesystem::path& path, std::string_view bytes, const std::optional<platform::FileStatus>& seen);

} // namespace scrivlet
