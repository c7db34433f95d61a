/*
 * Keeps the record of what an open document knows about its file. A record starts as an untitled
 * document or from a loaded text, each with a fresh backup id, and mark_saved() brings it in line
 * with the disk after a write. The title is worked out from the path on each call.
 */
#include "src/document/document_file.h"

#include "src/io/file/read_text_file.h"
#include "src/platform/secure_random.h"
#include "src/util/utf8.h"

#include <array>
#include <cstddef>

namespace scrivlet {

std::string make_backup_id()
{
    std::array<std::byte, 16> bytes;
    platform::fill_secure_random(bytes);
    // Fixes the version and variant bits and leaves the rest random: 0xAB in byte 6 becomes 0x4B,
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id.push_back('-');
        const auto value = static_cast<unsigned>(bytes[i]);
        id.push_back(digits[value >> 4]);
        id.push_back(digits[value & 0xF]);
    }
    return id;
}

DocumentFile DocumentFile::new_untitled(std::uint64_t number)
{
    DocumentFile file;
    file.backup_id = make_backup_id();
    file.stats = DocumentStats::compute("");
    file.untitled_number = number;
    return file;
}

DocumentFile DocumentFile::from_loaded(const LoadedText& loaded)
{
    DocumentFile file;
    file.path = loaded.path;
    file.encoding = loaded.encoding;
    file.backup_id = make_backup_id();
    // The counts come from the view that shows the text, when it can afford them.
    file.crlf = loaded.crlf;
    file.version = loaded.version;
    // Exactly 10485760 bytes is still an ordinary text; one byte more is large.
    file.large_text = loaded.size > large_text_threshold;
    return file;
}

std::string DocumentFile::title() const
{
    if (!path)
        return "未命名-" + std::to_string(untitled_number);
    // A path ending in a slash has an empty file name, so the whole path is shown instead.
    const auto name = path->filename();
    if (name.empty() || name == "." || name == "..")
        return utf8::to_valid(path->native());
    return utf8::to_valid(name.native());
}

void DocumentFile::mark_saved(TextSnapshot text, DocumentStats text_stats,
    std::optional<std::filesystem::path> new_path, const platform::FileStatus& written)
{
    if (new_path)
        path = std::move(new_path);
    version = written;
    saved_text = std::move(text);
    stats = text_stats;
}

} // namespace scrivlet
