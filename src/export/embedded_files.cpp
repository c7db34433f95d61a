/*
 * Finds the local image files a document refers to and reads those fit to embed, and recognises
 * addresses with a script or data scheme. read_local_image() turns an address into candidate paths
 * and returns the first that opens as a regular file within the size limit and has image content.
 * Content decides, not the file extension.
 */
#include "src/export/embedded_files.h"

#include "src/platform/unique_fd.h"
#include "src/util/markdown.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <vector>

namespace scrivlet::exporting {
namespace {

bool starts_with(std::string_view bytes, std::string_view prefix)
{
    return bytes.substr(0, prefix.size()) == prefix;
}

// The bytes at [at, at + length), or fewer when the input is shorter.
std::string_view bytes_at(std::string_view bytes, std::size_t at, std::size_t length)
{
    // substr() throws when the start lies past the end, so short input gets an empty view here.
    return at < bytes.size() ? bytes.substr(at, length) : std::string_view();
}

bool looks_like_svg(std::string_view bytes)
{
    const std::string_view head = bytes.substr(0, 4096);
    // The set holds the three bytes of a UTF-8 byte order mark beside the blanks, so a marked file
    // still has '<' as its first character.
    const auto first = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first == std::string_view::npos || head[first] != '<')
        return false;
    return head.find("<svg") != std::string_view::npos;
}

std::optional<std::string> read_all(int fd, std::uintmax_t size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    // One read() may return less than asked, so the loop goes on until the size is reached or the
    // file ends. A file that grew is cut at the given size; one that shrank gives fewer bytes.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

bool looks_like_image(std::string_view bytes)
{
    // Lengths are given explicitly because some signatures contain zero bytes, where a plain
    // literal would end early.
    static constexpr std::array<std::string_view, 8> signatures{
        std::string_view("\x89PNG\r\n\x1a\n", 8),
        std::string_view("\xFF\xD8\xFF", 3),
        std::string_view("GIF87a", 6),
        std::string_view("GIF89a", 6),
        std::string_view("BM", 2),
        std::string_view("\0\0\1\0", 4),
        std::string_view("II*\0", 4),
        std::string_view("MM\0*", 4),
    };
    if (std::any_of(signatures.begin(), signatures.end(), [&](std::string_view s) { return starts_with(bytes, s); }))
        return true;
    // Bytes 4 to 7 of a RIFF file hold its size and vary, so they are skipped.
    if (starts_with(bytes, "RIFF") && bytes_at(bytes, 8, 4) == "WEBP")
        return true;
    if (bytes_at(bytes, 4, 8) == "ftypavif")
        return true;
    return looks_like_svg(bytes);
}

std::optional<std::string> read_embeddable_image(const std::filesystem::path& path)
{
    // Non-blocking, so that opening a FIFO cannot hang the export.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat info {};
    // Checking the open descriptor rather than the path means the file examined is the very one
    // read below.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // Tested before read_all(), which allocates the whole size at once.
    if (size > max_embedded_image_bytes)
        return std::nullopt;
    auto bytes = read_all(fd.get(), size);
    if (!bytes || !looks_like_image(*bytes))
        return std::nullopt;
    return bytes;
}

std::optional<std::filesystem::path> local_image_path(
    std::string_view address, const std::optional<std::filesystem::path>& folder)
{
    if (!folder || starts_with(address, "http://") || starts_with(address, "https://") || starts_with(address, "data:"))
        return std::nullopt;
    // The path operator drops the folder when the address is absolute: "/a/b.png" stays
    // "/a/b.png", while "b.png" lands in the folder.
    return *folder / std::filesystem::path(std::string(address));
}

namespace {

// Where the preview looks for the image of an address, as written first.
std::vector<std::filesystem::path> image_candidates(
    std::string_view address, const std::optional<std::filesystem::path>& folder)
{
    std::vector<std::filesystem::path> candidates;
    if (auto written = local_image_path(address, folder))
        candidates.push_back(std::move(*written));
    if (address.starts_with("file://")) {
        // Leading slashes name the root once.
        const std::string path = decode_link_path(address.substr(7));
        const std::size_t slashes = std::min(path.find_first_not_of('/'), path.size());
        candidates.emplace_back("/" + path.substr(slashes));
        return candidates;
    }
    const std::string decoded = decode_link_path(address);
    // An address without escapes decodes to itself and would only repeat the first candidate.
    if (decoded != address) {
        if (auto path = local_image_path(decoded, folder))
            candidates.push_back(std::move(*path));
    }
    return candidates;
}

} // namespace

std::optional<LocalImage> read_local_image(std::string_view address, const std::optional<std::filesystem::path>& folder)
{
    for (std::filesystem::path& path : image_candidates(address, folder)) {
        if (auto bytes = read_embeddable_image(path))
            return LocalImage{std::move(path), std::move(*bytes)};
    }
    return std::nullopt;
}

bool is_script_address(std::string_view address)
{
    std::string scheme;
    std::size_t at = 0;
    while (at < address.size() && static_cast<unsigned char>(address[at]) <= 0x20)
        ++at;
    // Collects the scheme up to the first colon. "Java", a tab, then "Script:" gives "javascript"
    // and true; "img/a:b" stops at the slash, which no scheme may contain, and gives false.
    for (; at < address.size(); ++at) {
        const char c = address[at];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return false;
}

} // namespace scrivlet::exporting
