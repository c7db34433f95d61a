#pragma once

#include <memory>
#include <string_view>

struct cmark_node;

namespace scrivlet::markdown {

class ParseArena;

struct NodeDeleter {
    void operator()(cmark_node* node) const;
};
using DocumentNode = std::unique_ptr<cmark_node, NodeDeleter>;

// Parses CommonMark with tables, footnotes, strikethrough, task lists and
// dollar-sign math; nothing else (no smart punctuation, no bare-URL links).
// The nodes live in `arena` when one is given.
DocumentNode parse_markdown(std::string_view text, ParseArena* arena = nullptr);
// Plain CommonMark, no extension.
DocumentNode parse_plain_markdown(std::string_view text, ParseArena* arena = nullptr);

// Node kinds that cmark-gfm's extensions add, told apart by their names.
enum class ExtensionNode { None, Table, TableRow, TableCell, Strikethrough };
ExtensionNode extension_node(cmark_node* node);
bool is_header_row(cmark_node* node);

// A list item that starts with "[ ]" or "[x]".
bool is_task_item(cmark_node* node);
bool is_checked_task(cmark_node* node);

} // namespace scrivlet::markdown
