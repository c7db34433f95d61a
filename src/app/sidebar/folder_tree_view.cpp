/*
 * Keeps the shown part of a folder tree as one flat row vector, paints it, and turns mouse and key
 * input into calls on the workspace tree. The model owns the vector; delegate and view index into
 * it by row number, so each change to its length is announced through the model's reset, insert or
 * remove calls. Clicks and keys don't edit rows here: they ask the workspace tree, and new rows
 * come back through `set_rows` or `update_folders`. Selection and hover are kept apart from the
 * rows, the first as paths and the second as a row number.
 */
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
#include <iterator>
#include <unordered_map>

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

// The entry a shown row of `folder` points to: rows keep the entries of
// their parent's cached listing, so a row is found by address, not by path.
const TreeEntry* listed_entry(const DirCache& cache, const std::filesystem::path& folder)
{
    // Costs one lookup of the parent's listing and a scan of its folders. The pointer found serves
    // `update_folders` only as a key to compare with the rows' own entry pointers; it isn't read
    // through there.
    const Listing listing = cache.find(folder.parent_path());
    if (!listing)
        return nullptr;
    for (const TreeEntry& entry : *listing) {
        if (!entry.is_dir) // folders come first
            return nullptr;
        if (entry.path.native() == folder.native())
            return &entry;
    }
    return nullptr;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    if (a.native() == b.native())
        return true;
    // Neither path sorting before the other makes them equal for this ordering, even when their
    // text differs. The text comparison above settles the plain case first.
    const FolderKeyLess less;
    return !less(a, b) && !less(b, a);
}

void draw_centred(QPainter* painter, const QRect& slot, const QPixmap& pixmap)
{
    // Measured in logical pixels, as the slot is: a 32 pixel pixmap with a device pixel ratio of 2
    // counts as 16 and fills a 16 wide slot exactly. The raw size would push it off centre.
    const QSize size = pixmap.deviceIndependentSize().toSize();
    painter->drawPixmap(
        QPoint(slot.left() + (slot.width() - size.width()) / 2, slot.top() + (slot.height() - size.height()) / 2),
        pixmap);
}

} // namespace

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has children. Giving the count for a valid parent too would tell the
    // view that each row holds the whole list again.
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
    // A reset makes the view drop its hovered row and lay out again, so an equal list must not
    // cause one.
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void FolderTreeModel::update_folders(const std::vector<std::filesystem::path>& folders, const RowSource& source)
{
    // Keyed by entry address, so a folder named twice in `folders` takes one place, and one
    // pointer lookup per row tells whether that row is affected.
    std::unordered_map<const TreeEntry*, bool> wanted; // the folder's entry, and whether it shows expanded
    bool root_read = false;
    for (const std::filesystem::path& folder : folders) {
        // The root has no row of its own, so it can't be looked up like the others. It is noted
        // here and handled after the loop.
        if (same_folder(folder, source.root)) {
            root_read = true;
            continue;
        }
        if (const TreeEntry* entry = listed_entry(source.cache, folder))
            wanted[entry] = source.expanded.count(folder) != 0;
    }
    // Top-level rows have depth 0. When rows already show, a root listing changes nothing here;
    // replacing them takes `set_rows`.
    if (root_read && rows_.empty())
        insert_rows(0, folder_contents_rows(source.listings, source.root, 0, source.expanded, source.show_hidden));
    if (wanted.empty())
        return;
    std::vector<std::size_t> found;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (wanted.count(rows_[row].entry.get()) != 0)
            found.push_back(row);
    }
    if (found.size() == 1) {
        update_folder_row(found.front(), wanted.begin()->second, source);
        return;
    }
    if (found.empty())
        return;
    // Inserting each folder's contents would move the rows after it again
    // and again: one pass builds the new rows instead.
    std::vector<TreeRow> rows;
    rows.reserve(rows_.size());
    // Rows are moved out of the old list: only their depths are read after.
    for (std::size_t row = 0; row < rows_.size();) {
        TreeRow current = std::move(rows_[row]);
        const auto change = wanted.find(current.entry.get());
        if (change == wanted.end()) {
            rows.push_back(std::move(current));
            ++row;
            continue;
        }
        // Found before the row is handled, because it decides both cases: where to go on after a
        // closed folder, and whether an open one shows contents already.
        const std::size_t end = contents_end(row);
        current.expanded = change->second;
        // Path and depth are copied now because the `push_back` below moves the entry pointer out
        // of `current`.
        const std::filesystem::path folder = current.entry->path;
        const int depth = current.depth;
        rows.push_back(std::move(current));
        // Closing jumps over everything nested below. With depths 0, 1, 1, 0 and row 0 closing,
        // the end is 3, so rows 1 and 2 are never copied to the new list, changed folders among
        // them included.
        if (!change->second) {
            row = end;
            continue;
        }
        ++row;
        if (end > row) // its contents show already, and may hold other changed folders
            continue;
        std::vector<TreeRow> contents =
            folder_contents_rows(source.listings, folder, depth + 1, source.expanded, source.show_hidden);
        rows.insert(rows.end(), std::make_move_iterator(contents.begin()), std::make_move_iterator(contents.end()));
    }
    // Until this swap the old list holds rows already moved from, so the walk above must not lead
    // back into reading the model.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

std::size_t FolderTreeModel::contents_end(std::size_t row) const
{
    // Rows stand in depth-first order, so a folder's contents are the unbroken run of deeper rows
    // after it. For depths 0, 1, 2, 1, 0, row 0 gives 4 and row 1 gives 3; row 3 gives 4, its own
    // successor, meaning nothing shows below it.
    std::size_t end = row + 1;
    while (end < rows_.size() && rows_[end].depth > rows_[row].depth)
        ++end;
    return end;
}

void FolderTreeModel::update_folder_row(std::size_t row, bool expanded, const RowSource& source)
{
    const int depth = rows_[row].depth;
    const std::size_t end = contents_end(row);
    if (!expanded) {
        // Qt takes an inclusive last row while `erase` takes an end past it: for row 2 and end 5,
        // rows 3 to 4 are announced and the range from 3 up to 5 is erased. Without contents the
        // announced range would run backwards, hence the check.
        if (end > row + 1) {
            beginRemoveRows({}, static_cast<int>(row + 1), static_cast<int>(end - 1));
            rows_.erase(
                rows_.begin() + static_cast<std::ptrdiff_t>(row + 1), rows_.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
        }
        set_expanded(row, false);
        return;
    }
    // Set even if no contents can be inserted yet, so the chevron turns at once. A later call for
    // the same folder then finds no rows below it and tries the insertion again.
    set_expanded(row, true);
    if (end > row + 1) // its contents show already
        return;
    const std::filesystem::path folder = rows_[row].entry->path;
    insert_rows(row + 1, folder_contents_rows(source.listings, folder, depth + 1, source.expanded, source.show_hidden));
}

void FolderTreeModel::insert_rows(std::size_t at, std::vector<TreeRow> rows)
{
    // The last row announced is inclusive: 3 rows at 5 are announced as 5 to 7. An empty list
    // would give 5 to 4, which isn't a valid range.
    if (rows.empty())
        return;
    beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + rows.size() - 1));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(rows.begin()),
        std::make_move_iterator(rows.end()));
    endInsertRows();
}

void FolderTreeModel::set_expanded(std::size_t row, bool expanded)
{
    if (rows_[row].expanded == expanded)
        return;
    rows_[row].expanded = expanded;
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed, {ExpandedRole});
}

bool FolderTreeModel::set_highlight(
    std::optional<std::filesystem::path> selection, std::optional<std::filesystem::path> active)
{
    // No signal goes out for a change; the result tells the caller that the rows need repainting.
    if (selection == selection_ && active == active_)
        return false;
    selection_ = std::move(selection);
    active_ = std::move(active);
    return true;
}

bool FolderTreeModel::highlighted(const TreeRow& row) const
{
    // An unset path matches no row. Selection and active file are tested separately, so two rows
    // can be highlighted at once.
    return (selection_ && *selection_ == row.entry->path) || (active_ && *active_ == row.entry->path);
}

int FolderTreeModel::row_of(const std::filesystem::path& path) const
{
    // A scan over the shown rows, so an entry inside a closed folder gives -1 just like an unknown
    // path.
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
    // No width is asked for, since `paint` shortens the name to the row it gets. The height must
    // stay the same for all rows, because the view is set to uniform row heights.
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
    // The highlight wins over the hover tint, so a highlighted row looks the same under the
    // pointer.
    if (model_.highlighted(row))
        painter->fillRect(rect, accent);
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, with_alpha(accent, 0.5));

    int x = rect.left() + left_padding;
    const QColor guide = with_alpha(muted, 0.3);
    // One guide per level: at depth 2 they stand 15 and 31 pixels from the left edge, and `x` ends
    // at 47 for the chevron slot.
    for (int level = 0; level < row.depth; ++level, x += step)
        painter->fillRect(QRect(x, rect.top(), 1, rect.height()), guide);
    if (row.entry->is_dir)
        draw_centred(
            painter, QRect(x, rect.top(), step, rect.height()), chevron_pixmap(row.expanded ? 1.0 : 0.0, muted));
    // Advances for files too, leaving their chevron slot blank, so file and folder icons of one
    // depth line up.
    x += step;
    draw_centred(painter, QRect(x, rect.top(), step, rect.height()),
        row.entry->is_dir ? folder_pixmap() : file_icon_pixmap(row.entry->path.native()));
    x += step + name_padding;

    QFont font = option.font;
    font.setPixelSize(name_pixel_size);
    painter->setFont(font);
    painter->setPen(theme_colour("foreground"));
    // At depth 0 the name starts at 15 + 16 + 16 + 2 = 49, so a 200 wide row leaves 199 - 8 - 49 =
    // 142 for it. Deep rows in a narrow panel would go negative and are held at 0.
    const QRect name(x, rect.top(), std::max(0, rect.right() - right_padding - x), rect.height());
    const QString text =
        QFontMetrics(font).elidedText(QString::fromStdString(row.entry->name), Qt::ElideRight, name.width());
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

// The delegate is built from `*model_`, so `model_` must stay declared before `delegate_` in the
// class.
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
    // Depth exists only as a number in each row and the delegate draws it; indentation by the view
    // would shift rows a second time.
    setIndentation(0);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // The selection lives in the workspace tree and is drawn as a highlight, so Qt's own selection
    // stays off to avoid a second, differing one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    // Makes Qt send the hover events from which `viewportEvent` finds the row under the pointer.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));
    connect(this, &QTreeView::clicked, this, &FolderTreeView::on_click);
    connect(this, &QWidget::customContextMenuRequested, this, &FolderTreeView::on_context_menu);
    // The row under the pointer is found again at the next move.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { hovered_row_ = -1; });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { hovered_row_ = -1; });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { hovered_row_ = -1; });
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
    // Copied rather than referenced, because handling the click can change the rows while path and
    // kind are still in use.
    const TreeEntry entry = *model_->rows()[static_cast<std::size_t>(index.row())].entry;
    tree_.on_tree_row_click(entry.path, entry.is_dir);
}

void FolderTreeView::on_context_menu(const QPoint& at)
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    const TreeEntry entry = *model_->rows()[static_cast<std::size_t>(index.row())].entry;
    // `popup` returns at once, without waiting for a choice. `at` is in viewport coordinates, as
    // `indexAt` expects, so it is mapped from the viewport and not from the view.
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
    // Also -1 when the selected entry has no row, for instance inside a closed folder; the arrow
    // keys then act as if nothing were selected.
    const int current = selection ? model_->row_of(*selection) : -1;
    const int last = static_cast<int>(rows.size()) - 1;
    auto select = [&](int row) {
        const TreeEntry& entry = *rows[static_cast<std::size_t>(row)].entry;
        tree_.select_tree_entry(entry.path, entry.is_dir);
    };
    if (key == Qt::Key_Down) {
        // Without a current row Down starts at the first and Up at the last. Both stop at the ends
        // instead of wrapping round.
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
        // The nearest row above with a smaller depth is the containing folder: for depths 0, 1, 2,
        // 2, Left on row 3 passes row 2 and selects row 1. At depth 0 nothing is smaller, so the
        // selection stays.
        for (int parent = current - 1; parent >= 0; --parent) {
            if (rows[static_cast<std::size_t>(parent)].depth < row.depth) {
                select(parent);
                return;
            }
        }
        return;
    // Up and Down have returned by now, so only Return and Enter get here, and they act exactly
    // like a click.
    default: tree_.on_tree_row_click(entry.path, entry.is_dir); return;
    }
}

bool FolderTreeView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Below the last row `indexAt` gives an invalid index, whose row is -1, the same value as
        // no hovered row.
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
    // Repaints the whole viewport, which covers both the row left and the row entered.
    viewport()->update();
}

void FolderTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate draws the whole row; the style's branches, focus frame
    // and selection have no part in it.
    QStyleOptionViewItem row = option;
    // Overwrites whatever hover state came in, so `paint` tints exactly the row in `hovered_row_`.
    row.state.setFlag(QStyle::State_MouseOver, index.row() == hovered_row_);
    delegate_->paint(painter, row, index);
}

} // namespace scrivlet::sidebar
