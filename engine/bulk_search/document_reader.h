#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/errors.h"
#include "engine/storage/engine_document.h"
#include "libs/regex/subject.h"
#include "src/platform/unique_fd.h"
#include "src/util/utf8.h"

namespace scrivlet::engine {

// What, besides the job's cancel flag, may stop a search worker: another
// worker's failure stops everything, and once an earlier slice holds enough
// matches the later ones stop searching (validation still runs to its end).
struct SearchStop {
    const std::atomic<bool>* failed = nullptr;
    const std::atomic<std::size_t>* first_full = nullptr;
    std::size_t slice = 0;

    bool search_unneeded() const
    {
        return first_full != nullptr && first_full->load(std::memory_order_relaxed) < slice;
    }
};

// Reads a document snapshot's text block by block straight from its backing
// files, with no private copy: the snapshot's pieces never change, and the
// opened file is checked after every read, so bytes that changed on disk
// fail the search with BackingFileChanged instead of being searched. Blocks
// reached in order are checked as UTF-8 over the range given to validate().
class DocumentReader final : public regex::Subject {
public:
    // `overlap`: bytes kept past each block's end, so a literal that starts
    // in the block is seen whole; at least the four a character needs.
    DocumentReader(const EngineDocument& document, std::stop_token cancel, std::uint64_t block_size,
        SearchStop stop = {}, std::uint64_t overlap = 4);

    std::uint64_t length() const override { return length_; }
    bool window_at(std::uint64_t p, regex::Window& window) override;
    bool keep_going() override;

    // Takes this reader's descriptors of all the text's files now instead of
    // at their first reads; one it cannot take is tried again there, which
    // reports the failure.
    void hold_descriptors();

    // Checks [begin, end) as a whole, as blocks are read in order.
    void validate(std::uint64_t begin, std::uint64_t end);
    // Reads and checks whatever of that range the search did not read.
    tl::expected<void, BulkError> finish_validation();

    bool cancelled() const;
    // A failure of reading or checking; the search stops on it.
    const std::optional<BulkError>& failure() const { return failure_; }

private:
    bool load(std::uint64_t block);
    // Where the text from `offset` on is read to: at the same place within a
    // page as that offset, which is the file's own while the text is
    // unedited, so the kernel copies page onto page. Out of step by a few
    // bytes, as a fresh block of the allocator is, that copy took four to
    // five times as long on some processors.
    std::span<std::uint8_t> room_for(std::uint64_t offset, std::size_t size);
    void check_in_order();
    tl::expected<void, EngineError> read_into(std::uint64_t start, std::uint64_t end, std::span<char> out);
    tl::expected<int, EngineError> descriptor(const BackingFile& file);
    // After every read, through this reader's own descriptor: the file's lock
    // is the window's too, and a search thread at a lowered priority that
    // was kept off the processor while holding it held up the keys.
    tl::expected<void, EngineError> check_unchanged();

    const EngineDocument& document_;
    std::stop_token cancel_;
    std::uint64_t block_size_;
    SearchStop stop_;
    std::uint64_t overlap_;
    std::uint64_t length_;
    std::vector<std::uint8_t> buffer_;
    std::span<std::uint8_t> held_; // the block's bytes inside buffer_
    std::optional<std::uint64_t> block_;
    std::uint64_t base_ = 0;
    std::optional<BulkError> failure_;
    utf8::Validator validator_;
    std::uint64_t validated_ = 0;
    std::uint64_t validate_end_ = 0;
    // This reader's own descriptors of the backing files: positioned reads
    // through them need no lock, so the search's workers and the window's
    // own reads of the same file never queue behind one another.
    std::vector<std::pair<const BackingFile*, platform::UniqueFd>> descriptors_;
};

} // namespace scrivlet::engine
