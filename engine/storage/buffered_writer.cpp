/*
 * Collects small writes in memory and passes them on in order, flushing before a write that would
 * not fit. The caller must flush at the end, because nothing here does so on destruction.
 */
#include "engine/storage/buffered_writer.h"

#include "src/platform/positioned_io.h"

namespace scrivlet::engine {

BufferedWriter::BufferedWriter(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity)
{
    buffer_.reserve(capacity);
}

tl::expected<void, EngineError> BufferedWriter::write(std::string_view bytes)
{
    // With a capacity of 8192 and 8000 bytes waiting, a write of 300 flushes the 8000 first and
    // then buffers the 300.
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto flushed = flush(); !flushed)
            return flushed;
    }
    if (bytes.size() >= capacity_) {
        if (auto direct = platform::write_all(fd_, bytes); !direct)
            return tl::unexpected(EngineError::io(direct.error()));
    } else {
        buffer_.append(bytes);
    }
    // Counts buffered bytes too, so it matches the file only after a flush.
    written_ += bytes.size();
    return {};
}

tl::expected<void, EngineError> BufferedWriter::flush()
{
    if (buffer_.empty())
        return {};
    auto result = platform::write_all(fd_, buffer_);
    // Cleared even after a failure, so these bytes are not retried.
    buffer_.clear();
    if (!result)
        return tl::unexpected(EngineError::io(result.error()));
    return {};
}

} // namespace scrivlet::engine
