#pragma once

#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/parse_arena.h"

#include <cmark-gfm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::markdown {

enum class MathKind { None, Inline, Display };

// Math nodes are code nodes of the "$" extension; this tells them apart
// from code spans.
MathKind math_kind(cmark_node* node);

// A code block opened by a fence rather than by indentation.
bool is_fenced(cmark_node* code_block);

// The first white-space-separated word of a code fence's info string.
std::string_view fence_language(std::string_view info);

// A fenced code block whose language is "mermaid" in any letter case.
bool is_mermaid_language(std::string_view language);

// A parsed Markdown text with the source it was parsed from. Offsets of the
// source and the tree agree byte for byte, front matter included.
class MarkdownTree {
public:
    // The shared set-up (tables, strikethrough, task lists, footnotes, "$"
    // math) with front matter.
    // With an arena, the tree's nodes live in it (a whole text's tree).
    static MarkdownTree parse(std::string_view text, std::shared_ptr<markdown::ParseArena> arena = nullptr);
    // Plain CommonMark, no extension.
    static MarkdownTree parse_plain(std::string_view text, std::shared_ptr<markdown::ParseArena> arena = nullptr);
    // The shared set-up on `prefix` followed by a part of a longer text that
    // starts at byte `base` of it. Offsets are the longer text's; nodes of
    // the prefix have no range.
    static MarkdownTree parse_part(std::string_view prefix, std::string_view part, std::uint64_t base);

    cmark_node* root() const { return root_.get(); }
    std::string_view source() const { return source_; }
    const std::optional<FrontMatter>& front_matter() const { return front_matter_; }

    // The source range a block node covers: start to just past its last byte.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range_of(cmark_node* node) const;
    // The same for a block that may start in the prefix, as a table whose
    // head was put there to go on with it: it starts where the part does.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range_in_part(cmark_node* node) const;

private:
    struct NodeDeleter {
        void operator()(cmark_node* node) const { cmark_node_free(node); }
    };

    MarkdownTree(std::string source, std::optional<FrontMatter> front_matter);

    // The byte offset into `source_` of cmark's 1-based line and column.
    std::optional<std::uint64_t> offset(int line, int column) const;
    // A block's range; one that starts in the prefix has none unless
    // `in_prefix`, and then starts where the part does.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range(cmark_node* node, bool in_prefix) const;

    std::string source_;
    std::uint64_t skipped_ = 0; // bytes of `source_` before the part
    std::uint64_t base_ = 0; // where the part starts in its longer text
    std::optional<FrontMatter> front_matter_;
    std::vector<std::uint64_t> line_starts_;
    // Outlives the nodes it holds.
    std::shared_ptr<markdown::ParseArena> arena_;
    std::unique_ptr<cmark_node, NodeDeleter> root_;
};

// The Mermaid sources of a parsed text in document order: the contents of
// fenced blocks whose language is "mermaid".
std::vector<std::string> find_mermaid_sources(const MarkdownTree& tree);
// The same for a text parsed by plain CommonMark.
std::vector<std::string> find_mermaid_sources(std::string_view text);

} // namespace scrivlet::markdown
