/*
 * Shows either the active outline or the list of open documents above the folder tree, in one
 * scrolling column. Each render takes a snapshot of the state the column depends on and rebuilds
 * the column only if the snapshot or the theme changed; then the outline or the tree section
 * renders itself. The previous snapshot also tells a rebuild whether the open-files section was
 * just toggled, so it must stay in place until the rebuild is done. Clicks change state in the
 * shell or the tabs controller, and the widgets follow at a later render.
 */
#include "src/app/explorer_panel.h"

#include "src/app/chrome_hosts.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/folder_tree_panel.h"
#include "src/app/sidebar/outline_panel.h"
#include "src/app/sidebar/sidebar_widgets.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/app/tabs_controller.h"
#include "src/document/document_view.h"
#include "src/util/path_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace scrivlet {
namespace {

// Shared by the section header and the document rows, so they line up at one height.
constexpr int row_height = 26;

QLabel* text_label(
    const QString& text, int pixel_size, const QColor& colour, QWidget* parent, int weight = QFont::Normal)
{
    return sidebar::styled_label(text, pixel_size, weight, colour, parent);
}

} // namespace

// The layout and both lasting views are built on `content_`, so it has to be declared before them
// in the class: members are initialised in declaration order, whatever the order of this list.
SidePanelView::SidePanelView(SidePanelHost& shell, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      content_(new QWidget),
      content_layout_(new QVBoxLayout(content_)),
      tree_section_(new sidebar::FolderTreeSection(shell.tree(), content_)),
      outline_view_(new sidebar::OutlineView(shell.tree(), content_))
{
    setObjectName(QStringLiteral("side-panel"));
    // A plain QWidget subclass paints no style-sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sidebar-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content stretches to the viewport, which gives the tree section spare height to fill.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content_->setObjectName(QStringLiteral("sidebar-content"));
    content_layout_->setContentsMargins(0, 4, 0, 4);
    content_layout_->setSpacing(0);
    scroll->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The outline's header sits outside the scroll area, so it stays in view while the outline
    // scrolls.
    layout->addWidget(outline_view_->header());
    layout->addWidget(scroll);
}

SidePanelView::Look SidePanelView::current_look() const
{
    Look look;
    look.outline = shell_.side_panel() == SidePanel::Outline;
    // The remaining fields keep their defaults in outline mode, so opening a tab or a changed
    // dirty mark causes no rebuild while the outline is shown.
    if (look.outline)
        return look;
    const TabsController& tabs = shell_.tabs_controller();
    // The three lists run in parallel: index i is the same tab in each, and also its position in
    // the controller.
    for (std::size_t i = 0; i < tabs.tab_count(); ++i) {
        const DocumentView* document = tabs.document_at(i);
        look.ids.push_back(tabs.tab_id(i));
        look.titles.push_back(document->file().title());
        look.dirty.push_back(document->is_dirty());
    }
    look.active = tabs.active();
    look.open_files_collapsed = shell_.open_files_collapsed();
    look.file_tree_collapsed = shell_.file_tree_collapsed();
    look.folder = shell_.tree().folder_root();
    return look;
}

void SidePanelView::render(bool theme_changed)
{
    Look look = current_look();
    // `shown_` is empty before the first render and so differs from any snapshot, which forces the
    // first build and lets the code below read it.
    if (theme_changed || shown_ != look) {
        rebuild(look);
        shown_ = std::move(look);
    }
    if (shown_->outline)
        outline_view_->render(theme_changed);
    else
        tree_section_->render(theme_changed, shell_.tabs_controller().tab_count() > 0);
}

void SidePanelView::rebuild(const Look& look)
{
    // The tree section and the outline outlive rebuilds: they keep their
    // own state, such as the search box being typed in.
    while (QLayoutItem* item = content_layout_->takeAt(0)) {
        // Taking an item out of a layout deletes neither the item nor its widget, so both are
        // deleted by hand. A stretch or spacer has no widget, and deleting the null pointer does
        // nothing.
        QWidget* widget = item->widget();
        if (widget != tree_section_ && widget != outline_view_)
            delete widget;
        delete item;
    }
    // Both views remain children of the content widget even when out of the layout, so the unused
    // one must be hidden or it would still be drawn.
    tree_section_->setVisible(!look.outline);
    outline_view_->setVisible(look.outline);
    outline_view_->header()->setVisible(look.outline);
    if (look.outline) {
        content_layout_->addWidget(outline_view_);
        content_layout_->addStretch(1);
        return;
    }
    // With no open document the whole section is left out, header included.
    if (!look.ids.empty())
        add_open_files_section(look);
    // The tree scrolls its own rows in the height left below the open documents.
    content_layout_->addWidget(tree_section_, 1);
}

// Returns the outer widget that holds the 4 px side margins, not the header itself; a caller that
// needs the clickable header looks it up by `id`.
QWidget* SidePanelView::section_header(
    const QString& id, const QString& title, const QString& count, bool expanded, bool toggled)
{
    const QColor muted = theme_colour("muted.foreground");
    auto* header = new ClickableFrame(content_);
    header->setObjectName(id);
    header->setProperty("chrome", QStringLiteral("section-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setAttribute(Qt::WA_Hover);
    header->setCursor(Qt::PointingHandCursor);
    header->setFixedHeight(row_height);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    auto* arrow = new QLabel(header);
    arrow->setPixmap(chevron_pixmap(expanded ? 1.0 : 0.0, muted));
    // The label already holds the final chevron; after a toggle the animation replays the turn
    // towards it, from 1 to 0 when collapsing. The label owns the animation, so its plain pointer
    // stays valid in the callback.
    if (toggled)
        animate_reveal(arrow, expanded, [arrow, muted](double t) { arrow->setPixmap(chevron_pixmap(t, muted)); });
    row->addWidget(arrow);
    row->addWidget(text_label(title, 12, muted, header, QFont::DemiBold));
    if (!count.isEmpty())
        row->addWidget(text_label(count, 11, with_alpha(muted, 0.7), header));
    row->addStretch(1);

    auto* margin = new QWidget(content_);
    auto* margin_layout = new QHBoxLayout(margin);
    margin_layout->setContentsMargins(4, 0, 4, 0);
    margin_layout->addWidget(header);
    return margin;
}

void SidePanelView::add_open_files_section(const Look& look)
{
    auto* section = new QWidget(content_);
    section->setObjectName(QStringLiteral("open-files-section"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // `shown_` is still the previous snapshot here. If the explorer was already showing, a rebuild
    // for a new title or dirty mark finds equal flags and plays no animation.
    const bool toggled = shown_ && shown_->open_files_collapsed != look.open_files_collapsed;
    QWidget* header = section_header(QStringLiteral("open-files-header"), QStringLiteral("已打开的文件"),
        QString::number(look.ids.size()), !look.open_files_collapsed, toggled);
    // The cast relies on section_header giving this name to the ClickableFrame it creates, so the
    // two names must stay the same.
    static_cast<ClickableFrame*>(header->findChild<QWidget*>(QStringLiteral("open-files-header")))->on_click =
        [shell = &shell_, alive = QPointer<QObject>(&shell_.lifetime())] {
            if (alive)
                shell->toggle_open_files_section();
        };
    column->addWidget(header);

    if (!look.open_files_collapsed) {
        auto* body = new QWidget(section);
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        column->addWidget(body);
        if (toggled)
            fade_in(body);
        const QColor foreground = theme_colour("foreground");
        for (std::size_t i = 0; i < look.ids.size(); ++i) {
            // The snapshot was taken earlier in the same render, so position i still names the
            // same document. An empty path means there is no file on disk to name, and the row
            // gets the generic icon and no tooltip.
            const auto path = shell_.tabs_controller().document_at(i)->file().path;
            auto* row = new ClickableFrame(body);
            row->setObjectName(QStringLiteral("open-file-") + QString::number(look.ids[i]));
            row->setProperty("chrome", QStringLiteral("open-file"));
            row->setProperty("active", i == look.active);
            row->setAttribute(Qt::WA_StyledBackground);
            row->setAttribute(Qt::WA_Hover);
            row->setCursor(Qt::PointingHandCursor);
            row->setFixedHeight(row_height);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(31, 0, 8, 0);
            line->setSpacing(0);
            line->addWidget(sidebar::icon_label(
                path ? sidebar::file_icon_pixmap(path->native()) : sidebar::generic_file_pixmap(), row));
            QLabel* name = text_label({}, 13, foreground, row);
            name->setContentsMargins(4, 0, 0, 0);
            name->setMinimumWidth(0);
            // The title's length is ignored in the layout, so a long name is cut short instead of
            // widening the column, which has no horizontal scroll bar.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            name->setText(QString::fromStdString(look.titles[i]));
            name->setToolTip(path ? QString::fromStdString(path->string()) : QString());
            line->addWidget(name, 1);
            if (look.dirty[i]) {
                auto* dot = new QLabel(row);
                dot->setFixedSize(6, 6);
                dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                       .arg(css_colour(theme_colour("primary.background"))));
                line->addWidget(dot);
            }
            // The row keeps the tab's position, not its id. Closing or moving a tab changes the
            // snapshot's ids, so the next render rebuilds the rows with their new positions.
            row->on_click = [tabs = &shell_.tabs_controller(), alive = QPointer<QObject>(&shell_.lifetime()), i] {
                if (alive)
                    tabs->activate_tab_quietly(i);
            };
            row->on_context_menu = [this, path](const QPoint& at) {
                // The menu's parent is the panel, not the row, so a rebuild that deletes the row
                // leaves an open menu alone. popup() returns at once, and the menu deletes itself
                // when closed.
                QMenu* menu = themed_menu(QStringLiteral("open-file-context-menu"), this);
                sidebar::document_context_menu(menu, shell_.tree(), path, true, std::nullopt, true);
                menu->popup(at);
            };
            rows->addWidget(row);
        }
        // The gap before the tree belongs to the expanded list; a collapsed section ends right at
        // its header.
        rows->addSpacing(8);
    }
    content_layout_->addWidget(section);
}

} // namespace scrivlet
