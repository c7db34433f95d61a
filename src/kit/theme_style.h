#pragma once

#include <QColor>
#include <QString>

class QMenu;
class QWidget;

namespace scrivlet::kit {

// `colour` with only its alpha multiplied by `factor`.
QColor with_alpha(QColor colour, double factor);

// The colour as a style-sheet value.
QString css_colour(const QColor& colour);

// Style-sheet rules that draw the scroll bars below the widget they are set
// on in the current theme: a thin rounded handle over no track, without
// arrow buttons. `scope` prefixes every selector (empty: all scroll bars).
QString scroll_bar_style(const QString& scope = {});

// A popup menu in the current theme's colours, deleted once closed; its
// disabled items are drawn dimmer than the enabled ones.
QMenu* themed_menu(const QString& id, QWidget* parent);

} // namespace scrivlet::kit
