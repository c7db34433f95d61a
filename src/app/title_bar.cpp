/*
 * Builds the window's custom title bar and keeps its buttons in step with the window. The
 * constructor creates and wires the widgets but sets no icons; render() draws those and also
 * stores the menu state that the file menu later reads, so it has to run before the bar looks
 * right and again whenever that state changes. Window buttons act on the top-level window
 * directly, while menu entries are dispatched to the shell as actions. Popups can outlive the call
 * that opened them, so their entries check that the shell is still alive before using it.
 */
#include "src/app/title_bar.h"

#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QWindow>

namespace scrivlet {
namespace {

// The empty stretch of the title bar: dragging it moves the window, a
// double click maximizes or restores it.
class CaptionArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The native window handle is null until the window has been created. From here the window
        // system runs the drag, so no move events need handling.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
    // Doesn't call the base handler, which would pass the second press on to mousePressEvent and
    // start a window move in the middle of the double click.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWidget* top = window();
        top->isMaximized() ? top->showNormal() : top->showMaximized();
    }
};

// A toolbar button changed to fill the bar from top to bottom: the height limits are lifted and
// the vertical policy expands, while the width stays fixed. The chrome property gives style sheets
// something to select these buttons by.
QToolButton* window_control(const QString& id, const QString& text, QWidget* parent)
{
    QToolButton* button = toolbar_button(id, text, parent);
    button->setProperty("chrome", QStringLiteral("window-control"));
    button->setMinimumHeight(0);
    button->setMaximumHeight(QWIDGETSIZE_MAX);
    button->setFixedWidth(46);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

QWidget* separator(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("titlebar-separator"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedSize(1, 18);
    return line;
}

} // namespace

// The window buttons are created as children of controls_, so controls_ must stay declared before
// them in the class: members are initialized in declaration order, not in the order written here.
TitleBar::TitleBar(TitleBarHost& shell, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      sidebar_button_(toolbar_button(QStringLiteral("titlebar-sidebar"), QStringLiteral("侧边栏"), this)),
      back_button_(toolbar_button(QStringLiteral("titlebar-back"), QStringLiteral("返回"), this)),
      forward_button_(toolbar_button(QStringLiteral("titlebar-forward"), QStringLiteral("前进"), this)),
      file_button_(toolbar_button(QStringLiteral("file-menu"), QStringLiteral("文件"), this)),
      help_button_(toolbar_button(QStringLiteral("help-menu"), QStringLiteral("帮助"), this)),
      controls_(new QWidget(this)),
      minimize_button_(window_control(QStringLiteral("window-minimize"), QStringLiteral("最小化"), controls_)),
      maximize_button_(window_control(QStringLiteral("window-maximize"), QStringLiteral("最大化"), controls_)),
      close_button_(window_control(QStringLiteral("window-close"), QStringLiteral("关闭"), controls_))
{
    setObjectName(QStringLiteral("custom-titlebar"));
    // A QWidget subclass doesn't paint a style sheet background on its own; without this attribute
    // the bar would ignore it.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(34);

    sidebar_button_->setToolTip(QStringLiteral("切换侧边栏"));
    back_button_->setToolTip(QStringLiteral("返回（Ctrl+Alt+←）"));
    forward_button_->setToolTip(QStringLiteral("前进（Ctrl+Alt+→）"));
    // These two show words instead of an icon. The label is taken from the accessible name, and
    // the tooltip is emptied because it would only repeat the visible text.
    for (QToolButton* menu_button : {file_button_, help_button_}) {
        menu_button->setText(menu_button->accessibleName());
        menu_button->setToolTip({});
        menu_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    auto* left = new QHBoxLayout;
    left->setContentsMargins(6, 0, 8, 0);
    left->setSpacing(1);
    left->addWidget(sidebar_button_);
    left->addWidget(back_button_);
    left->addWidget(forward_button_);
    left->addSpacing(6);
    left->addWidget(separator(this));
    left->addSpacing(6);
    left->addWidget(file_button_);
    left->addWidget(help_button_);

    auto* caption = new CaptionArea(this);
    caption->setObjectName(QStringLiteral("titlebar-caption"));
    caption->setMinimumWidth(0);

    auto* control_row = new QHBoxLayout(controls_);
    control_row->setContentsMargins(0, 0, 0, 0);
    control_row->setSpacing(0);
    control_row->addWidget(minimize_button_);
    control_row->addWidget(maximize_button_);
    control_row->addWidget(close_button_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(left);
    // The stretch factor gives the caption all the width the two button groups leave over, which
    // pushes the window buttons to the right edge.
    layout->addWidget(caption, 1);
    layout->addWidget(controls_);

    connect(sidebar_button_, &QToolButton::clicked, this, [this] { shell_.toggle_sidebar(); });
    connect(file_button_, &QToolButton::clicked, this, &TitleBar::show_file_menu);
    connect(help_button_, &QToolButton::clicked, this, &TitleBar::show_help_menu);
    // The window system carries out what these buttons mean.
    connect(minimize_button_, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    // Reads the window's state at the click rather than from shown_look_, which may be older. The
    // icon and accessible name follow at the next render().
    connect(maximize_button_, &QToolButton::clicked, this, [this] {
        QWidget* top = window();
        top->isMaximized() ? top->showNormal() : top->showMaximized();
    });
    // Goes through the window's close event, so the window can still refuse, for instance to ask
    // about unsaved work.
    connect(close_button_, &QToolButton::clicked, this, [this] { window()->close(); });
}

// Cheap to call often: it refreshes the menu state, then returns early unless something the icons
// depend on has changed.
void TitleBar::render()
{
    // Must come before the early return. The menu state can change while the icons stay the same,
    // and the file menu would then offer commands for an earlier document.
    menu_state_ = shell_.file_menu_state();
    // The pixel ratio is part of the comparison so that icons are drawn again when the window
    // moves to a screen with another scale.
    const Look look{
        theme_colour("muted.foreground"), window()->isMaximized(), window()->isFullScreen(), devicePixelRatioF()};
    // The window renders after every key; the buttons change only with the
    // theme and the window's state.
    if (look == shown_look_)
        return;
    // Empty until the first render, and an empty optional never equals a value, so the first call
    // always draws.
    shown_look_ = look;
    const QColor& muted = look.muted;
    set_button_icon(sidebar_button_, QStringLiteral("panel-left"), 16, muted);
    set_button_icon(back_button_, QStringLiteral("arrow-left"), 16, muted);
    set_button_icon(forward_button_, QStringLiteral("arrow-right"), 16, muted);

    // Hides the whole group at once, as the three window buttons are children of this widget.
    controls_->setVisible(!look.full_screen);
    set_button_icon(minimize_button_, QStringLiteral("window-minimize"), 13, muted);
    set_button_icon(maximize_button_,
        look.maximized ? QStringLiteral("window-restore") : QStringLiteral("window-maximize"), 13, muted);
    maximize_button_->setAccessibleName(look.maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
    set_button_icon(close_button_, QStringLiteral("window-close"), 13, muted);
}

// Builds a new menu at each click from the state of the last render(). Most commands that don't
// apply are listed but disabled, so the menu keeps its shape.
void TitleBar::show_file_menu()
{
    const FileMenuState state = menu_state_;
    QMenu* menu = themed_menu(QStringLiteral("file-menu-popup"), this);
    TitleBarHost* shell = &shell_;
    // Goes null when the shell's lifetime object is destroyed. The raw shell pointer can't tell,
    // so it is used only after this one has been checked.
    QPointer<QObject> alive(&shell_.lifetime());
    // Captures by reference, which is fine because it is called only inside this function. The
    // handler it connects runs later and therefore copies what it needs.
    auto add = [&](const QString& label, ActionType type, bool enabled) {
        QAction* item = menu->addAction(label, menu, [alive, shell, type] {
            if (alive)
                shell->dispatch(Action(type));
        });
        // Named after the action, not the translated label, so the entry can be found whatever the
        // label says. The length is passed along, so the name needn't end in a null character.
        item->setObjectName(QString::fromUtf8(action_name(type).data(), static_cast<int>(action_name(type).size())));
        item->setEnabled(enabled);
    };
    // The large view can't be saved in place but still takes line commands: with only large_view
    // set, savable is false and line_commands true, so Save is disabled while Replace All and
    // sorting are enabled.
    const bool savable = state.text_editing || state.engine_editing;
    const bool line_commands = savable || state.large_view;
    add(QStringLiteral("新建文档"), ActionType::NewFile, true);
    add(QStringLiteral("打开文件…"), ActionType::OpenFile, true);
    add(QStringLiteral("打开文件夹…"), ActionType::OpenFolder, true);
    menu->addSeparator();
    add(QStringLiteral("保存"), ActionType::SaveFile, savable);
    add(QStringLiteral("另存为…"), ActionType::SaveFileAs, savable);
    // The one entry that is left out rather than disabled when it doesn't apply.
    if (state.engine_editing)
        add(QStringLiteral("保存差异"), ActionType::SaveEngineCheckpoint, true);
    menu->addSeparator();
    add(QStringLiteral("格式化文档"), ActionType::FormatDocument, state.text_editing);
    add(QStringLiteral("替换全部…"), ActionType::ReplaceAll, line_commands);
    add(QStringLiteral("行排序 A→Z"), ActionType::SortLines, line_commands);
    add(QStringLiteral("删除重复行"), ActionType::DedupLines, line_commands);
    add(QStringLiteral("复制视口"), ActionType::LargeCopyViewport, state.large_view);
    add(QStringLiteral("另存为副本"), ActionType::LargeSaveCopy, state.large_view);
    menu->addSeparator();
    add(QStringLiteral("导出为 HTML…"), ActionType::ExportHtml, state.markdown);
    add(QStringLiteral("导出为 PDF…"), ActionType::ExportPdf, state.markdown);
    menu->addSeparator();
    add(QStringLiteral("全部折叠"), ActionType::FoldAll, state.folder_open);
    add(QStringLiteral("全部展开"), ActionType::UnfoldAll, state.folder_open);
    add(QStringLiteral("关闭标签"), ActionType::CloseTab, state.has_tab);
    menu->addSeparator();
    add(QStringLiteral("设置"), ActionType::OpenSettings, true);
    // Opens just below the button and returns at once, without waiting for a choice.
    menu->popup(file_button_->mapToGlobal(QPoint(0, file_button_->height())));
}

void TitleBar::show_help_menu()
{
    QMenu* menu = themed_menu(QStringLiteral("help-menu-popup"), this);
    TitleBarHost* shell = &shell_;
    QPointer<QObject> alive(&shell_.lifetime());
    for (const auto& [label, type] : {std::pair{QStringLiteral("快捷键"), ActionType::OpenShortcuts},
             std::pair{QStringLiteral("关于 Scrivlet"), ActionType::OpenAbout}}) {
        if (type == ActionType::OpenAbout)
            menu->addSeparator();
        // Copies the action type out of the loop variable, since the handler runs after the loop
        // has ended.
        QAction* item = menu->addAction(label, menu, [alive, shell, type = type] {
            if (alive)
                shell->dispatch(Action(type));
        });
        item->setObjectName(QString::fromUtf8(action_name(type).data(), static_cast<int>(action_name(type).size())));
    }
    menu->popup(help_button_->mapToGlobal(QPoint(0, help_button_->height())));
}

} // namespace scrivlet
