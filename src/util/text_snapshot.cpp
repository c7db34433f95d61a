/*
 * Holds text as shared chunks beside a table of their start offsets, in a fixed form and an
 * editable one. Lookups in both binary-search that table, so it has to match the chunks before any
 * lookup. An edit drops the cached snapshot, then either changes one chunk in place, after
 * make_own has copied it if it is shared, or rebuilds a run of chunks through rechunk. Both routes
 * end in update_starts. A chunk that a snapshot shares is not written to, which is what keeps the
 * snapshot's text fixed.
 */
#include "src/util/text_snapshot.h"

#include <algorithm>
#include <cstring>

namespace scrivlet {
namespace {

// Two texts given as pieces are compared piece by piece; a stretch both
// share in memory is equal without reading it.
bool same_bytes(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::size_t i = 0, j = 0, at_a = 0, at_b = 0;
    while (i < a.size() && j < b.size()) {
        // The longest stretch that lies within one piece on both sides: pieces of 4 and 6 bytes
        // against one of 10 are compared as 4 bytes, then 6.
        const std::size_t length = std::min(a[i].size() - at_a, b[j].size() - at_b);
        const char* left = a[i].data() + at_a;
        const char* right = b[j].data() + at_b;
        if (left != right && std::memcmp(left, right, length) != 0)
            return false;
        at_a += length;
        at_b += length;
        if (at_a == a[i].size()) {
            ++i;
            at_a = 0;
        }
        if (at_b == b[j].size()) {
            ++j;
            at_b = 0;
        }
    }
    return i == a.size() && j == b.size();
}

} // namespace

// Even an empty text gets a Pieces object, because size() reads through the pointer without a
// check.
TextSnapshot::TextSnapshot() : pieces_(std::make_shared<const Pieces>())
{
}

TextSnapshot::TextSnapshot(std::string text)
{
    auto pieces = std::make_shared<Pieces>();
    pieces->size = text.size();
    if (!text.empty()) {
        pieces->chunks.push_back(std::make_shared<const std::string>(std::move(text)));
        pieces->starts.push_back(0);
    }
    pieces_ = std::move(pieces);
}

std::size_t TextSnapshot::chunk_at(std::size_t position) const
{
    const auto& starts = pieces_->starts;
    // Finds the first chunk that starts after the position and steps back one: with starts 0, 10
    // and 20, position 10 gives chunk 1. Without chunks the result is 0, which is then no valid
    // index.
    const auto it = std::upper_bound(starts.begin(), starts.end(), position);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - starts.begin()) - 1));
}

std::string TextSnapshot::flatten() const
{
    std::string text;
    text.reserve(size());
    for (const auto& chunk : pieces_->chunks)
        text.append(*chunk);
    return text;
}

std::string TextSnapshot::substr(std::size_t start, std::size_t length) const
{
    std::string scratch;
    const std::string_view stretch = view(start, length, scratch);
    // A filled scratch already is the whole result; an empty one means the view points into a
    // chunk or is empty.
    return scratch.empty() ? std::string(stretch) : scratch;
}

// The result points into a chunk or into `scratch`, so it must not outlive either, and the next
// call with the same `scratch` ends its use.
std::string_view TextSnapshot::view(std::size_t start, std::size_t length, std::string& scratch) const
{
    scratch.clear();
    start = std::min(start, size());
    // The start is clamped first so that this subtraction cannot wrap.
    length = std::min(length, size() - start);
    if (length == 0)
        return {};
    std::size_t chunk = chunk_at(start);
    const auto& chunks = pieces_->chunks;
    std::size_t offset = start - pieces_->starts[chunk];
    if (offset + length <= chunks[chunk]->size())
        return std::string_view(*chunks[chunk]).substr(offset, length);
    scratch.reserve(length);
    while (scratch.size() < length) {
        // substr stops at the chunk's end, so each round takes the rest of a chunk or just the
        // bytes still missing. Only the first chunk is entered at an offset.
        const std::string_view piece = std::string_view(*chunks[chunk]).substr(offset, length - scratch.size());
        scratch.append(piece);
        ++chunk;
        offset = 0;
    }
    return scratch;
}

// The text must not be empty and the position must not pass its end; the end itself reads as a
// null character.
char TextSnapshot::at(std::size_t position) const
{
    const std::size_t chunk = chunk_at(position);
    return (*pieces_->chunks[chunk])[position - pieces_->starts[chunk]];
}

std::vector<std::string_view> TextSnapshot::pieces() const
{
    std::vector<std::string_view> pieces;
    pieces.reserve(pieces_->chunks.size());
    for (const auto& chunk : pieces_->chunks)
        pieces.emplace_back(*chunk);
    return pieces;
}

bool TextSnapshot::operator==(const TextSnapshot& other) const
{
    return same_version(other) || (size() == other.size() && same_bytes(pieces(), other.pieces()));
}

bool TextSnapshot::operator==(std::string_view text) const
{
    if (size() != text.size())
        return false;
    // An empty snapshot has no pieces, while {text} would be one empty piece, and same_bytes would
    // call the two different.
    return text.empty() || same_bytes(pieces(), {text});
}

ChunkedText::ChunkedText(std::string_view text)
{
    // The cuts go by byte count, so a multi-byte character can straddle two chunks.
    for (std::size_t at = 0; at < text.size(); at += chunk_bytes)
        chunks_.push_back(std::make_shared<std::string>(text.substr(at, chunk_bytes)));
    starts_.resize(chunks_.size());
    update_starts(0);
}

std::size_t ChunkedText::chunk_at(std::size_t position) const
{
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - starts_.begin()) - 1));
}

// A chunk a snapshot still holds is copied before it changes.
void ChunkedText::make_own(std::size_t chunk)
{
    // A count of one means that only this object holds the chunk. The cached snapshot counts as a
    // holder too, which is why replace drops it before coming here.
    if (chunks_[chunk].use_count() == 1)
        return;
    auto own = std::make_shared<std::string>();
    // Room for the typing that follows.
    own->reserve(chunks_[chunk]->size() + 256);
    own->append(*chunks_[chunk]);
    chunks_[chunk] = std::move(own);
}

// Replaces chunks [first, last) by `text` cut into chunks.
void ChunkedText::rechunk(std::size_t first, std::size_t last, std::string text)
{
    std::vector<std::shared_ptr<std::string>> fresh;
    // Up to 32 KiB stays in one chunk, and a longer text is cut every 16 KiB: 40 KiB gives 16, 16
    // and 8. Empty text adds no chunk, so none is ever empty.
    if (text.size() <= 2 * chunk_bytes) {
        if (!text.empty())
            fresh.push_back(std::make_shared<std::string>(std::move(text)));
    } else {
        for (std::size_t at = 0; at < text.size(); at += chunk_bytes)
            fresh.push_back(std::make_shared<std::string>(text.substr(at, chunk_bytes)));
    }
    const auto begin = chunks_.begin() + static_cast<std::ptrdiff_t>(first);
    chunks_.erase(begin, chunks_.begin() + static_cast<std::ptrdiff_t>(last));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
    starts_.resize(chunks_.size());
    update_starts(first);
}

void ChunkedText::update_starts(std::size_t from)
{
    // The entries before `from` must already be right. `from` may equal the number of chunks, in
    // which case only the total size is worked out again.
    std::size_t at = from == 0 ? 0 : starts_[from - 1] + chunks_[from - 1]->size();
    for (std::size_t i = from; i < chunks_.size(); ++i) {
        starts_[i] = at;
        at += chunks_[i]->size();
    }
    size_ = at;
}

void ChunkedText::replace(std::size_t start, std::size_t removed, std::string_view inserted)
{
    start = std::min(start, size_);
    removed = std::min(removed, size_ - start);
    if (removed == 0 && inserted.empty())
        return;
    last_snapshot_.reset();
    if (chunks_.empty()) {
        rechunk(0, 0, std::string(inserted));
        return;
    }
    // An insertion at a chunk's end goes into that chunk.
    const bool appends = removed == 0 && start > 0 && start == starts_[chunk_at(start)];
    // On a boundary chunk_at names the chunk that begins there, so the byte before it is looked up
    // instead: with chunks of 10 bytes, an insertion at 10 goes into chunk 0.
    const std::size_t first = appends ? chunk_at(start - 1) : chunk_at(start);
    // Looks up the last byte removed, not the one after it: removing 5 bytes at 8 from chunks of
    // 10 ends at byte 12, in chunk 1.
    const std::size_t last = removed == 0 ? first : chunk_at(start + removed - 1);
    const std::size_t offset = start - starts_[first];
    // With one chunk affected, the removed bytes all lie inside it, so the subtraction cannot
    // wrap. A chunk that would lose all its old bytes takes the route below, where rechunk can
    // drop it.
    if (first == last && chunks_[first]->size() - removed + inserted.size() <= 2 * chunk_bytes
        && chunks_[first]->size() > removed) {
        // Typing: the one chunk changes in place.
        make_own(first);
        chunks_[first]->replace(offset, removed, inserted);
        update_starts(first + 1);
        return;
    }
    // Both may be the same chunk. The kept ends are copied into `text` before rechunk erases the
    // chunks these references point to.
    const std::string& head = *chunks_[first];
    const std::string& tail = *chunks_[last];
    const std::size_t tail_from = start + removed - starts_[last];
    std::string text;
    text.reserve(offset + inserted.size() + tail.size() - tail_from);
    text.append(head, 0, offset);
    text.append(inserted);
    text.append(tail, tail_from);
    rechunk(first, last + 1, std::move(text));
}

TextSnapshot ChunkedText::snapshot() const
{
    // Handing out the same object until the next edit is what lets same_version compare pointers.
    // This const method writes the cache, so calls from several threads must not overlap.
    if (!last_snapshot_) {
        auto pieces = std::make_shared<TextSnapshot::Pieces>();
        pieces->chunks.assign(chunks_.begin(), chunks_.end());
        pieces->starts = starts_;
        pieces->size = size_;
        last_snapshot_ = std::move(pieces);
    }
    return TextSnapshot(last_snapshot_);
}

bool ChunkedText::operator==(const TextSnapshot& other) const
{
    if (size_ != other.size())
        return false;
    std::vector<std::string_view> pieces;
    pieces.reserve(chunks_.size());
    for (const auto& chunk : chunks_)
        pieces.emplace_back(*chunk);
    return same_bytes(pieces, other.pieces());
}

} // namespace scrivlet
