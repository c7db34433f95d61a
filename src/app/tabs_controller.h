#pragma once

#include "src/app/keymap/actions.h"
#include "src/settings/document_modes.h"

#include <cstddef>
#include <filesystem>

namespace scrivlet {

class AppShell;
class DocumentView;

// The tab commands: choosing, cycling and closing tabs, the view mode, the
// document menu's commands and saving with its guard. The tab list itself
// stays with the shell, which every part of it reads.
class TabsController {
public:
    explicit TabsController(AppShell& shell) : shell_(shell) {}

    void close_active_tab();
    void close_tab_from_strip(std::size_t index);
    void new_document();
    void set_view_mode(ViewMode mode);
    void select_tab(std::size_t index);
    void activate_tab_quietly(std::size_t index);
    void cycle_tab(int step);
    void on_tab_close_action(const TabCloseAction& action);
    void on_tab_file_action(const TabFileAction& action);

    // Saving.
    void save_active();
    void save_active_as(bool close_after);
    // The tab of `document`, whose save runs in the background, closes when
    // that save has finished and succeeded.
    void close_when_saved(DocumentView& document);
    // Closes the tab waiting on a background save once it succeeded; a
    // failed one keeps the tab and says why.
    void settle_close_after_save(DocumentView& document);
    // After the save-as dialog wrote `document` under `path`.
    void after_save_as(const std::filesystem::path& path, const DocumentView& document, bool close_after);

private:
    void reveal_in_tree(const std::filesystem::path& path);
    // The engine-backed states that forbid any save, with their warning.
    bool refuses_saving(const DocumentView& document) const;

    AppShell& shell_;
};

} // namespace scrivlet
