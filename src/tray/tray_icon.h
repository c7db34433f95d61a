#pragma once

#include <memory>

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace scrivlet::tray {

// The notification-area icon of the main window: a click or double click
// shows the window; its menu shows the window or quits the program.
class TrayIcon : public QObject {
public:
    inline static const char* const tip_text = "Scrivlet - Markdown Editor";

    // Adds the icon when the desktop has a notification area, sets
    // TRAY_ICON_VISIBLE and logs "tray icon ready"; without one there is no
    // icon.
    TrayIcon(QWidget* main_window, QObject* parent);
    ~TrayIcon() override;

    bool added() const { return added_; }
    QMenu& menu() { return *menu_; }
    QSystemTrayIcon& system_icon() { return *icon_; }

private:
    QPointer<QWidget> main_window_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
    bool added_ = false;
};

} // namespace scrivlet::tray
