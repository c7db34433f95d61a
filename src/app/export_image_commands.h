#pragma once

#include <filesystem>

namespace scrivlet::exporting {
enum class ExportFormat;
}

namespace scrivlet {

class AppShell;

// Exporting the active Markdown document, and inserting images into the
// active document: the clipboard's picture, else a picked file, goes into
// "assets" beside it and is linked at its cursor.
class ExportImageCommands {
public:
    explicit ExportImageCommands(AppShell& shell) : shell_(shell) {}

    // Asks for a target and exports the active Markdown document there.
    void export_document(exporting::ExportFormat format);
    void on_insert_image();
    void copy_picked_image(const std::filesystem::path& picked);

private:
    AppShell& shell_;
};

} // namespace scrivlet
