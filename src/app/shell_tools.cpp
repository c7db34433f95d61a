// The shell's side of the editing tools: find, replace-all and formatting
// on the active document.

#include "src/app/app_shell.h"

#include "src/document/document_view.h"
#include "src/document/tools/csv_replace_dialog.h"

namespace scrivlet {

void AppShell::on_large_search()
{
    DocumentView* document = active_document();
    if (!document || document->opening_message() || document->not_loaded())
        return;
    if (document->kind() == DocumentKind::Text || document->kind() == DocumentKind::Csv)
        document->find().open(false);
}

void AppShell::on_replace_all()
{
    DocumentView* document = active_document();
    if (!document || document->opening_message() || document->not_loaded())
        return;
    if (document->kind() != DocumentKind::Csv) {
        if (document->kind() == DocumentKind::Text)
            document->find().open(true);
        return;
    }
    QPointer<AppShell> shell(this);
    open_csv_replace_all_dialog(window_, [shell](const std::string& find, const std::string& replacement) {
        if (!shell)
            return;
        if (DocumentView* active = shell->active_document())
            active->replace_all(active->kind() == DocumentKind::Large, find, replacement);
    });
}

} // namespace scrivlet
