/*
 * Shows short-lived toasts in a column at the right of a window. notify_user finds or makes the
 * stack of the window's top-level widget and pushes a label onto it, and a timer later deletes
 * that label. When a toast is added or destroyed, or the window is resized, place() measures the
 * layout afresh and then moves, shows or hides the stack. The window owns the stack and the stack
 * owns its toasts, so closing down a window needs no extra cleanup here.
 */
#include "src/kit/notification_stack.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace scrivlet::kit {
namespace {

constexpr int toast_width = 340;
constexpr int margin = 12;
// More would leave the window's height anyway; the oldest makes room.
constexpr int max_toasts = 8;

const char* kind_name(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::Plain: return "plain";
    case NotificationKind::Information: return "information";
    case NotificationKind::Success: return "success";
    case NotificationKind::Warning: return "warning";
    case NotificationKind::Error: return "error";
    }
    // Reached only by a value outside the enumerators, which is then named like Plain.
    return "plain";
}

QString accent_colour(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::Plain: return QStringLiteral("#808080");
    case NotificationKind::Information: return QStringLiteral("#0078D4");
    case NotificationKind::Success: return QStringLiteral("#2E9D4F");
    case NotificationKind::Warning: return QStringLiteral("#D49A00");
    case NotificationKind::Error: return QStringLiteral("#D13438");
    }
    return {};
}

int lifetime_ms(NotificationKind kind)
{
    return kind == NotificationKind::Error ? 8000 : 4000;
}

} // namespace

NotificationStack* NotificationStack::for_window(QWidget* window)
{
    QWidget* top = window->window();
    // Direct children only: a dialog parented to this window may have a stack of its own deeper in
    // the tree, and that one must not be taken for the window's.
    if (auto* existing = top->findChild<NotificationStack*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new NotificationStack(top);
}

NotificationStack::NotificationStack(QWidget* window) : QWidget(window), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("notification-stack"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The stack is not in any layout of the window, so it has to watch for resizes itself to stay
    // at the right edge.
    window->installEventFilter(this);
    place();
}

void NotificationStack::push(NotificationKind kind, const QString& text)
{
    // Toasts are appended, so index 0 is the oldest. takeAt hands over the layout item but does
    // not delete its widget, hence the two deletes. With 8 toasts present, a ninth push removes
    // one and then adds its own.
    while (layout_->count() >= max_toasts) {
        QLayoutItem* oldest = layout_->takeAt(0);
        delete oldest->widget();
        delete oldest;
    }
    auto* toast = new QLabel(text, this);
    // visible_texts finds the toasts by this name, so both places have to change together.
    toast->setObjectName(QStringLiteral("notification"));
    toast->setProperty("kind", QString::fromLatin1(kind_name(kind)));
    // Wrapping at a fixed width makes a toast's height depend on its text, which is why place()
    // asks the layout for a height for that width.
    toast->setWordWrap(true);
    toast->setFixedWidth(toast_width);
    toast->setTextInteractionFlags(Qt::TextSelectableByMouse);
    toast->setStyleSheet(QStringLiteral("QLabel { background: palette(window); color: palette(window-text);"
                                        " border: 1px solid palette(mid); border-left: 4px solid %1;"
                                        " border-radius: 6px; padding: 10px 12px; }")
                             .arg(accent_colour(kind)));
    layout_->addWidget(toast);
    // Shown now: the layout would show it only on its next turn and, until
    // then, size the stack without it.
    toast->show();
    // The toast is the timer's receiver, so one removed early by the limit above takes its timer
    // with it.
    QTimer::singleShot(lifetime_ms(kind), toast, &QObject::deleteLater);
    // destroyed is emitted while the toast is still being torn down and may still be in the
    // layout. Waiting one turn of the event loop lets place() measure without it.
    connect(toast, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &NotificationStack::place); });
    place();
}

QStringList NotificationStack::visible_texts() const
{
    QStringList texts;
    // Matches by name and not by visibility, so a toast is listed until it is actually deleted.
    for (const auto* toast : findChildren<QLabel*>(QStringLiteral("notification")))
        texts << toast->text();
    return texts;
}

bool NotificationStack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void NotificationStack::place()
{
    // The height comes from the wrapped toasts at their fixed width: a size
    // hint taken before the layout has seen a new toast (or after the last
    // one left) collapses the stack and hides every later toast.
    layout_->invalidate();
    int height = 0;
    if (layout_->count()) {
        // Returns -1 when nothing in the layout has a height that depends on its width; the plain
        // size hint then serves.
        height = layout_->totalHeightForWidth(toast_width);
        if (height < 0)
            height = layout_->totalSizeHint().height();
    }
    if (height <= 0) {
        hide();
        return;
    }
    const QWidget* window = parentWidget();
    // In a window 1000 px wide the left edge is 1000 - 340 - 12 = 648 and the top is 12 + 40 = 52.
    setGeometry(window->width() - toast_width - margin, margin + 40, toast_width, height);
    // Applies the new geometry to the toasts now instead of on a later event.
    layout_->activate();
    show();
    // Widgets added to the window after the stack would otherwise cover it.
    raise();
}

QWidget* first_window()
{
    QWidget* first_visible = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // These tests come before the name check, so a hidden main window is passed over as well.
        if (!widget->isVisible() || widget->windowType() == Qt::Popup || qobject_cast<QDialog*>(widget))
            continue;
        if (widget->objectName() == QStringLiteral("main-window"))
            return widget;
        if (!first_visible)
            first_visible = widget;
    }
    return first_visible;
}

void notify_user(QWidget* window, NotificationKind kind, const QString& text)
{
    NotificationStack::for_window(window)->push(kind, text);
}

} // namespace scrivlet::kit
