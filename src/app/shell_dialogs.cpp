#include "src/app/shell_dialogs.h"

#include "src/app/app_shell.h"
#include "src/document/document_view.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"

#include <QFileDialog>
#include <QPointer>

#include <spdlog/spdlog.h>

namespace scrivlet {
namespace {

std::filesystem::path to_path(const QString& text)
{
    return std::filesystem::path(text.toStdString());
}

// Non-modal, so the window stays usable while the picker is open.
QFileDialog* make_file_dialog(QWidget* window, const QString& title)
{
    auto* dialog = new QFileDialog(window, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    return dialog;
}

} // namespace

void open_close_tabs_dialog(QWidget* window, AppShell& shell, std::vector<std::size_t> indices, std::uint64_t dirty_count)
{
    kit::DialogSpec spec{QStringLiteral("close-tabs-dialog"),
                         QStringLiteral("未保存的更改"),
                         QStringLiteral("%1 个标签页有未保存的更改，关闭后这些更改将丢失。").arg(dirty_count),
                         {{QStringLiteral("close-tabs-cancel"), QStringLiteral("取消"), false},
                          {QStringLiteral("close-tabs-discard"), QStringLiteral("不保存关闭"), true}},
                         QStringLiteral("close-tabs-cancel")};
    kit::open_modal_dialog(window, spec, [weak = QPointer<AppShell>(&shell), indices = std::move(indices)](const QString& id) {
        if (id != QStringLiteral("close-tabs-discard") || !weak)
            return;
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            weak->close_tab_at(*it);
    });
}

void open_save_before_close_dialog(QWidget* window, AppShell& shell, DocumentView& document)
{
    kit::DialogSpec spec{QStringLiteral("save-before-close-dialog"),
                         QStringLiteral("未保存的更改"),
                         QStringLiteral("是否保存当前文档？"),
                         {{QStringLiteral("save-and-close"), QStringLiteral("保存"), true},
                          {QStringLiteral("discard-and-close"), QStringLiteral("不保存"), false},
                          {QStringLiteral("cancel-close"), QStringLiteral("取消"), false}},
                         QStringLiteral("cancel-close")};
    auto on_choice = [window = QPointer<QWidget>(window), weak = QPointer<AppShell>(&shell),
                      doc = QPointer<DocumentView>(&document)](const QString& id) {
        if (!weak || !doc)
            return;
        if (id == QStringLiteral("discard-and-close")) {
            weak->close_document(doc);
            return;
        }
        if (id != QStringLiteral("save-and-close"))
            return;
        const SaveOutcome outcome = doc->save();
        switch (outcome.kind) {
        case SaveOutcome::Kind::Failed:
            if (window)
                kit::notify_user(window, kit::NotificationKind::Error, outcome.message);
            return;
        case SaveOutcome::Kind::Saved:
            weak->close_document(doc);
            return;
        case SaveOutcome::Kind::NeedsPath:
            weak->save_active_as(true);
            return;
        }
    };
    kit::open_modal_dialog(window, spec, std::move(on_choice));
}

void open_large_file_dialog(QWidget* window, AppShell& shell, std::filesystem::path path, std::uint64_t size_mib)
{
    kit::DialogSpec spec{QStringLiteral("open-large-file-dialog"),
                         QStringLiteral("打开大文件？"),
                         QStringLiteral("该文件约 %1 MB，仍要打开吗？").arg(size_mib),
                         {{QStringLiteral("open-anyway"), QStringLiteral("仍然打开"), true},
                          {QStringLiteral("open-cancel"), QStringLiteral("取消"), false}},
                         QStringLiteral("open-cancel")};
    kit::open_modal_dialog(window, spec, [weak = QPointer<AppShell>(&shell), path = std::move(path)](const QString& id) {
        if (id == QStringLiteral("open-anyway") && weak)
            weak->open_document(path);
    });
}

void open_about_dialog(QWidget* window)
{
    kit::DialogSpec spec{QStringLiteral("about-dialog"),
                         QStringLiteral("关于 Scrivlet"),
                         QStringLiteral("Scrivlet\n版本 0.1.2\n轻量的 Markdown 与文本编辑器\n\n按 MIT 许可证发布"),
                         {},
                         {}};
    kit::open_modal_dialog(window, spec, {});
}

void prompt_open_file(QWidget* window, AppShell& shell)
{
    QFileDialog* dialog = make_file_dialog(window, QStringLiteral("打开文件"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({
        QStringLiteral("Markdown / 文本 (*.md *.markdown *.mdown *.mkd *.txt)"),
        QStringLiteral("代码 / 配置 (*.rs *.js *.ts *.jsx *.tsx *.css *.scss *.json *.yaml *.yml *.toml *.ini *.sql "
                       "*.html *.xml *.py *.go *.java *.c *.cpp *.cs *.sh *.bat *.ps1 *.log *.csv *.vue *.svelte)"),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.ico *.svg)"),
        QStringLiteral("所有文件 (*)"),
    });
    QObject::connect(dialog, &QFileDialog::fileSelected, &shell, [weak = QPointer<AppShell>(&shell)](const QString& file) {
        if (weak)
            weak->open_path_checked(to_path(file));
    });
    dialog->open();
}

void prompt_open_folder(QWidget* window, AppShell& shell)
{
    QFileDialog* dialog = make_file_dialog(window, QStringLiteral("打开文件夹"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::fileSelected, &shell, [weak = QPointer<AppShell>(&shell)](const QString& folder) {
        if (weak)
            weak->open_folder(to_path(folder));
    });
    dialog->open();
}

void prompt_insert_image(QWidget* window, AppShell& shell)
{
    QFileDialog* dialog = make_file_dialog(window, QStringLiteral("插入图片"));
    dialog->setObjectName(QStringLiteral("insert-image-dialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)"));
    QObject::connect(dialog, &QFileDialog::fileSelected, &shell, [weak = QPointer<AppShell>(&shell)](const QString& file) {
        if (weak)
            weak->copy_picked_image(to_path(file));
    });
    dialog->open();
}

void prompt_save_as(QWidget* window, AppShell& shell, DocumentView& document, bool close_after)
{
    QFileDialog* dialog = make_file_dialog(window, QStringLiteral("另存为"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({QStringLiteral("Markdown (*.md *.markdown)"), QStringLiteral("文本 (*.txt)")});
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
        if (weak)
            weak->after_save_as(path, *doc, close_after);
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, &document, std::move(on_chosen));
    dialog->open();
}

} // namespace scrivlet
