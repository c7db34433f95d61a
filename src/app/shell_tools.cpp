// The shell's side of the editing tools: find, replace-all and formatting
// on the active document.

#include "src/app/app_shell.h"

#include "src/document/document_view.h"
#include "src/document/tools/format_document.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {

void AppShell::on_large_search()
{
    DocumentView* document = active_document();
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

void AppShell::on_replace_all()
{
    DocumentView* document = active_document();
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

void AppShell::on_format_document()
{
    DocumentView* document = active_document();
    if (!document)
        return;
    const auto formatted = format_document(*document);
    if (!formatted)
        notify_window(kit::NotificationKind::Error, formatted.error());
    else if (*formatted)
        notify_window(kit::NotificationKind::Success, QStringLiteral("已格式化"));
    else
        notify_window(kit::NotificationKind::Information, QStringLiteral("内容无需格式化"));
}

} // namespace scrivlet
