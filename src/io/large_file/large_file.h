#pragma once

#include "src/io/large_file/chunk_cache.h"
#include "src/io/large_file/error.h"
#include "src/io/large_file/line_index.h"
#include "src/io/large_file/mapped_file.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace scrivlet::large_file {

inline constexpr std::uint64_t chunk_window = 65536;
inline constexpr std::size_t chunk_cache_capacity = 100;

// About 64 KiB of the file, cut at line starts and decoded to UTF-8.
struct DecodedChunk {
    std::string text;
    std::uint64_t number = 0;
    // Line numbers are 0 while the file has no index.
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;

    bool operator==(const DecodedChunk&) const = default;
};

// The offset of the line start at or before `offset`, never inside the
// byte-order mark; a failed read answers the text's start.
std::uint64_t line_start_before(const MappedFile& file, std::uint64_t offset);

// Decodes chunk k: the lines whose ends lie in window k. Thread-safe. A chunk
// of more than `max_bytes` bytes fails with `Failure::Deferred`. Inside a
// long line the cost of an empty chunk is that of its own window.
Result<DecodedChunk> decode_chunk(
    const MappedFile& file, const LineIndex* index, std::uint64_t k, std::uint64_t max_bytes = UINT64_MAX);

// How a reader of lines wants them.
struct LineRead {
    // Each line is cut after this many bytes, never inside a UTF-8 sequence.
    std::size_t max_line_bytes = SIZE_MAX;
    // A chunk not decoded yet and larger than this is not decoded by this
    // read, which then fails with `Failure::Deferred`: the view's thread
    // leaves such chunks to a background job.
    std::uint64_t max_decode_bytes = UINT64_MAX;
};

// An opened large file with its line index and a cache of decoded chunks.
// Not thread-safe: shared through SharedLargeFile.
class LargeFile {
public:
    explicit LargeFile(std::shared_ptr<const MappedFile> file, std::shared_ptr<const LineIndex> index = {});

    const MappedFile& file() const { return *file_; }
    const std::shared_ptr<const MappedFile>& shared_file() const { return file_; }
    const std::shared_ptr<const LineIndex>& index() const { return index_; }

    // Chunks decoded before carry no line numbers, so the cache starts over.
    void set_index(std::shared_ptr<const LineIndex> index);

    std::uint64_t line_start_before(std::uint64_t offset) const;

    Result<DecodedChunk> chunk(std::uint64_t k);
    bool has_chunk(std::uint64_t k) const { return chunks_.contains(k); }
    void store_chunk(DecodedChunk chunk);

    // Lines a to b − 1, each followed by one line feed (carriage returns
    // before line feeds dropped). Needs the index.
    Result<std::string> lines(std::uint64_t a, std::uint64_t b, const LineRead& read = {});

    // The first `count` lines, read from the first chunks; works without an
    // index, for showing the file while it is indexed.
    Result<std::string> leading_lines(std::uint64_t count, const LineRead& read = {});

private:
    // The cached chunk k, decoded first when missing; valid until the next
    // chunk is stored.
    Result<const DecodedChunk*> cached_chunk(std::uint64_t k, std::uint64_t max_decode_bytes = UINT64_MAX);

    std::shared_ptr<const MappedFile> file_;
    std::shared_ptr<const LineIndex> index_;
    LruCache<DecodedChunk> chunks_{chunk_cache_capacity};
};

// One LargeFile behind one lock, shared by the view and its background jobs.
// Jobs hold the lock only for short steps (reading the cache, storing a
// result), never while they scan the file, and the UI thread should use
// `try_lock` so that it never waits.
class SharedLargeFile {
public:
    explicit SharedLargeFile(MappedFile file);

    class Guard {
    public:
        LargeFile& operator*() const { return *file_; }
        LargeFile* operator->() const { return file_; }

    private:
        friend class SharedLargeFile;
        Guard(std::unique_lock<std::mutex> lock, LargeFile* file) : lock_(std::move(lock)), file_(file) {}
        std::unique_lock<std::mutex> lock_;
        LargeFile* file_;
    };

    Guard lock();
    std::optional<Guard> try_lock();

    // Immutable and safe to read from any thread without the lock.
    const std::shared_ptr<const MappedFile>& file() const { return file_; }
    std::shared_ptr<const LineIndex> index();

    // Unique per opened file, so a job's result can be matched to the file
    // it was computed from.
    std::uint64_t generation() const { return generation_; }

private:
    std::shared_ptr<const MappedFile> file_;
    std::uint64_t generation_;
    std::mutex mutex_;
    LargeFile large_file_;
};

} // namespace scrivlet::large_file
