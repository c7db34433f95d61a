/*
 * Builds the notification-area icon with its menu and routes clicks and menu entries to the main
 * window commands. Connections, tooltip and menu are set up first, then the icon is shown if the
 * desktop has a place for it. TRAY_ICON_VISIBLE is true only between a successful show and the
 * destructor.
 */
#include "src/tray/tray_icon.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <spdlog/spdlog.h>

#include "src/tray/main_window_commands.h"
#include "src/tray/tray_state.h"

namespace scrivlet::tray {
namespace {

QIcon application_icon()
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
    return icon;
}

} // namespace

TrayIcon::TrayIcon(QWidget* main_window, QObject* parent)
    : QObject(parent),
      main_window_(main_window),
      menu_(std::make_unique<QMenu>()),
      icon_(new QSystemTrayIcon(this))
{
    // The handlers read a guarded pointer: once the window is destroyed it is null, so showing
    // does nothing and quitting ends the event loop directly.
    QObject::connect(menu_->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this,
        [this] { show_main_window(main_window_); });
    QObject::connect(menu_->addAction(QStringLiteral("退出 Scrivlet")), &QAction::triggered, this,
        [this] { request_quit(main_window_); });
    QObject::connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the request for the context menu, must not bring the window up.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            show_main_window(main_window_);
    });

    icon_->setToolTip(QString::fromUtf8(tip_text));
    icon_->setContextMenu(menu_.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Found in the icon theme and read from disk: tens of milliseconds of
    // the UI thread, spent only for an icon that is shown.
    icon_->setIcon(application_icon());
    icon_->show();
    // Read back after show(), since the flag may be set only for an icon that really became
    // visible.
    added_ = icon_->isVisible();
    if (!added_)
        return;
    TRAY_ICON_VISIBLE.store(true);
    spdlog::info("tray icon ready");
}

TrayIcon::~TrayIcon()
{
    // An icon that was not added never set the flag, so it leaves it alone.
    if (added_)
        TRAY_ICON_VISIBLE.store(false);
}

} // namespace scrivlet::tray
