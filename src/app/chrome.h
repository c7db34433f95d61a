#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QMenu;
class QToolButton;
class QWidget;

namespace scrivlet {

// A colour role of the theme in force ("background", "muted.foreground", ...).
QColor theme_colour(const char* role);

// `colour` with only its alpha multiplied by `factor`.
QColor with_alpha(QColor colour, double factor);

// The colour as a style-sheet value.
QString css_colour(const QColor& colour);

// One of the program's icons ("panel-left", "window-close", ...) at `size`
// logical pixels, drawn in `colour`.
QPixmap icon_pixmap(const QString& name, int size, const QColor& colour);

// The 12 px chevron turned by `turn` quarter turns: right at 0, down at 1.
QPixmap chevron_pixmap(double turn, const QColor& colour);

// The shell's small icon button: its text serves as the accessible name and
// the tooltip. Its colours come from the window's style sheet.
QToolButton* toolbar_button(const QString& id, const QString& text, QWidget* parent);

// A popup menu of the chrome in the theme's colours, deleted once closed.
QMenu* themed_menu(const QString& id, QWidget* parent);

// Gives `button` its icon in `colour` at `size`.
void set_button_icon(QToolButton* button, const QString& icon, int size, const QColor& colour);

} // namespace scrivlet
