#pragma once

#include "src/io/file/text_encoding.h"
#include "src/platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet {

// Files up to this size are read whole; larger ones are mapped and carry a
// line-start table.
inline constexpr std::uint64_t whole_file_read_limit = 10ULL * 1024 * 1024;
// Larger files are refused here; they open in the read-only large-file mode.
inline constexpr std::uint64_t text_read_limit = 20ULL * 1024 * 1024;

struct LoadedText {
    TextEncoding encoding;
    std::filesystem::path path;
    // LF line endings only, except for a mapped file without CRLF endings,
    // which keeps its stray CRs.
    std::string text;
    // Mapped files only: the raw byte offset of every line start, from 0.
    std::optional<std::vector<std::uint64_t>> line_starts;
    // With line_starts: their number, less one when the last byte is LF.
    std::optional<std::uint64_t> line_count;
    std::uint64_t size = 0;
    bool crlf = false;
    // The version of the file that was read; none for a document not read
    // from its file.
    std::optional<platform::FileStatus> version;
};

// Why a document was not read.
class LoadError {
public:
    enum class Kind {
        System, // see error_number
        NotRegular, // a FIFO, device or socket
        PseudoFile, // a file of /proc, /sys or the like
        Binary,
        TooLarge, // see mib
    };

    static LoadError system(int error_number) { return LoadError(Kind::System, error_number, 0); }
    static LoadError refused(Kind kind) { return LoadError(kind, 0, 0); }
    static LoadError binary() { return LoadError(Kind::Binary, 0, 0); }
    static LoadError too_large(std::uint64_t mib) { return LoadError(Kind::TooLarge, 0, mib); }

    Kind kind() const { return kind_; }
    int error_number() const { return error_number_; }
    std::uint64_t mib() const { return mib_; }

    bool operator==(const LoadError&) const = default;

private:
    LoadError(Kind kind, int error_number, std::uint64_t mib) : kind_(kind), error_number_(error_number), mib_(mib) {}

    Kind kind_;
    int error_number_;
    std::uint64_t mib_;
};

// Reads a document of up to 20 MiB: refuses other than regular files and
// binary content, finds the encoding, decides on CRLF, and gives the text
// with LF line endings.
tl::expected<LoadedText, LoadError> read_text_file(const std::filesystem::path& path);

} // namespace scrivlet
