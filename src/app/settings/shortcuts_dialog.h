#pragma once

class QDialog;
class QWidget;

namespace scrivlet {

class SettingsHost;

// Opens the modal dialog "快捷键" over `window`: one row per default
// shortcut with its keys in force, capture of new keys while a row's "修改"
// is active, and the resets. It renders again whenever the host does.
QDialog* open_shortcuts_dialog(QWidget* window, SettingsHost& host);

} // namespace scrivlet
