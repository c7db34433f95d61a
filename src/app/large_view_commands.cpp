// The commands of the read-only large-file view: its two bars, the copies,
// and the streaming write-back with its confirmation.

#include "src/app/editing_commands.h"

#include "src/app/app_shell.h"
#include "src/document/large_file_document.h"
#include "src/document/large_view/large_view_rules.h"
#include "src/kit/modal_dialog.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace scrivlet {
namespace {

void prompt_save_copy(QWidget* window, LargeFileDocument& document)
{
    auto* dialog = new QFileDialog(window, QStringLiteral("另存为副本"));
    dialog->setObjectName(QStringLiteral("large-save-copy-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(large_view::copy_file_name(*document.file().path));
    QObject::connect(dialog, &QFileDialog::fileSelected, &document, [doc = &document](const QString& file) {
        doc->large().save_copy(QFile::encodeName(file).toStdString());
    });
    kit::show_dialog(dialog);
}

QPushButton* footer_button(QDialog* dialog, QHBoxLayout* footer, const QString& id, const QString& label, bool primary)
{
    auto* button = new QPushButton(label, dialog);
    button->setObjectName(id);
    button->setDefault(primary);
    button->setAutoDefault(primary);
    footer->addWidget(button);
    return button;
}

} // namespace

void EditingCommands::run_large_command(ActionType type)
{
    auto* document = dynamic_cast<LargeFileDocument*>(shell_.active_document());
    if (!document)
        return;
    large_view::LargeDocument& large = document->large();
    switch (type) {
    case ActionType::LargeSearch: large.toggle_search_bar(); return;
    case ActionType::LargeGoto: large.toggle_goto_bar(); return;
    case ActionType::LargeCopyViewport: large.copy_viewport(); return;
    case ActionType::LargeSaveCopy:
        if (document->file().path && large.has_file())
            prompt_save_copy(shell_.window(), *document);
        return;
    default: return;
    }
}

void EditingCommands::open_large_operation_confirm(large_file::StreamOp op)
{
    const bool dedup = op == large_file::StreamOp::DedupLines;
    kit::DialogSpec spec{QStringLiteral("large-op-dialog"),
                         dedup ? QStringLiteral("删除重复行") : QStringLiteral("行排序 A→Z"),
                         QStringLiteral("该操作将流式写回原文件（建议先「另存为副本」）。确认执行？"),
                         {{QStringLiteral("large-op-cancel"), QStringLiteral("取消"), false},
                          {QStringLiteral("large-op-confirm"), QStringLiteral("确认执行"), true}},
                         QStringLiteral("large-op-cancel"),
                         480};
    kit::open_modal_dialog(shell_.window(), spec, [weak = QPointer<AppShell>(&shell_), op](const QString& id) {
        if (id != QStringLiteral("large-op-confirm") || !weak)
            return;
        // The document active when the user confirms is the one rewritten.
        if (auto* document = dynamic_cast<LargeFileDocument*>(weak->active_document()))
            document->start_stream_op(op, {}, {});
    });
}

void EditingCommands::open_large_replace_dialog()
{
    QDialog* dialog = kit::new_window_modal_dialog(shell_.window(), QStringLiteral("replace-all-dialog"), QStringLiteral("替换全部"));
    dialog->setFixedWidth(480);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* find = new QLineEdit(dialog);
    find->setObjectName(QStringLiteral("replace-find-input"));
    find->setPlaceholderText(QStringLiteral("查找内容"));
    auto* replacement = new QLineEdit(dialog);
    replacement->setObjectName(QStringLiteral("replace-with-input"));
    replacement->setPlaceholderText(QStringLiteral("替换为"));
    layout->addWidget(find);
    layout->addWidget(replacement);
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    layout->addLayout(footer);
    QPushButton* cancel = footer_button(dialog, footer, QStringLiteral("replace-cancel"), QStringLiteral("取消"), false);
    QPushButton* confirm = footer_button(dialog, footer, QStringLiteral("replace-confirm"), QStringLiteral("替换全部"), true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [weak = QPointer<AppShell>(&shell_), dialog, find, replacement] {
        const std::string query = find->text().toStdString();
        const std::string with = replacement->text().toStdString();
        dialog->close();
        if (!weak)
            return;
        if (DocumentView* document = weak->active_document())
            document->replace_all(query, with);
    });
    kit::show_dialog(dialog);
}

} // namespace scrivlet
