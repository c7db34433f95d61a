#pragma once

#include "src/app/commands_host.h"

#include <QObject>

#include <filesystem>

namespace scrivlet::exporting {
enum class ExportFormat;
struct ExportRequest;
} // namespace scrivlet::exporting

namespace scrivlet {

// Exporting the active Markdown document, and inserting images into the
// active document: the clipboard's picture, else a picked file, goes into
// "assets" beside it and is linked at its cursor. Its pickers answer, and
// its exports report, only while it exists.
class ExportImageCommands : public QObject {
public:
    explicit ExportImageCommands(CommandsHost& host) : host_(host) {}

    // Asks for a target and exports the active Markdown document there.
    void export_document(exporting::ExportFormat format);
    void on_insert_image();
    void copy_picked_image(const std::filesystem::path& picked);

private:
    void prompt_export_target(exporting::ExportRequest request);
    void start_export(exporting::ExportRequest request, std::filesystem::path target);
    void prompt_insert_image();
    // The active document, unless it takes no image links; the user is told.
    DocumentView* document_taking_images() const;

    CommandsHost& host_;
};

} // namespace scrivlet
