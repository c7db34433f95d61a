#pragma once

#include "src/kit/theme_registry.h"
#include "src/kit/theme_style.h"

#include <QColor>
#include <QPixmap>
#include <QString>

#include <functional>

class QMenu;
class QObject;
class QScrollArea;
class QToolButton;
class QWidget;

namespace scrivlet {

// A colour role of the theme in force ("background", "muted.foreground", ...).
using kit::theme_colour;

using kit::css_colour;
using kit::themed_menu;
using kit::with_alpha;

// One of the program's icons ("panel-left", "window-close", ...) at `size`
// logical pixels, drawn in `colour`.
QPixmap icon_pixmap(const QString& name, int size, const QColor& colour);

// Eases `apply` from one end of 0..1 to the other while `owner` lives: the
// opening or closing of a section.
void animate_reveal(QObject* owner, bool expanding, std::function<void(double)> apply);

// Fades a newly shown section body in.
void fade_in(QWidget* body);

// The 12 px chevron turned by `turn` quarter turns: right at 0, down at 1.
QPixmap chevron_pixmap(double turn, const QColor& colour);

// The shell's small icon button: its text serves as the accessible name and
// the tooltip. Its colours come from the window's style sheet.
QToolButton* toolbar_button(const QString& id, const QString& text, QWidget* parent);

// Scrolls `scroll` so that the widget `target` finds among its content is in
// view: at once when the layout has placed it, otherwise as soon as it has
// (a widget built in this render, or a panel not shown yet, has no place).
// A later request for the same scroll area replaces this one.
void scroll_into_view(QScrollArea* scroll, std::function<QWidget*()> target, int x_margin, int y_margin);

// Gives `button` its icon in `colour` at `size`.
void set_button_icon(QToolButton* button, const QString& icon, int size, const QColor& colour);

} // namespace scrivlet
