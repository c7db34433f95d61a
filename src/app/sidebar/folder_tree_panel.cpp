#include "src/app/sidebar/folder_tree_panel.h"

#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/elided_label.h"
#include "src/app/sidebar/file_icons.h"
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
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace scrivlet::sidebar {
namespace {

constexpr int row_height = 26;
constexpr int header_height = 36;

QString row_id(const std::filesystem::path& path)
{
    return QStringLiteral("tree-") + QString::fromStdString(path_text(path));
}

QPixmap muted_chevron(double turn)
{
    return chevron_pixmap(turn, theme_colour("muted.foreground"));
}

QToolButton* header_button(const QString& id, const char* icon, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setProperty("chrome", QStringLiteral("tree-action"));
    button->setProperty("icon-path", QString::fromUtf8(icon));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(16, 16));
    return button;
}

void set_header_icon(QToolButton* button, const QString& icon)
{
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
    search_input_->installEventFilter(this);
    search_layout->addWidget(search_input_);
    search_row_->hide();
    connect(search_input_, &QLineEdit::textEdited, this, [tree = QPointer<WorkspaceTree>(&tree_)](const QString& text) {
        if (tree)
            tree->on_sidebar_search_changed(text);
    });
    column->addWidget(search_row_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("file-tree-body"));
    body_layout_ = new QVBoxLayout(body_);
    body_layout_->setContentsMargins(0, 0, 0, 0);
    body_layout_->setSpacing(0);
    column->addWidget(body_);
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
    search_button_->setCheckable(true);
    new_file_button_ = add(QStringLiteral("tree-new-file"), "icons/file-plus.svg", QStringLiteral("新建文件"),
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeAddFile)); });
    new_folder_button_ = add(QStringLiteral("tree-new-folder"), "icons/folder-plus.svg", QStringLiteral("新建文件夹"),
        [](WorkspaceTree& t) { t.host().dispatch(Action(ActionType::TreeNewFolder)); });
    refresh_button_ = add(QStringLiteral("tree-refresh"), "icons/refresh-cw.svg", QStringLiteral("刷新"),
        [](WorkspaceTree& t) { t.refresh_tree(); });
    collapse_button_ = add(QStringLiteral("tree-collapse-all"), "icons/square-chevron-down.svg",
        QStringLiteral("展开全部文件夹"), [](WorkspaceTree& t) { t.tree_collapse_toggle(); });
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
    setStyleSheet(
        QStringLiteral(R"(
QWidget[chrome="tree-header"] { background: transparent; }
QWidget[chrome="tree-header"]:hover { background: %1; }
QToolButton[chrome="tree-action"] { background: transparent; border: none; border-radius: 4px; }
QToolButton[chrome="tree-action"]:hover { background: %2; }
QToolButton[chrome="tree-action"]:pressed, QToolButton[chrome="tree-action"]:checked { background: %3; }
#sidebar-search-row { border-bottom: 1px solid %4; }
QFrame[chrome="tree-row"] { background: transparent; }
QFrame[chrome="tree-row"]:hover { background: %1; }
QFrame[chrome="tree-row"][highlighted="true"] { background: %5; }
QWidget[chrome="tree-guide"] { border-left: 1px solid %6; }
#sidebar-search-input { background: %7; color: %8; border: 1px solid %9; border-radius: 4px; padding: 2px 6px; font-size: 13px; }
)")
            .arg(css_colour(with_alpha(theme_colour("accent.background"), 0.5)),
                css_colour(with_alpha(foreground, 0.08)), css_colour(with_alpha(foreground, 0.12)),
                css_colour(with_alpha(theme_colour("border"), 0.3)), css_colour(theme_colour("accent.background")),
                css_colour(with_alpha(theme_colour("muted.foreground"), 0.3)))
            .arg(css_colour(theme_colour("background")), css_colour(foreground), css_colour(theme_colour("border"))));
    for (QToolButton* button : findChildren<QToolButton*>())
        set_header_icon(button, button->property("icon-path").toString());
    QFont font = title_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css_colour(foreground)));
}

FolderTreeSection::Look FolderTreeSection::current_look()
{
    Look look;
    look.folder = tree_.folder_root();
    look.collapsed = tree_.host().file_tree_collapsed();
    look.search_open = tree_.sidebar_search_open();
    look.expanded_empty = tree_.expanded_dirs().empty();
    look.selection = tree_.tree_selection();
    if (const DocumentView* document = tree_.host().active_document())
        look.active_path = document->file().path;
    if (look.folder && !look.collapsed)
        look.rows = visible_tree_rows(tree_.dir_cache(), *look.folder, tree_.expanded_dirs(), tree_.tree_filter(),
            tree_.host().settings().show_hidden_files);
    return look;
}

void FolderTreeSection::render(bool theme_changed, bool has_documents)
{
    Look look = current_look();
    look.has_documents = has_documents;
    if (theme_changed)
        apply_style();
    if (theme_changed || shown_ != look) {
        render_header(look);
        render_body(look);
        shown_ = std::move(look);
    }
    if (tree_.take_tree_scroll_request())
        scroll_to_selection();
}

void FolderTreeSection::scroll_to_selection()
{
    const auto& selection = tree_.tree_selection();
    if (!selection)
        return;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll_into_view(
                scroll,
                [body = QPointer<QWidget>(body_), id = row_id(*selection)] {
                    return body ? body->findChild<QWidget*>(id) : nullptr;
                },
                0, row_height);
            return;
        }
    }
}

void FolderTreeSection::keyPressEvent(QKeyEvent* event)
{
    if (!shown_ || shown_->rows.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::vector<TreeRow>& rows = shown_->rows;
    const auto selection = tree_.tree_selection();
    auto current = std::find_if(
        rows.begin(), rows.end(), [&](const TreeRow& row) { return selection && row.entry.path == *selection; });
    auto select = [&](const TreeRow& row) { tree_.select_tree_entry(row.entry.path, row.entry.is_dir); };
    switch (event->key()) {
    case Qt::Key_Down:
        select(current == rows.end() ? rows.front() : *(current + 1 == rows.end() ? current : current + 1));
        return;
    case Qt::Key_Up:
        select(current == rows.end() ? rows.back() : *(current == rows.begin() ? current : current - 1));
        return;
    default: break;
    }
    if (current == rows.end()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const TreeEntry& entry = current->entry;
    switch (event->key()) {
    case Qt::Key_Right:
        if (entry.is_dir && !current->expanded)
            tree_.set_folder_expanded(entry.path, true);
        return;
    case Qt::Key_Left:
        if (entry.is_dir && current->expanded) {
            tree_.set_folder_expanded(entry.path, false);
            return;
        }
        for (auto parent = current; parent != rows.begin();) {
            --parent;
            if (parent->depth < current->depth) {
                select(*parent);
                break;
            }
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: tree_.on_tree_row_click(entry.path, entry.is_dir); return;
    default: QWidget::keyPressEvent(event);
    }
}

void FolderTreeSection::render_header(const Look& look)
{
    chevron_->setPixmap(muted_chevron(look.collapsed ? 0.0 : 1.0));
    if (shown_ && shown_->collapsed != look.collapsed)
        animate_reveal(
            chevron_, !look.collapsed, [chevron = chevron_](double t) { chevron->setPixmap(muted_chevron(t)); });
    title_->setText(
        look.folder ? QString::fromStdString(path_display_string(*look.folder)) : QStringLiteral("资源管理器"));
    const bool folder = look.folder.has_value();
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

    const bool was_open = search_row_->isVisibleTo(this);
    search_row_->setVisible(look.search_open);
    if (look.search_open && !was_open) {
        search_input_->clear();
        search_input_->setFocus(Qt::OtherFocusReason);
    }
}

void FolderTreeSection::render_body(const Look& look)
{
    while (QLayoutItem* item = body_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    body_->setVisible(!look.collapsed);
    if (look.collapsed)
        return;
    if (shown_ && shown_->collapsed)
        fade_in(body_);
    if (!look.folder) {
        if (!look.has_documents)
            body_layout_->addWidget(empty_state(QStringLiteral("file-tree-placeholder"),
                QStringLiteral("icons/folder-open.svg"), QStringLiteral("尚未打开文件夹"), body_));
        return;
    }
    for (const TreeRow& row : look.rows)
        body_layout_->addWidget(build_row(row, look, body_));
}

QWidget* FolderTreeSection::build_row(const TreeRow& row, const Look& look, QWidget* parent)
{
    const std::filesystem::path& path = row.entry.path;
    auto* frame = new ClickableFrame(parent);
    frame->setObjectName(row_id(path));
    frame->setProperty("chrome", QStringLiteral("tree-row"));
    const bool highlighted =
        (look.selection && *look.selection == path) || (look.active_path && *look.active_path == path);
    frame->setProperty("highlighted", highlighted);
    frame->setProperty("expanded", row.expanded);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setAttribute(Qt::WA_Hover);
    frame->setCursor(Qt::PointingHandCursor);
    frame->setFixedHeight(row_height);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(15, 0, 8, 0);
    line->setSpacing(0);
    for (int level = 0; level < row.depth; ++level) {
        auto* slot = new QWidget(frame);
        slot->setFixedSize(16, row_height);
        auto* guide = new QWidget(slot);
        guide->setProperty("chrome", QStringLiteral("tree-guide"));
        guide->setAttribute(Qt::WA_StyledBackground);
        guide->setGeometry(0, 0, 8, row_height);
        line->addWidget(slot);
    }
    auto* chevron = new QLabel(frame);
    chevron->setFixedWidth(16);
    chevron->setAlignment(Qt::AlignCenter);
    chevron->setStyleSheet(QStringLiteral("background: transparent;"));
    if (row.entry.is_dir)
        chevron->setPixmap(muted_chevron(row.expanded ? 1.0 : 0.0));
    line->addWidget(chevron);
    line->addWidget(icon_label(row.entry.is_dir ? folder_pixmap() : file_icon_pixmap(path.native()), frame));
    auto* name = new ElidedLabel(QString::fromStdString(row.entry.name), frame);
    name->setObjectName(QStringLiteral("tree-row-name"));
    QFont font = name->font();
    font.setPixelSize(13);
    name->setFont(font);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, theme_colour("foreground"));
    name->setPalette(palette);
    name->setContentsMargins(2, 0, 0, 0);
    line->addSpacing(2);
    line->addWidget(name, 1);

    QPointer<WorkspaceTree> tree(&tree_);
    frame->on_click = [this, tree, path, is_dir = row.entry.is_dir] {
        setFocus(Qt::MouseFocusReason); // the keys go on from this row
        if (tree)
            tree->on_tree_row_click(path, is_dir);
    };
    frame->on_context_menu = [this, path, is_dir = row.entry.is_dir](
                                 const QPoint& at) { tree_row_context_menu(tree_, path, is_dir, this)->popup(at); };
    return frame;
}

bool FolderTreeSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_input_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        tree_.close_sidebar_search();
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* sidebar_more_menu(WorkspaceTree& tree, QWidget* parent)
{
    QMenu* menu = themed_menu(QStringLiteral("sidebar-more-menu"), parent);
    const QColor colour = theme_colour("foreground");
    QPointer<WorkspaceTree> weak(&tree);
    auto add = [&](const char* icon, const QString& label, bool enabled, std::function<void(WorkspaceTree&)> run) {
        QAction* item = menu->addAction(QIcon(asset_pixmap(QString::fromUtf8(icon), 16, colour)), label);
        item->setEnabled(enabled);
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
