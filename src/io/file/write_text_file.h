#pragma once

#include "src/io/file/text_encoding.h"
#include "src/util/atomic_write.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet {

struct WrittenText {
    // Characters the document's legacy encoding cannot hold; they were saved
    // as decimal character references, and the caller warns about them.
    std::vector<char32_t> unrepresentable;
};

// Writes LF text back in the document's encoding, byte-order mark and line
// endings, replacing the file atomically.
tl::expected<WrittenText, WriteError> write_text_file(
    const std::filesystem::path& path, std::string_view text, const TextEncoding& encoding, bool crlf);

} // namespace scrivlet
