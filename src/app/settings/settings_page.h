#pragma once

class QDialog;
class QWidget;

namespace scrivlet {

class SettingsHost;

// Opens the modal dialog "设置" over `window`. It shows the host's live
// settings and renders again whenever the host does; each control calls its
// handler on the host and does nothing once the host is gone.
QDialog* open_settings_page(QWidget* window, SettingsHost& host);

} // namespace scrivlet
