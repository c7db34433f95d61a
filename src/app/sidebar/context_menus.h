#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

class QMenu;
class QWidget;

namespace scrivlet::sidebar {

class WorkspaceTree;

// What the menu of a tab knows about the tab strip.
struct TabMenuContext {
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    std::uint64_t clean = 0; // open documents without unsaved changes
};

// Appends the menu of a document: the close commands for a tab, then the
// file commands, disabled for a document without a path.
void document_context_menu(QMenu* menu, WorkspaceTree& tree, const std::optional<std::filesystem::path>& path,
    bool allow_open_in_new_tab, std::optional<TabMenuContext> tab, bool with_show_in_tree);

// The menu of a folder-tree row: the two create commands for the row's
// folder (a file row's parent), then the document menu.
QMenu* tree_row_context_menu(WorkspaceTree& tree, const std::filesystem::path& path, bool is_dir, QWidget* parent);

// The one item that the file manager is asked to show: the file URI of
// `path`, spaces and all.
QString file_manager_uri(const std::filesystem::path& path);

// The freedesktop file manager's ShowItems call for `path`, or else the
// desktop's handler for its folder. No shell is involved.
void reveal_in_file_manager(QWidget* window, const std::filesystem::path& path);

// Puts the path on the clipboard as text ("路径已复制").
void copy_path_to_clipboard(QWidget* window, const std::filesystem::path& path);

// The path as text for the clipboard: ill-formed UTF-8 becomes U+FFFD.
QString path_clipboard_text(const std::filesystem::path& path);

} // namespace scrivlet::sidebar
