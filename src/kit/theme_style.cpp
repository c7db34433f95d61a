#include "src/kit/theme_style.h"

#include "src/kit/theme_registry.h"

#include <QMenu>

namespace scrivlet::kit {

QColor with_alpha(QColor colour, double factor)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

QString css_colour(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QMenu* themed_menu(const QString& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(id);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral(R"(
QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px; font-size: 13px; }
QMenu::item { padding: 5px 28px 5px 12px; border-radius: 4px; background: transparent; }
QMenu::item:selected { background: %4; }
QMenu::item:disabled { color: %5; }
QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }
QMenu::indicator { width: 14px; height: 14px; left: 6px; }
)")
                            .arg(css_colour(theme_colour("popover.background")), css_colour(theme_colour("foreground")),
                                 css_colour(theme_colour("border")), css_colour(theme_colour("accent.background")),
                                 css_colour(with_alpha(theme_colour("muted.foreground"), 0.6))));
    return menu;
}

} // namespace scrivlet::kit
