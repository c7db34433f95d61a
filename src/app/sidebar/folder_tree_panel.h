#pragma once

#include "src/app/sidebar/folder_tree.h"

#include "src/kit/executor.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QLineEdit;
class QToolButton;

namespace scrivlet {
class ClickableFrame;
}

namespace scrivlet::sidebar {

class FolderTreeView;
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

    FolderTreeView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Look {
        std::optional<std::filesystem::path> folder;
        bool collapsed = false;
        bool search_open = false;
        bool expanded_empty = true;
        bool has_documents = false;
        bool operator==(const Look&) const = default;
    };
    // What the rows are made of: any change walks the tree again.
    struct Shape {
        std::optional<std::filesystem::path> folder;
        std::uint64_t revision = 0;
        std::uint64_t toggles = 0;
        std::uint64_t progress = 0;
        std::optional<std::string> filter;
        bool show_hidden = true;
        bool operator==(const Shape&) const = default;
    };

    Look current_look() const;
    void build_header();
    void render_header(const Look& look);
    void render_body(const Look& look);
    void render_rows();
    // Walks the whole tree again for its rows.
    void walk_rows(Shape shape);
    // Whether only folders opened or closed, or listings arriving, changed
    // the rows since they were shown.
    bool only_toggles_and_progress(const Shape& shape) const;
    // Updates the rows of the folders changed alone.
    void update_rows(const std::vector<std::filesystem::path>& changed, Shape shape);
    // Whether the rows may wait: only listings still streaming in changed
    // them, and they were brought up to date a moment ago.
    bool rows_may_wait(const Shape& shape);
    void apply_style();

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
    QWidget* placeholder_ = nullptr;
    FolderTreeView* view_ = nullptr;
    std::optional<Look> shown_;
    std::optional<Shape> shown_shape_;
    // Asked by revealing a file: waits until its row is shown.
    bool scroll_pending_ = false;
    QElapsedTimer since_rows_;
    qint64 rows_cost_ms_ = 0;
    kit::TaskSlot rows_later_;
};

// The "更多操作" menu of a window without an open folder.
QMenu* sidebar_more_menu(WorkspaceTree& tree, QWidget* parent);

} // namespace scrivlet::sidebar
