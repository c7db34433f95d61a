/*
 * Builds the replace-all dialog in code and shows it without blocking: the function returns while
 * the dialog is still open, and the answer arrives later through on_confirm. Cancel closes the
 * dialog without calling it.
 */
#include "src/document/tools/csv_replace_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace scrivlet {
namespace {

constexpr int dialog_width = 480;
constexpr int body_padding = 16;
constexpr int body_gap = 12;
constexpr int footer_gap = 8;

} // namespace

QDialog* open_csv_replace_all_dialog(QWidget* window,
                                     std::function<void(const std::string& find, const std::string& replacement)> on_confirm)
{
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("replace-all-dialog"));
    dialog->setWindowTitle(QStringLiteral("替换全部"));
    // The dialog deletes itself once closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedWidth(dialog_width);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(body_padding, body_padding, body_padding, body_padding);
    column->setSpacing(body_gap);
    auto* find = new QLineEdit(dialog);
    find->setObjectName(QStringLiteral("replace-find-input"));
    find->setPlaceholderText(QStringLiteral("查找内容"));
    auto* replacement = new QLineEdit(dialog);
    replacement->setObjectName(QStringLiteral("replace-with-input"));
    replacement->setPlaceholderText(QStringLiteral("替换为"));
    column->addWidget(find);
    column->addWidget(replacement);

    // Made without a parent; addLayout below hands it to the column.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(footer_gap);
    footer->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("replace-cancel"));
    // Keeps Cancel from becoming the default button when it has focus, so Enter in a text field
    // goes to the confirm button.
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(QStringLiteral("替换全部"), dialog);
    confirm->setObjectName(QStringLiteral("replace-confirm"));
    confirm->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(confirm);
    column->addLayout(footer);

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    // The dialog is the connection's context, so the handler and the callback it holds go away
    // with it.
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog, find, replacement, on_confirm = std::move(on_confirm)] {
                         // Both texts are copied out before close(), which starts the dialog's
                         // deletion; the callback then runs with the dialog already closed and
                         // needs none of its widgets. An empty find text is passed on too, so
                         // on_confirm has to accept one.
                         const std::string find_text = find->text().toStdString();
                         const std::string replacement_text = replacement->text().toStdString();
                         dialog->close();
                         if (on_confirm)
                             on_confirm(find_text, replacement_text);
                     });
    dialog->open();
    return dialog;
}

} // namespace scrivlet
