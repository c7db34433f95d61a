/*
 * Serves a document's text to the matcher block by block straight from its backing files, checking
 * on the way that the opened file is unchanged and that a chosen range is valid UTF-8. window_at
 * loads the block holding a position into one reused buffer, and each load also advances the
 * validation where it can. The first failure is kept and stops further searching.
 * finish_validation then reads whatever part of the range the search did not cover, so it belongs
 * after the search.
 */
#include "engine/bulk_search/document_reader.h"

#include <algorithm>
#include <span>

#include "engine/tree/tree_read.h"
#include "src/platform/positioned_io.h"

namespace scrivlet::engine {

namespace {

// Bytes held before a block after the first, and the least held past its end where the text goes
// on.
constexpr std::uint64_t margin = 4;
constexpr std::uint64_t page_bytes = 4096;

bool is_set(const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

} // namespace

DocumentReader::DocumentReader(const EngineDocument& document, std::stop_token cancel, std::uint64_t block_size,
    SearchStop stop, std::uint64_t overlap)
    : document_(document),
      cancel_(std::move(cancel)),
      block_size_(std::max<std::uint64_t>(block_size, 1)),
      stop_(stop),
      overlap_(std::max(overlap, margin)),
      length_(document.length())
{
}

bool DocumentReader::cancelled() const
{
    return cancel_.stop_requested();
}

bool DocumentReader::keep_going()
{
    // search_unneeded is asked here but not in load, so finish_validation can still read on when
    // only the search has become pointless.
    return !failure_ && !cancelled() && !is_set(stop_.failed) && !stop_.search_unneeded();
}

void DocumentReader::validate(std::uint64_t begin, std::uint64_t end)
{
    validated_ = begin;
    validate_end_ = end;
    validator_ = {};
}

void DocumentReader::hold_descriptors()
{
    const Sources& sources = document_.sources();
    // Failures are ignored because descriptor keeps only successes: a later read tries again and
    // reports the error.
    for (const BackingFilePtr& file : {sources.opened, sources.live})
        if (file)
            (void)descriptor(*file);
    for (const auto& [start, file] : sources.sealed)
        if (file)
            (void)descriptor(*file);
}

tl::expected<int, EngineError> DocumentReader::descriptor(const BackingFile& file)
{
    // Files are told apart by address, and each is duplicated once. The reader owns the copies, so
    // callers must not close the number they get.
    for (const auto& [known, fd] : descriptors_)
        if (known == &file)
            return fd.get();
    auto copy = file.duplicate();
    if (!copy)
        return tl::unexpected(copy.error());
    descriptors_.emplace_back(&file, std::move(*copy));
    return descriptors_.back().second.get();
}

tl::expected<void, EngineError> DocumentReader::read_into(std::uint64_t start, std::uint64_t end, std::span<char> out)
{
    std::size_t filled = 0;
    return visit_range(document_.root(), start, end, document_.sources(),
        [&](SegmentPosition at, std::uint64_t length) -> tl::expected<void, EngineError> {
            auto fd = descriptor(*at.file);
            if (!fd)
                return tl::unexpected(fd.error());
            // A read may return fewer bytes than asked for, so it is repeated from where it
            // stopped. Zero bytes means the file ended early and would otherwise loop forever.
            for (std::uint64_t done = 0; done < length;) {
                auto got = platform::read_at(*fd, at.offset + done, out.subspan(filled, std::size_t(length - done)));
                if (!got)
                    return tl::unexpected(EngineError::io(IoError::from(got.error())));
                if (*got == 0)
                    return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
                done += *got;
                filled += *got;
            }
            return {};
        });
}

std::span<std::uint8_t> DocumentReader::room_for(std::uint64_t offset, std::size_t size)
{
    if (buffer_.size() < size + page_bytes)
        buffer_.resize(size + page_bytes);
    // Unsigned wrap-around keeps the difference right modulo the page size.
    const auto address = reinterpret_cast<std::uintptr_t>(buffer_.data());
    // Gives the bytes the same place within a page as in the text. For offset 65,532 (4,092 into
    // its page) and a buffer 16 bytes into one, the shift is 4,076. The extra page makes room for
    // it.
    const auto shift = std::size_t((offset - address) % page_bytes);
    return {buffer_.data() + shift, size};
}

tl::expected<void, EngineError> DocumentReader::check_unchanged()
{
    auto fd = descriptor(*document_.sources().opened);
    if (!fd)
        return tl::unexpected(fd.error());
    return check_backing_unchanged(document_.sources(), *fd);
}

bool DocumentReader::load(std::uint64_t block)
{
    if (block_ == block)
        return true;
    if (failure_ || cancelled() || is_set(stop_.failed))
        return false;
    const std::uint64_t start = block * block_size_;
    const std::uint64_t base = block == 0 ? 0 : start - margin;
    // With blocks of 1,048,576 bytes and an overlap of 4, block 1 holds 1,048,572 to 2,097,156, or
    // to the end of the text.
    const std::uint64_t end = std::min(start + block_size_ + overlap_, length_);
    // The buffer is about to be overwritten; if the read fails, no block may still count as
    // loaded.
    block_.reset();
    held_ = room_for(base, std::size_t(end - base));
    auto read = read_into(base, end, {reinterpret_cast<char*>(held_.data()), held_.size()});
    if (!read) {
        failure_ = read.error();
        return false;
    }
    if (auto unchanged = check_unchanged(); !unchanged) {
        failure_ = unchanged.error();
        return false;
    }
    block_ = block;
    base_ = base;
    check_in_order();
    return !failure_;
}

void DocumentReader::check_in_order()
{
    const std::uint64_t held = base_ + held_.size();
    // The validator needs the bytes in order, so a block that does not hold the next unchecked one
    // is left for finish_validation.
    if (validated_ >= validate_end_ || validated_ < base_ || validated_ >= held)
        return;
    const std::uint64_t to = std::min(held, validate_end_);
    validator_.feed({reinterpret_cast<const char*>(held_.data() + (validated_ - base_)), std::size_t(to - validated_)});
    validated_ = to;
    // A character cut off by the end of a block is carried over to the next feed; one cut off by
    // the end of the range is an error.
    if (validator_.failed() || (validated_ == validate_end_ && !validator_.complete()))
        failure_ = BulkError(EngineError::invalid_utf8_source());
}

bool DocumentReader::window_at(std::uint64_t p, regex::Window& window)
{
    const std::uint64_t block = p / block_size_;
    if (!keep_going() || !load(block))
        return false;
    const std::uint64_t start = block * block_size_;
    // The window points into the shared buffer, so it is good only until another block is loaded.
    window = {held_.data(), base_, held_.size(), start, start + block_size_};
    return true;
}

tl::expected<void, BulkError> DocumentReader::finish_validation()
{
    while (validated_ < validate_end_ && !failure_) {
        if (!load(validated_ / block_size_)) {
            // Loading stopped without a failure of its own: this reader was cancelled or the
            // shared failed flag is set.
            if (!failure_)
                return tl::unexpected(BulkError::cancelled());
            break;
        }
        check_in_order(); // the block may have been read before the range was set
    }
    if (failure_)
        return tl::unexpected(*failure_);
    return {};
}

} // namespace scrivlet::engine
