#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/save_baseline.h"
#include "engine/storage/sources.h"
#include "engine/tree/tree_node.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// Ties a document to its snapshots: they belong together exactly when they
// share the same token object.
struct DocumentToken {};
using DocumentTokenPtr = std::shared_ptr<const DocumentToken>;

// One replacement of [start, end) by `text`, in byte offsets of the text
// before the transaction.
struct TextEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string_view text;
};

// One open engine-backed document: the file it was opened from, append
// storage, the current piece-tree root and its history by revision.
//
// The document is used by one thread. snapshot() makes an independent value
// that shares all nodes and files and can be handed to any thread: its text
// never changes, and reads from it are safe while the original is edited.
class EngineDocument {
public:
    EngineDocument(EngineDocument&&) noexcept = default;
    EngineDocument& operator=(EngineDocument&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    const Sources& sources() const { return sources_; }
    Sources& sources() { return sources_; }
    const DocumentTokenPtr& token() const { return token_; }
    const NodePtr& root() const { return root_; }
    std::uint64_t length() const { return tree_length(root_); }
    std::uint64_t revision() const { return revision_; }
    const SaveBaselinePtr& baseline() const { return baseline_; }
    void set_baseline(SaveBaselinePtr baseline) { baseline_ = std::move(baseline); }

    std::size_t undo_depth() const { return undo_.size(); }
    std::size_t redo_depth() const { return redo_.size(); }
    std::size_t retired_count() const { return retired_.size(); }

    // Installs an edited root as one undo step; nothing happens unless `changed`.
    tl::expected<void, EngineError> commit(NodePtr new_root, bool changed);

    // Undoes or redoes one step when `expected` is the current revision. The
    // new revision, or nothing when the list was empty.
    tl::expected<std::optional<std::uint64_t>, EngineError> undo_redo(std::uint64_t expected, bool undo);

    // An independent copy sharing all nodes and files, with empty history.
    EngineDocument snapshot() const;

    // Replaces the whole text by a finished scratch file (a bulk job's output)
    // as one undo step.
    tl::expected<void, EngineError> replace_with_output(platform::UniqueFd file, std::uint64_t length);

    // The edit transaction: checks every position, applies the edits from the
    // last to the first and commits them as one step. The new revision.
    tl::expected<std::uint64_t, EngineError> apply_edits(std::span<const TextEdit> edits);

    // Appends bytes [start, end) of the text to `out`, with identity checks around the read.
    tl::expected<void, EngineError> read(std::uint64_t start, std::uint64_t end, std::string& out) const;

    // Installs a text rebuilt from a checkpoint: one undo step back to the file's own text.
    void install_replayed(NodePtr root);

private:
    friend tl::expected<EngineDocument, EngineError> open_engine_storage(const std::filesystem::path& path);
    EngineDocument() = default;

    std::filesystem::path path_;
    Sources sources_;
    DocumentTokenPtr token_;
    NodePtr root_;
    std::uint64_t revision_ = 0;
    std::vector<NodePtr> undo_;
    std::vector<NodePtr> redo_;
    std::vector<NodePtr> retired_;
    SaveBaselinePtr baseline_;
};

// Opens `path` read-only with a fresh live segment; nothing stays open on failure.
tl::expected<EngineDocument, EngineError> open_engine_storage(const std::filesystem::path& path);

// Checks that an edit may start or end at `offset` (at most the text length):
// on a scalar boundary of valid UTF-8 and not between CR and LF.
tl::expected<void, EngineError> check_edit_boundary(const Sources& sources, const NodePtr& root, std::uint64_t offset);

// Fills `buffer` with [offset, offset + buffer size) of the document; a
// document that ends first fails with an unexpected end of file.
tl::expected<void, EngineError> read_engine_window(
    const EngineDocument& document, std::uint64_t offset, std::span<char> buffer);

} // namespace scrivlet::engine
