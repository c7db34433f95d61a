#include "src/document/text_document.h"

#include "src/document/error_texts/error_texts.h"
#include "src/document/save_refusals.h"
#include "src/document/table/csv_fonts.h"
#include "src/document/table/csv_table.h"
#include "src/document/write_failures.h"
#include "src/io/file/read_text_file.h"
#include "src/io/file/write_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/first_paint.h"
#include "src/kit/notification_stack.h"
#include "src/kit/utf8_text.h"
#include "src/markup/html/html_parser.h"
#include "src/text/lines/line_operations.h"
#include "src/util/language.h"
#include "src/util/path_helpers.h"
#include "src/util/profile_dirs.h"

#include <algorithm>
#include <future>
#include <utility>

namespace scrivlet {
namespace {

constexpr int preview_refresh_delay_ms = 150;
constexpr std::size_t parallel_count_bytes = 256 * 1024;

using kit::from_utf8;

void notify_first_window(kit::NotificationKind kind, const QString& text)
{
    if (QWidget* window = kit::first_window())
        kit::notify_user(window, kind, text);
}

} // namespace

TextDocument::TextDocument(DocumentSource source, QObject* parent)
    : TextDocument(std::move(source), parent, DerivedViewsLater{})
{
    // The Markdown side (outline) follows the window's first paint.
    if (is_markdown_)
        kit::after_first_paint(this, [this] { start_derived_views(); });
    else
        start_derived_views();
}

TextDocument::TextDocument(DocumentSource source, QObject* parent, DerivedViewsLater)
    : DocumentView(source, parent),
      backup_writer_(this, source.backups_folder.empty() ? backups_dir() : std::move(source.backups_folder))
{
    std::string text = source.text ? std::move(*source.text) : source.loaded ? source.loaded->text : std::string();
    language_ = std::string(language_for_path(file_.path));
    // A long text is counted beside the editor's set-up, which waits on
    // fonts; a short one is not worth a thread.
    std::future<DocumentStats> counted;
    std::future<ChunkedText> chunked;
    if (text.size() >= parallel_count_bytes) {
        if (!file_.large_text)
            counted = std::async(std::launch::async, [&text] { return DocumentStats::compute(text); });
        chunked = std::async(std::launch::async, [&text] { return ChunkedText(text); });
    }
    configure_editor(text);
    // The copy comes before colouring starts: the colouring pass reads it.
    text_copy_ = chunked.valid() ? chunked.get() : ChunkedText(text);
    if (!file_.large_text) {
        file_.stats = counted.valid() ? counted.get() : DocumentStats::compute(text);
    } else {
        file_.stats.chars = text.size();
        file_.stats.lines = source.loaded && source.loaded->line_count ? *source.loaded->line_count : 0;
    }
    // Texts over 10 MiB go without colours and fold ranges, to keep typing
    // responsive.
    if (!file_.large_text)
        colouring_->start(language_, text_copy_.snapshot());
    // The opened file's text is the saved one and shares the copy's chunks,
    // unless a restored backup stands in for it.
    if (source.loaded && source.text)
        file_.saved_text = TextSnapshot(source.loaded->text);
    else if (source.loaded)
        file_.saved_text = text_copy_.snapshot();
    dirty_ = !(file_.saved_text == text);
}

TextDocument::~TextDocument()
{
    // A backup write under way finishes before the document goes, so whoever
    // removes the copy afterwards removes it for good.
    backup_writer_.settle();
    delete editor_.data();
}

void TextDocument::configure_editor(const std::string& text)
{
    editor_ = new kit::CodeEditor;
    colouring_.emplace(this, *editor_,
        TextColouring::Text{[this] { return text_snapshot(); }, [this] { return text_copy_.snapshot(); }});
    if (file_.large_text)
        editor_->use_plain_accessibility();
    editor_->set_language(language_);
    editor_->set_tab_size(4);
    editor_->set_line_numbers(true);
    editor_->setFolding(file_.large_text ? QsciScintilla::NoFoldStyle : QsciScintilla::BoxedTreeFoldStyle, 2);
    editor_->set_editor_font(
        look_.editor_font_family ? std::optional(from_utf8(*look_.editor_font_family)) : std::nullopt,
        look_.editor_font_size);
    editor_->set_soft_wrap(!file_.large_text);
    // At start-up the window paints first and the text follows.
    editor_->set_initial_value(text);
    editor_subscription_ =
        editor_->changes().subscribe([this](const kit::TextChange& change) { on_editor_change(change); });
    // Results worked out from the text before one going in no longer apply,
    // also those that arrive before its change does.
    connect(editor_, &kit::CodeEditor::change_under_way, this, [this] { ++revision_; });
    // Composing is typing too: a pending preview waits for its pause as for
    // typed keys', so that it does not hold a key in the middle of a word.
    connect(editor_, &kit::CodeEditor::composition_changed, this, [this] {
        if (preview_refresh_slot_.is_active())
            schedule_preview_refresh();
    });
    find_ = std::make_unique<FindController>(*editor_, *this, [this] { return text_snapshot(); });
}

bool TextDocument::is_dirty() const
{
    if (file_.large_text)
        return dirty_;
    return !(text_copy_ == file_.saved_text);
}

std::string TextDocument::editor_text() const
{
    return editor_->text_utf8();
}

TextSnapshot TextDocument::text_snapshot() const
{
    // An edit still being completed reaches the copy first.
    editor_->flush_change();
    return text_copy_.snapshot();
}

QWidget* TextDocument::focus_widget() const
{
    return editor_;
}

void TextDocument::on_editor_change(const kit::TextChange& change)
{
    const bool whole = change.start == 0 && change.removed.size() == text_copy_.size();
    const bool prepared = whole && incoming_copy_ && incoming_copy_->snapshot() == change.inserted;
    const bool put_back = whole && !prepared && replaced_text_ && replaced_text_->text.snapshot() == change.inserted;
    std::optional<ChunkedText> incoming = std::exchange(incoming_copy_, std::nullopt);
    EditorHighlighter::LineRecords records = std::exchange(incoming_records_, {});
    std::optional<CountedText> outgoing;
    if (whole && !file_.large_text && change.removed.size() >= kit::CodeEditor::sliced_value_bytes)
        outgoing = CountedText{std::move(text_copy_), file_.stats};
    std::optional<DocumentStats> known_stats;
    if (prepared) {
        text_copy_ = std::move(*incoming);
        known_stats = incoming_stats_;
        colouring_->offer_line_records(std::move(records));
    } else if (put_back) {
        text_copy_ = std::move(replaced_text_->text);
        known_stats = replaced_text_->stats;
    } else if (outgoing) {
        text_copy_ = ChunkedText(change.inserted);
    } else {
        text_copy_.replace(change.start, change.removed.size(), change.inserted);
    }
    if (whole)
        replaced_text_ = std::move(outgoing);
    colouring_->edited(
        TextEdit{change.start, change.start + change.removed.size(), change.start + change.inserted.size()});
    if (file_.large_text) {
        on_text_changed();
        return;
    }
    note_change();
    file_.stats = known_stats ? *known_stats : stats_after(change);
    after_text_change(!(text_copy_ == file_.saved_text));
}

// No edit costs a pass over the rest of a long text: only the edited stretch
// and its two neighbouring characters are counted, and a whole new value
// only once.

DocumentStats TextDocument::stats_after(const kit::TextChange& change) const
{
    if (change.start == 0 && change.inserted.size() == editor_->length())
        return DocumentStats::compute(change.inserted);
    const std::size_t after = change.start + change.inserted.size();
    return file_.stats.after_edit(
        editor_->character_before(change.start), change.removed, change.inserted, editor_->character_at(after));
}

void TextDocument::note_change()
{
    ++revision_;
    find_->text_changed();
}

void TextDocument::on_text_changed()
{
    note_change();
    if (file_.large_text) {
        set_dirty(true);
        notify();
        return;
    }
    file_.stats = DocumentStats::compute(editor_text());
    after_text_change(!(text_copy_ == file_.saved_text));
}

void TextDocument::after_text_change(bool differs)
{
    set_dirty(differs);

    schedule_preview_refresh();
    if (differs) {
        schedule_backup();
    } else {
        discard_backup_later();
    }
    notify();
}

void TextDocument::schedule_preview_refresh()
{
    preview_refresh_slot_.replace(kit::run_after(this, preview_refresh_delay_ms, [this] { refresh_preview(); }));
}

void TextDocument::schedule_backup()
{
    backup_writer_.schedule([this] { run_backup_pass(); });
}

void TextDocument::run_backup_pass()
{
    if (file_.large_text || !is_dirty())
        return;
    std::optional<AutosaveTarget> autosave;
    if (autosave_ && file_.path && composing()) {
        // The composition is not text yet: the backup goes now, the autosave
        // comes with a later pass.
        schedule_backup();
    } else if (autosave_ && file_.path) {
        autosave = AutosaveTarget{*file_.path, file_.encoding, file_.crlf, file_.version};
        // Undo goes back to the text saved now in a step of its own.
        editor_->end_undo_step();
    }

    backup_writer_.write(
        text_snapshot(), file_.backup_id, std::move(autosave), [this](TextSnapshot text, platform::FileStatus version) {
            file_.mark_saved(std::move(text), file_.stats, std::nullopt, version);
            update_image_base();
            // Typing may have gone on while the file was written.
            dirty_ = is_dirty();
            events_.send({DocumentEvent::Kind::DirtyChanged, {}});
            notify();
        });
}

void TextDocument::take_autosaved_version()
{
    if (auto version = backup_writer_.take_autosaved_version())
        file_.version = *version;
}

void TextDocument::discard_backup()
{
    backup_writer_.discard(file_.backup_id);
}

tl::expected<void, WriteError> TextDocument::keep_backup_now()
{
    return backup_writer_.keep_now(file_.backup_id, editor_text(), text_snapshot());
}

void TextDocument::discard_backup_later()
{
    backup_writer_.discard_later(file_.backup_id);
}

void TextDocument::on_theme_changed(const ViewLook& look)
{
    editor_->set_editor_font(
        look.editor_font_family ? std::optional(from_utf8(*look.editor_font_family)) : std::nullopt,
        look.editor_font_size);
    DocumentView::on_theme_changed(look);
}

void TextDocument::update_image_base()
{
    // The preview's image cache follows the document's folder; the preview
    // pane reads it from the path on its next render.
    notify();
}

void TextDocument::outline_jump(std::uint64_t start, std::uint64_t end)
{
    last_outline_jump_ = {start, end, last_outline_jump_.count + 1};
    move_cursor(start);
    notify();
}

bool TextDocument::composing() const
{
    return editor_ && editor_->composing();
}

SaveOutcome TextDocument::save()
{
    if (!file_.path)
        return SaveOutcome::needs_path();
    return write_to(*file_.path, true);
}

SaveOutcome TextDocument::save_over_changes()
{
    if (!file_.path)
        return SaveOutcome::needs_path();
    return write_to(*file_.path, false);
}

tl::expected<void, QString> TextDocument::save_to(const std::filesystem::path& path)
{
    // Another file chosen under Save As was confirmed in the dialog; the
    // document's own file is still compared with what it last saw.
    const bool own_file = file_.path && *file_.path == path;
    SaveOutcome outcome = write_to(path, own_file);
    if (outcome.kind == SaveOutcome::Kind::Saved)
        return {};
    return tl::unexpected(std::move(outcome.message));
}

SaveOutcome TextDocument::write_to(const std::filesystem::path& path, bool compared)
{
    if (auto refusal = save_refusal())
        return SaveOutcome::failed(std::move(*refusal));
    if (editor_->composing())
        return SaveOutcome::failed(QString::fromUtf8(composing_save_refusal));

    std::string text = editor_text();
    // An autosave under way must not land after this save with older text.
    backup_writer_.settle();
    take_autosaved_version();
    const auto written =
        write_text_file(path, text, file_.encoding, file_.crlf, compared ? file_.version : std::nullopt);
    if (!written) {
        if (is_dirty())
            schedule_backup();
        const QString message = from_utf8(error_texts::text(written.error()));
        if (written.error().kind == WriteError::Kind::Changed)
            return SaveOutcome::changed(message);
        // A link is never written through, so the user needs another road.
        std::error_code ignored;
        if (std::filesystem::is_symlink(path, ignored))
            return SaveOutcome::failed(
                message + QStringLiteral("：这是一个符号链接，文本仍在，可用「另存为」保存到别处"));
        return SaveOutcome::failed(message);
    }
    if (!written->unrepresentable.empty()) {
        // Saved as designed, with character references; the user should know.
        notify_first_window(kit::NotificationKind::Warning,
            QStringLiteral("已保存，但有 %1 个字符无法用 %2 编码表示，已写为字符引用（&#…;）")
                .arg(written->unrepresentable.size())
                .arg(from_utf8(std::string(file_.encoding.display_name()))));
    }
    editor_->end_undo_step();
    const DocumentStats stats = DocumentStats::compute(text);
    file_.mark_saved(text_copy_.snapshot(), stats, path, written->version);
    is_markdown_ = is_markdown_path(path);
    discard_backup();
    update_image_base();
    refresh_preview();
    dirty_ = false;
    events_.send({DocumentEvent::Kind::DirtyChanged, {}});
    notify();
    return SaveOutcome::saved();
}

void TextDocument::install_loaded_text(LoadedText loaded, kit::PreparedText prepared, ChunkedText copy)
{
    // No tree is parsed for so large a text; the placeholder's goes too.
    html_parse_slot_.clear();
    html_parse_.reset();
    html_tree_.reset();
    DocumentFile file;
    file.encoding = std::move(loaded.encoding);
    file.backup_id = file_.backup_id;
    file.path = std::move(loaded.path);
    // No pass over the text on the UI thread: bytes and the line index stand in.
    file.stats = DocumentStats{loaded.text.size(), 0, loaded.line_count.value_or(0)};
    file.crlf = loaded.crlf;
    file.version = loaded.version;
    file.large_text = true;
    file_ = std::move(file);
    is_markdown_ = !file_.path || is_markdown_path(*file_.path);
    language_ = std::string(language_for_path(file_.path));
    is_html_ = language_ == "html";

    // Filling the editor is not an edit: keep the flag raised meanwhile so
    // that no dirty event goes out, then lower it.
    dirty_ = true;
    if (prepared) {
        editor_->take_prepared_text(std::move(prepared));
        text_copy_ = std::move(copy);
        on_text_changed();
    } else {
        // The editor's change event fills the copy.
        text_copy_ = ChunkedText();
        set_editor_text(loaded.text);
    }
    file_.saved_text = text_copy_.snapshot();
    dirty_ = false;
    set_not_loaded(false);
    refresh_preview();
    notify();
}

void TextDocument::open_search()
{
    if (offers().text_editing && !opening_message_ && !not_loaded())
        find_->open(false);
}

void TextDocument::open_replace()
{
    if (offers().text_editing && !opening_message_ && !not_loaded())
        find_->open(true);
}

void TextDocument::sort_lines()
{
    start_line_op([](const std::string& text) { return scrivlet::sort_lines(text); }, QStringLiteral("行排序完成"));
}

void TextDocument::dedup_lines()
{
    start_line_op(
        [](const std::string& text) { return scrivlet::dedup_lines(text); }, QStringLiteral("删除重复行完成"));
}

void TextDocument::replace_all(const std::string& find, const std::string& replacement)
{
    if (find.empty())
        return;
    start_line_op(
        [find, replacement](const std::string& text) { return scrivlet::replace_all(find, replacement, text); },
        QStringLiteral("替换完成"));
}

void TextDocument::start_line_op(std::function<LineOpResult(std::string)> job, QString notice)
{
    const std::uint64_t started_at = revision_;
    kit::spawn_in_background(
        this, [job = std::move(job), text = text_snapshot()](const std::stop_token&) { return job(text.flatten()); },
        [this, started_at, notice = std::move(notice)](LineOpResult result) {
            if (revision_ != started_at) {
                notify_first_window(
                    kit::NotificationKind::Warning, QStringLiteral("文档在操作期间已被修改，结果未应用：") + notice);
                return;
            }
            set_editor_text(result.text);
            const QString text = result.count ? QStringLiteral("%1：%2 处").arg(notice).arg(*result.count) : notice;
            notify_first_window(kit::NotificationKind::Success, text);
        });
}

void TextDocument::set_editor_text(const std::string& text)
{
    editor_->set_value(text);
    editor_->select({0, 0});
}

TextDocument::NewText TextDocument::prepare_new_text(std::string text)
{
    ChunkedText copy(text);
    const DocumentStats stats = DocumentStats::compute(text);
    // A text of many lines comes with the highlighter's per-line records,
    // made here rather than on the UI thread; its lines are counted by their
    // breaks, as the editor counts them (records of another count are not
    // taken).
    EditorHighlighter::LineRecords records;
    if (text.size() >= kit::CodeEditor::sliced_value_bytes)
        records = EditorHighlighter::blank_line_records(
            static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    return {std::move(text), std::move(copy), stats, std::move(records)};
}

void TextDocument::set_editor_text(NewText text)
{
    // An edit still being completed reaches the copy before the new text.
    editor_->flush_change();
    incoming_copy_ = std::move(text.copy);
    incoming_stats_ = text.stats;
    incoming_records_ = std::move(text.line_records);
    editor_->take_value(std::move(text.text));
}

void TextDocument::move_cursor(std::uint64_t offset)
{
    const auto clamped = std::min<std::uint64_t>(offset, editor_->length());
    editor_->select({clamped, clamped});
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->ensureCursorVisible();
}

void TextDocument::insert_at_selection(const std::string& text)
{
    const auto selection = editor_->selection();
    editor_->replace_range(selection, text);
    const auto caret = selection.start + text.size();
    editor_->select({caret, caret});
}

bool TextDocument::has_view_modes() const
{
    return (is_markdown_ || is_html_) && !file().large_text;
}

QWidget* TextDocument::make_derived_view(DerivedViewMaker& maker)
{
    if (is_html_)
        return maker.html_preview(*this);
    if (is_markdown_ && !file().large_text)
        return maker.markdown_preview(*this);
    return maker.placeholder();
}

void TextDocument::refresh_derived_views()
{
    // The HTML tree, and the Markdown side: preview text and outline.
    const bool large = file().large_text;
    if (is_html_ && !large)
        start_html_parse();
    if (!large && !is_html_ && is_markdown_) {
        // The preview and the outline share the text; nothing is copied here.
        preview_text_ = text_snapshot();
        outline_pending_ = true;
        notify();
        start_outline_read();
    } else if (!large && !is_html_) {
        outline_slot_.clear();
        outline_read_.reset();
        outline_pending_ = false;
        outline_.clear();
        outline_index_.reset();
    }
}

void TextDocument::start_outline_read()
{
    // Read off the UI thread, one read at a time: an edit that makes the
    // whole text be read again (front matter, a link definition) would
    // otherwise start such a read for every typed key, each with a tree of
    // its own, all at once. The newest text is read next, against the
    // outline just made.
    if (!outline_read_.start())
        return;
    // After an edit only the blocks around it are read again.
    outline_slot_.replace(kit::run_in_background(
        this,
        [text = text_snapshot(), base = outline_index_](const std::stop_token&) {
            return std::make_shared<const OutlineIndex>(base ? update_outline(*base, text) : index_outline(text));
        },
        [this](std::shared_ptr<const OutlineIndex> index) {
            outline_index_ = std::move(index);
            if (outline_read_.finish()) {
                start_outline_read();
                return;
            }
            outline_ = outline_index_->headings;
            outline_pending_ = false;
            notify();
        },
        kit::AtExit::Leave));
}

void TextDocument::start_html_parse()
{
    // Parsed off the UI thread, one parse at a time: on a busy machine the
    // parses of typed keys would otherwise pile up on the pool, each with a
    // tree of its own. The newest text is parsed after the one under way,
    // whose tree is then dropped unseen, as a cancelled parse's would be.
    if (!html_parse_.start())
        return;
    html_parse_slot_.replace(kit::run_on_tree_thread(
        this,
        [text = text_snapshot()](const std::stop_token&) {
            return std::make_shared<const html::HtmlDocument>(html::parse_html(text.flatten()));
        },
        [this](std::shared_ptr<const html::HtmlDocument> tree) {
            if (html_parse_.finish()) {
                kit::free_in_background(std::move(tree));
                start_html_parse();
                return;
            }
            // The replaced tree can be large; it is freed off the UI thread.
            kit::free_in_background(std::exchange(html_tree_, std::move(tree)));
            notify();
        },
        kit::AtExit::Leave));
}

CsvDocument::CsvDocument(DocumentSource source, QObject* parent)
    : TextDocument(std::move(source), parent, DerivedViewsLater{})
{
    if (!preview_held())
        start_csv_parse();
    start_derived_views();
}

void CsvDocument::refresh_derived_views()
{
    // The table is parsed in the background, in split mode only.
    if (!file().large_text && mode() == ViewMode::Split)
        start_csv_parse();
}

void CsvDocument::derived_view_requested()
{
    start_csv_parse();
}

void CsvDocument::start_csv_parse()
{
    // Only the newest parse delivers: storing a task drops the pending one.
    csv_parse_slot_.replace(kit::run_in_background(
        this,
        [text = text_snapshot()](
            const std::stop_token&) { return build_csv_table(text.flatten(), csv_font_measure()); },
        [this](CsvTable table) {
            csv_table_ = std::make_shared<const CsvTable>(std::move(table));
            notify();
        }));
}

StatusTexts CsvDocument::status_texts() const
{
    StatusTexts texts = DocumentView::status_texts();
    // Only the table view hides rows; the editor shows the whole text.
    if (mode() != ViewMode::Edit && csv_table_ && csv_table_->truncated)
        texts.csv_truncated_tip = "表格仅显示前 " + std::to_string(csv_row_limit) + " 行（文件共 "
            + std::to_string(file().stats.lines) + " 行），切换编辑模式可查看完整内容";
    return texts;
}

std::optional<std::string> text_view_mode_group(const std::optional<std::filesystem::path>& path)
{
    if (!path)
        return "markdown";
    const auto extension = path_extension(*path);
    if (extension && (*extension == "htm" || *extension == "html"))
        return "html";
    if (is_markdown_path(*path))
        return "markdown";
    return std::nullopt;
}

} // namespace scrivlet
