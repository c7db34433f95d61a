#include "src/app/sidebar/chrome.h"

#include "src/app/sidebar/file_icons.h"
#include "src/kit/theme_registry.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <utility>

namespace scrivlet {
namespace {

// One pending scroll request of a scroll area. It looks its target up
// afresh at each try, since a render may rebuild the rows, and tries again on
// every change of the content's or the viewport's geometry until the target
// is in view.
class PendingScroll : public QObject {
public:
    PendingScroll(QScrollArea* scroll, std::function<QWidget*()> target, int x_margin, int y_margin)
        : QObject(scroll),
          scroll_(scroll),
          target_(std::move(target)),
          x_margin_(x_margin),
          y_margin_(y_margin)
    {
        setObjectName(QStringLiteral("pending-scroll"));
        scroll->viewport()->installEventFilter(this);
        if (scroll->widget())
            scroll->widget()->installEventFilter(this);
    }

    // Replaced by a newer request. Deleting it outright could pull it from
    // under its own attempt(), whose layout pass may ask for a new scroll.
    void withdraw()
    {
        withdrawn_ = true;
        setObjectName(QString());
        deleteLater();
    }

    void attempt()
    {
        if (withdrawn_)
            return;
        QWidget* viewport = scroll_->viewport();
        if (!viewport->isVisible() || viewport->width() <= 0 || viewport->height() <= 0)
            return;
        // Places widgets added in this render and sizes the content to them.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (withdrawn_)
            return;
        QWidget* target = target_();
        if (!target || !scroll_->widget() || !scroll_->widget()->isAncestorOf(target)
            || !target->isVisibleTo(scroll_->widget())) {
            // A new widget is shown, and so laid out, on the next turn of the
            // loop; a target that never comes leaves no request behind.
            if (++misses_ > max_misses)
                deleteLater();
            else
                schedule();
            return;
        }
        scroll_->ensureWidgetVisible(target, x_margin_, y_margin_);
        const QRect placed(target->mapTo(viewport, QPoint(0, 0)), target->size());
        if (viewport->rect().contains(placed) || placed.width() > viewport->width()
            || placed.height() > viewport->height())
            deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // After the scroll area has taken in the new sizes itself.
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest)
            schedule();
        return false;
    }

private:
    void schedule()
    {
        if (std::exchange(scheduled_, true))
            return;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            attempt();
        });
    }

    static constexpr int max_misses = 8;

    QScrollArea* scroll_;
    std::function<QWidget*()> target_;
    int x_margin_;
    int y_margin_;
    int misses_ = 0;
    bool scheduled_ = false;
    bool withdrawn_ = false;
};

} // namespace

void scroll_into_view(QScrollArea* scroll, std::function<QWidget*()> target, int x_margin, int y_margin)
{
    for (PendingScroll* earlier :
        scroll->findChildren<PendingScroll*>(QStringLiteral("pending-scroll"), Qt::FindDirectChildrenOnly))
        earlier->withdraw();
    auto* request = new PendingScroll(scroll, std::move(target), x_margin, y_margin);
    request->attempt();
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
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
        [apply = std::move(apply)](const QVariant& value) { apply(value.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void fade_in(QWidget* body)
{
    auto* effect = new QGraphicsOpacityEffect(body);
    effect->setOpacity(0.0);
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
    QPixmap right = icon_pixmap(QStringLiteral("chevron-right"), 12, colour);
    if (turn <= 0.0)
        return right;
    QPixmap turned(right.size());
    turned.setDevicePixelRatio(right.devicePixelRatio());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = right.deviceIndependentSize();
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
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setFixedHeight(28);
    button->setMinimumWidth(28);
    return button;
}

void set_button_icon(QToolButton* button, const QString& icon, int size, const QColor& colour)
{
    // A new icon repaints the button and lays its row out again; the window
    // renders after every key, mostly with the icons it already shows.
    const QString applied =
        QStringLiteral("%1/%2/%3/%4").arg(icon).arg(size).arg(colour.rgba()).arg(button->devicePixelRatioF());
    if (button->property("applied-icon").toString() == applied)
        return;
    button->setProperty("applied-icon", applied);
    button->setIcon(QIcon(icon_pixmap(icon, size, colour)));
    button->setIconSize(QSize(size, size));
}

} // namespace scrivlet
