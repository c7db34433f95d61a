#pragma once

#include "src/app/app_shell.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace scrivlet {

namespace sidebar {
class WelcomePage;
}

class DocumentBody;
class SidePanelView;
class TabStrip;
class TitleBar;

// The main window: a frameless window that draws its own title bar and
// renders the whole shell whenever the shell asks for it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(ShellLaunch launch);
    ~MainWindow() override;

    AppShell& shell() { return *shell_; }

    // Decides on each close request whether the window may close (false
    // keeps it open, for instance hidden to the notification area). Without
    // a hook every close goes ahead.
    void set_close_hook(std::function<bool()> hook) { close_hook_ = std::move(hook); }

    // Renders now instead of at the next turn of the event loop.
    void render();

    // Quits without asking anything, for a quit signal: nobody may be there
    // to answer. Unsaved text without a backup copy is kept elsewhere.
    void quit_unattended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* build_activity_bar();
    QWidget* build_status_bar();
    void apply_style();
    void fit_minimum_size();
    void render_activity_bar();
    void render_split();
    void render_document_area();
    void render_status_bar();
    void apply_focus_request();
    DocumentBody* body_for(DocumentView* document);
    Qt::Edges resize_edges(const QPoint& global) const;
    // Takes a drag or drop of local files on any widget of the window.
    bool take_drop(QEvent* event);

    std::unique_ptr<AppShell> shell_;
    std::function<bool()> close_hook_;
    QWidget* root_ = nullptr;
    TitleBar* title_bar_ = nullptr;
    QWidget* activity_bar_ = nullptr;
    QToolButton* activity_files_ = nullptr;
    QToolButton* activity_outline_ = nullptr;
    QSplitter* split_ = nullptr;
    SidePanelView* side_panel_ = nullptr;
    TabStrip* tab_strip_ = nullptr;
    QStackedWidget* document_area_ = nullptr;
    QWidget* empty_state_ = nullptr;
    sidebar::WelcomePage* welcome_page_ = nullptr;
    QWidget* status_bar_ = nullptr;
    QLabel* status_left_ = nullptr;
    QLabel* status_right_ = nullptr;
    QLabel* status_progress_ = nullptr;
    QLabel* status_csv_truncated_ = nullptr;
    std::map<const DocumentView*, DocumentBody*> bodies_;
    std::optional<std::string> title_cache_;
    bool theme_changed_ = true;
    bool sidebar_was_visible_ = false;
    bool unattended_ = false;
};

// Builds the main window for `launch`, sized and titled but not yet shown.
std::unique_ptr<MainWindow> create_main_window(ShellLaunch launch);

} // namespace scrivlet
