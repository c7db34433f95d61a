#pragma once

#include "src/app/sidebar/tree_file_ops.h"

#include <filesystem>

class QWidget;

namespace scrivlet::sidebar {

class WorkspaceTree;

// "添加文件" / "新建文件夹": asks for a name and creates the entry in
// `folder`; stays open after a refusal so the name can be corrected.
void open_tree_create_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path folder, TreeCreateKind kind);

// "重命名" of a file or folder; the entry stays in its own folder.
void open_tree_rename_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path path);

// "删除文件？" / "删除文件夹？"; closes on confirming, whatever follows.
void open_tree_delete_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path path);

} // namespace scrivlet::sidebar
