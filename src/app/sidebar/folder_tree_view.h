#pragma once

#include "src/app/sidebar/folder_tree.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace scrivlet::sidebar {

class WorkspaceTree;

// What the rows of an unfiltered tree are walked from.
struct RowSource {
    ListingSource& listings;
    const DirCache& cache; // holds the listings the shown rows come from
    const std::filesystem::path& root;
    const std::set<std::filesystem::path>& expanded;
    bool show_hidden = true;
};

// The shown rows of the folder tree as a flat list: depth is drawn, not
// nested, so a folder's contents are rows like any other. A row costs
// nothing until the view paints it.
class FolderTreeModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        PathRole = Qt::UserRole + 1, // the entry's path as text
        RowIdRole, // "tree-" and the path
        IsDirRole,
        DepthRole,
        ExpandedRole,
        HighlightedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows `rows`; the same rows as before leave the view as it is.
    void set_rows(std::vector<TreeRow> rows);
    // Brings the rows of `folders` (their listings arrived, or they were
    // opened or closed) up to date without walking the rest of the tree:
    // an expanded folder's row without contents gets them inserted below
    // it, a collapsed one's go. A folder without a row changes nothing,
    // except the root, whose contents fill an empty list. One folder's rows
    // are inserted or removed; several at once reset the model.
    void update_folders(const std::vector<std::filesystem::path>& folders, const RowSource& source);
    const std::vector<TreeRow>& rows() const { return rows_; }
    // The selected entry and the active document's file show highlighted;
    // true when that changed.
    bool set_highlight(std::optional<std::filesystem::path> selection, std::optional<std::filesystem::path> active);
    bool highlighted(const TreeRow& row) const;
    // The row of `path`, or -1.
    int row_of(const std::filesystem::path& path) const;

private:
    void update_folder_row(std::size_t row, bool expanded, const RowSource& source);
    // The row after the contents shown below `row`.
    std::size_t contents_end(std::size_t row) const;
    void insert_rows(std::size_t at, std::vector<TreeRow> rows);
    void set_expanded(std::size_t row, bool expanded);

    std::vector<TreeRow> rows_;
    std::optional<std::filesystem::path> selection_;
    std::optional<std::filesystem::path> active_;
};

// Paints one row: indentation guides, chevron, icon and the elided name.
class FolderTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    FolderTreeDelegate(const FolderTreeModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const FolderTreeModel& model_;
};

// The rows of the open folder. A click selects, toggles a folder or opens a
// file; a secondary click opens the row's menu; Up and Down move the
// selection, Right and Left open and close a folder (Left on anything else
// goes to its folder), Enter opens.
class FolderTreeView : public QTreeView {
    Q_OBJECT

public:
    FolderTreeView(WorkspaceTree& tree, QWidget* parent);

    FolderTreeModel& rows() { return *model_; }
    // The row under the pointer, or -1.
    int hovered_row() const { return hovered_row_; }
    // Scrolls the row of `path` into view; false when it is not shown.
    bool scroll_to(const std::filesystem::path& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void on_click(const QModelIndex& index);
    void on_context_menu(const QPoint& at);
    void set_hovered_row(int row);

    WorkspaceTree& tree_;
    FolderTreeModel* model_;
    FolderTreeDelegate* delegate_;
    int hovered_row_ = -1;
};

} // namespace scrivlet::sidebar
