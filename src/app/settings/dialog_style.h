#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace scrivlet {

// The style sheet of the settings page and the shortcuts dialog in the
// theme's colours: cards, captions, hints, and the kit's small buttons in
// their default, primary ("look" = "primary") and ghost ("look" = "ghost")
// styles.
QString settings_dialog_style(const QString& dialog_id);

// Sets a style property and lets the style sheet see the new value.
void set_style_property(QWidget* widget, const char* name, const QString& value);

// A text of the dialogs; `role` (or none) picks its style.
QLabel* styled_label(const QString& text, const char* role, QWidget* parent);

// One of the dialogs' small buttons, with its element id.
QPushButton* dialog_button(const QString& id, const QString& text, QWidget* parent);

// The layouts of the dialogs' boxes: `margin` on every side, `spacing`
// between items.
QVBoxLayout* column_layout(QWidget* box, int margin, int spacing);
QHBoxLayout* row_layout(QWidget* box, int margin, int spacing);

} // namespace scrivlet
