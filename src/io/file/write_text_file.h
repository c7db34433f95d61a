#pragma once

#include "src/io/file/text_encoding.h"
#include "src/util/atomic_write.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet {

struct WrittenText {
    // Characters the document's legacy encoding cannot hold; they were saved
    // as decimal character references, and the caller warns about them.
    std::vector<char32_t> unrepresentable;
    // The file as written, to be compared before the next write.
    platform::FileStatus version;
};

// Writes LF text back in the document's encoding, byte-order mark and line
// endings, replacing the file atomically. With `seen`, the version of the
// file the document last read or wrote, a file changed since is left as it
// is and the write fails with WriteError::Kind::Changed.
tl::expected<WrittenText, WriteError> write_text_file(const std::filesystem::path& path, std::string_view text,
    const TextEncoding& encoding, bool crlf, const std::optional<platform::FileStatus>& seen = std::nullopt);

} // namespace scrivlet
