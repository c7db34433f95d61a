#include "src/kit/modal_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace scrivlet::kit {

QDialog* new_window_modal_dialog(QWidget* parent, const QString& id, const QString& title)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(id);
    dialog->setWindowTitle(title);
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
    auto answer = [answered, on_choice = std::move(on_choice)](const QString& id) {
        if (std::exchange(*answered, true))
            return;
        if (on_choice)
            on_choice(id);
    };

    for (const auto& spec_button : spec.buttons) {
        auto* button = new QPushButton(spec_button.label, dialog);
        button->setObjectName(spec_button.id);
        button->setDefault(spec_button.primary);
        button->setAutoDefault(spec_button.primary);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer, id = spec_button.id] {
            answer(id);
            dialog->close();
        });
        row->addWidget(button);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, id = spec.dismiss_id] { answer(id); });

    dialog->open();
    return dialog;
}

} // namespace scrivlet::kit
