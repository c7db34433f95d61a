/*
 * Builds the sidebar's folder section and brings it up to date from the WorkspaceTree's state.
 * Clicks and typing only call the tree or its host; the widgets change later, in render(), which
 * compares the present state with what was last shown. Header and body follow a small Look, while
 * the rows follow a Shape made of revision counters and filter settings. A changed Shape leads to
 * a full walk, to an update of the touched folders alone, or to a short wait while listings are
 * still streaming in.
 */
#include "src/app/sidebar/folder_tree_panel.h"

#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/elided_label.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/folder_tree_view.h"
#include "src/app/sidebar/sidebar_widgets.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/document_view.h"
#include "src/settings/settings.h"
#include "src/util/path_helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace scrivlet::sidebar {
namespace {

constexpr int header_height = 36;
// A few rows stay in sight however many documents are open above.
constexpr int tree_minimum_height = 4 * 26;
// The least time between two walks of the rows for listings read meanwhile.
constexpr qint64 min_rows_gap_ms = 150;

// A turn of 0 is the collapsed chevron and 1 the open one; the reveal animation passes the values
// between.
QPixmap muted_chevron(double turn)
{
    return chevron_pixmap(turn, theme_colour("muted.foreground"));
}

// The button gets no icon here, only its path as a property: apply_style draws the icons, and
// draws them again when the theme changes.
QToolButton* header_button(const QString& id, const char* icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setProperty("chrome", QStringLiteral("tree-action"));
    button->setProperty("icon-path", QString::fromUtf8(icon));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // A click leaves the keyboard focus where it was, for example in the search box.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(16, 16));
    return button;
}

void set_header_icon(QToolButton* button, const QString& icon)
{
    // The property is updated along with the icon, so that the next apply_style redraws the icon
    // now in use and not the first one.
    button->setProperty("icon-path", icon);
    button->setIcon(QIcon(asset_pixmap(icon, 16, theme_colour("foreground"))));
}

} // namespace

FolderTreeSection::FolderTreeSection(WorkspaceTree& tree, QWidget* parent) : QWidget(parent), tree_(tree)
{
    setObjectName(QStringLiteral("file-tree-section"));
    setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_header();
    column->addWidget(header_);

    search_row_ = new QWidget(this);
    search_row_->setObjectName(QStringLiteral("sidebar-search-row"));
    search_row_->setAttribute(Qt::WA_StyledBackground);
    auto* search_layout = new QHBoxLayout(search_row_);
    search_layout->setContentsMargins(8, 4, 8, 4);
    search_input_ = new QLineEdit(search_row_);
    search_input_->setObjectName(QStringLiteral("sidebar-search-input"));
    search_input_->setPlaceholderText(QStringLiteral("搜索文件"));
    // Lets eventFilter see Escape before the input does.
    search_input_->installEventFilter(this);
    search_layout->addWidget(search_input_);
    search_row_->hide();
    // textEdited reports only the user's typing, so the clear() in render_header does not come
    // back as a new search. The QPointer turns the call into nothing once the tree is gone.
    connect(search_input_, &QLineEdit::textEdited, this, [tree = QPointer<WorkspaceTree>(&tree_)](const QString& text) {
        if (tree)
            tree->on_sidebar_search_changed(text);
    });
    column->addWidget(search_row_);

    placeholder_ = empty_state(QStringLiteral("file-tree-placeholder"), QStringLiteral("icons/folder-open.svg"),
        QStringLiteral("尚未打开文件夹"), this);
    // Placeholder, view and search row start hidden; the first render decides which of them to
    // show.
    placeholder_->hide();
    column->addWidget(placeholder_);
    view_ = new FolderTreeView(tree_, this);
    view_->setMinimumHeight(tree_minimum_height);
    view_->hide();
    column->addWidget(view_);
    // Takes the height the view leaves while it is hidden.
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred));
    // Comes last because it looks up the tool buttons among the children and styles the title,
    // which must exist by then.
    apply_style();
}

void FolderTreeSection::build_header()
{
    header_ = new ClickableFrame(this);
    header_->setObjectName(QStringLiteral("file-tree-header"));
    header_->setProperty("chrome", QStringLiteral("tree-header"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setAttribute(Qt::WA_Hover);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setFixedHeight(header_height);
    header_->on_click = [tree = QPointer<WorkspaceTree>(&tree_)] {
        if (tree)
            tree->host().toggle_file_tree_section();
    };
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(4);
    chevron_ = new QLabel(header_);
    chevron_->setFixedSize(12, 12);
    row->addWidget(chevron_);
    title_ = new QLabel(header_);
    title_->setObjectName(QStringLiteral("file-tree-title"));
    title_->setMinimumWidth(0);
    // Ignored keeps a long folder path from widening the sidebar; the title takes the width that
    // is left.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);

    // A click on the buttons, or between them, never collapses the section.
    auto* actions = new ClickableFrame(header_);
    actions->setObjectName(QStringLiteral("file-tree-header-actions"));
    actions->on_click = [] {};
    actions->setCursor(Qt::ArrowCursor);
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    QPointer<WorkspaceTree> tree(&tree_);
    // Makes one header button whose click runs `run` on the tree, if it still exists. The slot
    // holds copies of its own, since this helper and its references end with build_header.
    auto add = [&](const QString& id, const char* icon, const QString& tooltip,
                   std::function<void(WorkspaceTree&)> run) {
        QToolButton* button = header_button(id, icon, tooltip, actions);
        connect(button, &QToolButton::clicked, this, [tree, run = std::move(run)] {
            if (tree)
                run(*tree);
        });
        buttons->addWidget(button);
        return button;
    };
    search_button_ = add(QStringLiteral("sidebar-search"), "icons/search.svg", QStringLiteral("搜索文件"),
        [](WorkspaceTree& t) { t.toggle_sidebar_search(); });
    // A checkable button flips its own mark at a click; render_header then sets it from the tree's
    // state, which is what counts.
    search_button_->setCheckable(true);
    new_file_button_ = add(QStringLiteral("tree-new-file"), "icons/file-plus.svg", QStringLiteral("新建文件"),
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeAddFile)); });
    new_folder_button_ = add(QStringLiteral("tree-new-folder"), "icons/folder-plus.svg", QStringLiteral("新建文件夹"),
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeNewFolder)); });
    refresh_button_ = add(QStringLiteral("tree-refresh"), "icons/refresh-cw.svg", QStringLiteral("刷新"),
        [](WorkspaceTree& t) { t.refresh_tree(); });
    collapse_button_ = add(QStringLiteral("tree-collapse-all"), "icons/square-chevron-down.svg",
        QStringLiteral("展开全部文件夹"), [](WorkspaceTree& t) { t.tree_collapse_toggle(); });
    // Made without the helper because its click needs the button's position, to open the menu at
    // its lower left corner.
    more_button_ =
        header_button(QStringLiteral("sidebar-more"), "icons/ellipsis.svg", QStringLiteral("更多操作"), actions);
    connect(more_button_, &QToolButton::clicked, this, [this] {
        sidebar_more_menu(tree_, this)->popup(more_button_->mapToGlobal(QPoint(0, more_button_->height())));
    });
    buttons->addWidget(more_button_);
    row->addWidget(actions);
}

void FolderTreeSection::apply_style()
{
    const QColor foreground = theme_colour("foreground");
    // The multi-argument arg() fills all seven places in one pass, in the order %1 to %7.
    setStyleSheet(QStringLiteral(R"(
QWidget[chrome="tree-header"] { background: transparent; }
QWidget[chrome="tree-header"]:hover { background: %1; }
QToolButton[chrome="tree-action"] { background: transparent; border: none; border-radius: 4px; }
QToolButton[chrome="tree-action"]:hover { background: %2; }
QToolButton[chrome="tree-action"]:pressed, QToolButton[chrome="tree-action"]:checked { background: %3; }
#sidebar-search-row { border-bottom: 1px solid %4; }
#sidebar-search-input { background: %5; color: %6; border: 1px solid %7; border-radius: 4px; padding: 2px 6px; font-size: 13px; }
)")
                      .arg(css_colour(with_alpha(theme_colour("accent.background"), 0.5)),
                          css_colour(with_alpha(foreground, 0.08)), css_colour(with_alpha(foreground, 0.12)),
                          css_colour(with_alpha(theme_colour("border"), 0.3)), css_colour(theme_colour("background")),
                          css_colour(foreground), css_colour(theme_colour("border"))));
    // Every tool button found below this section is taken to carry the "icon-path" property that
    // header_button sets.
    for (QToolButton* button : findChildren<QToolButton*>())
        set_header_icon(button, button->property("icon-path").toString());
    QFont font = title_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css_colour(foreground)));
}

// Leaves has_documents at its default, because the tree is not asked for it; render fills it in
// before comparing.
FolderTreeSection::Look FolderTreeSection::current_look() const
{
    Look look;
    look.folder = tree_.folder_root();
    look.collapsed = tree_.host().file_tree_collapsed();
    look.search_open = tree_.sidebar_search_open();
    look.expanded_empty = tree_.expanded_dirs().empty();
    return look;
}

// The order matters: style first, then header and body against the previous look, then the rows.
// On the first call shown_ is empty, so header and body are drawn.
void FolderTreeSection::render(bool theme_changed, bool has_documents)
{
    Look look = current_look();
    look.has_documents = has_documents;
    if (theme_changed)
        apply_style();
    if (theme_changed || shown_ != look) {
        render_header(look);
        render_body(look);
        // Replaced only after both calls above, which read the old look to tell whether the
        // section has just been opened or closed.
        shown_ = std::move(look);
    }
    // Taking the request uses it up, so it is remembered here until the rows are on show and the
    // scroll has been settled.
    if (tree_.take_tree_scroll_request())
        scroll_pending_ = true;
    // shown_ has a value here: it was either just assigned or found equal to the new look. This
    // test also ensures the folder that the row functions dereference.
    if (shown_->folder && !shown_->collapsed)
        render_rows();
}

void FolderTreeSection::render_rows()
{
    Shape shape{tree_.folder_root(), tree_.shape_revision(), tree_.toggle_revision(), tree_.progress_revision(),
        tree_.tree_filter(), tree_.host().settings().show_hidden_files};
    // When the rows wait, neither shown_shape_ nor the tree's list of changed folders is touched,
    // so a later render still finds the whole difference.
    if (shown_shape_ != shape && !rows_may_wait(shape)) {
        const std::vector<std::filesystem::path> changed = tree_.take_changed_folders();
        // A filter rules out the partial update: a listing that arrives deep in the tree can bring
        // a match and make folders far above it appear. The changed folders have been taken in
        // either case, as a full walk covers them too.
        if (only_toggles_and_progress(shape) && !shape.filter)
            update_rows(changed, std::move(shape));
        else
            walk_rows(std::move(shape));
    }
    std::optional<std::filesystem::path> active;
    if (const DocumentView* document = tree_.host().active_document())
        active = document->file().path;
    // Selection and active document are not part of the Shape, so moving either one costs a
    // repaint and no walk.
    if (view_->rows().set_highlight(tree_.tree_selection(), std::move(active)))
        view_->viewport()->update();
    if (!scroll_pending_)
        return;
    // The revealed row may wait for its folders' listings.
    const auto& selection = tree_.tree_selection();
    // The request is dropped when nothing is selected, when the row was found, or when no read is
    // left that could still bring it.
    if (!selection || view_->scroll_to(*selection) || !tree_.reading())
        scroll_pending_ = false;
}

void FolderTreeSection::walk_rows(Shape shape)
{
    // Drops a render still waiting in the timer, since this walk already shows what it was meant
    // for.
    rows_later_.clear();
    QElapsedTimer cost;
    cost.start();
    view_->rows().set_rows(
        visible_tree_rows(tree_.listings(), *shape.folder, tree_.expanded_dirs(), shape.filter, shape.show_hidden));
    // The cost sets the length of the next pause in rows_may_wait, and the clock started below
    // counts from the end of the walk.
    rows_cost_ms_ = cost.elapsed();
    since_rows_.start();
    // The shape is moved only now, because the walk above reads its folder and filter.
    shown_shape_ = std::move(shape);
}

void FolderTreeSection::update_rows(const std::vector<std::filesystem::path>& changed, Shape shape)
{
    // Listings arriving and folders opened or closed touch only their own
    // rows, however large the tree.
    rows_later_.clear();
    QElapsedTimer cost;
    cost.start();
    view_->rows().update_folders(
        changed, {tree_.listings(), tree_.dir_cache(), *shape.folder, tree_.expanded_dirs(), shape.show_hidden});
    rows_cost_ms_ = cost.elapsed();
    since_rows_.start();
    shown_shape_ = std::move(shape);
}

bool FolderTreeSection::only_toggles_and_progress(const Shape& shape) const
{
    if (!shown_shape_)
        return false;
    // Copies the new shape, puts back the two counters that may differ, and compares the rest. If
    // only toggles went from 5 to 6 the copies are equal; a changed filter or folder makes them
    // differ and forces a full walk.
    Shape commanded = shape;
    commanded.toggles = shown_shape_->toggles;
    commanded.progress = shown_shape_->progress;
    return commanded == *shown_shape_;
}

bool FolderTreeSection::rows_may_wait(const Shape& shape)
{
    // The last listing shows at once, and so does what a command changed.
    if (!shown_shape_ || !since_rows_.isValid() || !tree_.reading())
        return false;
    // Only progress is levelled out here, so a folder the user opens or closes makes the shapes
    // differ and is shown without waiting.
    Shape commanded = shape;
    commanded.progress = shown_shape_->progress;
    if (commanded != *shown_shape_)
        return false;
    // Listings streaming in would each have the view lay out all its rows
    // again: the updates are spaced so that they take a small share of the
    // window's time.
    const qint64 gap = std::max<qint64>(min_rows_gap_ms, rows_cost_ms_ * 4);
    const qint64 waited = since_rows_.elapsed();
    if (waited >= gap)
        return false;
    // A running timer is left alone: restarting it at each listing would push the update back for
    // as long as listings keep coming.
    if (!rows_later_.is_active())
        rows_later_.replace(
            kit::run_after(this, static_cast<int>(gap - waited), [tree = QPointer<WorkspaceTree>(&tree_)] {
                if (tree)
                    tree->host().request_render();
            }));
    return true;
}

void FolderTreeSection::render_header(const Look& look)
{
    chevron_->setPixmap(muted_chevron(look.collapsed ? 0.0 : 1.0));
    // shown_ still holds the previous look, so the chevron turns only when the collapsed state
    // changes and not on the first render.
    if (shown_ && shown_->collapsed != look.collapsed)
        animate_reveal(
            chevron_, !look.collapsed, [chevron = chevron_](double t) { chevron->setPixmap(muted_chevron(t)); });
    title_->setText(
        look.folder ? QString::fromStdString(path_display_string(*look.folder)) : QStringLiteral("资源管理器"));
    const bool folder = look.folder.has_value();
    // With a folder open the four tree commands show; without one the "more" button takes their
    // place. The search button stays in both cases.
    for (QToolButton* button : {new_file_button_, new_folder_button_, refresh_button_, collapse_button_})
        button->setVisible(folder);
    more_button_->setVisible(!folder);
    search_button_->setChecked(look.search_open);
    set_header_icon(collapse_button_,
        look.expanded_empty ? QStringLiteral("icons/square-chevron-down.svg")
                            : QStringLiteral("icons/square-chevron-up.svg"));
    const QString collapse_tip =
        look.expanded_empty ? QStringLiteral("展开全部文件夹") : QStringLiteral("折叠全部文件夹");
    collapse_button_->setToolTip(collapse_tip);
    collapse_button_->setAccessibleName(collapse_tip);

    // isVisibleTo ignores whether the section itself is on screen. With isVisible, an open search
    // row in a hidden sidebar would look newly opened and lose its text at the next header update.
    const bool was_open = search_row_->isVisibleTo(this);
    search_row_->setVisible(look.search_open);
    if (look.search_open && !was_open) {
        // Only the step from closed to open empties the box and takes the focus; later renders
        // leave the user's text alone.
        search_input_->clear();
        search_input_->setFocus(Qt::OtherFocusReason);
    }
}

void FolderTreeSection::render_body(const Look& look)
{
    const bool rows = look.folder && !look.collapsed;
    placeholder_->setVisible(!look.collapsed && !look.folder && !look.has_documents);
    view_->setVisible(rows);
    if (!rows) {
        // Rows kept for a hidden tree would hold their listings.
        view_->rows().set_rows({});
        // Without a shown shape the next visible render can neither wait nor update in part, so it
        // fills the emptied view with a full walk.
        shown_shape_.reset();
    }
    // Fades in only on the step from collapsed to open, which again needs the previous look in
    // shown_.
    if (shown_ && shown_->collapsed && !look.collapsed)
        fade_in(rows ? static_cast<QWidget*>(view_) : placeholder_);
}

bool FolderTreeSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_input_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The event is still passed on below, so closing the search does not swallow the key.
        tree_.close_sidebar_search();
    }
    return QWidget::eventFilter(watched, event);
}

// From the section's header this menu opens only while no folder is open, which is why the two
// create commands are listed but disabled. The caller shows it with popup().
QMenu* sidebar_more_menu(WorkspaceTree& tree, QWidget* parent)
{
    QMenu* menu = themed_menu(QStringLiteral("sidebar-more-menu"), parent);
    const QColor colour = theme_colour("foreground");
    QPointer<WorkspaceTree> weak(&tree);
    auto add = [&](const char* icon, const QString& label, bool enabled, std::function<void(WorkspaceTree&)> run) {
        QAction* item = menu->addAction(QIcon(asset_pixmap(QString::fromUtf8(icon), 16, colour)), label);
        item->setEnabled(enabled);
        // The menu is the connection's context, so the slot goes with it; the weak pointer covers
        // a tree that goes first.
        QObject::connect(item, &QAction::triggered, menu, [weak, run = std::move(run)] {
            if (weak)
                run(*weak);
        });
    };
    add("icons/folder-open.svg", QStringLiteral("打开文件夹"), true,
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::OpenFolder)); });
    add("icons/file-plus.svg", QStringLiteral("添加文件"), false,
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeAddFile)); });
    add("icons/folder-plus.svg", QStringLiteral("新建文件夹"), false,
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeNewFolder)); });
    add("icons/refresh-cw.svg", QStringLiteral("刷新"), true, [](WorkspaceTree& t) { t.refresh_tree(); });
    return menu;
}

} // namespace scrivlet::sidebar
