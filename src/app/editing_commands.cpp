// The editing tools on the active document: find, replace-all, sorting and
// de-duplication, and formatting; each kind runs them its own way.

#include "src/app/editing_commands.h"

#include "src/document/document_view.h"
#include "src/document/tools/format_document.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {

bool EditingCommands::refuses_write_back(const DocumentView& document) const
{
    // Told at once rather than after the user has confirmed or typed.
    const auto refusal = document.write_back_refusal();
    if (refusal)
        host_.notify_window(kit::NotificationKind::Error, *refusal);
    return refusal.has_value();
}

void EditingCommands::sort_or_dedup(bool sort)
{
    DocumentView* document = host_.active_document();
    if (!document || document->not_loaded())
        return;
    if (refuses_write_back(*document))
        return;
    if (document->confirms_line_ops()) {
        open_line_op_confirm(sort);
        return;
    }
    if (sort)
        document->sort_lines();
    else
        document->dedup_lines();
}

void EditingCommands::on_large_search()
{
    if (DocumentView* document = host_.active_document())
        document->open_search();
}

void EditingCommands::on_replace_all()
{
    DocumentView* document = host_.active_document();
    if (!document)
        return;
    if (refuses_write_back(*document))
        return;
    if (document->replaces_through_dialog())
        open_large_replace_dialog();
    else
        document->open_replace();
}

void EditingCommands::on_format_document()
{
    DocumentView* document = host_.active_document();
    if (!document)
        return;
    format_document(*document, [this](const FormatOutcome& outcome) {
        switch (outcome.kind) {
        case FormatOutcome::Kind::Changed:
            host_.notify_window(kit::NotificationKind::Success, QStringLiteral("已格式化"));
            return;
        case FormatOutcome::Kind::Unchanged:
            host_.notify_window(kit::NotificationKind::Information, QStringLiteral("内容无需格式化"));
            return;
        case FormatOutcome::Kind::Failed: host_.notify_window(kit::NotificationKind::Error, outcome.message); return;
        case FormatOutcome::Kind::Outdated:
            host_.notify_window(
                kit::NotificationKind::Warning, QStringLiteral("文档在操作期间已被修改，结果未应用：格式化文档"));
            return;
        }
    });
}

} // namespace scrivlet
