/*
 * Puts the shell's questions and file pickers on screen and turns the answers into calls on the
 * shell, its tabs controller or a document. A question describes its buttons by id in a
 * DialogSpec, and its callback compares the chosen id, then defers the work through after_close.
 * The functions return without waiting for an answer, so the callbacks hold the shell, window and
 * document they need as QPointers and test them before use. Questions can follow one another: a
 * save may lead to the changed-file question, and that to the reload confirmation. The file
 * pickers act directly on fileSelected, without the deferral.
 */
#include "src/app/shell_dialogs.h"

#include "src/app/app_shell.h"
#include "src/app/sidebar/chrome.h"
#include "src/document/document_view.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <functional>

namespace scrivlet {
namespace {

std::filesystem::path to_path(const QString& text)
{
    // toStdString gives UTF-8, which the path takes over as its bytes. new_file_dialog goes the
    // other way with QFile::decodeName.
    return std::filesystem::path(text.toStdString());
}

// The property naming the document a pending save-as dialog writes.
constexpr char save_as_document_property[] = "scrivlet-save-as-document";

// A dialog's buttons close it first; the work they start runs only after
// that, on the shell's next turn, and not at all once the shell is gone.
void after_close(AppShell& shell, std::function<void(AppShell&)> work)
{
    // A zero timer fires once control is back in the event loop, after the button's handler has
    // unwound. With the shell as context object, Qt drops the call if the shell is destroyed
    // first. The work outlives the callback that made it, so it must capture values or QPointers,
    // not references to locals.
    QTimer::singleShot(0, &shell, [weak = QPointer<AppShell>(&shell), work = std::move(work)] {
        if (weak)
            work(*weak);
    });
}

// A destructive answer is drawn in the theme's danger colour.
void mark_danger(QDialog* dialog, const QString& button_id)
{
    // The button is found by object name, so the id must match the one in the DialogSpec, and the
    // call has to come after the dialog is built. Without a match the dialog simply keeps its
    // usual look.
    if (auto* button = dialog->findChild<QPushButton*>(button_id)) {
        const QString danger = css_colour(theme_colour("danger"));
        // The single argument fills both %1 places, the background and the border.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1; "
                                             "border-radius: 4px; padding: 4px 12px; }")
                                  .arg(danger));
    }
}

QLabel* about_line(const QString& text, int pixel_size, const QColor& colour, QWidget* parent, int weight = 400)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The arguments fill %1 to %3 in order: size 18 with weight 600 ends as "font-size: 18px;
    // font-weight: 600;". The default weight of 400 is normal text.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(css_colour(colour))
                             .arg(pixel_size)
                             .arg(weight));
    return label;
}

} // namespace

void open_close_tabs_dialog(
    QWidget* window, AppShell& shell, std::vector<std::size_t> indices, std::uint64_t dirty_count)
{
    kit::DialogSpec spec{QStringLiteral("close-tabs-dialog"), QStringLiteral("未保存的更改"),
        QStringLiteral("%1 个标签页有未保存的更改，关闭后这些更改将丢失。").arg(dirty_count),
        {{QStringLiteral("close-tabs-cancel"), QStringLiteral("取消"), false},
            {QStringLiteral("close-tabs-discard"), QStringLiteral("不保存关闭"), false}},
        QStringLiteral("close-tabs-cancel")};
    QDialog* dialog = kit::open_modal_dialog(
        window, spec, [weak = QPointer<AppShell>(&shell), indices = std::move(indices)](const QString& id) {
            // Any other id leaves all the tabs open. The shell is tested here because after_close
            // takes it by reference.
            if (id != QStringLiteral("close-tabs-discard") || !weak)
                return;
            // Ascending positions, closed from the last, each still names its tab.
            after_close(*weak, [indices](AppShell& shell) {
                // With indices 1 and 3, closing 3 first leaves 1 where it was; closing 1 first
                // would move the other tab to 2, and index 3 would name a different tab or none.
                for (auto it = indices.rbegin(); it != indices.rend(); ++it)
                    shell.tabs_controller().close_tab_at(*it);
            });
        });
    mark_danger(dialog, QStringLiteral("close-tabs-discard"));
}

namespace {

// Saves each document in place; the first without a path goes to save-as
// and the window stays. True when all of them were saved.
bool save_unkept(QWidget* window, AppShell& shell, const std::vector<QPointer<DocumentView>>& unkept)
{
    // Stays true only while each document still alive reports Saved. A save that merely started in
    // the background also clears it, because its text is not yet known to be on disk.
    bool all_saved = true;
    QPointer<DocumentView> needs_path;
    for (const QPointer<DocumentView>& document : unkept) {
        // A document that went away after the question was asked is skipped and does not count as
        // a failure.
        if (!document)
            continue;
        const SaveOutcome outcome = document->save();
        if (outcome.kind == SaveOutcome::Kind::Saved)
            continue;
        all_saved = false;
        // The first document without a path is kept and later ones are passed over, so a single
        // save-as dialog opens per attempt. Changed without a window to ask in falls through to
        // the last branch and is reported as a warning; Started is passed over in silence.
        if (outcome.kind == SaveOutcome::Kind::NeedsPath)
            needs_path = needs_path ? needs_path : document;
        else if (outcome.kind == SaveOutcome::Kind::Changed && window)
            open_changed_file_dialog(window, shell, *document, false);
        else if (outcome.kind != SaveOutcome::Kind::Started)
            shell.notify_window(outcome.kind == SaveOutcome::Kind::Failed ? kit::NotificationKind::Error
                                                                          : kit::NotificationKind::Warning,
                outcome.message);
    }
    // The position is looked up only now, after the saves. save_active_as takes no document, so
    // the tab must be selected first. The loop does nothing when no document needs a path or the
    // one that did is gone.
    for (std::size_t i = 0; needs_path && i < shell.tab_count(); ++i) {
        if (shell.document_at(i) == needs_path) {
            shell.tabs_controller().select_tab(i);
            shell.tabs_controller().save_active_as(false);
        }
    }
    return all_saved;
}

} // namespace

void open_unkept_text_dialog(QWidget* window, AppShell& shell, std::vector<QPointer<DocumentView>> unkept)
{
    kit::DialogSpec spec{QStringLiteral("unkept-text-dialog"), QStringLiteral("未保存的更改"),
        QStringLiteral("%1 个标签页的未保存更改无法写入备份，关闭后这些更改将丢失。").arg(unkept.size()),
        {{QStringLiteral("unkept-text-save"), QStringLiteral("保存"), true},
            {QStringLiteral("unkept-text-discard"), QStringLiteral("不保存关闭"), false},
            {QStringLiteral("unkept-text-cancel"), QStringLiteral("取消"), false}},
        QStringLiteral("unkept-text-cancel")};
    auto on_choice = [window = QPointer<QWidget>(window), weak = QPointer<AppShell>(&shell),
                         unkept = std::move(unkept)](const QString& id) {
        const bool save = id == QStringLiteral("unkept-text-save");
        // Cancel, or any id other than the two acting answers, ends here and the window stays
        // open.
        if (!weak || (!save && id != QStringLiteral("unkept-text-discard")))
            return;
        after_close(*weak, [window, unkept, save](AppShell& shell) {
            // A document that could not be saved at once keeps the window open, with its own
            // notice or dialog already raised by save_unkept.
            if (save && !save_unkept(window, shell, unkept))
                return;
            // Released before the close below, because close() sends the window a fresh close
            // event and the shell must have let go of the text by then.
            if (!save)
                shell.release_unkept_text();
            if (window)
                window->close();
        });
    };
    QDialog* dialog = kit::open_modal_dialog(window, spec, std::move(on_choice));
    mark_danger(dialog, QStringLiteral("unkept-text-discard"));
}

void open_save_before_close_dialog(QWidget* window, AppShell& shell, DocumentView& document)
{
    kit::DialogSpec spec{QStringLiteral("save-before-close-dialog"), QStringLiteral("未保存的更改"),
        QStringLiteral("是否保存当前文档？"),
        {{QStringLiteral("save-and-close"), QStringLiteral("保存"), true},
            {QStringLiteral("discard-and-close"), QStringLiteral("不保存"), false},
            {QStringLiteral("cancel-close"), QStringLiteral("取消"), false}},
        QStringLiteral("cancel-close")};
    auto on_choice = [window = QPointer<QWidget>(window), weak = QPointer<AppShell>(&shell),
                         doc = QPointer<DocumentView>(&document)](const QString& id) {
        const bool save = id == QStringLiteral("save-and-close");
        // The document is tested here and again in the deferred work, since its tab can go between
        // the click and the next turn.
        if (!weak || !doc || (!save && id != QStringLiteral("discard-and-close")))
            return;
        after_close(*weak, [window, doc, save](AppShell& shell) {
            if (!doc)
                return;
            if (!save) {
                shell.close_document(doc);
                return;
            }
            const SaveOutcome outcome = doc->save();
            // Saved alone closes the tab at once. Failed and Refused leave it open with a message,
            // Started leaves the closing to the tabs controller, and NeedsPath and Changed pass
            // the wish to close on to the next dialog as true.
            switch (outcome.kind) {
            case SaveOutcome::Kind::Failed:
                if (window)
                    kit::notify_user(window, kit::NotificationKind::Error, outcome.message);
                return;
            case SaveOutcome::Kind::Refused:
                if (window)
                    kit::notify_user(window, kit::NotificationKind::Warning, outcome.message);
                return;
            case SaveOutcome::Kind::Started:
                // The tab goes once the background save is done.
                shell.tabs_controller().close_when_saved(*doc);
                return;
            case SaveOutcome::Kind::Saved: shell.close_document(doc); return;
            case SaveOutcome::Kind::NeedsPath: shell.tabs_controller().save_active_as(true); return;
            case SaveOutcome::Kind::Changed:
                // This runs after the first question has closed, so the two modal dialogs do not
                // stack.
                if (window)
                    open_changed_file_dialog(window, shell, *doc, true);
                return;
            }
        });
    };
    kit::open_modal_dialog(window, spec, std::move(on_choice));
}

namespace {

// The second question on the way to a reload, asked by open_changed_file_dialog when the document
// has unsaved changes. Agreeing leads to the same reload_from_disk call that a document without
// changes gets directly.
void open_reload_discard_dialog(QWidget* window, AppShell& shell, DocumentView& document)
{
    kit::DialogSpec spec{QStringLiteral("reload-discard-dialog"), QStringLiteral("未保存的更改"),
        QStringLiteral("重新载入将丢弃当前文档未保存的更改。"),
        {{QStringLiteral("reload-discard"), QStringLiteral("丢弃更改并重新载入"), false},
            {QStringLiteral("reload-cancel"), QStringLiteral("取消"), false}},
        QStringLiteral("reload-cancel")};
    QDialog* dialog = kit::open_modal_dialog(
        window, spec, [weak = QPointer<AppShell>(&shell), doc = QPointer<DocumentView>(&document)](const QString& id) {
            if (id != QStringLiteral("reload-discard") || !weak)
                return;
            after_close(*weak, [doc](AppShell& shell) {
                if (doc)
                    shell.tabs_controller().reload_from_disk(*doc);
            });
        });
    mark_danger(dialog, QStringLiteral("reload-discard"));
}

} // namespace

void open_changed_file_dialog(QWidget* window, AppShell& shell, DocumentView& document, bool close_after)
{
    kit::DialogSpec spec{QStringLiteral("changed-file-dialog"), QStringLiteral("文件已被其他程序修改"),
        QStringLiteral("「%1」在打开或上次保存后已被其他程序修改。覆盖会丢失其他程序写入的内容；"
                       "重新载入会显示磁盘上的内容。")
            .arg(QString::fromStdString(document.file().title())),
        {{QStringLiteral("changed-file-overwrite"), QStringLiteral("覆盖"), false},
            {QStringLiteral("changed-file-reload"), QStringLiteral("重新载入"), false},
            {QStringLiteral("changed-file-cancel"), QStringLiteral("取消"), true}},
        QStringLiteral("changed-file-cancel")};
    auto on_choice = [window = QPointer<QWidget>(window), weak = QPointer<AppShell>(&shell),
                         doc = QPointer<DocumentView>(&document), close_after](const QString& id) {
        if (!weak || !doc)
            return;
        // Cancel matches neither branch, so both the file and the text in the editor stay as they
        // are.
        if (id == QStringLiteral("changed-file-overwrite")) {
            // The wish to close travels with the overwrite only. A reload drops it and leaves the
            // tab open, so the text from disk can be seen.
            after_close(*weak, [doc, close_after](AppShell& shell) {
                if (doc)
                    shell.tabs_controller().overwrite_changed_file(*doc, close_after);
            });
        } else if (id == QStringLiteral("changed-file-reload")) {
            after_close(*weak, [window, doc](AppShell& shell) {
                if (!doc)
                    return;
                // Asked when the work runs, not when the dialog opened, so the answer reflects the
                // document's state at that moment.
                if (doc->is_dirty() && window)
                    open_reload_discard_dialog(window, shell, *doc);
                else
                    shell.tabs_controller().reload_from_disk(*doc);
            });
        }
    };
    QDialog* dialog = kit::open_modal_dialog(window, spec, std::move(on_choice));
    mark_danger(dialog, QStringLiteral("changed-file-overwrite"));
}

void open_large_file_dialog(QWidget* window, AppShell& shell, std::filesystem::path path, std::uint64_t size_mib)
{
    kit::DialogSpec spec{QStringLiteral("open-large-file-dialog"), QStringLiteral("打开大文件？"),
        QStringLiteral("该文件约 %1 MB，仍要打开吗？").arg(size_mib),
        {{QStringLiteral("open-anyway"), QStringLiteral("仍然打开"), true},
            {QStringLiteral("open-cancel"), QStringLiteral("取消"), false}},
        QStringLiteral("open-cancel")};
    kit::open_modal_dialog(
        window, spec, [weak = QPointer<AppShell>(&shell), path = std::move(path)](const QString& id) {
            // The file picker goes through open_path_checked; this answer calls open_document
            // directly, so the user is not asked about the same file again. The path is held by
            // value because the caller's copy is gone by then.
            if (id == QStringLiteral("open-anyway") && weak)
                after_close(*weak, [path](AppShell& shell) { shell.open_document(path); });
        });
}

void open_about_dialog(QWidget* window)
{
    QDialog* dialog =
        kit::new_window_modal_dialog(window, QStringLiteral("about-dialog"), QStringLiteral("关于 Scrivlet"));
    dialog->setFixedWidth(420);
    // The selector names the dialog by its object name, so the background applies to the dialog
    // alone and is not passed down to the labels inside it.
    dialog->setStyleSheet(
        QStringLiteral("QDialog#about-dialog { background: %1; }").arg(css_colour(theme_colour("background"))));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    const QColor muted = theme_colour("muted.foreground");
    auto* icon = new QLabel(dialog);
    icon->setObjectName(QStringLiteral("about-icon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(icon_pixmap(QStringLiteral("file-code"), 40, theme_colour("primary.background")));
    column->addWidget(icon);
    column->addWidget(about_line(QStringLiteral("Scrivlet"), 18, theme_colour("foreground"), dialog, 600));
    column->addWidget(about_line(QStringLiteral("版本 0.1.2"), 14, muted, dialog));
    column->addWidget(about_line(QStringLiteral("轻量的 Markdown 与文本编辑器"), 14, muted, dialog));
    // A bare widget one pixel high serves as the dividing line. WA_StyledBackground has its
    // background painted from the style sheet.
    auto* rule = new QWidget(dialog);
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(css_colour(theme_colour("border"))));
    column->addWidget(rule);
    column->addWidget(about_line(QStringLiteral("按 MIT 许可证发布"), 12, muted, dialog));
    kit::show_dialog(dialog);
}

std::filesystem::path dialog_start_folder(
    const std::optional<std::filesystem::path>& open_folder, const DocumentView* document)
{
    // The error_code overload makes a missing or unreadable folder count as no folder instead of
    // throwing. An empty path is refused too, which is what parent_path gives for a bare name such
    // as "notes.md".
    const auto is_folder = [](const std::filesystem::path& path) {
        std::error_code error;
        return !path.empty() && std::filesystem::is_directory(path, error);
    };
    // Each candidate must still exist on disk. For a document at /docs/notes.md whose folder has
    // been deleted, with /work open, the first test fails and the dialog starts in /work; if that
    // is gone too, it starts in the home folder.
    if (document && document->file().path) {
        if (auto folder = document->file().path->parent_path(); is_folder(folder))
            return folder;
    }
    if (open_folder && is_folder(*open_folder))
        return *open_folder;
    return to_path(QDir::homePath());
}

QFileDialog* new_file_dialog(
    QWidget* window, const QString& id, const QString& title, const std::filesystem::path& folder)
{
    auto* dialog = new QFileDialog(window, title);
    // More than a label: hand_over_to_pending_save_as finds open save-as dialogs by this name.
    dialog->setObjectName(id);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Tabs can be closed while the dialog is up, so the callers must not assume that the document
    // or the shell is still there when a file is chosen.
    dialog->setWindowModality(Qt::NonModal);
    // Without a folder the dialog would start where the program was started.
    dialog->setDirectory(QFile::decodeName(folder.c_str()));
    return dialog;
}

void prompt_open_file(QWidget* window, AppShell& shell)
{
    QFileDialog* dialog = new_file_dialog(window, QStringLiteral("open-file-dialog"), QStringLiteral("打开文件"),
        dialog_start_folder(shell.tree().folder_root(), shell.active_document()));
    // Limits the choice to a single file that already exists.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({
        QStringLiteral("Markdown / 文本 (*.md *.markdown *.mdown *.mkd *.txt)"),
        QStringLiteral("代码 / 配置 (*.rs *.js *.ts *.jsx *.tsx *.css *.scss *.json *.yaml *.yml *.toml *.ini *.sql "
                       "*.html *.xml *.py *.go *.java *.c *.cpp *.cs *.sh *.bat *.ps1 *.log *.csv *.vue *.svelte)"),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.ico *.svg)"),
        QStringLiteral("所有文件 (*)"),
    });
    // fileSelected comes only with an accepted choice, so cancelling needs no handling. The shell
    // as context object ends the connection when it is destroyed.
    QObject::connect(
        dialog, &QFileDialog::fileSelected, &shell, [weak = QPointer<AppShell>(&shell)](const QString& file) {
            if (weak)
                weak->open_path_checked(to_path(file));
        });
    kit::show_dialog(dialog);
}

void prompt_open_folder(QWidget* window, AppShell& shell)
{
    QFileDialog* dialog = new_file_dialog(window, QStringLiteral("open-folder-dialog"), QStringLiteral("打开文件夹"),
        dialog_start_folder(shell.tree().folder_root(), shell.active_document()));
    // In this mode fileSelected carries the path of the chosen folder, so the handler has the same
    // shape as the one for files.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(
        dialog, &QFileDialog::fileSelected, &shell, [weak = QPointer<AppShell>(&shell)](const QString& folder) {
            if (weak)
                weak->open_folder(to_path(folder));
        });
    kit::show_dialog(dialog);
}

void prompt_save_as(QWidget* window, AppShell& shell, DocumentView& document, bool close_after)
{
    QFileDialog* dialog = new_file_dialog(window, QStringLiteral("save-as-dialog"), QStringLiteral("另存为"),
        dialog_start_folder(shell.tree().folder_root(), &document));
    // Stored as a QObject pointer, and hand_over_to_pending_save_as must read back that same type.
    // It compares the address only and does not follow the pointer.
    dialog->setProperty(save_as_document_property, QVariant::fromValue<QObject*>(&document));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({QStringLiteral("Markdown (*.md *.markdown)"), QStringLiteral("文本 (*.txt)")});
    // Offers the document's title as the file name; the user can still change it.
    dialog->selectFile(QString::fromStdString(document.file().title()));
    auto on_chosen = [window = QPointer<QWidget>(window), weak = QPointer<AppShell>(&shell),
                         doc = QPointer<DocumentView>(&document), close_after](const QString& file) {
        if (!doc)
            return;
        const std::filesystem::path path = to_path(file);
        const auto saved = doc->save_to(path);
        if (!saved) {
            spdlog::error("save as failed: {}", saved.error().toStdString());
            // A failed save must not look like a finished one.
            if (window)
                kit::notify_user(window, kit::NotificationKind::Error, saved.error());
            return;
        }
        // The write above needs only the document, so the file is saved even if the shell has
        // gone. The shell is needed just for updating the tab, and for closing it when close_after
        // is set.
        if (weak)
            weak->tabs_controller().after_save_as(path, *doc, close_after);
    };
    // The context object is the document, not the shell as in the other pickers. The answer
    // therefore works for as long as the document lives, including after its tab has closed and
    // the dialog has taken it over.
    QObject::connect(dialog, &QFileDialog::fileSelected, &document, std::move(on_chosen));
    kit::show_dialog(dialog);
}

bool hand_over_to_pending_save_as(QWidget* window, std::unique_ptr<DocumentView>& document)
{
    if (!window || !document)
        return false;
    for (QFileDialog* dialog : window->findChildren<QFileDialog*>(QStringLiteral("save-as-dialog"))) {
        // A dialog that has closed can still be among the window's children until its delayed
        // deletion runs. The visibility test leaves it out, since it will give no more answers and
        // would take the document down with it.
        if (!dialog->isVisible() || dialog->property(save_as_document_property).value<QObject*>() != document.get())
            continue;
        // Its child, so it goes with the dialog at once: its editor lives in
        // the window's widgets, and a dialog that goes with the window must
        // not leave the document behind without them.
        document.release()->setParent(dialog);
        // The caller's pointer is empty from here on: ownership has passed to the dialog through
        // Qt's parent link.
        return true;
    }
    // The caller still owns the document and has to dispose of it.
    return false;
}

} // namespace scrivlet
