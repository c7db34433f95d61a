#include "src/app/export_image_commands.h"

#include "src/app/shell_dialogs.h"
#include "src/app/sidebar/workspace_tree.h"

#include "src/document/error_texts/error_texts.h"
#include "src/document/save_refusals.h"
#include "src/document/text_document.h"
#include "src/export/export_job.h"
#include "src/kit/executor.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"
#include "src/kit/theme_registry.h"
#include "src/kit/utf8_text.h"
#include "src/util/atomic_write.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>

namespace scrivlet {
namespace {

using exporting::ExportFormat;
using exporting::ExportRequest;

using kit::from_utf8;

// The one notice that ends an export goes to the application's first
// window, and only while the commands that started it still exist.
void deliver_export_notice(bool delivered, kit::NotificationKind kind, const QString& text)
{
    if (!delivered)
        return;
    if (QWidget* window = kit::first_window())
        kit::notify_user(window, kind, text);
}

} // namespace

void ExportImageCommands::export_document(exporting::ExportFormat format)
{
    const DocumentView* document = host_.active_document();
    if (!document)
        return;
    // The dialog would take the focus and the composition go in unconfirmed.
    if (document->composing()) {
        host_.notify_window(kit::NotificationKind::Warning, QString::fromUtf8(composing_export_refusal));
        return;
    }
    ExportRequest request;
    const TextDocument* text = document->text_document();
    request.markdown_text = text ? text->editor_text() : std::string();
    request.title = document->file().title();
    if (const auto& path = document->file().path; path && path->has_parent_path())
        request.folder = path->parent_path();
    request.export_format = format;
    if (!document->is_markdown()) {
        host_.notify_window(kit::NotificationKind::Warning, QStringLiteral("仅 Markdown 文档支持导出"));
        return;
    }
    request.dark = kit::ThemeRegistry::instance().appearance() == kit::Appearance::Dark;
    prompt_export_target(std::move(request));
}

void ExportImageCommands::prompt_export_target(ExportRequest request)
{
    const exporting::ExportFormatInfo info = exporting::export_format_info(request.export_format);
    QFileDialog* dialog = new_file_dialog(host_.window(), QStringLiteral("export-dialog"), from_utf8(info.dialog_title),
        dialog_start_folder(host_.tree().folder_root(), host_.active_document()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(from_utf8(info.filter_name), from_utf8(info.extension)));
    dialog->selectFile(from_utf8(exporting::default_export_file_name(request.title, request.export_format)));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
        [request = std::move(request), commands = QPointer<ExportImageCommands>(this)](const QString& file) {
            if (commands)
                commands->start_export(request, std::filesystem::path(file.toStdString()));
        });
    kit::show_dialog(dialog);
}

// Runs the job in the background, then writes its bytes and reports. The
// application, not these commands, carries the job: a result that is ready
// is written even when the window closed meanwhile. Quitting, which ends
// the commands with the shell, stops it.
void ExportImageCommands::start_export(ExportRequest request, std::filesystem::path target)
{
    kit::spawn_in_background(
        QCoreApplication::instance(), kit::lifetime_token(this),
        [request = std::move(request)](
            const std::stop_token& stop) { return exporting::run_export_job(request, stop); },
        [target = std::move(target), commands = QPointer<ExportImageCommands>(this)](
            tl::expected<std::string, std::string> bytes) {
            if (!bytes) {
                deliver_export_notice(commands, kit::NotificationKind::Error, "导出失败：" + from_utf8(bytes.error()));
                return;
            }
            // Through a temporary file and a rename, so that a failed write
            // never leaves a truncated export behind.
            if (const auto written = atomic_write(target, *bytes); !written) {
                deliver_export_notice(commands, kit::NotificationKind::Error,
                    "写入失败：" + from_utf8(error_texts::text(written.error())));
                return;
            }
            if (commands)
                commands->host_.tree().refresh_tree();
            deliver_export_notice(commands, kit::NotificationKind::Success, QStringLiteral("导出成功"));
        });
}

} // namespace scrivlet
