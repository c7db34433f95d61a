#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "engine/bulk/copy_mapping.h"
#include "engine/storage/engine_document.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

constexpr std::uint64_t bulk_scratch_limit = 68'719'476'736; // 64 GiB
constexpr std::uint64_t bulk_run_bytes = 4'194'304; // 4 MiB
constexpr std::uint64_t bulk_chunk_size = 65'536;

// `length` bytes of a text from `file_offset` of one of the descriptors of
// an InPlaceText.
struct TextExtent {
    std::uint64_t text_start = 0;
    std::uint64_t length = 0;
    int fd = -1;
    std::uint64_t file_offset = 0;
};

// A text read where it lies, in the document's own files, instead of from
// a copy: the pieces of one revision never change, so only the opened file
// can, and a file shortened by another program gives a short read (never
// mapped: under a map it would end the process). The job checks the opened
// file again before it hands its output on.
struct InPlaceText {
    Sources sources;
    std::vector<platform::UniqueFd> files;
    std::vector<TextExtent> extents; // in text order, without gaps
};

// A job's private copy of one document revision, with its limits.
struct BulkSnapshot {
    DocumentTokenPtr token;
    // Stopped by the UI thread to cancel the job; polled by the job.
    std::stop_token cancel_flag;
    std::uint64_t revision = 0;
    platform::UniqueFd copy_file; // bytes [0, length) of the text
    std::uint64_t length = 0;
    std::uint64_t scratch_limit = bulk_scratch_limit;
    std::uint64_t run_bytes = bulk_run_bytes;
    // The copy mapped into memory, when that was possible.
    std::shared_ptr<const CopyMapping> mapping;
    // Set in place of a copy: `copy_file` is then closed.
    std::optional<InPlaceText> in_place;

    bool cancelled() const { return cancel_flag.stop_requested(); }
};

struct ReplaceLiteral {
    std::string pattern;
    std::string replacement; // written verbatim
};

struct ReplaceRegex {
    std::string pattern;
    std::string replacement; // a template with $-references
};

struct SortLines {
    std::uint8_t order = 0; // 0 ascending, 1 descending
};

struct DedupLines {};

// The variant index is the request kind shared with the driver.
using BulkRequest = std::variant<ReplaceLiteral, ReplaceRegex, SortLines, DedupLines>;

struct BulkOutput {
    bool changed = false;
    platform::UniqueFd output; // at offset 0; open only when changed
    DocumentTokenPtr token;
    std::stop_token cancel_flag;
    std::uint64_t revision = 0;
    std::uint64_t output_length = 0;
    // Replacements, rows sorted or rows removed.
    std::uint64_t count = 0;
};

} // namespace scrivlet::engine
