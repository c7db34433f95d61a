/*
 * Stores a document as its differences from a base file and rebuilds it from them. A checkpoint
 * holds magic and version, a fingerprint of the base file, the document length, a run of records
 * and a SHA-256 trailer over all of that. For writing, collect_base_ranges maps source bytes to
 * base offsets, and write_delta_records then emits Copy records for mapped bytes and Literal
 * records for the rest. Replay checks the trailer and fingerprint before it turns any record into
 * a tree piece. Integers are little-endian u64 values.
 */
#include "engine/storage/checkpoint.h"

#include "engine/storage/streamed_save.h"
#include "engine/tree/tree_read.h"
#include "src/platform/durable_steps.h"
#include "src/platform/file_identity.h"
#include "src/platform/positioned_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace scrivlet::engine {
namespace {

// Bounds the memory used for a file of any size. Scratch buffers handed to write_literal and
// replay_literal must be at least this long.
constexpr std::size_t io_step = 65536;

EngineError invalid()
{
    return EngineError::io(IoError::invalid_checkpoint());
}

// Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes.
void append_u64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

std::uint64_t decode_u64(const char* bytes)
{
    std::uint64_t value = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and set all the higher bits.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// One byte for the side of 1970 (1 at or after, 2 before), then the distance
// in nanoseconds as a u128.
void append_time(std::string& out, std::int64_t nanoseconds)
{
    out.push_back(nanoseconds >= 0 ? 1 : 2);
    // Subtracting in unsigned arithmetic also covers the smallest int64, whose signed negation
    // would overflow. For -5 the result is 5.
    const std::uint64_t distance = nanoseconds >= 0 ? std::uint64_t(nanoseconds) : 0 - std::uint64_t(nanoseconds);
    append_u64(out, distance);
    // The upper half of the u128, zero because the distance fits in 64 bits.
    append_u64(out, 0);
}

// Hashes exactly the first `length` bytes, and a file that ends earlier is an error. A length of
// 150000 is read as 65536, 65536 and 18928 bytes.
tl::expected<void, EngineError> hash_file(int fd, std::uint64_t length, Sha256& hasher)
{
    std::string buffer(io_step, '\0');
    for (std::uint64_t at = 0; at < length;) {
        const auto step = std::size_t(std::min<std::uint64_t>(io_step, length - at));
        auto got = platform::read_at(fd, at, {buffer.data(), step});
        if (!got)
            return tl::unexpected(EngineError::io(got.error()));
        if (*got != step)
            return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
        hasher.update({buffer.data(), step});
        at += step;
    }
    return {};
}

// The digest of the base file's content, read once for each identity, set of
// times and size it is seen with.
tl::expected<Digest, EngineError> content_digest(
    SaveBaseline& baseline, int fd, const std::string& identity, std::uint64_t size)
{
    {
        // The mutex is held only to look up and to store, not while hashing. Two threads may
        // therefore both read the file, and the later result replaces the earlier one.
        const std::lock_guard lock(baseline.content_mutex);
        if (baseline.content_digest && baseline.content_digest->identity == identity)
            return baseline.content_digest->digest;
    }
    Sha256 content;
    if (auto hashed = hash_file(fd, size, content); !hashed)
        return tl::unexpected(hashed.error());
    const Digest digest = content.finish();
    const std::lock_guard lock(baseline.content_mutex);
    baseline.content_digest = SaveBaseline::ContentDigest{identity, digest};
    return digest;
}

tl::expected<void, EngineError> write_literal(BufferedWriter& writer, const Sources& sources, SourceKind kind,
    std::uint64_t start, std::uint64_t end, std::string& scratch)
{
    std::string head(1, char(RecordTag::Literal));
    append_u64(head, end - start);
    if (auto written = writer.write(head); !written)
        return written;
    // The range is located once and read straight on from there, so all of it must lie in one
    // backing file.
    const auto at = append_segment_at(sources, start, kind);
    for (std::uint64_t done = 0; done < end - start;) {
        const auto step = std::size_t(std::min<std::uint64_t>(io_step, end - start - done));
        if (auto read = read_backing_at(*at.file, at.offset + done, scratch.data(), step); !read)
            return read;
        if (auto written = writer.write({scratch.data(), step}); !written)
            return written;
        done += step;
    }
    return {};
}

// Reads a checkpoint's body sequentially through a 64 KiB window, never
// beyond the body.
class BodyReader {
public:
    // `position_` is the file offset of the next byte to hand out. Once the window is used up it
    // is also where the next fill starts, so the two must advance together.
    BodyReader(int fd, std::uint64_t position, std::uint64_t end) : fd_(fd), position_(position), end_(end) {}

    std::uint64_t remaining() const { return end_ - position_; }
    bool done() const { return position_ == end_; }

    tl::expected<void, EngineError> read(char* out, std::size_t length)
    {
        // Checked before any byte is copied, so a request past the body fails without consuming
        // anything. It also means fill() always finds bytes left to load, which keeps the loop
        // moving.
        if (length > remaining())
            return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
        while (length > 0) {
            if (window_at_ == window_.size()) {
                if (auto filled = fill(); !filled)
                    return filled;
            }
            const std::size_t take = std::min(length, window_.size() - window_at_);
            std::memcpy(out, window_.data() + window_at_, take);
            window_at_ += take;
            position_ += take;
            out += take;
            length -= take;
        }
        return {};
    }

    tl::expected<std::uint64_t, EngineError> read_u64()
    {
        char bytes[8];
        if (auto read = this->read(bytes, 8); !read)
            return tl::unexpected(read.error());
        return decode_u64(bytes);
    }

private:
    tl::expected<void, EngineError> fill()
    {
        window_.resize(std::size_t(std::min<std::uint64_t>(io_step, remaining())));
        window_at_ = 0;
        auto got = platform::read_at(fd_, position_, window_);
        if (!got)
            return tl::unexpected(EngineError::io(got.error()));
        if (*got != window_.size())
            return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
        return {};
    }

    int fd_;
    std::uint64_t position_;
    std::uint64_t end_;
    std::string window_;
    std::size_t window_at_ = 0;
};

// Copies the bytes of one literal record into the document's live append file, in steps of at most
// io_step.
tl::expected<std::optional<Piece>, EngineError> replay_literal(
    EngineDocument& document, BodyReader& body, std::uint64_t length, std::string& scratch)
{
    // Tested before the first append, so an impossible length adds nothing to the live file.
    if (length > body.remaining())
        return tl::unexpected(invalid());
    std::optional<Piece> first;
    Sources& sources = document.sources();
    for (std::uint64_t done = 0; done < length;) {
        const auto step = std::size_t(std::min<std::uint64_t>(io_step, length - done));
        if (auto read = body.read(scratch.data(), step); !read)
            return tl::unexpected(read.error());
        auto piece = append_bytes(*sources.live, sources.live_start, {scratch.data(), step});
        if (!piece)
            return tl::unexpected(piece.error());
        if (!first)
            first = *piece;
        done += step;
    }
    if (!first)
        return tl::unexpected(invalid());
    // One piece covers all the steps, which relies on their appends lying back to back. Nothing
    // else may append to the live file during a replay.
    return Piece{first->start, length, SourceKind::Append};
}

} // namespace

// Identifies the exact base file a checkpoint belongs to by its path, metadata and content.
// Changing only the modification time already gives another fingerprint, and replay then refuses
// the checkpoint.
tl::expected<Digest, EngineError> document_fingerprint(const EngineDocument& document)
{
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (!document.baseline())
        return tl::unexpected(EngineError::save_target_changed());
    auto base = open_identified_file(document.path(), *document.baseline());
    if (!base)
        return tl::unexpected(base.error());
    auto with_birth = platform::file_status_with_birth(base->handle.get());
    if (!with_birth)
        return tl::unexpected(EngineError::io(with_birth.error()));
    const auto& status = *with_birth;

    // These 66 bytes serve both as the cache key for the content digest and as the start of the
    // hashed data. Their order and widths are part of the checkpoint format, so changing them
    // makes existing checkpoints fail to match.
    std::string fields;
    append_u64(fields, 1); // the identity key is always present here
    append_u64(fields, status.device);
    append_u64(fields, status.inode);
    append_time(fields, status.modified_ns);
    append_time(fields, status.created_ns);
    append_u64(fields, status.size);
    auto content = content_digest(*document.baseline(), base->handle.get(), fields, status.size);
    if (!content)
        return tl::unexpected(content.error());
    Sha256 hasher;
    hasher.update(fields);
    hasher.update(sha256(document.path().native()));
    hasher.update(sha256("utf8-v1"));
    hasher.update(*content);

    // Checked again because hashing a large file takes time, and a change made meanwhile must not
    // end up in a fingerprint.
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    return hasher.finish();
}

// Lists, for each kind of source, which source bytes the baseline contains and at which document
// offset.
BaseRanges collect_base_ranges(const NodePtr& baseline_root)
{
    BaseRanges ranges;
    for_each_leaf(baseline_root, [&](const TreeNode& leaf, std::uint64_t offset) {
        auto& list = leaf.kind == SourceKind::Opened ? ranges.opened : ranges.append;
        list.push_back({leaf.start, leaf.start + leaf.len, offset});
    });
    // Sorts the ranges and trims overlaps, so that both starts and ends ascend as the search in
    // write_delta_records needs. With [0,10) at base offset 0 and [5,20) at 10, the second becomes
    // [10,20) at 15. A range already covered in full is dropped.
    for (auto* list : {&ranges.opened, &ranges.append}) {
        std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        std::vector<BaseRange> kept;
        std::uint64_t covered = 0;
        for (auto range : *list) {
            if (range.end <= covered)
                continue;
            if (range.start < covered) {
                range.base_offset += covered - range.start;
                range.start = covered;
            }
            covered = range.end;
            kept.push_back(range);
        }
        *list = std::move(kept);
    }
    return ranges;
}

tl::expected<void, EngineError> write_copy_record(BufferedWriter& writer, std::uint64_t offset, std::uint64_t length)
{
    // Tag and length come first, as in a literal record, so replay can check the length before it
    // looks at the tag.
    std::string record(1, char(RecordTag::Copy));
    append_u64(record, length);
    append_u64(record, offset);
    return writer.write(record);
}

// Walks the leaves in document order and joins copies that continue each other in the base. The
// last copy stays in `pending` for the caller to write. Suppose the base has 200 bytes and 5 are
// inserted at 100: this writes a copy of 100 from 0 and a literal of 5, and leaves a copy of 100
// from 100 pending.
tl::expected<void, EngineError> write_delta_records(const NodePtr& root, std::uint64_t total, const BaseRanges& ranges,
    const Sources& sources, BufferedWriter& writer, std::optional<PendingCopy>& pending)
{
    std::string scratch(io_step, '\0');
    const auto flush_pending = [&]() -> tl::expected<void, EngineError> {
        if (!pending)
            return {};
        auto written = write_copy_record(writer, pending->offset, pending->length);
        pending.reset();
        return written;
    };
    tl::expected<void, EngineError> result;
    std::uint64_t document_offset = 0;
    for_each_leaf(root, [&](const TreeNode& leaf, std::uint64_t) {
        // After a failure or once `total` bytes are covered, the remaining leaves are skipped.
        // This also keeps the subtraction below from wrapping.
        if (!result || document_offset >= total)
            return;
        const auto& list = ranges.of(leaf.kind);
        const std::uint64_t s = leaf.start;
        const std::uint64_t e = s + std::min(leaf.len, total - document_offset);
        document_offset += leaf.len;
        // Finds the first range that ends after the leaf's start; it may cover that start or begin
        // later.
        auto i = std::size_t(
            std::partition_point(list.begin(), list.end(), [&](const auto& r) { return r.end <= s; }) - list.begin());
        for (std::uint64_t p = s; p < e && result;) {
            if (i < list.size() && list[i].start <= p) {
                const std::uint64_t q = std::min(e, list[i].end);
                const std::uint64_t offset = list[i].base_offset + (p - list[i].start);
                // A copy that begins where the pending one ends just lengthens it: 100 bytes at 0
                // followed by 50 at 100 become 150 at 0.
                if (pending && pending->offset + pending->length == offset) {
                    pending->length += q - p;
                } else {
                    result = flush_pending();
                    pending = PendingCopy{offset, q - p};
                }
                p = q;
                ++i;
                continue;
            }
            // Bytes outside the baseline run up to the next known range or the end of the leaf.
            const std::uint64_t q = i < list.size() ? std::min(e, list[i].start) : e;
            // The waiting copy goes out before the literal, because replay appends records in file
            // order.
            result = flush_pending();
            if (result)
                result = write_literal(writer, sources, leaf.kind, p, q, scratch);
            p = q;
        }
    });
    return result;
}

// `fd` must be at the start of an empty file: the body goes to its current position, while the
// hash and trailer use offsets counted from zero.
tl::expected<Digest, EngineError> write_checkpoint(
    const EngineDocument& snapshot, const Digest& fingerprint, const BaseRanges& ranges, int fd)
{
    std::string header(checkpoint_magic);
    header.push_back(checkpoint_version);
    header.append(reinterpret_cast<const char*>(fingerprint.data()), fingerprint.size());
    append_u64(header, snapshot.length());
    BufferedWriter writer(fd);
    if (auto written = writer.write(header); !written)
        return tl::unexpected(written.error());
    std::optional<PendingCopy> pending;
    if (auto records =
            write_delta_records(snapshot.root(), snapshot.length(), ranges, snapshot.sources(), writer, pending);
        !records)
        return tl::unexpected(records.error());
    // Writes the copy that write_delta_records left behind; without it the end of the document
    // would be missing.
    if (pending) {
        if (auto written = write_copy_record(writer, pending->offset, pending->length); !written)
            return tl::unexpected(written.error());
    }
    // Needed before hashing, since written() also counts bytes that are still in the buffer.
    if (auto flushed = writer.flush(); !flushed)
        return tl::unexpected(flushed.error());

    // The trailer is computed from what reached the file, read back from its start.
    Sha256 hasher;
    if (auto hashed = hash_file(fd, writer.written(), hasher); !hashed)
        return tl::unexpected(hashed.error());
    const Digest trailer = hasher.finish();
    // The trailer is written last, so a file cut off before this point does not pass
    // verify_checkpoint.
    if (auto written = platform::write_all_at(
            fd, writer.written(), {reinterpret_cast<const char*>(trailer.data()), trailer.size()});
        !written)
        return tl::unexpected(EngineError::io(written.error()));
    // Synced before the digest is returned, so success means the sync went through as well.
    if (platform::sync_descriptor(fd) != 0)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    return trailer;
}

tl::expected<VerifiedCheckpoint, EngineError> verify_checkpoint(int fd)
{
    auto status = platform::file_status(fd);
    if (!status)
        return tl::unexpected(EngineError::io(status.error()));
    // Also keeps the body length below from wrapping around.
    if (status->size < checkpoint_trailer_size)
        return tl::unexpected(invalid());
    char head[8];
    auto got = platform::read_at(fd, 0, head);
    if (!got)
        return tl::unexpected(EngineError::io(got.error()));
    // Checked before hashing, so a file of another kind is turned away without being read in full.
    if (*got != sizeof head || std::string_view(head, 7) != checkpoint_magic || head[7] != checkpoint_version)
        return tl::unexpected(invalid());
    const std::uint64_t body = status->size - checkpoint_trailer_size;
    Sha256 hasher;
    if (auto hashed = hash_file(fd, body, hasher); !hashed)
        return tl::unexpected(hashed.error());
    Digest trailer{};
    auto tail = platform::read_at(fd, body, {reinterpret_cast<char*>(trailer.data()), trailer.size()});
    if (!tail)
        return tl::unexpected(EngineError::io(tail.error()));
    if (*tail != trailer.size() || hasher.finish() != trailer)
        return tl::unexpected(invalid());
    return VerifiedCheckpoint{body, trailer};
}

// Returns the rebuilt tree without installing it. Literal bytes are appended to the document's
// live file along the way, so after a failure the caller should drop the document, as replay()
// does.
tl::expected<NodePtr, EngineError> replay_checkpoint(EngineDocument& document, int fd)
{
    auto verified = verify_checkpoint(fd);
    if (!verified)
        return tl::unexpected(verified.error());
    // A shorter body would put the reader's start past its end and make remaining() wrap.
    if (verified->body_length < 8)
        return tl::unexpected(invalid());
    BodyReader body(fd, 8, verified->body_length);
    Digest recorded{};
    if (auto read = body.read(reinterpret_cast<char*>(recorded.data()), recorded.size()); !read)
        return tl::unexpected(read.error());
    auto fingerprint = document_fingerprint(document);
    if (!fingerprint)
        return tl::unexpected(fingerprint.error());
    // Copy records are bare offsets into the base file, so they mean something only while that
    // file is the one they were made from.
    if (*fingerprint != recorded)
        return tl::unexpected(EngineError::backing_file_changed());
    auto total = body.read_u64();
    if (!total)
        return tl::unexpected(total.error());

    const std::uint64_t opened_len = document.sources().opened_len;
    std::string scratch(io_step, '\0');
    NodePtr root;
    while (!body.done()) {
        char tag = 0;
        if (auto read = body.read(&tag, 1); !read)
            return tl::unexpected(read.error());
        auto length = body.read_u64();
        if (!length)
            return tl::unexpected(length.error());
        const std::uint64_t current = tree_length(root);
        // Earlier records passed this same test, so `current` never exceeds the total and the
        // subtraction cannot wrap. With a total of 205 and 100 bytes built, a length of 106 is
        // refused.
        if (*length == 0 || *length > *total - current)
            return tl::unexpected(invalid());
        std::optional<Piece> piece;
        if (tag == char(RecordTag::Literal)) {
            auto literal = replay_literal(document, body, *length, scratch);
            if (!literal)
                return tl::unexpected(literal.error());
            piece = *literal;
        } else if (tag == char(RecordTag::Copy)) {
            auto offset = body.read_u64();
            if (!offset)
                return tl::unexpected(offset.error());
            // The first test catches wrap-around: an offset of 2^64 - 4 with a length of 8 would
            // add up to 4 and pass the second.
            if (*offset > std::numeric_limits<std::uint64_t>::max() - *length || *offset + *length > opened_len)
                return tl::unexpected(invalid());
            piece = Piece{*offset, *length, SourceKind::Opened};
        } else {
            return tl::unexpected(invalid());
        }
        // Replacing the empty range at the end appends the piece.
        root = replace_range(root, current, current, piece);
    }
    // The records must add up to the recorded length exactly. A document of length 0 has no
    // records and leaves the root null.
    if (tree_length(root) != *total)
        return tl::unexpected(invalid());
    // Looks at the document's file once more, since it may have changed after the fingerprint was
    // taken.
    if (auto target = check_save_target(document); !target)
        return tl::unexpected(target.error());
    return root;
}

} // namespace scrivlet::engine
