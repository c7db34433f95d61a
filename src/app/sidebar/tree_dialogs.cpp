/*
 * Runs the create, rename and delete dialogs of the folder tree. Each opener passes a callback
 * that, once confirmed, changes the disk first, then updates the tree and last notifies the user;
 * a failure ends it before the tree is told. Create and rename share open_name_dialog(), where the
 * callback's answer decides whether the dialog closes, while delete uses the kit's question
 * dialog. The callbacks hold the tree and the window through QPointer, because either may be gone
 * by the time a button is clicked.
 */
#include "src/app/sidebar/tree_dialogs.h"

#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/document_view.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"
#include "src/util/path_helpers.h"
#include "src/util/same_path.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace scrivlet::sidebar {
namespace {

// Holds what differs between the create and rename dialogs. Both openers fill it by position and
// every field is a QString, so a changed field order still compiles but puts texts and ids in the
// wrong places.
struct NameDialogSpec {
    QString id;
    QString title;
    QString input_id;
    QString placeholder;
    // The initial content of the field: a suggested name when creating, the current name when
    // renaming.
    QString text;
    QString confirm_id;
    QString confirm_label;
    QString cancel_id;
};

// A window-modal dialog with one name field. `on_confirm` gets the typed
// text and answers whether the dialog may close.
QDialog* open_name_dialog(QWidget* window, const NameDialogSpec& spec, std::function<bool(const QString&)> on_confirm)
{
    QDialog* dialog = kit::new_window_modal_dialog(window, spec.id, spec.title);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(16);
    auto* input = new QLineEdit(spec.text, dialog);
    input->setObjectName(spec.input_id);
    input->setPlaceholderText(spec.placeholder);
    input->setMinimumWidth(320);
    layout->addWidget(input);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    auto* confirm = new QPushButton(spec.confirm_label, dialog);
    confirm->setObjectName(spec.confirm_id);
    // Enter in the name field presses this button. Cancel gives up auto-default below, because an
    // auto-default button would take over that role while it has the focus.
    confirm->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(spec.cancel_id);
    cancel->setAutoDefault(false);
    row->addWidget(confirm);
    row->addWidget(cancel);
    layout->addLayout(row);

    // The dialog is the context object of the connection, so the captured callback lives no longer
    // than the dialog does.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, input, on_confirm = std::move(on_confirm)] {
        // A false answer leaves the dialog open with the typed text in place, ready for another
        // try.
        if (on_confirm(input->text()))
            dialog->close();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    kit::show_dialog(dialog);
    // The focus goes to the field after the dialog is shown, so the user can type at once.
    input->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// The first tab whose document has `path`, component by component.
DocumentView* open_document_for(const SidebarHost& host, const std::filesystem::path& path)
{
    for (std::size_t i = 0; i < host.tab_count(); ++i) {
        DocumentView* document = host.document_at(i);
        // A document that was never given a path is skipped, which also keeps the optional from
        // being read while empty.
        if (document->file().path && is_same_path(*document->file().path, path))
            return document;
    }
    return nullptr;
}

void notify_error(QWidget* window, const std::string& text)
{
    // Callers pass a guarded pointer that turns null when the window is destroyed; the message is
    // then dropped.
    if (window)
        kit::notify_user(window, kit::NotificationKind::Error, QString::fromStdString(text));
}

} // namespace

void open_tree_create_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path folder, TreeCreateKind kind)
{
    const bool file = kind == TreeCreateKind::File;
    const NameDialogSpec spec{QStringLiteral("tree-create-dialog"),
        file ? QStringLiteral("添加文件") : QStringLiteral("新建文件夹"), QStringLiteral("tree-create-name"),
        QStringLiteral("名称"), file ? QStringLiteral("新建文件") : QStringLiteral("新建文件夹"),
        QStringLiteral("tree-create-confirm"), file ? QStringLiteral("添加") : QStringLiteral("创建"),
        QStringLiteral("tree-create-cancel")};
    // The callback runs after this function's arguments may be gone, so it owns its copy of the
    // folder and only watches the window and the tree.
    QPointer<QWidget> weak_window(window);
    open_name_dialog(window, spec,
        [weak_window, weak = QPointer<WorkspaceTree>(&tree), folder = std::move(folder), kind, file](
            const QString& typed) {
            // The typed text goes in as it is; trimming and checking the name is left to
            // create_tree_entry().
            const auto created = create_tree_entry(folder, typed.toStdString(), kind);
            if (!created) {
                notify_error(weak_window, created.error());
                return false;
            }
            // The entry exists on disk by now. A missing tree only means there is no view left to
            // update.
            if (weak)
                weak->after_tree_create(folder, *created, !file);
            if (weak_window)
                kit::notify_user(weak_window, kit::NotificationKind::Success,
                    file ? QStringLiteral("文件已添加") : QStringLiteral("文件夹已创建"));
            return true;
        });
}

void open_tree_rename_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path path)
{
    const NameDialogSpec spec{QStringLiteral("rename-dialog"), QStringLiteral("重命名"), QStringLiteral("rename-name"),
        QStringLiteral("新文件名"), QString::fromStdString(last_component_text(path)), QStringLiteral("rename-confirm"),
        QStringLiteral("重命名"), QStringLiteral("rename-cancel")};
    QPointer<QWidget> weak_window(window);
    open_name_dialog(window, spec,
        [weak_window, weak = QPointer<WorkspaceTree>(&tree), path = std::move(path)](const QString& typed) {
            const auto renamed = rename_tree_entry(path, typed.toStdString());
            // The result has two layers: the outer one fails with the text to show, the inner one
            // is empty when nothing was renamed. That is why the new path is read as **renamed
            // below.
            if (!renamed) {
                notify_error(weak_window, renamed.error());
                return false;
            }
            // Nothing changed on disk, so the dialog closes without updating the tree or showing a
            // success message.
            if (!*renamed) // the name did not change
                return true;
            if (weak)
                weak->after_tree_rename(**renamed, path);
            if (weak_window)
                kit::notify_user(weak_window, kit::NotificationKind::Success, QStringLiteral("已重命名"));
            return true;
        });
}

void open_tree_delete_dialog(QWidget* window, WorkspaceTree& tree, std::filesystem::path path)
{
    // The tab is looked up before the question is shown. If it is closed while the dialog is open,
    // the guarded pointer becomes null.
    QPointer<DocumentView> document(open_document_for(tree.host(), path));
    // This is decided once, when the dialog opens, and selects both the wording and the way of
    // deletion. A link to a folder counts as a file here, so only the link is removed.
    const bool is_dir = is_real_folder(path);
    const bool dirty = document && document->is_dirty();
    const QString name = QString::fromStdString(path_display_string(path));
    QString title = QStringLiteral("删除文件？");
    QString body = QStringLiteral("将删除 %1，此操作不可恢复。").arg(name);
    // The folder text takes precedence; the warning about unsaved changes appears only for
    // something that is not a real folder.
    if (is_dir) {
        title = QStringLiteral("删除文件夹？");
        body = QStringLiteral("将删除文件夹 %1 及其全部内容，此操作不可恢复。").arg(name);
    } else if (dirty) {
        body = QStringLiteral("%1 有未保存的更改。删除后不可恢复，仍要删除吗？").arg(name);
    }
    const kit::DialogSpec spec{QStringLiteral("delete-dialog"), title, body,
        {{QStringLiteral("delete-confirm"), QStringLiteral("删除"), true},
            {QStringLiteral("delete-cancel"), QStringLiteral("取消"), false}},
        QStringLiteral("delete-cancel")};
    QPointer<QWidget> weak_window(window);
    kit::open_modal_dialog(window, spec,
        [weak_window, weak = QPointer<WorkspaceTree>(&tree), path = std::move(path), document, is_dir](
            const QString& id) {
            // Cancel, or an id other than the confirm button's, ends here before the disk is
            // touched.
            if (id != QStringLiteral("delete-confirm"))
                return;
            // A failed deletion returns before the tree is updated, so an open tab of the file
            // stays open.
            if (const auto removed = delete_tree_entry(path, is_dir); !removed) {
                notify_error(weak_window, removed.error());
                return;
            }
            if (weak)
                weak->after_tree_delete(document, path);
            if (weak_window)
                kit::notify_user(weak_window, kit::NotificationKind::Success, QStringLiteral("已删除"));
        });
}

} // namespace scrivlet::sidebar
