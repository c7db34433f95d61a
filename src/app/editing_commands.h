#pragma once

#include "src/app/keymap/actions.h"
#include "src/io/large_file/ops.h"

namespace scrivlet {

class AppShell;

// The editing commands on the active document: find, replace-all, sorting
// and de-duplication, formatting, the large editor's own commands and the
// read-only large-file view's bars, copies and streaming write-back.
class EditingCommands {
public:
    explicit EditingCommands(AppShell& shell) : shell_(shell) {}

    // Search, replace, sort and de-duplication of the active large editor;
    // false when the active document has none.
    bool run_large_editor_command(ActionType type);
    void sort_or_dedup(bool sort);
    void on_large_search();
    void on_replace_all();
    void on_format_document();
    // The read-only large-file view (large_view_commands.cpp).
    void run_large_command(ActionType type);
    void open_large_operation_confirm(large_file::StreamOp op);
    void open_large_replace_dialog();

private:
    AppShell& shell_;
};

} // namespace scrivlet
