// The editing tools on the active document: find, replace-all, sorting and
// de-duplication, formatting, and the large editor's own commands.

#include "src/app/editing_commands.h"

#include "src/app/app_shell.h"
#include "src/document/document_view.h"
#include "src/document/engine_document.h"
#include "src/document/large_editor/large_editor.h"
#include "src/document/large_file_document.h"
#include "src/document/tools/format_document.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {

bool EditingCommands::run_large_editor_command(ActionType type)
{
    const auto* document = dynamic_cast<const EngineDocument*>(shell_.active_document());
    large_editor::LargeEditor* editor = document ? document->large_editor() : nullptr;
    if (!editor)
        return false;
    switch (type) {
    case ActionType::LargeSearch: editor->run_command(large_editor::LargeEditorCommand::Search); return true;
    case ActionType::ReplaceAll: editor->run_command(large_editor::LargeEditorCommand::Replace); return true;
    case ActionType::SortLines: editor->run_command(large_editor::LargeEditorCommand::SortLines); return true;
    case ActionType::DedupLines: editor->run_command(large_editor::LargeEditorCommand::DedupLines); return true;
    default: return false;
    }
}

void EditingCommands::sort_or_dedup(bool sort)
{
    DocumentView* document = shell_.active_document();
    if (!document || document->not_loaded())
        return;
    if (const auto* large = dynamic_cast<const LargeFileDocument*>(document)) {
        if (large->large().has_file())
            open_large_operation_confirm(sort ? large_file::StreamOp::SortLines : large_file::StreamOp::DedupLines);
        return;
    }
    if (sort)
        document->sort_lines();
    else
        document->dedup_lines();
}

void EditingCommands::on_large_search()
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    if (document->kind() == DocumentKind::Large) {
        run_large_command(ActionType::LargeSearch);
        return;
    }
    if (document->opening_message() || document->not_loaded())
        return;
    if (document->kind() == DocumentKind::Text || document->kind() == DocumentKind::Csv)
        document->find().open(false);
}

void EditingCommands::on_replace_all()
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    // CSV documents and read-only large files replace through the literal
    // replace-all dialog, text documents through the find bar.
    if (document->kind() == DocumentKind::Large || document->kind() == DocumentKind::Csv) {
        open_large_replace_dialog();
        return;
    }
    if (document->kind() == DocumentKind::Text && !document->opening_message() && !document->not_loaded())
        document->find().open(true);
}

void EditingCommands::on_format_document()
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    const auto formatted = format_document(*document);
    if (!formatted)
        shell_.notify_window(kit::NotificationKind::Error, formatted.error());
    else if (*formatted)
        shell_.notify_window(kit::NotificationKind::Success, QStringLiteral("已格式化"));
    else
        shell_.notify_window(kit::NotificationKind::Information, QStringLiteral("内容无需格式化"));
}

} // namespace scrivlet
