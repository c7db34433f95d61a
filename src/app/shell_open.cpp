// Opening paths: the duplicate check, the size routes and the folder test.

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/document/document_file.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/factory/document_factory.h"
#include "src/document/factory/document_kinds.h"
#include "src/document/large_view_document.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/util/openable_path.h"
#include "src/util/path_helpers.h"
#include "src/util/same_path.h"

#include <algorithm>
#include <system_error>

namespace scrivlet {
namespace {

constexpr std::uint64_t background_load_limit = 10ULL * 1024 * 1024;
constexpr std::uint64_t large_mode_limit = 20ULL * 1024 * 1024;
constexpr std::uint64_t confirmation_limit = 50ULL * 1024 * 1024;
constexpr std::uint64_t refusal_limit = 10ULL * 1024 * 1024 * 1024;
constexpr std::size_t max_dropped_paths = 20;

// The file's size, links followed; none when it cannot be read.
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

// A read result that carries only the path, for documents whose content
// comes later or is not text.
LoadedText path_only(const std::filesystem::path& path)
{
    LoadedText loaded;
    loaded.path = path;
    return loaded;
}

ViewMode group_default(const Settings& settings, const std::optional<std::string>& group)
{
    if (!group)
        return ViewMode::Edit;
    if (*group == "csv")
        return settings.csv_mode;
    if (*group == "html")
        return settings.html_mode;
    return settings.markdown_mode;
}

} // namespace

// Only documents whose text has a derived view to build are named: a
// Markdown or HTML text, or a CSV table, small enough to get one.
std::optional<std::string> AppShell::opening_key(
    const LoadedText* loaded, const std::optional<std::string>& text, const std::optional<std::string>& backup_id) const
{
    std::optional<std::filesystem::path> path;
    if (loaded && !loaded->path.empty())
        path = loaded->path;
    const bool has_text = (text && !text->empty()) || (loaded && !loaded->text.empty());
    if ((path && !document_reads_text(*path)) || !has_text || (loaded && loaded->size > background_load_limit))
        return std::nullopt;
    if (path)
        return opening_key_for_path(*path);
    if (backup_id)
        return opening_key_for_backup(*backup_id);
    return std::nullopt;
}

std::unique_ptr<DocumentView> AppShell::make_document(const LoadedText* loaded, std::optional<std::string> text,
    ViewMode mode, std::uint64_t untitled_number, std::optional<std::string> backup_id)
{
    const auto key = opening_key(loaded, text, backup_id);
    DocumentSource source = document_source();
    source.loaded = loaded;
    source.text = std::move(text);
    source.mode = mode;
    source.untitled_number = untitled_number;
    source.hold_preview = key && held_keys_.erase(*key) > 0;
    // Only the profile's owner keeps the list; a guest must not touch it.
    const bool marks = key && !source.hold_preview && !profile_owner_.is_guest();
    if (marks)
        opening_marker_.begin(*key);
    auto document = scrivlet::make_document(std::move(source));
    if (backup_id)
        document->file().backup_id = *backup_id;
    if (marks) {
        // Its view is built when its tab is first shown, and marked again then.
        opening_marker_.end(*key);
        opening_keys_[document.get()] = *key;
    }
    if (document->preview_held()) {
        // After construction, when the window can show it.
        kit::post_to_ui(this, [this, title = QString::fromStdString(document->file().title())] {
            notify_window(kit::NotificationKind::Warning,
                QStringLiteral("上次打开 %1 时程序未正常结束，已以编辑模式打开，未生成预览").arg(title));
        });
    }
    return document;
}

DocumentSource AppShell::document_source() const
{
    DocumentSource source;
    source.render_cache = render_cache_;
    source.settings = settings();
    source.backups_folder = session_home_.backups_folder();
    return source;
}

void AppShell::document_view_building(const DocumentView& document, bool building)
{
    const auto it = opening_keys_.find(&document);
    if (it == opening_keys_.end())
        return;
    if (building)
        opening_marker_.begin(it->second);
    else
        opening_marker_.end(it->second);
}

std::unique_ptr<DocumentView> AppShell::make_unread_document(const std::filesystem::path& path)
{
    const LoadedText unread = path_only(path);
    DocumentSource source = document_source();
    source.loaded = &unread;
    return scrivlet::make_document(std::move(source));
}

void AppShell::open_path_checked(std::filesystem::path path)
{
    for (std::size_t i = 0; i < tab_count(); ++i) {
        const auto& tab_path = document_at(i)->file().path;
        if (tab_path && is_same_path(*tab_path, path)) {
            tabs_controller_.show_tab(i);
            notify();
            return;
        }
    }
    const auto size = file_size_of(path);
    if (!size || *size <= confirmation_limit) {
        open_document(std::move(path));
        return;
    }
    if (*size <= refusal_limit) {
        open_large_file_dialog(window_, *this, std::move(path), *size >> 20);
        return;
    }
    notify_window(
        kit::NotificationKind::Error, QStringLiteral("文件过大（%1 GB），超过 10GB 只读上限").arg(*size >> 30));
}

void AppShell::open_document(std::filesystem::path path)
{
    if (!document_reads_text(path)) {
        auto document = make_unread_document(path);
        live_settings().remember_recent_file(path);
        push_tab(std::move(document), true);
        return;
    }
    if (const auto size = file_size_of(path)) {
        if (*size > large_mode_limit) {
            open_document_async(std::move(path), true, true);
            return;
        }
        if (*size > background_load_limit) {
            open_document_async(std::move(path), false, true);
            return;
        }
    }
    auto loaded = read_text_file(path);
    if (!loaded) {
        notify_window(kit::NotificationKind::Error, QString::fromStdString(error_texts::text(loaded.error())));
        return;
    }
    const ViewMode mode =
        loaded->size > background_load_limit ? ViewMode::Edit : group_default(settings(), view_mode_group(path));
    auto document = make_document(&*loaded, std::nullopt, mode, 0);
    live_settings().remember_recent_file(path);
    push_tab(std::move(document), true);
}

void AppShell::open_document_async(std::filesystem::path path, bool large_mode, bool save_session)
{
    // Only texts over 10 MiB come this way: the view is built as a large
    // text from the start (no soft wrap, folding or colours), not turned
    // into one after its editor was set up for a small one.
    LoadedText placeholder = path_only(path);
    placeholder.size = std::max(file_size_of(path).value_or(0), large_text_threshold + 1);
    live_settings().remember_recent_file(path);
    if (large_mode) {
        DocumentSource source = document_source();
        source.loaded = &placeholder;
        auto document = make_large_view_document(source);
        LargeViewDocument* view = document.get();
        push_tab(std::move(document), save_session);
        view->open_large_file(window_);
        return;
    }
    DocumentSource source = document_source();
    source.loaded = &placeholder;
    auto document = document_kind_row(DocumentKind::Text).make(std::move(source));
    document->set_not_loaded(true);
    TextDocument* view = document->text_document();
    push_tab(std::move(document), save_session);

    // Dropped with the document when its tab closes before the read ends.
    // The text also goes into the editor's document and into the chunks
    // that snapshots share on that thread, so the UI thread only swaps them in.
    struct Read {
        tl::expected<LoadedText, LoadError> loaded;
        kit::PreparedText prepared;
        ChunkedText copy;
    };
    kit::spawn_in_background(
        view,
        [path = std::move(path), prepared = std::make_shared<kit::PreparedText>(view->editor()->prepare_text())](
            const std::stop_token&) {
            Read read{read_text_file(path), std::move(*prepared)};
            if (!read.loaded || !read.prepared.add(read.loaded->text))
                read.prepared = {};
            else
                read.copy = ChunkedText(read.loaded->text);
            return read;
        },
        [view, window = window_](Read read) {
            auto& result = read.loaded;
            if (result) {
                view->install_loaded_text(std::move(*result), std::move(read.prepared), std::move(read.copy));
                return;
            }
            view->fail_load();
            if (window)
                kit::notify_user(
                    window, kit::NotificationKind::Error, QString::fromStdString(error_texts::text(result.error())));
        });
}

void AppShell::open_paths(std::vector<std::filesystem::path> paths)
{
    for (auto& path : paths) {
        const auto openable = check_openable(path);
        if (!openable)
            continue;
        if (*openable == OpenableKind::Folder)
            open_folder(std::move(path));
        else
            open_path_checked(std::move(path));
    }
    if (DocumentView* document = active_document())
        focus_request_ = FocusRequest{false, document};
    notify();
}

} // namespace scrivlet

namespace scrivlet {

void AppShell::open_handed_over_paths(std::vector<std::filesystem::path> paths)
{
    // A sender may hand over thousands of paths at once; the refusals past
    // the first few are counted in one notice.
    constexpr std::size_t named_refusals = 5;
    std::vector<std::filesystem::path> openable;
    std::size_t refused = 0;
    for (auto& path : paths) {
        // A relative path would name a file of this process's folder, not
        // of the sender's.
        QString reason = QStringLiteral("不是绝对路径");
        if (path.is_absolute()) {
            const auto checked = check_openable(path);
            if (checked) {
                openable.push_back(std::move(path));
                continue;
            }
            reason = QString::fromStdString(error_texts::text(checked.error()));
        }
        if (++refused <= named_refusals)
            notify_window(kit::NotificationKind::Warning,
                QStringLiteral("无法打开 %1：%2").arg(QString::fromStdString(path.native()), reason));
    }
    if (refused > named_refusals)
        notify_window(
            kit::NotificationKind::Warning, QStringLiteral("另有 %1 个路径无法打开").arg(refused - named_refusals));
    open_paths(std::move(openable));
}

void AppShell::open_dropped_paths(std::vector<std::filesystem::path> paths)
{
    if (paths.empty())
        return;
    if (paths.size() > max_dropped_paths) {
        paths.resize(max_dropped_paths);
        notify_window(kit::NotificationKind::Warning, QStringLiteral("一次最多打开 20 个拖入项"));
    }
    for (auto& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
            open_folder(std::move(path));
        else
            open_path_checked(std::move(path));
    }
}

} // namespace scrivlet
