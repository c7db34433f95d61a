/*
 * Builds the frameless main window around an AppShell and keeps its widgets in step with the
 * shell's state. Requests from the shell lead to render, which pushes that state into the bars,
 * the splitter, the tabs and the document area. A theme change first sets a flag that render reads
 * and clears. Document bodies are built when first shown and cached by document until the document
 * dies or its held preview is released. An application-wide event filter handles file drops and
 * resizing at the window's edges.
 */
#include "src/app/main_window.h"

#include "src/app/explorer_panel.h"
#include "src/app/sidebar/app_assets.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/welcome_page.h"
#include "src/app/status_text.h"
#include "src/app/tab_strip.h"
#include "src/app/title_bar.h"
#include "src/document/document_body.h"
#include "src/document/document_view.h"
#include "src/document/table/csv_table_view.h"
#include "src/document/text_document.h"
#include "src/kit/theme_registry.h"
#include "src/kit/theme_style.h"
#include "src/preview/html_pane/html_preview_pane.h"
#include "src/preview/markdown/markdown_preview_pane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include <spdlog/spdlog.h>

namespace scrivlet {
namespace {

// The sidebar limits serve both clamped_sidebar_width and the panel's own minimum and maximum.
// They must agree: a target width the panel cannot take would make render_split set the sizes
// again on every render.
constexpr int min_sidebar_width = 165;
constexpr int max_sidebar_width = 360;
constexpr int min_main_width = 100;
constexpr int resize_margin = 5;
constexpr int min_window_width = 800;
constexpr int min_window_height = 520;

// The fraction is cut off and the result kept within the limits: 120 gives 165, 240.7 gives 240
// and 500 gives 360. NaN has to be caught before the cast, whose result would be undefined for it.
int clamped_sidebar_width(float width)
{
    if (!(width >= min_sidebar_width)) // NaN too
        return min_sidebar_width;
    return std::min(static_cast<int>(width), max_sidebar_width);
}

// Native widgets without a style sheet of their own (scroll bars, inputs,
// dialogs) draw from the application palette: keep it on the theme so none
// stays light in the dark theme.
void apply_application_palette()
{
    // Starting from the current palette keeps the roles not named below. Without a colour group,
    // setColor sets the active, inactive and disabled groups alike.
    QPalette palette = QApplication::palette();
    const QColor background = theme_colour("background");
    const QColor foreground = theme_colour("foreground");
    for (const auto role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, background);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, foreground);
    palette.setColor(QPalette::AlternateBase, theme_colour("muted.background"));
    palette.setColor(QPalette::Button, theme_colour("accent.background"));
    palette.setColor(QPalette::ToolTipBase, theme_colour("popover.background"));
    palette.setColor(QPalette::PlaceholderText, theme_colour("muted.foreground"));
    palette.setColor(QPalette::Highlight, theme_colour("selection.background"));
    palette.setColor(QPalette::HighlightedText, foreground);
    QApplication::setPalette(palette);
}

QString style_sheet()
{
    const QString background = css_colour(theme_colour("background"));
    const QColor foreground = theme_colour("foreground");
    const QString muted = css_colour(theme_colour("muted.foreground"));
    const QString title_bar = css_colour(theme_colour("title_bar.background"));
    const QString title_border = css_colour(theme_colour("title_bar.border"));
    const QString accent = css_colour(theme_colour("accent.background"));
    const QString half_accent = css_colour(with_alpha(theme_colour("accent.background"), 0.5));
    // Hover and pressed shades are the foreground at low opacity, so they contrast with the
    // background in either theme without colours of their own.
    auto tint = [&](double factor) { return css_colour(with_alpha(foreground, factor)); };

    // The first arg call fills %1 to %9 in one pass and the second fills %10 to %17, as a
    // multi-argument call replaces the lowest markers left. A new colour therefore goes at the end
    // with the next number; one put in the middle would shift the markers after it. For example,
    // %9 is the 0.08 tint and %10 the 0.14 tint.
    return QStringLiteral(R"(
#app-shell-root { background: %1; color: %2; }
#custom-titlebar { background: %4; border-bottom: 1px solid %5; }
#titlebar-separator { background: %14; }
QToolButton[chrome="toolbar"] { background: transparent; border: none; border-radius: 4px; color: %3; padding: 0 6px; font-size: 13px; }
QToolButton[chrome="toolbar"]:hover { background: %6; }
QToolButton[chrome="toolbar"]:pressed { background: %7; }
QToolButton[chrome="toolbar"]:checked { background: %8; }
QToolButton[chrome="window-control"] { background: transparent; border: none; border-radius: 0; }
QToolButton[chrome="window-control"]:hover { background: %9; }
QToolButton[chrome="window-control"]:pressed { background: %10; }
#window-close:hover { background: #B52636; }
#window-close:pressed { background: #93202E; }
#activity-bar { background: %4; border-right: 1px solid %5; }
QToolButton[chrome="activity"] { background: transparent; border: none; border-radius: 6px; }
QToolButton[chrome="activity"]:hover { background: %9; }
QToolButton[chrome="activity"]:pressed { background: %7; }
QToolButton[chrome="activity"]:checked { background: %8; }
#side-panel, #sidebar-content { background: %4; }
#app-shell-split::handle { background: %5; }
#tab-bar { background: %11; }
#editor-tab-scroll, #tab-list { background: transparent; }
QFrame[chrome="tab"] { border: 1px solid transparent; border-bottom: none; color: %3; background: transparent; }
QFrame[chrome="tab"]:hover { background: %12; }
QFrame[chrome="tab"][active="true"] { background: %1; border-color: %5; color: %2; }
QToolButton[chrome="close-slot"] { background: transparent; border: none; border-radius: 4px; }
QToolButton[chrome="close-slot"]:hover { background: %13; }
#tab-overflow-separator { background: %5; }
QWidget[chrome="section-header"] { border-radius: 4px; background: transparent; }
QWidget[chrome="section-header"]:hover { background: %15; }
QWidget[chrome="open-file"] { background: transparent; }
QWidget[chrome="open-file"]:hover { background: %15; }
QWidget[chrome="open-file"][active="true"] { background: %8; }
#status-bar { background: %4; border-top: 1px solid %16; }
#status-bar QLabel { color: %3; font-size: 12px; background: transparent; }
#document-area, #empty-state { background: %1; }
#empty-state QLabel { background: transparent; }
QPushButton[chrome="welcome"] { background: transparent; border: none; color: %17; font-size: 14px; text-align: left; padding: 4px 0; }
QPushButton[chrome="welcome"]:hover { text-decoration: underline; }
QScrollArea { background: transparent; }
)")
               .arg(background, css_colour(foreground), muted, title_bar, title_border, tint(0.065), tint(0.12), accent,
                   tint(0.08))
               .arg(tint(0.14), css_colour(theme_colour("tab_bar.background")), tint(0.05), tint(0.10),
                   css_colour(with_alpha(theme_colour("border"), 0.5)), half_accent,
                   css_colour(with_alpha(theme_colour("border"), 0.3)), css_colour(theme_colour("primary.background")))
        + kit::scroll_bar_style();
}

} // namespace

MainWindow::MainWindow(ShellLaunch launch)
{
    setObjectName(QStringLiteral("main-window"));
    // Without a system frame the window has no resize borders; eventFilter and resize_edges stand
    // in for them.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Scrivlet"));
    fit_minimum_size();
    setAcceptDrops(true);
    sidebar::AppAssets::install();
    // The shell must exist before build, which passes it to the title bar, the tab strip and the
    // side panel.
    shell_ = std::make_unique<AppShell>(this, std::move(launch));
    build();
    connect(shell_.get(), &kit::Entity::render_requested, this, &MainWindow::render);
    // The flag only marks the style as stale. The restyling happens in the next render, so several
    // theme changes before it cost one restyle.
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, [this] {
        theme_changed_ = true;
        shell_->notify();
    });
    // Whatever ends the process, unsaved text of the last seconds is kept.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { shell_->prepare_to_quit(); });
    // Installed on the application, because mouse and drag events go to the child widget under the
    // pointer and would not reach a handler of the window itself.
    qApp->installEventFilter(this);
    render();
}

// The minimum is in device-independent pixels, so a scaled display can be
// smaller than it: a window taller than the screen hides its status bar.
void MainWindow::fit_minimum_size()
{
    // On a screen with 900 by 480 available, the 800 by 520 minimum becomes 800 by 480. Each side
    // is limited on its own.
    QSize least(min_window_width, min_window_height);
    if (const QScreen* shown_on = screen())
        least = least.boundedTo(shown_on->availableGeometry().size());
    // This runs on every move event, so the minimum is set only when it differs.
    if (minimumSize() != least)
        setMinimumSize(least);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    // A move can take the window to another screen.
    fit_minimum_size();
    QWidget::moveEvent(event);
}

MainWindow::~MainWindow()
{
    // Removed first, so that events sent during the teardown no longer reach a window that is
    // partly gone.
    qApp->removeEventFilter(this);
    // The documents go first, while their bodies are still known here: those
    // a dialog still holds go with it.
    qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
    // The shell may still signal while it is destroyed, and a render would then work on a window
    // being torn down. Resetting it here, not in the member cleanup, lets the destroyed handlers
    // from body_for run while bodies_ still exists.
    disconnect(shell_.get(), nullptr, this, nullptr);
    shell_.reset();
}

void MainWindow::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    root_ = new QWidget(this);
    root_->setObjectName(QStringLiteral("app-shell-root"));
    root_->setAttribute(Qt::WA_StyledBackground);
    // The root can take the keyboard focus itself, which apply_focus_request uses when the shell
    // and not a document asks for it.
    root_->setFocusPolicy(Qt::StrongFocus);
    outer->addWidget(root_);

    title_bar_ = new TitleBar(*shell_, root_);

    // Created without a parent; the splitter takes ownership when the column is added to it.
    auto* main_column = new QWidget;
    main_column->setObjectName(QStringLiteral("main-column"));
    main_column->setMinimumWidth(min_main_width);
    auto* column = new QVBoxLayout(main_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tab_strip_ = new TabStrip(*shell_, main_column);
    document_area_ = new QStackedWidget(main_column);
    document_area_->setObjectName(QStringLiteral("document-area"));
    welcome_page_ = new sidebar::WelcomePage(shell_->tree(), document_area_);
    empty_state_ = welcome_page_;
    document_area_->addWidget(empty_state_);
    column->addWidget(tab_strip_);
    column->addWidget(document_area_, 1);

    side_panel_ = new SidePanelView(*shell_, nullptr);
    side_panel_->setMinimumWidth(min_sidebar_width);
    side_panel_->setMaximumWidth(max_sidebar_width);
    split_ = new QSplitter(Qt::Horizontal);
    split_->setObjectName(QStringLiteral("app-shell-split"));
    // Dragging the handle cannot fold the sidebar away, so its visibility stays with the shell.
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(side_panel_);
    split_->addWidget(main_column);
    // When the window is resized the main column takes the difference and the sidebar keeps its
    // width.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // The signal reports moves of the handle, not setSizes, so the width applied by render_split
    // is not fed back as if the user had chosen it.
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = split_->sizes();
        if (!sizes.isEmpty())
            shell_->set_sidebar_width(static_cast<float>(sizes.front()));
    });

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    activity_bar_ = build_activity_bar();
    body->addWidget(activity_bar_);
    body->addWidget(split_, 1);

    auto* layout = new QVBoxLayout(root_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title_bar_);
    layout->addLayout(body, 1);
    layout->addWidget(build_status_bar());
}

QWidget* MainWindow::build_activity_bar()
{
    auto* bar = new QWidget(root_);
    bar->setObjectName(QStringLiteral("activity-bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedWidth(48);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(8);
    // The button gets no icon here; render_activity_bar sets it in the theme's colour. As the
    // button shows no text, the tooltip and the accessible name carry its meaning.
    auto make = [&](const QString& id, const QString& text, SidePanel panel) {
        auto* button = new QToolButton(bar);
        button->setObjectName(id);
        button->setProperty("chrome", QStringLiteral("activity"));
        button->setAccessibleName(text);
        button->setToolTip(text);
        // A click flips the button's own check state, which is only provisional:
        // render_activity_bar sets it from the shell's state.
        button->setCheckable(true);
        // A click leaves the keyboard focus where it was, for example in the editor.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(36, 36);
        connect(button, &QToolButton::clicked, this, [this, panel] { shell_->activity_click(panel); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    activity_files_ = make(QStringLiteral("activity-files"), QStringLiteral("资源管理器"), SidePanel::Explorer);
    activity_outline_ = make(QStringLiteral("activity-outline"), QStringLiteral("文档大纲"), SidePanel::Outline);
    column->addStretch(1);
    return bar;
}

QWidget* MainWindow::build_status_bar()
{
    auto* bar = new QWidget(root_);
    status_bar_ = bar;
    bar->setObjectName(QStringLiteral("status-bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(24);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    status_left_ = new QLabel(bar);
    status_left_->setObjectName(QStringLiteral("status-left"));
    status_right_ = new QLabel(bar);
    status_right_->setObjectName(QStringLiteral("status-right"));
    status_progress_ = new QLabel(bar);
    status_progress_->setObjectName(QStringLiteral("status-index-progress"));
    // The text is fixed. render_status_bar changes only its tooltip and whether it shows.
    status_csv_truncated_ = new QLabel(QStringLiteral("表格已截断"), bar);
    status_csv_truncated_->setObjectName(QStringLiteral("csv-truncated"));
    status_csv_truncated_->hide();
    row->addWidget(status_left_);
    row->addStretch(1);
    row->addWidget(status_csv_truncated_);
    row->addWidget(status_progress_);
    row->addWidget(status_right_);
    return bar;
}

// Runs from render when the theme has changed. The application palette is set first, so the widget
// palettes read further down start from the new colours.
void MainWindow::apply_style()
{
    // The chrome only: a style sheet above the editor would take over the
    // editor's own fonts and frame.
    apply_application_palette();
    const QString sheet = style_sheet();
    for (QWidget* chrome :
        std::initializer_list<QWidget*>{title_bar_, activity_bar_, side_panel_, tab_strip_, status_bar_})
        chrome->setStyleSheet(sheet);
    // Handle 1 lies between the two panes; Qt keeps handle 0 hidden. The splitter is not among the
    // widgets given the sheet, so its line is coloured through the palette, which needs the
    // background fill turned on.
    QSplitterHandle* handle = split_->handle(1);
    QPalette handle_palette = handle->palette();
    handle_palette.setColor(QPalette::Window, theme_colour("title_bar.border"));
    handle->setPalette(handle_palette);
    handle->setAutoFillBackground(true);
    // The root and the document area are ancestors of the editor, so they get palette colours in
    // place of a sheet.
    QPalette palette = root_->palette();
    palette.setColor(QPalette::Window, theme_colour("background"));
    palette.setColor(QPalette::WindowText, theme_colour("foreground"));
    root_->setPalette(palette);
    document_area_->setPalette(palette);
    document_area_->setAutoFillBackground(true);
}

// May be called at any time and repeated, since it works from the shell's current state. Styling
// comes first and the focus last: the widget to be focused may belong to a body that
// render_document_area has only just built and made current.
void MainWindow::render()
{
    if (theme_changed_)
        apply_style();
    const std::string title = shell_->window_title();
    if (title_cache_ != title) {
        setWindowTitle(QString::fromStdString(title));
        title_cache_ = title;
    }
    title_bar_->render();
    render_activity_bar();
    render_split();
    if (shell_->sidebar_visible())
        side_panel_->render(theme_changed_);
    tab_strip_->setVisible(shell_->tab_count() > 0);
    tab_strip_->render(theme_changed_);
    render_document_area();
    if (shell_->tab_count() == 0)
        welcome_page_->render(theme_changed_);
    render_status_bar();
    apply_focus_request();
    // Cleared only here, because the parts rendered above take the flag to learn that their
    // colours are stale.
    theme_changed_ = false;
}

void MainWindow::render_activity_bar()
{
    const bool visible = shell_->sidebar_visible();
    activity_bar_->setVisible(visible);
    const QColor foreground = theme_colour("foreground");
    for (auto [button, panel, icon] : {std::tuple{activity_files_, SidePanel::Explorer, "files"},
             std::tuple{activity_outline_, SidePanel::Outline, "list-tree"}}) {
        button->setChecked(visible && shell_->side_panel() == panel);
        // Set on each render, so the icon colour follows the theme without a separate path.
        set_button_icon(button, QString::fromUtf8(icon), 20, foreground);
    }
}

void MainWindow::render_split()
{
    const bool visible = shell_->sidebar_visible();
    side_panel_->setVisible(visible);
    if (!visible) {
        // Forces the sizes to be applied again when the sidebar returns.
        sidebar_was_visible_ = false;
        return;
    }
    const int width = clamped_sidebar_width(shell_->settings().sidebar_width);
    const QList<int> sizes = split_->sizes();
    // After a drag the shell already holds the new width, so the sizes match and the splitter is
    // left alone.
    if (!sidebar_was_visible_ || sizes.size() < 2 || sizes[0] != width) {
        // The total is at least the sidebar plus the main column's minimum. A splitter 1000 wide
        // with a sidebar of 240 is split 240 and 760; one still 80 wide, before its layout, counts
        // as 340 and is split 240 and 100.
        const int total = std::max(split_->width(), width + min_main_width);
        split_->setSizes({width, total - width});
    }
    sidebar_was_visible_ = true;
}

namespace {

// The derived views of the layers above the documents, for the kinds that
// show one.
class DerivedViews final : public DerivedViewMaker {
public:
    // The views are made without a parent; body_for passes the chosen one to the new DocumentBody.
    QWidget* markdown_preview(TextDocument& document) override { return new preview::MarkdownPreviewPane(document); }
    QWidget* html_preview(TextDocument& document) override { return new preview::HtmlPreviewPane(document); }
    QWidget* csv_table(CsvDocument& document) override { return new CsvTableView(document); }
    QWidget* placeholder() override
    {
        auto* placeholder = new QLabel(QStringLiteral("预览"));
        placeholder->setObjectName(QStringLiteral("preview-placeholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px; border-left: 1px solid %2;")
                .arg(css_colour(theme_colour("muted.foreground")), css_colour(theme_colour("border"))));
        return placeholder;
    }
};

} // namespace

// Returns the cached body or builds one, so a document that is never shown costs no widgets. The
// two document_view_building calls bracket the construction: a return added between them would
// leave the shell with an unfinished one.
DocumentBody* MainWindow::body_for(DocumentView* document)
{
    if (const auto it = bodies_.find(document); it != bodies_.end())
        return it->second;
    shell_->document_view_building(*document, true);
    if (TextDocument* text = document->text_document())
        text->editor()->setFrameShape(QFrame::NoFrame);
    DerivedViews maker;
    const bool held = document->preview_held();
    // A held preview gets the placeholder, and the real view is not constructed at all until the
    // release.
    QWidget* derived = held ? maker.placeholder() : document->make_derived_view(maker);
    if (held) {
        // Built again, with its views, once the user asks for them.
        connect(
            document, &DocumentView::preview_released, this,
            [this, document] {
                if (const auto it = bodies_.find(document); it != bodies_.end()) {
                    // Deletion waits for the event loop, so code still running inside the body can
                    // finish.
                    it->second->deleteLater();
                    // The entry must go before render, or body_for would find the old body and
                    // show the placeholder again.
                    bodies_.erase(it);
                }
                render();
            },
            Qt::SingleShotConnection);
    }
    auto* body = new DocumentBody(*document, derived, document_area_);
    // Editor and preview share the width evenly.
    for (QWidget* pane : {body->editor_pane(), body->derived_view()}) {
        QSizePolicy share = pane->sizePolicy();
        share.setHorizontalStretch(1);
        pane->setSizePolicy(share);
    }
    document_area_->addWidget(body);
    bodies_.emplace(document, body);
    // When destroyed arrives the document is already down to its QObject part, so the pointer
    // serves only as a key. A document whose body was rebuilt is connected twice; the second call
    // finds no entry and does nothing.
    connect(document, &QObject::destroyed, this, [this, document] {
        if (const auto it = bodies_.find(document); it != bodies_.end()) {
            it->second->deleteLater();
            bodies_.erase(it);
        }
    });
    shell_->document_view_building(*document, false);
    return body;
}

void MainWindow::render_document_area()
{
    DocumentView* document = shell_->active_document();
    document_area_->setCurrentWidget(document ? static_cast<QWidget*>(body_for(document)) : empty_state_);
}

void MainWindow::render_status_bar()
{
    const StatusTexts texts = status_texts(shell_->active_document());
    const QString left = QString::fromStdString(texts.left);
    const QString progress = QString::fromStdString(texts.index_progress);
    // Debug logging shows when a job's progress ends, for timing it from outside.
    if (left != status_left_->text() || progress != status_progress_->text())
        spdlog::debug("status bar: {} | {}", texts.left, texts.index_progress);
    status_left_->setText(left);
    status_right_->setText(QString::fromStdString(texts.right));
    status_progress_->setText(progress);
    status_progress_->setVisible(!texts.index_progress.empty());
    status_csv_truncated_->setToolTip(QString::fromStdString(texts.csv_truncated_tip));
    // An empty tip means no truncation, so the tooltip text also decides whether the label shows.
    status_csv_truncated_->setVisible(!texts.csv_truncated_tip.empty());
}

void MainWindow::apply_focus_request()
{
    const auto request = shell_->take_focus_request();
    if (!request)
        return;
    // A document in the request takes precedence over the shell. If it has no widget to focus, the
    // focus stays where it is and does not fall back to the root.
    if (request->document) {
        if (QWidget* target = request->document->focus_widget())
            target->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (request->shell)
        root_->setFocus(Qt::OtherFocusReason);
}

// The hook is asked first and can refuse the close without the shell being consulted. After that
// the shell decides, and a refusal brings the window to the front.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (close_hook_ && !close_hook_()) {
        event->ignore();
        return;
    }
    if (!shell_->may_close_window(!unattended_)) {
        // A window hidden in the notification area shows its question.
        show();
        raise();
        activateWindow();
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::quit_unattended()
{
    // Set before quitting, because quitting sends the window a close event and closeEvent reads
    // the flag.
    unattended_ = true;
    QCoreApplication::quit();
}

namespace {

// The local files and folders among dropped items, in drop order.
std::vector<std::filesystem::path> dropped_paths(const QMimeData* data)
{
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : data->urls()) {
        // Other URLs, such as web links, are skipped. A drop without local files yields an empty
        // list, which take_drop leaves to the widget under the pointer.
        if (url.isLocalFile())
            paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

} // namespace

bool MainWindow::take_drop(QEvent* event)
{
    // The cast holds for all three drag events, as Qt derives the enter and move events from
    // QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    auto paths = dropped_paths(drop->mimeData());
    if (paths.empty())
        return false;
    drop->acceptProposedAction();
    // Enter and move events are only accepted, which tells the source that a drop is possible; the
    // files open on the drop itself. Returning true keeps the event from the target widget.
    if (event->type() == QEvent::Drop)
        shell_->open_dropped_paths(std::move(paths));
    return true;
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Maximizing or restoring can come from the window system without the shell knowing, so the
    // title bar is refreshed directly.
    if (event->type() == QEvent::WindowStateChange)
        title_bar_->render();
}

// Returns no edge, one, or two at a corner. In a window 1000 wide, x from 0 to 4 is the left edge
// and 995 to 999 the right. A maximized or full-screen window has none.
Qt::Edges MainWindow::resize_edges(const QPoint& global) const
{
    if (isMaximized() || isFullScreen())
        return {};
    const QPoint at = mapFromGlobal(global);
    Qt::Edges edges;
    if (at.x() < resize_margin)
        edges |= Qt::LeftEdge;
    if (at.x() >= width() - resize_margin)
        edges |= Qt::RightEdge;
    if (at.y() < resize_margin)
        edges |= Qt::TopEdge;
    if (at.y() >= height() - resize_margin)
        edges |= Qt::BottomEdge;
    return edges;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool drag = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
    // The filter sees the events of every object in the application, so the cheap type test comes
    // first.
    if (!drag && type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs are windows of their own and pass through untouched. The native handle is needed for
    // the resize below and does not exist before the window is created.
    if (!widget || widget->window() != this || !windowHandle())
        return false;
    // Files dropped anywhere on the window open, even over the editor,
    // which would otherwise take their names as text.
    if (drag)
        return take_drop(event);

    // Without a frame the window is resized from its outer few pixels.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = resize_edges(mouse->globalPosition().toPoint());
    if (event->type() == QEvent::MouseMove) {
        // With a button held, a drag such as a text selection is under way and the cursor is left
        // alone.
        if (mouse->buttons() != Qt::NoButton)
            return false;
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        // Top left and bottom right share the falling diagonal cursor; the other two corners use
        // the rising one.
        const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        if (!edges)
            unsetCursor();
        else if (horizontal && vertical)
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        else
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        // Moves are only observed, so the widget under the pointer still receives them.
        return false;
    }
    if (!edges || mouse->button() != Qt::LeftButton)
        return false;
    // The press is consumed only if the platform starts the resize; otherwise the result is false
    // and the widget gets its click.
    return windowHandle()->startSystemResize(edges);
}

std::unique_ptr<MainWindow> create_main_window(ShellLaunch launch)
{
    auto window = std::make_unique<MainWindow>(std::move(launch));
    // This is only the starting size, and showing the window is left to the caller.
    window->resize(1280, 800);
    return window;
}

} // namespace scrivlet
