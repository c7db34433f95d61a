#pragma once

#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace scrivlet::kit {

struct DialogButton {
    QString id; // element id, the button's objectName
    QString label;
    bool primary = false;
};

struct DialogSpec {
    QString id;
    QString title;
    QString message;
    std::vector<DialogButton> buttons;
    QString dismiss_id; // what closing the dialog without a button answers
    int width = 0; // fixed width in px; 0 sizes the dialog to its text
};

// A dialog modal to its window that deletes itself when closed; the caller
// fills and opens it.
QDialog* new_window_modal_dialog(QWidget* parent, const QString& id, const QString& title);

// Opens `dialog` (QDialog::open) over its parent's window: once that window
// is shown, so the dialog never sits behind it, and centred on it. When the
// dialog closes, the window is activated again and the focus goes back to
// the widget that held it, or to the window when that widget is gone.
void show_dialog(QDialog* dialog);

// Shows a window-modal dialog and answers `on_choice` once with the id of the
// button pressed. Returns at once; the dialog deletes itself when closed.
QDialog* open_modal_dialog(QWidget* parent, const DialogSpec& spec, std::function<void(const QString&)> on_choice);

} // namespace scrivlet::kit
