/*
 * Supplies the helpers the window's chrome shares: colours turned into style-sheet text, tinted
 * icons, short reveal animations, icon buttons and popup menus. Colours are fixed into pixmaps and
 * menu style sheets at the moment of the call, so a theme change shows only once the caller builds
 * them again. Each animation belongs to the object it is started for and ends with it.
 */
#include "src/app/chrome.h"

#include "src/app/sidebar/file_icons.h"
#include "src/kit/theme_registry.h"

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace scrivlet {

// Alpha is scaled, not replaced, so a translucent colour stays in proportion: 0.5 with a factor of
// 0.6 becomes 0.3.
QColor with_alpha(QColor colour, double factor)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

// Alpha goes out as an integer from 0 to 255, a form Qt style sheets accept, so opaque black gives
// rgba(0, 0, 0, 255).
QString css_colour(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QPixmap icon_pixmap(const QString& name, int size, const QColor& colour)
{
    // Through the application's asset source, like every icon drawn.
    return sidebar::asset_pixmap(QStringLiteral("icons/%1.svg").arg(name), size, colour);
}

void animate_reveal(QObject* owner, bool expanding, std::function<void(double)> apply)
{
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(180);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(expanding ? 0.0 : 1.0);
    animation->setEndValue(expanding ? 1.0 : 0.0);
    // `owner` is both parent and connection context, so deleting it ends the animation and `apply`
    // is not called afterwards; a callback may therefore hold a plain pointer to it.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant& value) { apply(value.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void fade_in(QWidget* body)
{
    auto* effect = new QGraphicsOpacityEffect(body);
    effect->setOpacity(0.0);
    // The body owns the installed effect and deletes the one it replaces, which is what clears the
    // pointer an earlier fade checks.
    body->setGraphicsEffect(effect);
    // Fully shown, the body paints directly again. A later fade replaces
    // this effect, and this one's remaining steps then do nothing.
    animate_reveal(body, true, [body, effect = QPointer<QGraphicsOpacityEffect>(effect)](double t) {
        if (!effect)
            return;
        if (t >= 1.0)
            body->setGraphicsEffect(nullptr);
        else
            effect->setOpacity(t);
    });
}

QPixmap chevron_pixmap(double turn, const QColor& colour)
{
    const QPixmap right = icon_pixmap(QStringLiteral("chevron-right"), 12, colour);
    if (turn <= 0.0)
        return right;
    QPixmap turned(right.size());
    // At a pixel ratio of 2 the 12 px icon holds 24 device pixels a side; copying the ratio lets
    // the painter below work in logical units.
    turned.setDevicePixelRatio(right.devicePixelRatio());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = right.deviceIndependentSize();
    // The origin moves to the centre, (6, 6) for a 12 px icon, so the chevron turns in place; a
    // `turn` of 0.5 gives 45 degrees clockwise.
    painter.translate(size.width() / 2, size.height() / 2);
    painter.rotate(90.0 * turn);
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), right);
    return turned;
}

QToolButton* toolbar_button(const QString& id, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setProperty("chrome", QStringLiteral("toolbar"));
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was, such as in the text being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setFixedHeight(28);
    button->setMinimumWidth(28);
    return button;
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

void set_button_icon(QToolButton* button, const QString& icon, int size, const QColor& colour)
{
    button->setIcon(QIcon(icon_pixmap(icon, size, colour)));
    button->setIconSize(QSize(size, size));
}

} // namespace scrivlet
