#pragma once

#include "src/io/file/text_encoding.h"
#include "src/io/large_file/error.h"
#include "src/platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace scrivlet::large_file {

class SharedLargeFile;

enum class StreamOp : std::uint8_t {
    ReplaceAll = 0,
    SortLines = 1,
    DedupLines = 2,
};

// A write-back of the document's own file. Sorting and de-duplication take
// an empty query and replacement; the replacement is literal and matching is
// case-sensitive.
struct StreamJob {
    std::filesystem::path target;
    std::string query;
    std::string replacement;
    std::stop_token stop;
    StreamOp op = StreamOp::ReplaceAll;
    // Optional; called on the job's thread with values from 0 to 1.
    ProgressCallback progress;
    // The version of the target its viewer showed: when another program
    // wrote the target since, the job fails with FileChanged and writes
    // nothing. None: the target is rewritten as it is now.
    std::optional<platform::FileStatus> expected_version;
};

struct StreamLimits {
    // Memory for sorting or de-duplicating; a text whose lines do not fit is
    // sorted by an external merge through unnamed scratch files beside the
    // target.
    std::uint64_t sort_memory_bytes = 256ULL << 20;
    // Threads that check and sort the text at once.
    unsigned threads = default_threads();

    static unsigned default_threads();
};

// Streams the target through a map of its own into a temporary file beside
// it, then moves that over the target. Returns the number of replacements
// (ReplaceAll), 0 (SortLines) or the number of removed lines (DedupLines).
// On any error, cancellation or a change of the target by another program
// (since `expected_version`, or while the job read it) the target is left as
// it was and the temporary file is removed.
Result<std::uint64_t> run_stream_op(const StreamJob& job, const StreamLimits& limits = {});

// The refusal a write-back of a file of `length` bytes is sure to end with,
// told from the encoding its head was sniffed as without reading the rest;
// none when only the write-back can tell.
std::optional<Error> certain_write_back_refusal(const TextEncoding& sniffed, std::uint64_t length);

// Writes the decoded text of the whole file to `target` as UTF-8 with line
// feeds and no byte-order mark, through a temporary file moved over the
// target at the end, so the target may be the viewed file itself. Reads
// through a private chunk cache and never takes the shared file's lock for
// longer than reading its index. Progress goes from 0 to 1.
Result<void> save_copy_task(const std::filesystem::path& target, SharedLargeFile& file, std::stop_token stop = {},
    const ProgressCallback& progress = {});

} // namespace scrivlet::large_file
