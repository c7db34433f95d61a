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

// What decoding may cost. A chunk holds whole lines, so one line of
// gigabytes would make a chunk of gigabytes: such a line is decoded only
// for its start, unless a reader needs it whole.
struct DecodeLimits {
    // A line of more bytes is decoded for its first this many bytes only.
    std::uint64_t long_line_bytes = chunk_window;
    // A chunk of more bytes is never decoded whole: `Failure::LineTooLong`.
    std::uint64_t max_whole_bytes = 256ULL << 20;
};

// About 64 KiB of the file, cut at line starts and decoded to UTF-8.
struct DecodedChunk {
    std::string text;
    std::uint64_t number = 0;
    // Line numbers are 0 while the file has no index.
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    // The file offset just past the chunk's last byte; 0 for a chunk that
    // holds nothing, lying inside a long line.
    std::uint64_t end = 0;
    // The first line is longer than `DecodeLimits::long_line_bytes`...
    bool long_first_line = false;
    // ... and the text holds only its start.
    bool head_only = false;

    bool operator==(const DecodedChunk&) const = default;
};

// The offset of the line start at or before `offset`, never inside the
// byte-order mark; a failed read answers the text's start.
std::uint64_t line_start_before(const MappedFile& file, std::uint64_t offset);

// How a chunk is decoded.
struct ChunkRead {
    DecodeLimits limits;
    // Decode a long first line whole, within `limits.max_whole_bytes`.
    bool whole_lines = false;
    // A chunk of more bytes is not decoded by this read, which fails with
    // `Failure::Deferred`.
    std::uint64_t max_span_bytes = UINT64_MAX;
};

// Decodes chunk k: the lines whose ends lie in window k. Thread-safe. Inside
// a long line the cost of an empty chunk is that of its own window, and a
// line decoded for its start costs that start, whatever the line's length.
Result<DecodedChunk> decode_chunk(
    const MappedFile& file, const LineIndex* index, std::uint64_t k, const ChunkRead& read = {});

// How a reader of lines wants them.
struct LineRead {
    // Each line is cut after this many bytes, never inside a UTF-8 sequence.
    // A reader that cuts lines also takes a long line's decoded start (see
    // DecodeLimits); one that does not gets every line whole.
    std::size_t max_line_bytes = SIZE_MAX;
    // A chunk not decoded yet and larger than this is not decoded by this
    // read, which then fails with `Failure::Deferred`: the view's thread
    // leaves such chunks to a background job.
    std::uint64_t max_decode_bytes = UINT64_MAX;

    bool whole_lines() const { return max_line_bytes == SIZE_MAX; }
};

// An opened large file with its line index and a cache of decoded chunks.
// Not thread-safe: shared through SharedLargeFile.
class LargeFile {
public:
    explicit LargeFile(
        std::shared_ptr<const MappedFile> file, std::shared_ptr<const LineIndex> index = {}, DecodeLimits limits = {});

    const MappedFile& file() const { return *file_; }
    const std::shared_ptr<const MappedFile>& shared_file() const { return file_; }
    const std::shared_ptr<const LineIndex>& index() const { return index_; }

    // Chunks decoded before carry no line numbers, so the cache starts over.
    void set_index(std::shared_ptr<const LineIndex> index);

    std::uint64_t line_start_before(std::uint64_t offset) const;

    // Chunk k as the cache keeps it: a long line decoded for its start.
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
    // Chunk k as `read` needs it: the cached one, decoded first when
    // missing, valid until the next chunk is stored; or, for whole lines of
    // a chunk the cache holds only the start of, one decoded into `whole`.
    Result<const DecodedChunk*> chunk_for(
        std::uint64_t k, bool whole_lines, std::uint64_t max_decode_bytes, std::optional<DecodedChunk>& whole);
    // Hands `take` the chunks from the one holding the line start `start`
    // on, passing over the empty ones inside long lines, until it returns
    // false or the file ends.
    template <typename Take>
    Result<void> walk_chunks(std::uint64_t start, const LineRead& read, const Take& take);

    std::shared_ptr<const MappedFile> file_;
    std::shared_ptr<const LineIndex> index_;
    DecodeLimits limits_;
    LruCache<DecodedChunk> chunks_{chunk_cache_capacity};
};

// One LargeFile behind one lock, shared by the view and its background jobs.
// Jobs hold the lock only for short steps (reading the cache, storing a
// result), never while they scan the file, and the UI thread should use
// `try_lock` so that it never waits.
class SharedLargeFile {
public:
    explicit SharedLargeFile(MappedFile file, DecodeLimits limits = {});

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
    const DecodeLimits& limits() const { return limits_; }

    // Unique per opened file, so a job's result can be matched to the file
    // it was computed from.
    std::uint64_t generation() const { return generation_; }

private:
    std::shared_ptr<const MappedFile> file_;
    std::uint64_t generation_;
    DecodeLimits limits_;
    std::mutex mutex_;
    LargeFile large_file_;
};

} // namespace scrivlet::large_file
