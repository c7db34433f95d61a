#pragma once

#include "src/app/sidebar/folder_tree.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace scrivlet {
class ClickableFrame;
}

namespace scrivlet::sidebar {

class WorkspaceTree;

// The folder-tree section of the explorer: its header with the action
// buttons, the search row, and the rows of the open folder (or the empty
// state). It lives as long as the side panel and redraws what changed.
class FolderTreeSection : public QWidget {
    Q_OBJECT

public:
    FolderTreeSection(WorkspaceTree& tree, QWidget* parent);

    // `has_documents`: whether any document is open (the empty state shows
    // only without one).
    void render(bool theme_changed, bool has_documents);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Up and Down move the selection, Right and Left open and close a
    // folder (Left on anything else goes to its folder), Enter opens.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Look {
        std::optional<std::filesystem::path> folder;
        bool collapsed = false;
        bool search_open = false;
        bool expanded_empty = true;
        bool has_documents = false;
        std::vector<TreeRow> rows;
        std::optional<std::filesystem::path> selection;
        std::optional<std::filesystem::path> active_path;
        bool operator==(const Look&) const = default;
    };

    Look current_look();
    void build_header();
    void render_header(const Look& look);
    void render_body(const Look& look);
    QWidget* build_row(const TreeRow& row, const Look& look, QWidget* parent);
    void apply_style();
    void scroll_to_selection();

    WorkspaceTree& tree_;
    ClickableFrame* header_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* search_button_ = nullptr;
    QToolButton* new_file_button_ = nullptr;
    QToolButton* new_folder_button_ = nullptr;
    QToolButton* refresh_button_ = nullptr;
    QToolButton* collapse_button_ = nullptr;
    QToolButton* more_button_ = nullptr;
    QWidget* search_row_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* body_layout_ = nullptr;
    std::optional<Look> shown_;
};

// The "更多操作" menu of a window without an open folder.
QMenu* sidebar_more_menu(WorkspaceTree& tree, QWidget* parent);

} // namespace scrivlet::sidebar
