#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

class QFileDialog;
class QString;
class QWidget;

namespace scrivlet {

class AppShell;
class DocumentView;

// The shell's questions and pickers. Each answers through the shell, and
// does nothing when the shell is gone by then.

// "未保存的更改" before closing `indices` (ascending), `dirty_count` of them unsaved.
void open_close_tabs_dialog(
    QWidget* window, AppShell& shell, std::vector<std::size_t> indices, std::uint64_t dirty_count);

// "未保存的更改" before the window closes while the text of `unkept` has no
// backup copy: save those documents, close without them, or stay.
void open_unkept_text_dialog(QWidget* window, AppShell& shell, std::vector<QPointer<DocumentView>> unkept);

// "是否保存当前文档？" before the tab of `document` closes.
void open_save_before_close_dialog(QWidget* window, AppShell& shell, DocumentView& document);

// "文件已被其他程序修改" when a save of `document` found its file changed:
// overwrite it, load it again (after confirming, when unsaved changes would
// go), or cancel. `close_after`: the tab closes once overwritten.
void open_changed_file_dialog(QWidget* window, AppShell& shell, DocumentView& document, bool close_after);

// "打开大文件？" for a file over 50 MiB; "仍然打开" opens it without further checks.
void open_large_file_dialog(QWidget* window, AppShell& shell, std::filesystem::path path, std::uint64_t size_mib);

void open_about_dialog(QWidget* window);

// Where a file dialog starts: the folder of `document` when it has one on
// disk, else the open folder, else the home folder.
std::filesystem::path dialog_start_folder(
    const std::optional<std::filesystem::path>& open_folder, const DocumentView* document);

// A file dialog over `window` with the element id `id`, starting in
// `folder`. Non-modal, so the window stays usable while it is open; it
// deletes itself when closed.
QFileDialog* new_file_dialog(
    QWidget* window, const QString& id, const QString& title, const std::filesystem::path& folder);

// The file pickers: open a file, open a folder, save the active document
// under a new name. Each starts in the active document's folder.
void prompt_open_file(QWidget* window, AppShell& shell);
void prompt_open_folder(QWidget* window, AppShell& shell);
void prompt_save_as(QWidget* window, AppShell& shell, DocumentView& document, bool close_after);

// Hands a document whose tab is closing to a save-as dialog still open for
// it, which keeps it until the dialog is gone, so that an answer given
// after the close still writes the file. False, and `document` untouched,
// when no such dialog is open.
bool hand_over_to_pending_save_as(QWidget* window, std::unique_ptr<DocumentView>& document);

} // namespace scrivlet
