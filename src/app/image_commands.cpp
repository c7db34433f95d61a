// Inserting images: the clipboard's picture is written, a picked file
// copied, into "assets" beside the active document and linked at its cursor.

#include "src/app/export_image_commands.h"

#include "src/app/shell_dialogs.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/document_view.h"
#include "src/document/image/clipboard_image.h"
#include "src/document/image/image_files.h"
#include "src/document/image/image_link.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

namespace scrivlet {
namespace {

// The folder of a document that has a path with a parent.
std::optional<std::filesystem::path> document_folder(const DocumentView& document)
{
    const auto& path = document.file().path;
    if (!path || !path->has_parent_path())
        return std::nullopt;
    return path->parent_path();
}

std::filesystem::path assets_folder(const std::filesystem::path& document_folder)
{
    return document_folder / "assets";
}

} // namespace

DocumentView* ExportImageCommands::document_taking_images() const
{
    // An image has no text for the link, so nothing is written for it.
    DocumentView* document = host_.active_document();
    if (document && !document->takes_image_links()) {
        host_.notify_window(kit::NotificationKind::Warning, QStringLiteral("图片文件不支持插入图片"));
        return nullptr;
    }
    return document;
}

void ExportImageCommands::on_insert_image()
{
    DocumentView* document = document_taking_images();
    if (!document)
        return;
    const auto folder = document_folder(*document);
    if (!folder) {
        host_.notify_window(kit::NotificationKind::Warning, QStringLiteral("请先保存文档，再插入图片"));
        return;
    }
    // Without a usable picture on the clipboard, or when it cannot be
    // written, the user picks a file instead.
    if (const auto picture = image::clipboard_image(QGuiApplication::clipboard()->mimeData())) {
        const auto target = image::save_png_image(*picture, assets_folder(*folder));
        // The folder may be new even when the picture could not be written.
        host_.tree().refresh_tree();
        if (target) {
            image::insert_image_link(*document, *folder, *target, host_.window());
            return;
        }
    }
    prompt_insert_image();
}

void ExportImageCommands::prompt_insert_image()
{
    QFileDialog* dialog = new_file_dialog(host_.window(), QStringLiteral("insert-image-dialog"),
        QStringLiteral("插入图片"), dialog_start_folder(host_.tree().folder_root(), host_.active_document()));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)"));
    QObject::connect(dialog, &QFileDialog::fileSelected, this,
        [this](const QString& file) { copy_picked_image(std::filesystem::path(file.toStdString())); });
    kit::show_dialog(dialog);
}

void ExportImageCommands::copy_picked_image(const std::filesystem::path& picked)
{
    // The document active now, which may differ from the one active when
    // the picker opened.
    DocumentView* document = document_taking_images();
    if (!document)
        return;
    const auto folder = document_folder(*document);
    if (!folder)
        return;
    const auto target = image::copy_picked_image(picked, assets_folder(*folder));
    host_.tree().refresh_tree();
    if (!target) {
        host_.notify_window(kit::NotificationKind::Error, QStringLiteral("图片复制失败"));
        return;
    }
    image::insert_image_link(*document, *folder, *target, host_.window());
}

} // namespace scrivlet
