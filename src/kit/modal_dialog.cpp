/*
 * Builds window-modal dialogs and opens them without blocking the caller. open_modal_dialog takes
 * a bare dialog from new_window_modal_dialog, adds the message and buttons, and hands it to
 * show_dialog, which opens it at once or waits until the parent's window is shown. From then on
 * signals drive it: a button reports its id and closes the dialog, and the finished signal reports
 * a dismissal and returns activation and focus to the window. The handlers share one flag, so the
 * first answer wins.
 */
#include "src/kit/modal_dialog.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace scrivlet::kit {
namespace {

// Opens a dialog once its window is shown: a dialog opened over a window
// that is not mapped yet ends up behind it.
class OpenWhenShown : public QObject {
public:
    // As a child of the dialog the filter dies with it, so a dialog deleted before its window is
    // shown leaves nothing behind to open it.
    OpenWhenShown(QDialog* dialog, QWidget* window) : QObject(dialog), dialog_(dialog), window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            // The first Show is enough; left installed, the filter could open the dialog again on
            // a later one.
            window_->removeEventFilter(this);
            // After the window's own show has finished.
            QTimer::singleShot(0, dialog_, [dialog = dialog_] { dialog->open(); });
            deleteLater();
        }
        return false;
    }

private:
    QDialog* dialog_;
    QPointer<QWidget> window_;
};

} // namespace

void show_dialog(QDialog* dialog)
{
    QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (window) {
        // Read before the dialog opens, because opening it moves the focus. The QPointer turns
        // null if the widget is deleted in the meantime.
        QPointer<QWidget> focus = window->focusWidget();
        QObject::connect(dialog, &QDialog::finished, window, [window, focus] {
            window->activateWindow();
            if (focus && focus->isVisible())
                focus->setFocus(Qt::OtherFocusReason);
            else
                window->setFocus(Qt::OtherFocusReason);
        });
    }
    if (window && !window->isVisible()) {
        new OpenWhenShown(dialog, window);
        return;
    }
    dialog->open();
}

QDialog* new_window_modal_dialog(QWidget* parent, const QString& id, const QString& title)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(id);
    dialog->setWindowTitle(title);
    // The returned pointer dangles once the dialog has closed, so callers must not use it after
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

QDialog* open_modal_dialog(QWidget* parent, const DialogSpec& spec, std::function<void(const QString&)> on_choice)
{
    QDialog* dialog = new_window_modal_dialog(parent, spec.id, spec.title);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(16);
    auto* message = new QLabel(spec.message, dialog);
    message->setObjectName(spec.id + QStringLiteral("-message"));
    message->setWordWrap(true);
    message->setMinimumWidth(320);
    layout->addWidget(message);

    auto* row = new QHBoxLayout;
    row->addStretch();
    layout->addLayout(row);

    // One answer per dialog, whether a button or the window's close button ends it.
    auto answered = std::make_shared<bool>(false);
    // Each connection below stores its own copy of this lambda; the shared pointer makes all the
    // copies see the same flag.
    auto answer = [answered, on_choice = std::move(on_choice)](const QString& id) {
        // The flag is set before on_choice runs, so a callback that closes the dialog itself gets
        // no second answer.
        if (std::exchange(*answered, true))
            return;
        if (on_choice)
            on_choice(id);
    };

    for (const auto& spec_button : spec.buttons) {
        auto* button = new QPushButton(spec_button.label, dialog);
        button->setObjectName(spec_button.id);
        button->setDefault(spec_button.primary);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one that is not primary.
        button->setAutoDefault(spec_button.primary);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer, id = spec_button.id] {
            // Answer first: close() emits finished, whose handler would otherwise report
            // dismiss_id in place of this button's id.
            answer(id);
            dialog->close();
        });
        row->addWidget(button);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, id = spec.dismiss_id] { answer(id); });
    if (spec.width > 0)
        dialog->setFixedWidth(spec.width);

    show_dialog(dialog);
    return dialog;
}

} // namespace scrivlet::kit
