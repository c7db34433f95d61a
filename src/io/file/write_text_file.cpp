/*
 * Turns LF text into a document's file bytes and hands them to the atomic writer, passing on
 * either its error or the new file version.
 */
#include "src/io/file/write_text_file.h"

#include "src/io/file/text_codec.h"
#include "src/util/atomic_write.h"

#include <algorithm>

namespace scrivlet {
namespace {

// Every LF becomes CR LF, also one that already follows a CR.
std::string with_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

} // namespace

tl::expected<WrittenText, WriteError> write_text_file(const std::filesystem::path& path, std::string_view text,
    const TextEncoding& encoding, bool crlf, const std::optional<platform::FileStatus>& seen)
{
    // CRs are added before encoding, while the text is still UTF-8; in UTF-16 bytes a single
    // inserted CR byte would shift all later code units.
    EncodedText encoded = crlf ? encode_text(with_crlf(text), encoding) : encode_text(text, encoding);
    auto written = atomic_write_over(path, encoded.bytes, seen);
    if (!written)
        return tl::unexpected(written.error());
    return WrittenText{std::move(encoded.unrepresentable), *written};
}

} // namespace scrivlet
