/*
 * Turns a byte range of the text into positions in backing files and hands each to a visitor,
 * which copies the bytes to a string, a fixed buffer or a writer. The range goes down the tree
 * rebased to each child's start, so at a leaf it is an offset within that leaf. The three readers
 * all go through visit_range. The first error from a visitor or a backing read ends the walk and
 * is returned, and output from earlier steps may already be in place.
 */
#include "engine/tree/tree_read.h"

#include <algorithm>
#include <vector>

namespace scrivlet::engine {
namespace {

// `start` and `end` count from this node's first byte. With children of 10, 5 and 20 bytes, [12,
// 18) skips the first, asks the second for [2, 5) and the third for [0, 3).
tl::expected<void, EngineError> visit_node(
    const TreeNode& node, std::uint64_t start, std::uint64_t end, const Sources& sources, const SpanVisitor& visit)
{
    if (node.is_leaf())
        return visit(append_segment_at(sources, node.start + start, node.kind), end - start);
    std::uint64_t base = 0;
    for (const auto& child : node.child_list()) {
        const std::uint64_t child_end = base + child->len;
        // A child that ends at `start` or begins at `end` holds no byte of the range.
        if (child_end > start && base < end) {
            auto result =
                visit_node(*child, std::max(start, base) - base, std::min(end, child_end) - base, sources, visit);
            if (!result)
                return result;
        }
        // Later siblings begin at or past `end`, so the walk can stop here.
        if (child_end >= end)
            break;
        base = child_end;
    }
    return {};
}

// `offset` is this node's own copy, moved on by each child's length, so a leaf gets the sum of the
// lengths before it.
void visit_leaves(
    const TreeNode& node, std::uint64_t offset, const std::function<void(const TreeNode&, std::uint64_t)>& visit)
{
    if (node.is_leaf()) {
        visit(node, offset);
        return;
    }
    for (const auto& child : node.child_list()) {
        visit_leaves(*child, offset, visit);
        offset += child->len;
    }
}

} // namespace

tl::expected<void, EngineError> visit_range(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, const SpanVisitor& visit)
{
    // A null tree and an empty or reversed range succeed without a call to the visitor.
    if (!root || start >= end)
        return {};
    return visit_node(*root, start, end, sources, visit);
}

void for_each_leaf(const NodePtr& root, const std::function<void(const TreeNode&, std::uint64_t)>& visit)
{
    if (root)
        visit_leaves(*root, 0, visit);
}

tl::expected<void, EngineError> read_byte_range(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, std::string& out)
{
    return visit_range(
        root, start, end, sources, [&](SegmentPosition at, std::uint64_t length) -> tl::expected<void, EngineError> {
            // A span of 150000 bytes is read as 65536, 65536 and 18928.
            for (std::uint64_t done = 0; done < length;) {
                const auto step = std::size_t(std::min<std::uint64_t>(read_step, length - done));
                const auto old_size = out.size();
                out.resize(old_size + step);
                auto read = read_backing_at(*at.file, at.offset + done, out.data() + old_size, step);
                if (!read) {
                    // Cuts off the part grown for the failed step; the steps already read stay in
                    // `out`.
                    out.resize(old_size);
                    return read;
                }
                done += step;
            }
            return {};
        });
}

tl::expected<void, EngineError> read_range_into(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, std::span<char> buffer)
{
    // Checked before the first read, since flush writes at `filled` with no check of its own. The
    // first test keeps the unsigned subtraction from wrapping on a reversed range.
    if (end > start && end - start > buffer.size())
        return tl::unexpected(EngineError::io({IoErrorKind::WriteZero, "failed to write whole buffer"}));
    // Typing leaves one piece per key, each right after the last in the
    // append file; such neighbours are read as one span.
    SegmentPosition pending;
    // Zero means that no span is pending, and `pending` is not looked at then.
    std::uint64_t pending_length = 0;
    std::size_t filled = 0;
    // `filled` carries over from one flush to the next, so the spans land end to end in `buffer`.
    auto flush = [&]() -> tl::expected<void, EngineError> {
        for (std::uint64_t done = 0; done < pending_length;) {
            const auto step = std::size_t(std::min<std::uint64_t>(read_step, pending_length - done));
            auto read = read_backing_at(*pending.file, pending.offset + done, buffer.data() + filled, step);
            if (!read)
                return read;
            done += step;
            filled += step;
        }
        pending_length = 0;
        return {};
    };
    auto visited = visit_range(
        root, start, end, sources, [&](SegmentPosition at, std::uint64_t length) -> tl::expected<void, EngineError> {
            // One byte at offset 100 and one at 101 of the same file become a single read of two
            // bytes.
            if (pending_length > 0 && at.file == pending.file && at.offset == pending.offset + pending_length) {
                pending_length += length;
                return {};
            }
            // The old span must be read before `pending` is overwritten.
            if (auto flushed = flush(); !flushed)
                return flushed;
            pending = at;
            pending_length = length;
            return {};
        });
    if (!visited)
        return visited;
    // The visitor leaves the last span pending, so without this flush the tail of the range would
    // be missing.
    return flush();
}

tl::expected<void, EngineError> read_prefix(
    const NodePtr& root, std::uint64_t n, const Sources& sources, BufferedWriter& writer)
{
    // Shared by all spans, so memory stays at one step however large `n` is; each step is written
    // out before the next overwrites it.
    std::vector<char> scratch(read_step);
    return visit_range(
        root, 0, n, sources, [&](SegmentPosition at, std::uint64_t length) -> tl::expected<void, EngineError> {
            for (std::uint64_t done = 0; done < length;) {
                const auto step = std::size_t(std::min<std::uint64_t>(read_step, length - done));
                auto read = read_backing_at(*at.file, at.offset + done, scratch.data(), step);
                if (!read)
                    return read;
                auto written = writer.write({scratch.data(), step});
                if (!written)
                    return written;
                done += step;
            }
            return {};
        });
}

} // namespace scrivlet::engine
