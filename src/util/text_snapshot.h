#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// An immutable text held as a list of shared chunks. Copying it copies one
// pointer, so a text can be handed to another thread without copying its
// bytes; whoever needs it in one piece flattens it there.
class TextSnapshot {
public:
    TextSnapshot();
    // Takes the text over as one chunk, without copying it.
    explicit TextSnapshot(std::string text);

    std::size_t size() const { return pieces_->size; }
    bool empty() const { return size() == 0; }
    std::string flatten() const;
    // Bytes [start, start + length) clamped to the text.
    std::string substr(std::size_t start, std::size_t length) const;
    // The stretch in place when one chunk holds it, else copied into `scratch`.
    std::string_view view(std::size_t start, std::size_t length, std::string& scratch) const;
    char at(std::size_t position) const;

    // The chunks in order; empty chunks are never held.
    std::vector<std::string_view> pieces() const;

    // Taken from the same version of the same text: no edit came between.
    bool same_version(const TextSnapshot& other) const { return pieces_ == other.pieces_; }
    bool operator==(const TextSnapshot& other) const;
    bool operator==(std::string_view text) const;

private:
    friend class ChunkedText;
    struct Pieces {
        std::vector<std::shared_ptr<const std::string>> chunks;
        std::vector<std::size_t> starts; // offset of each chunk in the text
        std::size_t size = 0;
    };
    explicit TextSnapshot(std::shared_ptr<const Pieces> pieces) : pieces_(std::move(pieces)) {}
    // The chunk that holds `position` (the last one for the end of the text).
    std::size_t chunk_at(std::size_t position) const;

    std::shared_ptr<const Pieces> pieces_;
};

// A text edited in place in chunks of a few KiB, kept in step with an
// editor's changes. A snapshot shares the chunks; an edit copies only the
// chunk it changes while a snapshot still holds it.
class ChunkedText {
public:
    ChunkedText() = default;
    explicit ChunkedText(std::string_view text);

    std::size_t size() const { return size_; }
    // Replaces `removed` bytes at `start` with `inserted`.
    void replace(std::size_t start, std::size_t removed, std::string_view inserted);
    // The text as it is now; snapshots taken without an edit in between are
    // the same version.
    TextSnapshot snapshot() const;
    bool operator==(const TextSnapshot& other) const;

    // Chunks grow up to twice this before they split.
    static constexpr std::size_t chunk_bytes = 16 * 1024;

private:
    std::size_t chunk_at(std::size_t position) const;
    void make_own(std::size_t chunk);
    void rechunk(std::size_t first, std::size_t last, std::string text);
    void update_starts(std::size_t from);

    std::vector<std::shared_ptr<std::string>> chunks_;
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
    mutable std::shared_ptr<const TextSnapshot::Pieces> last_snapshot_;
};

} // namespace scrivlet
