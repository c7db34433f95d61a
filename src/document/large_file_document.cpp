/*
 * Presents a `LargeDocument` through the `DocumentView` interface. The document starts as not
 * loaded; `open_large_file` clears that state once the file is mapped, and stream operations are
 * refused until then. Line and character totals flow back through `totals_changed`, and render
 * requests of the inner document are passed on as this document's own.
 */
#include "src/document/large_file_document.h"

#include "src/io/large_file/large_file.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {

LargeFileDocument::LargeFileDocument(DocumentSource source, QObject* parent) : DocumentView(std::move(source), parent)
{
    set_not_loaded(true);
    connect(&large_, &kit::Entity::render_requested, this, &kit::Entity::notify);
    connect(&large_, &large_view::LargeDocument::totals_changed, this, [this] {
        file_.stats.lines = large_.line_count();
        file_.stats.chars = large_.length();
        // Each install, also after a write-back, reads the file afresh.
        if (large_.has_file()) {
            file_.encoding = large_.file()->file()->encoding();
            file_.crlf = large_.crlf();
        }
    });
}

QWidget* LargeFileDocument::focus_widget() const
{
    // Until the file is mapped and its view has registered a widget, the base class decides where
    // the focus goes.
    if (large_.has_file() && large_.focus_widget())
        return large_.focus_widget();
    return DocumentView::focus_widget();
}

tl::expected<void, QString> LargeFileDocument::save_to(const std::filesystem::path&)
{
    return tl::unexpected(QStringLiteral("文档尚未加载完成或不支持文本保存"));
}

void LargeFileDocument::open_large_file(QPointer<QWidget> window)
{
    if (!file_.path)
        return;
    large_.open(*file_.path, [this, window](std::optional<large_file::Error> error) {
        if (error) {
            // The tab stays; saving stays refused.
            fail_load();
            // The window may have closed while the file was being mapped; the `QPointer` is then
            // null and the error is not shown.
            if (window)
                kit::notify_user(window, kit::NotificationKind::Error, QString::fromStdString(error->message));
            return;
        }
        set_not_loaded(false);
        notify();
    });
}

void LargeFileDocument::start_stream_op(large_file::StreamOp op, std::string query, std::string replacement)
{
    // A request that comes too early is dropped, not queued, and the caller gets no sign of it.
    if (not_loaded() || !large_.has_file() || !file_.path)
        return;
    large_.start_stream_op(*file_.path, op, std::move(query), std::move(replacement));
}

void LargeFileDocument::replace_all(const std::string& find, const std::string& replacement)
{
    start_stream_op(large_file::StreamOp::ReplaceAll, find, replacement);
}

} // namespace scrivlet
