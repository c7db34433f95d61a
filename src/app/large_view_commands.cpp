// The commands of the read-only large-file view: its two bars, the copies,
// and the streaming write-back with its confirmation.

#include "src/app/editing_commands.h"

#include "src/app/shell_dialogs.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/document_commands.h"
#include "src/document/document_view.h"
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

// The picker answers later, after this function has returned. The document is the connection's
// context, so if it is destroyed first the answer is dropped and the captured pointer is not used.
void prompt_save_copy(QWidget* window, const std::optional<std::filesystem::path>& open_folder, DocumentView& document,
    LargeViewCommands& copies)
{
    QFileDialog* dialog = new_file_dialog(window, QStringLiteral("large-save-copy-dialog"),
        QStringLiteral("另存为副本"), dialog_start_folder(open_folder, &document));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(large_view::copy_file_name(*document.file().path));
    QObject::connect(dialog, &QFileDialog::fileSelected, &document,
        [copies = &copies](const QString& file) { copies->save_copy(QFile::encodeName(file).toStdString()); });
    kit::show_dialog(dialog);
}

// Inside a dialog Qt makes push buttons auto-default, so a focused cancel button would answer
// Enter. Turning that off for the secondary button leaves Enter to the primary one.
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

// Does nothing without an active document or when that document offers no large-view commands.
// Types other than the three handled here are ignored.
void EditingCommands::run_large_command(ActionType type)
{
    DocumentView* document = host_.active_document();
    auto* large = document ? document->commands<LargeViewCommands>() : nullptr;
    if (!large)
        return;
    switch (type) {
    case ActionType::LargeGoto: large->open_goto(); return;
    case ActionType::LargeCopyViewport: large->copy_viewport(); return;
    case ActionType::LargeSaveCopy:
        // A view that does not save copies gets no picker at all.
        if (large->saves_copies())
            prompt_save_copy(host_.window(), host_.tree().folder_root(), *document, *large);
        return;
    default: return;
    }
}

// Asks before sorting or removing duplicate lines. The work runs in the callback, so this returns
// while the question is still open.
void EditingCommands::open_line_op_confirm(bool sort)
{
    kit::DialogSpec spec{QStringLiteral("large-op-dialog"),
        sort ? QStringLiteral("行排序 A→Z") : QStringLiteral("删除重复行"),
        QStringLiteral("该操作将流式写回原文件（建议先「另存为副本」）。确认执行？"),
        {{QStringLiteral("large-op-cancel"), QStringLiteral("取消"), false},
            {QStringLiteral("large-op-confirm"), QStringLiteral("确认执行"), true}},
        QStringLiteral("large-op-cancel"), 480};
    // The weak pointer covers these commands being destroyed while the dialog is open. Any answer
    // other than the confirm button's id leaves the document untouched.
    kit::open_modal_dialog(host_.window(), spec, [weak = QPointer<EditingCommands>(this), sort](const QString& id) {
        if (id != QStringLiteral("large-op-confirm") || !weak)
            return;
        // The document active when the user confirms is the one rewritten.
        DocumentView* document = weak->host_.active_document();
        auto* lines = document ? document->commands<LineCommands>() : nullptr;
        // Checked again at this point because another tab may have become active, and its document
        // may have no line commands or none that work through this confirmation.
        if (!lines || !lines->confirms_line_ops())
            return;
        if (sort)
            lines->sort_lines();
        else
            lines->dedup_lines();
    });
}

// Builds the find and replace form by hand, as it needs two inputs. The replacement runs from the
// confirm button's handler, on the document active at that moment.
void EditingCommands::open_large_replace_dialog()
{
    QDialog* dialog =
        kit::new_window_modal_dialog(host_.window(), QStringLiteral("replace-all-dialog"), QStringLiteral("替换全部"));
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
    // The stretch comes before the buttons and pushes them to the right.
    footer->addStretch();
    layout->addLayout(footer);
    QPushButton* cancel =
        footer_button(dialog, footer, QStringLiteral("replace-cancel"), QStringLiteral("取消"), false);
    QPushButton* confirm =
        footer_button(dialog, footer, QStringLiteral("replace-confirm"), QStringLiteral("替换全部"), true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QObject::connect(
        confirm, &QPushButton::clicked, dialog, [weak = QPointer<EditingCommands>(this), dialog, find, replacement] {
            // Both texts are copied out before the dialog closes, so nothing after the close
            // depends on its input fields.
            const std::string query = find->text().toStdString();
            const std::string with = replacement->text().toStdString();
            dialog->close();
            if (!weak)
                return;
            DocumentView* document = weak->host_.active_document();
            // With no active document, or one without line commands, the dialog just closes.
            if (auto* lines = document ? document->commands<LineCommands>() : nullptr)
                lines->replace_all(query, with);
        });
    kit::show_dialog(dialog);
}

} // namespace scrivlet
