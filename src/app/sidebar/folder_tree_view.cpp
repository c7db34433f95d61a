#include "src/app/sidebar/folder_tree_view.h"

#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/workspace_tree.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace scrivlet::sidebar {
namespace {

constexpr int row_height = 26;
constexpr int left_padding = 15;
constexpr int right_padding = 8;
constexpr int step = 16; // a guide, the chevron slot and the icon slot
constexpr int name_padding = 2;
constexpr int name_pixel_size = 13;

QString row_id(const std::filesystem::path& path)
{
    return QStringLiteral("tree-") + QString::fromStdString(path_text(path));
}

void draw_centred(QPainter* painter, const QRect& slot, const QPixmap& pixmap)
{
    const QSize size = pixmap.deviceIndependentSize().toSize();
    painter->drawPixmap(
        QPoint(slot.left() + (slot.width() - size.width()) / 2, slot.top() + (slot.height() - size.height()) / 2),
        pixmap);
}

} // namespace

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TreeRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(row.entry->name);
    case PathRole: return QString::fromStdString(path_text(row.entry->path));
    case RowIdRole: return row_id(row.entry->path);
    case IsDirRole: return row.entry->is_dir;
    case DepthRole: return row.depth;
    case ExpandedRole: return row.expanded;
    case HighlightedRole: return highlighted(row);
    default: return {};
    }
}

void FolderTreeModel::set_rows(std::vector<TreeRow> rows)
{
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

bool FolderTreeModel::set_highlight(
    std::optional<std::filesystem::path> selection, std::optional<std::filesystem::path> active)
{
    if (selection == selection_ && active == active_)
        return false;
    selection_ = std::move(selection);
    active_ = std::move(active);
    return true;
}

bool FolderTreeModel::highlighted(const TreeRow& row) const
{
    return (selection_ && *selection_ == row.entry->path) || (active_ && *active_ == row.entry->path);
}

int FolderTreeModel::row_of(const std::filesystem::path& path) const
{
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const TreeRow& row) { return row.entry->path == path; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

FolderTreeDelegate::FolderTreeDelegate(const FolderTreeModel& model, QObject* parent)
    : QStyledItemDelegate(parent),
      model_(model)
{
}

QSize FolderTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {0, row_height};
}

void FolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() >= model_.rowCount())
        return;
    const TreeRow& row = model_.rows()[static_cast<std::size_t>(index.row())];
    const QRect rect = option.rect;
    const QColor accent = theme_colour("accent.background");
    const QColor muted = theme_colour("muted.foreground");
    if (model_.highlighted(row))
        painter->fillRect(rect, accent);
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, with_alpha(accent, 0.5));

    int x = rect.left() + left_padding;
    const QColor guide = with_alpha(muted, 0.3);
    for (int level = 0; level < row.depth; ++level, x += step)
        painter->fillRect(QRect(x, rect.top(), 1, rect.height()), guide);
    if (row.entry->is_dir)
        draw_centred(
            painter, QRect(x, rect.top(), step, rect.height()), chevron_pixmap(row.expanded ? 1.0 : 0.0, muted));
    x += step;
    draw_centred(painter, QRect(x, rect.top(), step, rect.height()),
        row.entry->is_dir ? folder_pixmap() : file_icon_pixmap(row.entry->path.native()));
    x += step + name_padding;

    QFont font = option.font;
    font.setPixelSize(name_pixel_size);
    painter->setFont(font);
    painter->setPen(theme_colour("foreground"));
    const QRect name(x, rect.top(), std::max(0, rect.right() - right_padding - x), rect.height());
    const QString text =
        QFontMetrics(font).elidedText(QString::fromStdString(row.entry->name), Qt::ElideRight, name.width());
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

FolderTreeView::FolderTreeView(WorkspaceTree& tree, QWidget* parent)
    : QTreeView(parent),
      tree_(tree),
      model_(new FolderTreeModel(this)),
      delegate_(new FolderTreeDelegate(*model_, this))
{
    setObjectName(QStringLiteral("file-tree-view"));
    setModel(model_);
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));
    connect(this, &QTreeView::clicked, this, &FolderTreeView::on_click);
    connect(this, &QWidget::customContextMenuRequested, this, &FolderTreeView::on_context_menu);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { hovered_row_ = -1; });
}

bool FolderTreeView::scroll_to(const std::filesystem::path& path)
{
    const int row = model_->row_of(path);
    if (row < 0)
        return false;
    scrollTo(model_->index(row));
    return true;
}

void FolderTreeView::on_click(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const TreeEntry entry = *model_->rows()[static_cast<std::size_t>(index.row())].entry;
    tree_.on_tree_row_click(entry.path, entry.is_dir);
}

void FolderTreeView::on_context_menu(const QPoint& at)
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    const TreeEntry entry = *model_->rows()[static_cast<std::size_t>(index.row())].entry;
    tree_row_context_menu(tree_, entry.path, entry.is_dir, this)->popup(viewport()->mapToGlobal(at));
}

void FolderTreeView::keyPressEvent(QKeyEvent* event)
{
    const std::vector<TreeRow>& rows = model_->rows();
    const int key = event->key();
    const bool ours = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
        || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!ours || rows.empty()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const auto& selection = tree_.tree_selection();
    const int current = selection ? model_->row_of(*selection) : -1;
    const int last = static_cast<int>(rows.size()) - 1;
    auto select = [&](int row) {
        const TreeEntry& entry = *rows[static_cast<std::size_t>(row)].entry;
        tree_.select_tree_entry(entry.path, entry.is_dir);
    };
    if (key == Qt::Key_Down) {
        select(current < 0 ? 0 : std::min(current + 1, last));
        return;
    }
    if (key == Qt::Key_Up) {
        select(current < 0 ? last : std::max(current - 1, 0));
        return;
    }
    if (current < 0)
        return;
    const TreeRow& row = rows[static_cast<std::size_t>(current)];
    const TreeEntry entry = *row.entry;
    switch (key) {
    case Qt::Key_Right:
        if (entry.is_dir && !row.expanded)
            tree_.set_folder_expanded(entry.path, true);
        return;
    case Qt::Key_Left:
        if (entry.is_dir && row.expanded) {
            tree_.set_folder_expanded(entry.path, false);
            return;
        }
        for (int parent = current - 1; parent >= 0; --parent) {
            if (rows[static_cast<std::size_t>(parent)].depth < row.depth) {
                select(parent);
                return;
            }
        }
        return;
    default: tree_.on_tree_row_click(entry.path, entry.is_dir); return;
    }
}

bool FolderTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        set_hovered_row(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()).row());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave: set_hovered_row(-1); break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

void FolderTreeView::set_hovered_row(int row)
{
    if (row == hovered_row_)
        return;
    hovered_row_ = row;
    viewport()->update();
}

void FolderTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate draws the whole row; the style's branches, focus frame
    // and selection have no part in it.
    QStyleOptionViewItem row = option;
    row.state.setFlag(QStyle::State_MouseOver, index.row() == hovered_row_);
    delegate_->paint(painter, row, index);
}

} // namespace scrivlet::sidebar
