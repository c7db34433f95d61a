#pragma once

#include "src/app/commands_host.h"
#include "src/app/keymap/actions.h"

#include <QObject>

namespace scrivlet {

class LineCommands;

// The editing commands on the active document: find, replace-all, sorting
// and de-duplication, formatting, and the read-only large-file view's bars,
// copies and the confirmation of its streaming write-back. The dialogs it
// opens answer only while it exists.
class EditingCommands : public QObject {
public:
    explicit EditingCommands(CommandsHost& host) : host_(host) {}

    void sort_or_dedup(bool sort);
    void on_large_search();
    void on_replace_all();
    void on_format_document();
    // The read-only large-file view (large_view_commands.cpp).
    void run_large_command(ActionType type);
    void open_line_op_confirm(bool sort);
    void open_large_replace_dialog();

private:
    // Shows why a rewrite of the document's own file is sure to be refused,
    // if it is.
    bool refuses_write_back(const LineCommands& lines) const;

    CommandsHost& host_;
};

} // namespace scrivlet
