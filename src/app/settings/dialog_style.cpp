/*
 * Ties widgets to one generated style sheet through dynamic properties. The sheet selects on the
 * dialog's object name and on the "role", "look" and "capturing" properties, which the label
 * helper and set_style_property put on widgets. Colours are read from the theme registry when the
 * sheet is built, so a sheet already applied keeps its old colours until it is built and set
 * again.
 */
#include "src/app/settings/dialog_style.h"

#include "src/kit/theme_registry.h"
#include "src/kit/theme_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace scrivlet {
namespace {

QString colour(const char* slot)
{
    // HexArgb keeps the alpha channel, as "#AARRGGBB", so translucent theme colours survive.
    return kit::ThemeRegistry::instance().colour(slot).name(QColor::HexArgb);
}

} // namespace

QString settings_dialog_style(const QString& dialog_id)
{
    // A single arg call fills all the places, so "%10" is the tenth value, not "%1" and a zero.
    // Focus must not shift the layout: a 1px border with 2px 10px padding becomes 2px with 1px
    // 9px, 3px and 11px either way. The ghost rule does the same from no border. Equally specific
    // rules are settled by order, so the :focus rules must stay last.
    return QStringLiteral(R"(
QDialog#%1 { background: %2; }
QDialog#%1 QWidget { color: %3; font-size: 14px; }
QDialog#%1 QScrollArea, QDialog#%1 QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QDialog#%1 QLabel[role="caption"] { font-size: 12px; font-weight: 600; color: %4; }
QDialog#%1 QLabel[role="title"] { font-weight: 600; }
QDialog#%1 QLabel[role="hint"] { font-size: 12px; color: #9D9D9D; }
QDialog#%1 QLabel[role="note"], QDialog#%1 QLabel[role="badge"] { font-size: 12px; color: %4; }
QDialog#%1 QLabel[role="keys"] { background: %2; border-radius: 4px; padding: 2px 8px; }
QDialog#%1 QLabel[role="keys"][capturing="true"] { color: %7; }
QDialog#%1 QFrame[role="card"] { background: %5; border-radius: 4px; }
QDialog#%1 QFrame[role="divider"] { background: %6; min-height: 1px; max-height: 1px; }
QDialog#%1 QFrame[role="stepper"] { border: 1px solid #3E3E42; border-radius: 4px; }
QDialog#%1 QPushButton { background: %8; border: 1px solid %6; border-radius: 4px; padding: 2px 10px; min-height: 22px; }
QDialog#%1 QPushButton:hover { background: %6; }
QDialog#%1 QPushButton[look="primary"] { background: %7; border-color: %7; color: %9; }
QDialog#%1 QPushButton[look="ghost"] { background: transparent; border: none; padding: 2px 6px; }
QDialog#%1 QPushButton:focus { border: 2px solid %10; padding: 1px 9px; }
QDialog#%1 QPushButton[look="primary"]:focus { border-color: %9; }
QDialog#%1 QPushButton[look="ghost"]:focus { padding: 0 4px; }
)")
               .arg(dialog_id, colour("background"), colour("foreground"), colour("muted.foreground"),
                   colour("title_bar.background"), colour("border"), colour("primary.background"),
                   colour("accent.background"), colour("primary.foreground"), colour("ring"))
        + kit::scroll_bar_style(QStringLiteral("QDialog#") + dialog_id);
}

void set_style_property(QWidget* widget, const char* name, const QString& value)
{
    // An unset property reads as an empty string, so setting "" on it does nothing.
    if (widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    // Qt does not match property selectors again when a property changes; unpolishing and
    // polishing forces it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QLabel* styled_label(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without a role the property stays unset and no role rule matches.
    if (role)
        label->setProperty("role", QString::fromLatin1(role));
    return label;
}

QPushButton* dialog_button(const QString& id, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setCursor(Qt::PointingHandCursor);
    // In a QDialog, push buttons are auto-default, so Enter in a field could press one.
    button->setAutoDefault(false);
    return button;
}

namespace {

template <typename Layout>
Layout* box_layout(QWidget* box, int margin, int spacing)
{
    // Passing the box installs the layout on it, so the box must not have one yet.
    auto* layout = new Layout(box);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QVBoxLayout* column_layout(QWidget* box, int margin, int spacing)
{
    return box_layout<QVBoxLayout>(box, margin, spacing);
}

QHBoxLayout* row_layout(QWidget* box, int margin, int spacing)
{
    return box_layout<QHBoxLayout>(box, margin, spacing);
}

} // namespace scrivlet
