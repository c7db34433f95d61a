#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/buffered_writer.h"
#include "engine/storage/sources.h"
#include "engine/tree/tree_node.h"

namespace scrivlet::engine {

// Reads walk the leaves that meet [start, end) in document order and read
// straight from the backing files in steps of at most 64 KiB. They do not
// check the range against the text length; their callers do.

constexpr std::size_t read_step = 65536;

// Each part of [start, end) as a position in a backing file and a length.
using SpanVisitor = std::function<tl::expected<void, EngineError>(SegmentPosition, std::uint64_t)>;
tl::expected<void, EngineError> visit_range(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, const SpanVisitor& visit);

// Every leaf in document order with the document offset of its first byte.
void for_each_leaf(const NodePtr& root, const std::function<void(const TreeNode&, std::uint64_t)>& visit);

// Appends bytes [start, end) to `out`.
tl::expected<void, EngineError> read_byte_range(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, std::string& out);

// Copies bytes [start, end) to the front of `buffer`.
tl::expected<void, EngineError> read_range_into(
    const NodePtr& root, std::uint64_t start, std::uint64_t end, const Sources& sources, std::span<char> buffer);

// Writes the first `n` bytes of the text to `writer`.
tl::expected<void, EngineError> read_prefix(
    const NodePtr& root, std::uint64_t n, const Sources& sources, BufferedWriter& writer);

} // namespace scrivlet::engine
