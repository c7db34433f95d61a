/*
 * Puts a read-only large file behind the document interface and leaves the work to its
 * LargeViewModel. The document starts as not loaded; open_large_file() has the model map the file
 * and clears that state on success. The model's signals come back as redraws, document events and
 * fresh statistics in file_, which status_texts() formats. Saving the text is refused, while
 * sorting, removing duplicates and replacing all pass through start_stream_op().
 */
#include "src/document/large_view_document.h"

#include "src/document/large_view/large_file_view.h"
#include "src/document/large_view/large_view_rules.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/ops.h"
#include "src/kit/notification_stack.h"

namespace scrivlet {
namespace {

std::string_view write_back_name(large_file::StreamOp op)
{
    switch (op) {
    case large_file::StreamOp::ReplaceAll: return "替换中";
    case large_file::StreamOp::SortLines: return "行排序中";
    case large_file::StreamOp::DedupLines: return "删除重复行中";
    }
    return "写回中";
}

// A running write-back, else a copy being saved, else the index build while
// it runs or that it failed.
std::string large_progress(const large_view::LargeViewModel& large)
{
    // The first state that applies wins, so a running write-back hides a copy's progress, and a
    // failed index is reported before the unfinished one, which would otherwise read as still
    // building.
    if (const auto op = large.stream_op())
        return progress_text(write_back_name(*op), large.stream_progress());
    if (const auto copy = large.copy_progress())
        return progress_text("副本保存中", *copy);
    if (!large.index_failure().isEmpty())
        return "索引构建失败";
    if (!large.index_ready())
        return progress_text("索引构建中", large.index_progress());
    return {};
}

} // namespace

LargeViewDocument::LargeViewDocument(const DocumentSource& source, QObject* parent) : DocumentView(source, parent)
{
    // Until open_large_file() succeeds, this makes offers() hold back its last entry and
    // start_stream_op() return at once.
    set_not_loaded(true);
    connect(&large_, &kit::Entity::render_requested, this, &kit::Entity::notify);
    connect(&large_, &large_view::LargeViewModel::files_written, this, [this] {
        events_.send({DocumentEvent::Kind::FilesWritten, {}});
    });
    connect(&large_, &large_view::LargeViewModel::changed_by_another_program, this, [this] {
        events_.send({DocumentEvent::Kind::ChangedOnDisk, {}});
    });
    connect(&large_, &large_view::LargeViewModel::totals_changed, this, [this] {
        file_.stats.lines = large_.line_count();
        file_.stats.chars = large_.length();
        // Each install, also after a write-back, reads the file afresh.
        if (large_.has_file()) {
            // Encoding and line break style are taken from the mapped file, so without one the
            // earlier values stay.
            file_.encoding = large_.file()->file()->encoding();
            file_.crlf = large_.crlf();
        }
    });
}

QWidget* LargeViewDocument::focus_widget() const
{
    return large_.has_file() ? large_.focus_widget() : nullptr;
}

QWidget* LargeViewDocument::own_pane(QWidget* parent)
{
    if (!large_.has_file())
        return nullptr;
    // The view is built on the first call that finds a file, and later calls return the same
    // widget whatever parent they pass. The QPointer turns null if the widget is destroyed, and
    // the next call then builds a new one.
    if (!view_)
        view_ = new large_view::LargeFileView(large_, parent);
    return view_;
}

StatusTexts LargeViewDocument::status_texts() const
{
    StatusTexts texts;
    texts.left = std::to_string(file_.stats.chars) + " 字符 · " + std::to_string(file_.stats.lines) + " 行";
    texts.right = std::string(file_.encoding.display_name()) + " · " + (file_.crlf ? "CRLF" : "LF") + " · 只读 · "
        + saved_text(*this);
    texts.index_progress = large_progress(large_);
    return texts;
}

tl::expected<void, QString> LargeViewDocument::save_to(const std::filesystem::path&)
{
    return tl::unexpected(QStringLiteral("文档尚未加载完成或不支持文本保存"));
}

void LargeViewDocument::open_large_file(const QPointer<QWidget>& window)
{
    // Without a path nothing is started, no error is shown and the document stays not loaded.
    if (!file_.path)
        return;
    large_.open(*file_.path, [this, window](std::optional<large_file::Error> error) {
        if (error) {
            // The tab stays; saving stays refused.
            fail_load();
            // The window may have closed while the file was being mapped; the QPointer is null
            // then and the message is dropped.
            if (window)
                kit::notify_user(window, kit::NotificationKind::Error, large_view::error_text(*error));
            return;
        }
        // The state changes before notify(), so whoever redraws on the signal already sees the
        // document as loaded.
        set_not_loaded(false);
        notify();
    });
}

std::optional<QString> LargeViewDocument::write_back_refusal() const
{
    // No value means that no refusal is known beforehand, not that the write-back will succeed.
    // Without a file there is nothing to judge, and start_stream_op() ignores the command anyway.
    if (!large_.has_file())
        return std::nullopt;
    const auto refusal = large_file::certain_write_back_refusal(file_.encoding, large_.length());
    if (!refusal)
        return std::nullopt;
    return QStringLiteral("操作失败：") + large_view::error_text(*refusal);
}

void LargeViewDocument::start_stream_op(large_file::StreamOp op, std::string query, std::string replacement)
{
    // Returns silently, so a caller that wants a reason to show has to ask write_back_refusal()
    // first.
    if (not_loaded() || !large_.has_file() || !file_.path)
        return;
    large_.start_stream_op(*file_.path, op, std::move(query), std::move(replacement));
}

SaveOutcome LargeViewDocument::save()
{
    return SaveOutcome::refused(QStringLiteral("只读大文件不支持保存，请使用「另存为副本」"));
}

SaveOutcome LargeViewDocument::save_over_changes()
{
    // When the model has no write-back to run over the changes, this falls back to the same
    // refusal as a plain save.
    return large_.overwrite_changes() ? SaveOutcome::started() : save();
}

void LargeViewDocument::sort_lines()
{
    start_stream_op(large_file::StreamOp::SortLines, {}, {});
}

void LargeViewDocument::dedup_lines()
{
    start_stream_op(large_file::StreamOp::DedupLines, {}, {});
}

void LargeViewDocument::replace_all(const std::string& find, const std::string& replacement)
{
    start_stream_op(large_file::StreamOp::ReplaceAll, find, replacement);
}

} // namespace scrivlet
