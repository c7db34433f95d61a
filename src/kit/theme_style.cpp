/*
 * Turns the current theme's colour slots into Qt style-sheet text. Each call reads its slots
 * through theme_colour and writes the values into the sheet, so a sheet set before a theme change
 * keeps the old colours until it is built and set again.
 */
#include "src/kit/theme_style.h"

#include "src/kit/theme_registry.h"

#include <QMenu>

namespace scrivlet::kit {

QColor with_alpha(QColor colour, double factor)
{
    // Multiplies the alpha the colour already has: 0.5 with a factor of 0.4 becomes 0.2. The
    // caller's colour is untouched, as this is a copy.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

QString css_colour(const QColor& colour)
{
    // Alpha is written on the same 0 to 255 scale as the channels, so opaque red gives rgba(255,
    // 0, 0, 255).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString scroll_bar_style(const QString& scope)
{
    const QColor handle = theme_colour("muted.foreground");
    QString sheet = QStringLiteral(R"(
$QScrollBar:vertical { background: transparent; width: 10px; margin: 0; border: none; }
$QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; border: none; }
$QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }
$QScrollBar::handle:hover, $QScrollBar::handle:pressed { background: %2; }
$QScrollBar::handle:vertical { min-height: 24px; }
$QScrollBar::handle:horizontal { min-width: 24px; }
$QScrollBar::add-line, $QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
$QScrollBar::add-page, $QScrollBar::sub-page { background: none; }
)")
                        .arg(css_colour(with_alpha(handle, 0.4)), css_colour(with_alpha(handle, 0.7)));
    // With the scope "#list", "$QScrollBar" becomes "#list QScrollBar"; the added blank makes it a
    // descendant selector.
    return sheet.replace(QLatin1Char('$'), scope.isEmpty() ? QString() : scope + QLatin1Char(' '));
}

QMenu* themed_menu(const QString& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(id);
    // The menu deletes itself when closed, so callers must not use the pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The transparent item border holds the pixel that the selected item's border fills, so
    // selecting moves no text.
    menu->setStyleSheet(
        QStringLiteral(R"(
QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px; font-size: 13px; }
QMenu::item { padding: 4px 27px 4px 11px; border: 1px solid transparent; border-radius: 4px; background: transparent; }
QMenu::item:selected { background: %4; border-color: %6; }
QMenu::item:disabled { color: %5; }
QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }
QMenu::indicator { width: 14px; height: 14px; left: 6px; }
)")
            .arg(css_colour(theme_colour("popover.background")), css_colour(theme_colour("foreground")),
                css_colour(theme_colour("border")), css_colour(theme_colour("accent.background")),
                css_colour(with_alpha(theme_colour("muted.foreground"), 0.6)), css_colour(theme_colour("ring"))));
    return menu;
}

} // namespace scrivlet::kit
