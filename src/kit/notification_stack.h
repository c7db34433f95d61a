#pragma once

#include <QWidget>

class QVBoxLayout;

namespace scrivlet::kit {

enum class NotificationKind { Plain, Information, Success, Warning, Error };

// Toasts stacked in the top-right corner of a window; each closes itself
// after a few seconds (errors stay longer).
class NotificationStack : public QWidget {
    Q_OBJECT

public:
    // The stack of `window`'s top-level widget, made on first use.
    static NotificationStack* for_window(QWidget* window);

    void push(NotificationKind kind, const QString& text);
    QStringList visible_texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NotificationStack(QWidget* window);
    void place();

    QVBoxLayout* layout_;
};

// The application's first window: the main window when there is one, else
// the first visible top-level widget; none while no window is shown.
QWidget* first_window();

// Shorthand for the stack of `window`.
void notify_user(QWidget* window, NotificationKind kind, const QString& text);

} // namespace scrivlet::kit
