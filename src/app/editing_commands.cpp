// The editing tools on the active document: find, replace-all, sorting and
// de-duplication, and formatting; each kind runs them its own way.

#include "src/app/editing_commands.h"

#include "src/document/document_commands.h"
#include "src/document/document_view.h"
#include "src/document/tools/format_document.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {

// Returns true when the write-back is refused, after showing the reason, so a caller only has to
// stop.
bool EditingCommands::refuses_write_back(const LineCommands& lines) const
{
    // Told at once rather than after the user has confirmed or typed.
    const auto refusal = lines.write_back_refusal();
    if (refusal)
        host_.notify_window(kit::NotificationKind::Error, *refusal);
    return refusal.has_value();
}

void EditingCommands::sort_or_dedup(bool sort)
{
    DocumentView* document = host_.active_document();
    if (!document || document->not_loaded())
        return;
    auto* lines = document->commands<LineCommands>();
    // A document without line commands ends the request here with no notice; one that has them
    // must also pass the refusal check before any dialog opens.
    if (!lines || refuses_write_back(*lines))
        return;
    // Where confirmation is wanted, the dialog gets the same `sort` flag and this call returns
    // without running either operation itself.
    if (lines->confirms_line_ops()) {
        open_line_op_confirm(sort);
        return;
    }
    if (sort)
        lines->sort_lines();
    else
        lines->dedup_lines();
}

void EditingCommands::on_large_search()
{
    DocumentView* document = host_.active_document();
    if (auto* find = document ? document->commands<FindCommands>() : nullptr)
        find->open_search();
}

void EditingCommands::on_replace_all()
{
    DocumentView* document = host_.active_document();
    auto* find = document ? document->commands<FindCommands>() : nullptr;
    if (!find)
        return;
    // Line commands are optional here: a document that offers only find carries on, and the
    // refusal check applies just to one that has both.
    if (const auto* lines = document->commands<LineCommands>(); lines && refuses_write_back(*lines))
        return;
    if (find->replaces_through_dialog())
        open_large_replace_dialog();
    else
        find->open_replace();
}

void EditingCommands::on_format_document()
{
    DocumentView* document = host_.active_document();
    if (!document)
        return;
    // The document is chosen once, before formatting starts, and the callback only turns the
    // outcome into a notice. A failure brings its own message, while Outdated tells the user that
    // the document changed meanwhile and the result was not applied.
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
