#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace scrivlet::sidebar {

// A transparent label in one font size, weight and colour.
QLabel* styled_label(const QString& text, int pixel_size, int weight, const QColor& colour, QWidget* parent);

// The centred empty state of a side-bar view: a 48 px asset icon in the
// muted colour at half strength above a line of muted text. The icon and
// the text are named `id` + "-icon" and `id` + "-text".
QWidget* empty_state(const QString& id, const QString& icon_path, const QString& text, QWidget* parent);

} // namespace scrivlet::sidebar
