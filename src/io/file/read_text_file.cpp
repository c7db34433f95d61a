#include "src/io/file/read_text_file.h"

#include "src/io/file/encoding_detection.h"
#include "src/io/file/text_codec.h"
#include "src/platform/unique_fd.h"
#include "src/util/newlines.h"
#include "src/util/openable_path.h"
#include "src/util/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet {
namespace {

using platform::UniqueFd;

constexpr std::uint64_t mi_b = 1024 * 1024;

LoadError io_error(int error_number)
{
    return LoadError::system(error_number);
}

// Folders, FIFOs, devices and sockets are refused from their metadata alone:
// opening or reading some of them blocks or has side effects. Too large
// files are refused before they are opened.
std::optional<LoadError> refusal_for(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return io_error(EISDIR);
    if (!S_ISREG(info.st_mode))
        return LoadError::refused(LoadError::Kind::NotRegular);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > text_read_limit)
        return LoadError::too_large(size / mi_b);
    return std::nullopt;
}

// Reads up to `size` bytes, fewer when the file has shrunk meanwhile.
tl::expected<std::string, LoadError> read_bytes(int fd, std::uint64_t size)
{
    std::string bytes(size, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(io_error(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// A NUL byte early in the file means binary content, unless a UTF-16
// byte-order mark explains the zeros.
bool looks_binary(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return false;
    const auto head = bytes.substr(0, sniff_length);
    return std::memchr(head.data(), '\0', head.size()) != nullptr;
}

std::vector<std::uint64_t> line_start_table(std::string_view bytes)
{
    std::vector<std::uint64_t> starts;
    starts.reserve(bytes.size() / 64 + 1);
    starts.push_back(0);
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    for (const char* p = begin; p < end;) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!lf)
            break;
        starts.push_back(static_cast<std::uint64_t>(lf - begin + 1));
        p = lf + 1;
    }
    return starts;
}

void read_whole(std::string bytes, LoadedText& loaded)
{
    DecodedText decoded = decode_text(std::move(bytes));
    loaded.encoding = std::move(decoded.encoding);
    loaded.crlf = uses_crlf(decoded.text);
    loaded.text = normalize_newlines(std::move(decoded.text));
}

// Files over 10 MiB: the line-start table on the raw bytes, and UTF-8 that
// the start of the file promised must hold for the whole file.
tl::expected<void, LoadError> read_large(std::string bytes, LoadedText& loaded)
{
    auto starts = line_start_table(bytes);
    const bool ends_with_lf = !bytes.empty() && bytes.back() == '\n';
    loaded.line_count = bytes.empty() ? 0 : starts.size() - (ends_with_lf ? 1 : 0);
    loaded.line_starts = std::move(starts);

    const TextEncoding sniffed = sniff_encoding(std::string_view(bytes).substr(0, sniff_length));
    DecodedText decoded;
    if (sniffed.tag == EncodingTag::Utf8 || sniffed.tag == EncodingTag::Utf8Bom) {
        const std::size_t skip = sniffed.bom_length();
        if (!utf8::is_valid_document(std::string_view(bytes).substr(skip)))
            return tl::unexpected(LoadError::binary());
        decoded.encoding = sniffed;
        decoded.text = skip == 0 ? std::move(bytes) : bytes.substr(skip);
    } else {
        decoded = decode_text(std::move(bytes));
    }
    loaded.encoding = std::move(decoded.encoding);
    loaded.crlf = uses_crlf(decoded.text);
    loaded.text = loaded.crlf ? normalize_newlines(std::move(decoded.text)) : std::move(decoded.text);
    return {};
}

} // namespace

tl::expected<LoadedText, LoadError> read_text_file(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return tl::unexpected(io_error(errno));
    if (auto refusal = refusal_for(info))
        return tl::unexpected(*refusal);

    // Non-blocking, so that a file swapped for a FIFO since the check cannot
    // hang the open; the check is repeated on what was opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return tl::unexpected(io_error(errno));
    if (::fstat(fd.get(), &info) != 0)
        return tl::unexpected(io_error(errno));
    if (auto refusal = refusal_for(info))
        return tl::unexpected(*refusal);
    if (is_pseudo_file(fd.get()))
        return tl::unexpected(LoadError::refused(LoadError::Kind::PseudoFile));

    const auto size = static_cast<std::uint64_t>(info.st_size);
    auto bytes = read_bytes(fd.get(), size);
    if (!bytes)
        return tl::unexpected(bytes.error());
    if (looks_binary(*bytes))
        return tl::unexpected(LoadError::binary());

    LoadedText loaded;
    loaded.path = path;
    loaded.size = size;
    loaded.version = platform::status_from(info);
    if (size <= whole_file_read_limit) {
        read_whole(std::move(*bytes), loaded);
    } else if (auto read = read_large(std::move(*bytes), loaded); !read) {
        return tl::unexpected(read.error());
    }
    return loaded;
}

} // namespace scrivlet
