#include "src/document/document_file.h"

#include "src/io/file/read_text_file.h"
#include "src/platform/secure_random.h"

#include <array>
#include <cstddef>

namespace scrivlet {
namespace {

// Bytes that are not valid UTF-8 become U+FFFD, as a lossy display form.
std::string lossy_utf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Reject overlong forms, surrogates and values past U+10FFFF.
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            valid = !(lead == 0xC0 || lead == 0xC1 || (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)
                      || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90) || lead > 0xF4);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

} // namespace

std::string make_backup_id()
{
    std::array<std::byte, 16> bytes;
    platform::fill_secure_random(bytes);
    bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
    bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
    file.saved_text = loaded.text;
    file.backup_id = make_backup_id();
    file.stats = DocumentStats::compute(loaded.text);
    file.crlf = loaded.crlf;
    file.large_text = loaded.size > large_text_threshold;
    return file;
}

std::string DocumentFile::title() const
{
    if (!path)
        return "未命名-" + std::to_string(untitled_number);
    const auto name = path->filename();
    if (name.empty() || name == "." || name == "..")
        return lossy_utf8(path->native());
    return lossy_utf8(name.native());
}

void DocumentFile::mark_saved(const std::string& text, std::optional<std::filesystem::path> new_path)
{
    if (new_path)
        path = std::move(new_path);
    saved_text = text;
    stats = DocumentStats::compute(text);
}

} // namespace scrivlet
