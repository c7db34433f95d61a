/*
 * Builds the context menus of tabs, documents and tree rows, and carries out two of their items:
 * showing a file in the file manager and copying its path. The other items are sent to the tree's
 * host as actions or open the tree's create dialog. The tree-row menu puts its create items first
 * and then reuses the document menu. Callbacks run long after the menu is built, so they hold weak
 * pointers to the tree and window and their own copies of paths.
 */
#include "src/app/sidebar/context_menus.h"

#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/kit/notification_stack.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace scrivlet::sidebar {
namespace {

QIcon menu_icon(const char* path)
{
    return QIcon(asset_pixmap(QString::fromUtf8(path), 16, theme_colour("foreground")));
}

// A null icon gives a text-only item. The menu is the connection's context, so `run` is released
// with it and cannot fire later.
QAction* add_item(QMenu* menu, const char* icon, const QString& label, bool enabled, std::function<void()> run)
{
    QAction* item = icon ? menu->addAction(menu_icon(icon), label) : menu->addAction(label);
    item->setEnabled(enabled);
    QObject::connect(item, &QAction::triggered, menu, std::move(run));
    return item;
}

void separate(QMenu* menu)
{
    // Adds nothing to an empty menu or after another separator, so sections can be chained without
    // leaving double lines.
    const QList<QAction*> items = menu->actions();
    if (!items.isEmpty() && !items.back()->isSeparator())
        menu->addSeparator();
}

std::function<void()> dispatcher(WorkspaceTree& tree, Action action)
{
    // The tree may be gone by the time the item is picked; the click then does nothing.
    return [weak = QPointer<WorkspaceTree>(&tree), action = std::move(action)] {
        if (weak)
            weak->host().dispatch(action);
    };
}

} // namespace

void document_context_menu(QMenu* menu, WorkspaceTree& tree, const std::optional<std::filesystem::path>& path,
    bool allow_open_in_new_tab, std::optional<TabMenuContext> tab, bool with_show_in_tree)
{
    // Tab items depend on position: the first of three tabs gets no "left" item, the last no
    // "right" item, and a lone tab has neither, with "others" greyed out.
    if (tab) {
        // Capturing by reference is fine because this lambda runs only while the menu is built;
        // the dispatcher it returns owns its action.
        auto close = [&](CloseScope scope) { return dispatcher(tree, Action(TabCloseAction{tab->index, scope})); };
        add_item(menu, "icons/close.svg", QStringLiteral("关闭"), true, close(CloseScope::This));
        add_item(menu, nullptr, QStringLiteral("关闭其他"), tab->count >= 2, close(CloseScope::Others));
        if (tab->index > 0)
            add_item(menu, nullptr, QStringLiteral("关闭左侧标签页"), true, close(CloseScope::Left));
        if (tab->index + 1 < tab->count)
            add_item(menu, nullptr, QStringLiteral("关闭右侧标签页"), true, close(CloseScope::Right));
        add_item(menu, nullptr, QStringLiteral("关闭已保存"), tab->clean > 0, close(CloseScope::Saved));
        add_item(menu, nullptr, QStringLiteral("关闭全部"), true, close(CloseScope::All));
        separate(menu);
    }
    const bool has_path = path.has_value();
    // Without a path this is empty, but each item that uses it is disabled then.
    const std::filesystem::path file = path.value_or(std::filesystem::path());
    auto file_action = [&](TabFileOp op) { return dispatcher(tree, Action(TabFileAction{file, op})); };
    QPointer<QWidget> window(tree.host().window());
    if (with_show_in_tree)
        add_item(menu, "icons/list-tree.svg", QStringLiteral("在文件编辑器中显示"), has_path,
            file_action(TabFileOp::RevealInTree));
    add_item(menu, "icons/folder-open.svg", QStringLiteral("在文件资源管理器中显示"), has_path,
        [window, file] { reveal_in_file_manager(window, file); });
    add_item(menu, "icons/file-plus.svg", QStringLiteral("在新标签页中打开"), has_path && allow_open_in_new_tab,
        file_action(TabFileOp::OpenInTab));
    add_item(menu, "icons/copy.svg", QStringLiteral("复制路径"), has_path,
        [window, file] { copy_path_to_clipboard(window, file); });
    separate(menu);
    add_item(menu, "icons/pencil.svg", QStringLiteral("重命名"), has_path, file_action(TabFileOp::Rename));
    add_item(menu, "icons/trash.svg", QStringLiteral("删除"), has_path, file_action(TabFileOp::Delete));
}

QMenu* tree_row_context_menu(WorkspaceTree& tree, const std::filesystem::path& path, bool is_dir, QWidget* parent)
{
    QMenu* menu = themed_menu(QStringLiteral("tree-row-context-menu"), parent);
    // New entries go into the folder itself, or beside a file: for /a/b.txt that is /a. A path
    // without a parent, such as b.txt, is used as it is.
    const std::filesystem::path folder = is_dir || !path.has_parent_path() ? path : path.parent_path();
    QPointer<WorkspaceTree> weak(&tree);
    auto create = [weak, folder](TreeCreateKind kind) {
        return [weak, folder, kind] {
            if (weak)
                weak->open_tree_create_dialog(folder, kind);
        };
    };
    add_item(menu, "icons/file-plus.svg", QStringLiteral("新建文件"), true, create(TreeCreateKind::File));
    add_item(menu, "icons/folder-plus.svg", QStringLiteral("新建文件夹"), true, create(TreeCreateKind::Folder));
    separate(menu);
    // A folder row shows "open in new tab" greyed out. The row is already in the tree, so the item
    // that reveals it there is left out.
    document_context_menu(menu, tree, path, !is_dir, std::nullopt, false);
    return menu;
}

QString file_manager_uri(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
}

// Asks the file manager over D-Bus to show the item. If that call fails, the containing folder is
// opened instead, and only when both fail is the user told, with the D-Bus error text.
void reveal_in_file_manager(QWidget* window, const std::filesystem::path& path)
{
    if (path.empty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList{file_manager_uri(path)} << QString();
    // Not waited for: the answer only decides whether to fall back.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), qApp);
    // Watcher and connection belong to the application, not the window, so the fallback still runs
    // after the window closes; only the notice needs the window.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
        [window = QPointer<QWidget>(window), folder = path.parent_path()](QDBusPendingCallWatcher* done) {
            // The watcher would otherwise live until the application ends. Deferred deletion keeps
            // it valid for the rest of this handler, which still reads its error.
            done->deleteLater();
            if (!done->isError())
                return;
            // No file manager on the bus: the desktop opens the containing folder.
            if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string()))))
                return;
            if (window)
                kit::notify_user(window, kit::NotificationKind::Error, done->error().message());
        });
}

QString path_clipboard_text(const std::filesystem::path& path)
{
    return QString::fromStdString(path_text(path));
}

void copy_path_to_clipboard(QWidget* window, const std::filesystem::path& path)
{
    if (path.empty())
        return;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) {
        if (window)
            kit::notify_user(window, kit::NotificationKind::Error,
                QStringLiteral("The selected clipboard is not supported with the current system configuration."));
        return;
    }
    clipboard->setText(path_clipboard_text(path));
    // The window is needed only for the notice; with a null one the path is still copied.
    if (window)
        kit::notify_user(window, kit::NotificationKind::Success, QStringLiteral("路径已复制"));
}

} // namespace scrivlet::sidebar
