/*
 * Shows the open tabs, the new and overflow buttons and the view mode buttons. The tabs controller
 * holds the state: clicks on tabs and modes go to it, and render later reads the result back.
 * render takes a snapshot of the tabs and, if it differs from the one on screen or the theme
 * changed, replaces all tab widgets; then it settles overflow, icons and mode buttons, and scrolls
 * last. Tab handlers carry an index, which matches the controller's order only because a changed
 * order leads to a rebuild. They also check the shell's lifetime object, as widgets outlive the
 * shell.
 */
#include "src/app/tab_strip.h"

#include "src/app/chrome_hosts.h"
#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/context_menus.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/tabs_controller.h"
#include "src/document/document_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QToolButton>

#include <algorithm>

namespace scrivlet {
namespace {

// Tabs are as high as the bar, so they reach down over the border line that paintEvent draws.
constexpr int bar_height = 36;
constexpr int title_max_width = 140;

// One tab: icon, title, unsaved dot and close slot. The dot and the close
// slot trade places while the pointer is over the tab; both keep their room.
class TabItem : public ClickableFrame {
public:
    TabItem(QWidget* parent, bool active, bool dirty) : ClickableFrame(parent), active_(active), dirty_(dirty) {}

    // make_tab sets these before it calls show_hover, which uses them unchecked. Both widgets are
    // children of the tab and are deleted with it.
    QLabel* dot = nullptr;
    QToolButton* close_slot = nullptr;
    QColor text_colour;

    // An unsaved tab shows its dot until the pointer enters, then the cross. A saved one shows the
    // cross while active or hovered, and otherwise neither. The cross is hidden by painting it
    // transparent, so the button keeps its room.
    void show_hover(bool hovered)
    {
        dot->setVisible(dirty_ && !hovered);
        const bool close_visible = hovered || (active_ && !dirty_);
        set_button_icon(close_slot, QStringLiteral("close"), 11, close_visible ? text_colour : QColor(Qt::transparent));
    }

protected:
    void enterEvent(QEnterEvent*) override { show_hover(true); }
    void leaveEvent(QEvent*) override { show_hover(false); }

private:
    bool active_;
    bool dirty_;
};

// `index` must be a valid tab. The menu gets its position, the number of tabs and how many are
// saved: five tabs with two unsaved give a count of 5 and 3 clean. The caller shows the menu.
QMenu* tab_context_menu(TabStripHost& shell, std::size_t index, QWidget* parent)
{
    const TabsController& tabs = shell.tabs_controller();
    const std::size_t count = tabs.tab_count();
    std::size_t clean = 0;
    for (std::size_t i = 0; i < count; ++i)
        clean += tabs.document_at(i)->is_dirty() ? 0 : 1;
    QMenu* menu = themed_menu(QStringLiteral("tab-context-menu"), parent);
    sidebar::document_context_menu(menu, shell.tree(), tabs.document_at(index)->file().path, true,
        sidebar::TabMenuContext{index, count, clean}, true);
    return menu;
}

} // namespace

// Members are initialised in the order of their declaration, so `tabs_host_` has to be declared
// before `tabs_layout_`, which is built on it. The host has no parent until setWidget hands it to
// the scroll area.
TabStrip::TabStrip(TabStripHost& shell, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      scroll_(new QScrollArea(this)),
      tabs_host_(new QWidget),
      tabs_layout_(new QHBoxLayout(tabs_host_)),
      separator_(new QWidget(this)),
      overflow_button_(toolbar_button(QStringLiteral("tab-overflow"), QStringLiteral("所有标签页"), this)),
      new_button_(toolbar_button(QStringLiteral("new-document"), QStringLiteral("新建文档"), this)),
      mode_group_(new QWidget(this))
{
    setObjectName(QStringLiteral("tab-bar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(bar_height);

    scroll_->setObjectName(QStringLiteral("editor-tab-scroll"));
    scroll_->setAccessibleName(QStringLiteral("标签页"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host fills the viewport but is not squeezed below its minimum size. What sticks out
    // becomes the range of the hidden scroll bar, which overflows reads.
    scroll_->setWidgetResizable(true);
    scroll_->setFixedHeight(bar_height);
    tabs_host_->setObjectName(QStringLiteral("tab-list"));
    tabs_layout_->setContentsMargins(0, 0, 0, 0);
    tabs_layout_->setSpacing(4);
    tabs_layout_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    scroll_->setWidget(tabs_host_);

    separator_->setObjectName(QStringLiteral("tab-overflow-separator"));
    separator_->setAttribute(Qt::WA_StyledBackground);
    separator_->setFixedSize(1, 16);
    scroll_->viewport()->setAutoFillBackground(false);
    // A window resize can make the tabs overflow, or fit again.
    // The window takes its shell down before its widgets.
    // A new theme or font, or a new width, lays the tabs out anew: the
    // active one stays in sight.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
        [this, alive = QPointer<QObject>(&shell_.lifetime())] {
            if (!alive)
                return;
            keep_active_in_view();
            // A render is requested only when the answer flips, not at each step of a resize. As
            // render stores the new answer, the range changes it causes do not go round in a loop.
            if (overflows() != shown_overflow_)
                shell_.request_render();
        });
    connect(overflow_button_, &QToolButton::clicked, this, &TabStrip::show_overflow_menu);
    connect(new_button_, &QToolButton::clicked, this, [this] { shell_.dispatch(Action(ActionType::NewFile)); });

    auto* modes = new QHBoxLayout(mode_group_);
    modes->setContentsMargins(6, 0, 0, 0);
    modes->setSpacing(4);
    const std::array<std::tuple<const char*, const char*, const char*, ViewMode>, 3> mode_rows = {{
        {"mode-edit", "编辑模式", "file-text", ViewMode::Edit},
        {"mode-split", "分栏模式", "panel-left", ViewMode::Split},
        {"mode-preview", "预览模式", "eye", ViewMode::Preview},
    }};
    for (const auto& [id, tooltip, icon, mode] : mode_rows) {
        QToolButton* button = toolbar_button(QString::fromUtf8(id), QString::fromUtf8(tooltip), mode_group_);
        button->setCheckable(true);
        // Kept on the button because render_mode_group paints the icon again in the colour of its
        // state.
        button->setProperty("icon-name", QString::fromUtf8(icon));
        // The init capture copies the mode; before C++20 a structured binding cannot be captured
        // by its plain name.
        connect(
            button, &QToolButton::clicked, this, [this, mode = mode] { shell_.tabs_controller().set_view_mode(mode); });
        modes->addWidget(button);
        mode_buttons_.push_back(button);
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll_, 1);
    layout->addSpacing(6);
    layout->addWidget(separator_);
    layout->addSpacing(6);
    layout->addWidget(overflow_button_);
    layout->addWidget(new_button_);
    // Takes the room left over once the scroll area reaches its maximum width, so the mode buttons
    // stay at the right edge.
    layout->addStretch(0);
    layout->addWidget(mode_group_);
}

// The scroll bar keeps its range although it is never shown. The figure belongs to the last
// layout; when a later one changes the answer, the rangeChanged handler requests another render.
bool TabStrip::overflows() const
{
    return scroll_->horizontalScrollBar()->maximum() > 0;
}

void TabStrip::render(bool theme_changed)
{
    const TabsController& tabs = shell_.tabs_controller();
    std::vector<TabLook> looks;
    for (std::size_t i = 0; i < tabs.tab_count(); ++i) {
        const DocumentView* document = tabs.document_at(i);
        looks.push_back({tabs.tab_id(i), document->file().title(), document->is_dirty(), i == tabs.active()});
    }
    // Tabs carry their colours in style sheets and pixmaps, so a new theme replaces them even if
    // the snapshot is the same.
    const bool rebuilt = theme_changed || looks != shown_;
    if (rebuilt)
        rebuild_tabs(looks);

    // The overflow decision uses the last layout's figure.
    shown_overflow_ = overflows();
    separator_->setVisible(shown_overflow_);
    overflow_button_->setVisible(shown_overflow_);
    // While the tabs fit, the strip is only as wide as they are, so the new
    // button follows the last tab; otherwise it sits at the end.
    scroll_->setMaximumWidth(shown_overflow_ ? QWIDGETSIZE_MAX : tabs_host_->sizeHint().width());
    const QColor muted = theme_colour("muted.foreground");
    const QColor foreground = theme_colour("foreground");
    set_button_icon(overflow_button_, QStringLiteral("ellipsis"), 16, foreground);
    set_button_icon(new_button_, QStringLiteral("plus"), 16, muted);
    render_mode_group();

    // A request from the controller goes first, unless its index is out of range. Without one the
    // strip moves only after a rebuild, so other renders leave the user's scroll position alone.
    if (const auto index = shell_.tabs_controller().take_tab_scroll_request(); index && *index < tab_widgets_.size())
        bring_into_view(*index);
    else if (rebuilt)
        keep_active_in_view();
}

// `index` must be within `tab_widgets_`. The tab is handed over as a lookup by name rather than a
// pointer: if the tabs are replaced before the lookup runs, it finds the new widget of the same
// tab, or null if the tab is closed.
void TabStrip::bring_into_view(std::size_t index)
{
    scroll_into_view(
        scroll_,
        [host = QPointer<QWidget>(tabs_host_), name = tab_widgets_[index]->objectName()] {
            return host ? host->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly) : nullptr;
        },
        0, 0);
}

void TabStrip::keep_active_in_view()
{
    // `shown_` and `tab_widgets_` are filled in the same order, so a position in one is valid in
    // the other. Without an active tab nothing scrolls.
    const auto active = std::find_if(shown_.begin(), shown_.end(), [](const TabLook& look) { return look.active; });
    if (active != shown_.end())
        bring_into_view(static_cast<std::size_t>(active - shown_.begin()));
}

void TabStrip::rebuild_tabs(const std::vector<TabLook>& looks)
{
    // Deleting a tab also takes it out of the layout and ends the connection of its close button.
    for (QWidget* tab : tab_widgets_)
        delete tab;
    tab_widgets_.clear();
    for (std::size_t i = 0; i < looks.size(); ++i) {
        QWidget* tab = make_tab(i, looks[i]);
        tabs_layout_->addWidget(tab);
        tab_widgets_.push_back(tab);
    }
    shown_ = looks;
    // Sizes the host for the new tabs now instead of waiting for the event loop.
    tabs_host_->adjustSize();
}

QWidget* TabStrip::make_tab(std::size_t index, const TabLook& look)
{
    const DocumentView* document = shell_.tabs_controller().document_at(index);
    const QString id = QString::number(look.id);
    auto* tab = new TabItem(tabs_host_, look.active, look.dirty);
    // Named by the tab's id, not its index, so the name stays with the tab across rebuilds and
    // bring_into_view can find it.
    tab->setObjectName(QStringLiteral("tab-") + id);
    tab->setProperty("chrome", QStringLiteral("tab"));
    tab->setProperty("active", look.active);
    tab->setAttribute(Qt::WA_StyledBackground);
    tab->setAttribute(Qt::WA_Hover);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFixedHeight(bar_height);
    tab->text_colour = theme_colour(look.active ? "tab.active.foreground" : "muted.foreground");

    auto* row = new QHBoxLayout(tab);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(tab);
    const auto& path = document->file().path;
    icon->setPixmap(path ? sidebar::file_icon_pixmap(path->native()) : sidebar::generic_file_pixmap());
    row->addWidget(icon);

    auto* title = new QLabel(tab);
    title->setObjectName(QStringLiteral("tab-title"));
    QFont font = title->font();
    font.setPixelSize(13);
    title->setFont(font);
    const QString full = QString::fromStdString(look.title);
    // Measured with the font the label uses, so the ellipsis falls within the 140 pixels and the
    // label does not cut the text off.
    title->setText(QFontMetrics(font).elidedText(full, Qt::ElideRight, title_max_width));
    title->setMaximumWidth(title_max_width);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css_colour(tab->text_colour)));
    row->addWidget(title);

    tab->dot = new QLabel(tab);
    tab->dot->setObjectName(QStringLiteral("tab-dirty-dot"));
    tab->dot->setFixedSize(6, 6);
    tab->dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(css_colour(theme_colour("primary.background"))));
    // A hidden widget normally gives up its place in a layout; retaining it keeps the title and
    // the close button from shifting as the pointer enters.
    QSizePolicy keep_room = tab->dot->sizePolicy();
    keep_room.setRetainSizeWhenHidden(true);
    tab->dot->setSizePolicy(keep_room);
    row->addWidget(tab->dot);

    tab->close_slot = new QToolButton(tab);
    tab->close_slot->setObjectName(QStringLiteral("tab-close-slot-") + id);
    tab->close_slot->setProperty("chrome", QStringLiteral("close-slot"));
    tab->close_slot->setAccessibleName(QStringLiteral("关闭"));
    tab->close_slot->setFixedSize(18, 18);
    tab->close_slot->setFocusPolicy(Qt::NoFocus);
    row->addWidget(tab->close_slot);
    // Comes after the dot, the close slot and the text colour are set, as it uses all three.
    tab->show_hover(false);

    TabsController* tabs = &shell_.tabs_controller();
    // `tabs` is a plain pointer into the shell, so each handler tests `alive` before following it.
    QPointer<QObject> alive(&shell_.lifetime());
    connect(tab->close_slot, &QToolButton::clicked, tab, [alive, tabs, index] {
        if (alive)
            tabs->close_tab_from_strip(index);
    });
    tab->on_click = [alive, tabs, index] {
        if (alive)
            tabs->select_tab(index);
    };
    tab->on_context_menu = [this, index](const QPoint& at) { tab_context_menu(shell_, index, this)->popup(at); };
    return tab;
}

void TabStrip::render_mode_group()
{
    const DocumentView* document = shell_.tabs_controller().active_document();
    const bool applies = document && document->has_view_modes();
    mode_group_->setVisible(applies);
    if (!applies)
        return;
    // Must keep the order of `mode_rows` in the constructor, as buttons and modes are matched by
    // index: `mode_buttons_[1]` is the split button.
    const std::array modes = {ViewMode::Edit, ViewMode::Split, ViewMode::Preview};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        QToolButton* button = mode_buttons_[i];
        const bool selected = document->mode() == modes[i];
        // A click toggles a checkable button by itself, even the one already selected; setting the
        // state here brings it back in line with the document.
        button->setChecked(selected);
        set_button_icon(button, button->property("icon-name").toString(), 16,
            theme_colour(selected ? "primary.background" : "muted.foreground"));
    }
}

void TabStrip::show_overflow_menu()
{
    QMenu* menu = themed_menu(QStringLiteral("tab-overflow-menu"), this);
    TabsController* tabs = &shell_.tabs_controller();
    QPointer<QObject> alive(&shell_.lifetime());
    // Lists every tab, not only those scrolled out of sight. The captured index is the tab's
    // position at the moment the menu opens.
    for (std::size_t i = 0; i < tabs->tab_count(); ++i) {
        const DocumentView* document = tabs->document_at(i);
        const auto icon_path = document->file().path.value_or(std::filesystem::path("untitled.md"));
        QAction* item = menu->addAction(QIcon(sidebar::file_icon_pixmap(icon_path.native())),
            QString::fromStdString(document->file().title()), menu, [alive, tabs, i] {
                if (alive)
                    tabs->select_tab(i);
            });
        item->setCheckable(true);
        item->setChecked(i == tabs->active());
    }
    // Opens at the button's lower left corner; popup returns at once, and the choice arrives
    // through the actions.
    menu->popup(overflow_button_->mapToGlobal(QPoint(0, overflow_button_->height())));
}

void TabStrip::paintEvent(QPaintEvent*)
{
    // Under the tabs: the active tab's background covers it and so opens
    // onto the document below.
    QPainter painter(this);
    // In a bar 36 pixels high this is the row at y = 35. Child widgets paint after their parent,
    // which is why a tab can cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme_colour("title_bar.border"));
}

} // namespace scrivlet
