#pragma once

#include "src/io/file/text_encoding.h"
#include "src/platform/file_identity.h"
#include "src/util/document_stats.h"
#include "src/util/text_snapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace scrivlet {

struct LoadedText;

// A random (version 4) UUID in its 36-character lower-case text form.
std::string make_backup_id();

// The file side of an open document.
struct DocumentFile {
    std::optional<std::filesystem::path> path;
    TextEncoding encoding;
    // LF line endings only. Shares its chunks with the document's own copy
    // of the editor text where they are alike.
    TextSnapshot saved_text;
    std::string backup_id;
    DocumentStats stats;
    std::uint64_t untitled_number = 0;
    // The file as the document last read or wrote it: a save compares it
    // with the file there, so another program's change is never replaced
    // unseen. None when the document holds nothing read from its file.
    std::optional<platform::FileStatus> version;
    bool crlf = false;
    bool large_text = false; // over 10 MiB when read

    static DocumentFile new_untitled(std::uint64_t number);
    // The saved text is left to the document, which shares it with its copy.
    static DocumentFile from_loaded(const LoadedText& loaded);

    // "未命名-N" without a path; the file name, or the whole path when it
    // has no file name, otherwise.
    std::string title() const;

    // After a successful write of `text` as `written`, optionally under a
    // new path; `text_stats` are the counts of the editor's text now.
    void mark_saved(TextSnapshot text, DocumentStats text_stats, std::optional<std::filesystem::path> new_path,
        const platform::FileStatus& written);
};

// Files above this many bytes are "large text": no folding, no soft wrap,
// a stored dirty flag and no backups.
inline constexpr std::uint64_t large_text_threshold = 10 * 1024 * 1024;

} // namespace scrivlet
