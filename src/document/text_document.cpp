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
#include "src/util/backup_timing.h"
#include "src/util/language.h"
#include "src/util/path_helpers.h"
#include "src/util/profile_dirs.h"

#include <algorithm>
#include <future>
#include <utility>

namespace scrivlet {
namespace {

constexpr int preview_refresh_delay_ms = 150;
constexpr int backup_delay_ms = static_cast<int>(backup_timing::text_document_delay.count());
// One step of colouring between two events.
constexpr std::chrono::milliseconds highlight_slice{4};

EditorHighlighter::Deadline highlight_deadline()
{
    return std::chrono::steady_clock::now() + highlight_slice;
}
constexpr std::size_t parallel_count_bytes = 256 * 1024;
// An edit that brings more text than this (a formatted or sorted text, a
// long paste) is coloured apart from the window like a new text: in steps
// on the UI thread, each step's restyle would cost a repaint, hundreds of
// them for a text of megabytes.
constexpr std::size_t colour_apart_bytes = 16 * EditorHighlighter::step_bytes;

// A highlighter made off the UI thread, with its first step over `text`
// taken when there is one.
struct PreparedColouring {
    std::optional<EditorHighlighter> highlighter;
    std::optional<HighlightChange> first_step;
    TextSnapshot text;
};

using kit::from_utf8;

void notify_first_window(kit::NotificationKind kind, const QString& text)
{
    if (QWidget* window = kit::first_window())
        kit::notify_user(window, kind, text);
}

// The editor's text as the highlighter reads it: in place in the editor's
// buffer where it can be (see CodeEditor::read).
class EditorHighlightText final : public HighlightText {
public:
    explicit EditorHighlightText(const kit::CodeEditor& editor) : editor_(editor), size_(editor.length()) {}

    std::size_t size() const override { return size_; }
    std::size_t line_count() const override { return editor_.text_line_count(); }
    std::size_t line_start(std::size_t line) const override { return editor_.text_line_start(line); }
    std::size_t line_of(std::size_t offset) const override { return editor_.text_line_of(offset); }
    std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const override
    {
        return editor_.read(start, end, scratch);
    }

private:
    const kit::CodeEditor& editor_;
    std::size_t size_;
};

struct AutosaveTarget {
    std::filesystem::path path;
    TextEncoding encoding;
    bool crlf = false;
    std::optional<platform::FileStatus> seen;
};

struct BackupOutcome {
    TextSnapshot text;
    std::optional<platform::FileStatus> autosaved; // the file as the autosave wrote it
};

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

TextDocument::TextDocument(DocumentSource source, QObject* parent, DerivedViewsLater) : DocumentView(source, parent)
{
    backups_folder_ = source.backups_folder.empty() ? backups_dir() : std::move(source.backups_folder);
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
    const auto start_colouring = [this](PreparedColouring prepared) {
        highlighter_ = std::move(prepared.highlighter);
        colouring_held_ = false;
        if (!highlighter_)
            return;
        highlighter_->tokenize_long_lines_apart();
        editor_->set_style_source([this](kit::ByteRange range) {
            std::vector<kit::StyledRun> runs;
            for (const EditorSpan& span : highlighter_->spans_in({range.start, range.end}))
                runs.push_back({span.start, span.end, span.style});
            return runs;
        });
        // Edited meanwhile: the prepared lines are not the text's.
        if (prepared.first_step && prepared.text.same_version(text_copy_.snapshot()))
            colour_new_text(*prepared.first_step);
        else
            update_highlight(std::nullopt);
    };
    // Texts over 10 MiB go without colours and fold ranges, to keep typing
    // responsive.
    if (!file_.large_text && kit::work_held_for_paint()) {
        // At start-up the first colouring pass follows the window's first
        // paint. Until then a thread compiles the grammar's patterns (on
        // first use), makes the records of every line and colours the first
        // step, so that the UI thread is left with none of it.
        // It joins the held work only once it is ready: on a busy machine
        // the thread may still be at it when the window has painted, and
        // waiting for it there would hold the window.
        colouring_held_ = true;
        prepared_colouring_slot_.replace(kit::run_in_background(
            this,
            [language = language_, opened = text_copy_.snapshot()](const std::stop_token&) {
                PreparedColouring prepared{highlighter_for_language(language), std::nullopt, opened};
                if (prepared.highlighter)
                    prepared.first_step =
                        prepared.highlighter->shift_highlight_spans(std::nullopt, SnapshotHighlightText(opened), true);
                return prepared;
            },
            [this, start_colouring](PreparedColouring prepared) {
                kit::after_first_paint(
                    this, [this, start_colouring, held = std::make_shared<PreparedColouring>(std::move(prepared))] {
                        // Colours go onto the editor's own text, which a
                        // thread may still be filling: waiting for it here
                        // would hold the window.
                        if (editor_)
                            editor_->after_opening_text([start_colouring, held] { start_colouring(std::move(*held)); });
                    });
            }));
    } else if (!file_.large_text) {
        start_colouring({highlighter_for_language(language_), std::nullopt, {}});
    }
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
    settle_backup_writes();
    delete editor_.data();
}

void TextDocument::configure_editor(const std::string& text)
{
    editor_ = new kit::CodeEditor;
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
        if (highlighter_)
            highlighter_->offer_line_records(std::move(records));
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
    update_highlight(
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

void TextDocument::update_highlight(const std::optional<TextEdit>& edit)
{
    if (!highlighter_ || colouring_held_)
        return;
    const HighlightChange change = highlighter_->shift_highlight_spans(
        edit, EditorHighlightText(*editor_), true, EditorHighlighter::step_bytes, highlight_deadline());
    if (edit && edit->new_end - edit->start < colour_apart_bytes)
        apply_highlight(change);
    else
        colour_new_text(change);
}

// A new text's first step is taken; the rest is coloured on the pool.

void TextDocument::colour_new_text(HighlightChange first_step)
{
    whole_pass_slot_.clear();
    editor_->await_colours(false);
    if (first_step.pending || first_step.long_line) {
        first_step.pending = hand_off_colouring();
        first_step.long_line = false;
    }
    apply_highlight(first_step);
}

// A new text is coloured on the pool after its first step; meanwhile keys
// wait for no colouring work but their own lines.

bool TextDocument::hand_off_colouring()
{
    whole_pass_slot_.replace(kit::run_in_background(
        this, highlighter_->hand_off_to_whole_pass(text_snapshot()),
        [this](WholeTextPass pass) { adopt_whole_pass(std::make_shared<WholeTextPass>(std::move(pass))); },
        kit::AtExit::Leave));
    // The editor's background wrap waits for the pass's colours.
    editor_->await_colours(true);
    return highlighter_->pending();
}

// Reading the editor would put all the rest of a text going in by slices
// in at once: the pass waits, a turn at a time, for its last slice.

void TextDocument::adopt_whole_pass(std::shared_ptr<WholeTextPass> pass)
{
    if (editor_->taking_value()) {
        whole_pass_slot_.replace(kit::run_after(this, 0, [this, pass] { adopt_whole_pass(pass); }));
        return;
    }
    whole_pass_slot_.clear();
    editor_->await_colours(false);
    apply_highlight(highlighter_->adopt_whole_pass(
        std::move(*pass), EditorHighlightText(*editor_), EditorHighlighter::step_bytes, highlight_deadline()));
    // The pass's working memory is freed now; its pages go back to the
    // system rather than stay with the pool thread's allocator.
    pass.reset();
    kit::give_back_free_memory(this);
}

// The edited lines are coloured at once; what the edit changed further on
// (an opened comment, a code fence) follows in steps between events.

void TextDocument::apply_highlight(const HighlightChange& change)
{
    if (change.restyle)
        editor_->restyle({change.restyle->start, change.restyle->end});
    if (change.folds_changed) {
        std::vector<kit::FoldRange> folds;
        for (const auto& fold : highlighter_->fold_ranges_snapshot())
            folds.push_back({static_cast<int>(fold.start_line), static_cast<int>(fold.end_line)});
        editor_->set_fold_ranges(folds);
    }
    if (change.long_line)
        colour_long_line();
    if (!change.pending) {
        highlight_slot_.clear();
        return;
    }
    highlight_slot_.replace(kit::run_after(this, 0, [this] { continue_highlight(); }));
}

// As a pass does, further steps wait for a text going in by slices.

void TextDocument::continue_highlight()
{
    if (editor_->taking_value()) {
        highlight_slot_.replace(kit::run_after(this, 0, [this] { continue_highlight(); }));
        return;
    }
    apply_highlight(highlighter_->continue_highlight(
        EditorHighlightText(*editor_), EditorHighlighter::step_bytes, highlight_deadline()));
}

// A line that takes longer to tokenize than a step may is tokenized on the
// pool; the runs shown meanwhile are the old ones, moved with the edit.
void TextDocument::colour_long_line()
{
    long_line_slot_.replace(kit::run_in_background(
        this, highlighter_->hand_off_long_line(),
        [this](LongLinePass pass) { adopt_long_line(std::make_shared<LongLinePass>(std::move(pass))); },
        kit::AtExit::Leave));
}

void TextDocument::adopt_long_line(const std::shared_ptr<LongLinePass>& pass)
{
    if (editor_->taking_value()) {
        long_line_slot_.replace(kit::run_after(this, 0, [this, pass] { adopt_long_line(pass); }));
        return;
    }
    long_line_slot_.clear();
    apply_highlight(highlighter_->adopt_long_line(
        std::move(*pass), EditorHighlightText(*editor_), EditorHighlighter::step_bytes, highlight_deadline()));
}

bool TextDocument::colouring_pending() const
{
    return colouring_held_ || (highlighter_ && (highlighter_->pending() || whole_pass_slot_.is_active()));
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
    backup_slot_.replace(kit::run_after(this, backup_delay_ms, [this] { run_backup_pass(); }));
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

    // The writes run off the UI thread so that typing never waits on the
    // disk, and the text is put in one piece there.
    auto write = [text = text_snapshot(), folder = backups_folder_, backup_id = file_.backup_id, autosave,
                     gate = backup_gate_, ticket = ++backup_tickets_,
                     guard = QPointer<QObject>(this)](const std::stop_token& stop) {
        // Under the gate a save or discard either waits for this write or
        // finds it cancelled; a late write can never bring back an old copy.
        const std::lock_guard lock(gate->mutex);
        BackupOutcome outcome;
        if (stop.stop_requested() || ticket < gate->carried_out)
            return outcome;
        gate->carried_out = ticket;
        const std::string flat = text.flatten();
        const auto backup = write_backup(folder, backup_id, flat);
        gate->on_disk.reset();
        if (backup)
            gate->on_disk = BackupGate::Copy{folder, backup_id, text};
        std::optional<tl::expected<void, WriteError>> autosave_write;
        if (autosave) {
            // A file another program changed is never autosaved over; the
            // backup keeps the text until the user saves and chooses. An
            // earlier autosave's file may not have reached the document yet.
            const auto seen = gate->autosaved ? gate->autosaved : autosave->seen;
            const auto saved = write_text_file(autosave->path, flat, autosave->encoding, autosave->crlf, seen);
            autosave_write = saved ? tl::expected<void, WriteError>() : tl::unexpected(saved.error());
            if (saved) {
                remove_backup(folder, backup_id);
                gate->on_disk.reset();
                gate->autosaved = saved->version;
                outcome.autosaved = saved->version;
            }
        }
        // A write carried out is reported even when a newer pass replaced
        // this one before its result came back: a success dropped there
        // would leave the failure that follows it unshown.
        kit::post_to_ui(guard, [backup, autosave_write] {
            report_write(WriteKind::Backup, backup);
            if (autosave_write)
                report_write(WriteKind::Autosave, *autosave_write);
        });
        outcome.text = text;
        return outcome;
    };
    backup_write_slot_.replace(kit::run_in_background(this, std::move(write), [this](BackupOutcome outcome) {
        if (!outcome.autosaved)
            return;
        file_.mark_saved(std::move(outcome.text), file_.stats, std::nullopt, *outcome.autosaved);
        update_image_base();
        // Typing may have gone on while the file was written.
        dirty_ = is_dirty();
        events_.send({DocumentEvent::Kind::DirtyChanged, {}});
        notify();
    }));
}

void TextDocument::settle_backup_writes()
{
    backup_slot_.clear();
    backup_write_slot_.clear();
    // Waits for a write already under way; later ones see the cancellation.
    const std::lock_guard lock(backup_gate_->mutex);
}

void TextDocument::take_autosaved_version()
{
    const std::lock_guard lock(backup_gate_->mutex);
    if (backup_gate_->autosaved)
        file_.version = *std::exchange(backup_gate_->autosaved, std::nullopt);
}

void TextDocument::discard_backup()
{
    settle_backup_writes();
    const std::lock_guard lock(backup_gate_->mutex);
    backup_gate_->carried_out = ++backup_tickets_;
    remove_backup(backups_folder_, file_.backup_id);
    backup_gate_->on_disk.reset();
}

tl::expected<void, WriteError> TextDocument::keep_backup_now()
{
    const std::lock_guard lock(backup_gate_->mutex);
    backup_gate_->carried_out = ++backup_tickets_;
    std::string text = editor_text();
    const auto& on_disk = backup_gate_->on_disk;
    if (on_disk && on_disk->folder == backups_folder_ && on_disk->backup_id == file_.backup_id && on_disk->text == text)
        return {};
    backup_gate_->on_disk.reset();
    auto written = write_backup(backups_folder_, file_.backup_id, text);
    if (written) {
        // Held as the editor's copy holds it, when that is the same text.
        TextSnapshot kept = text_snapshot();
        if (!(kept == text))
            kept = TextSnapshot(std::move(text));
        backup_gate_->on_disk = BackupGate::Copy{backups_folder_, file_.backup_id, std::move(kept)};
    }
    return written;
}

void TextDocument::discard_backup_later()
{
    backup_slot_.clear();
    backup_write_slot_.clear();
    kit::spawn_in_background(
        this,
        [folder = backups_folder_, backup_id = file_.backup_id, gate = backup_gate_, ticket = ++backup_tickets_](
            const std::stop_token&) {
            const std::lock_guard lock(gate->mutex);
            if (ticket < gate->carried_out)
                return false;
            gate->carried_out = ticket;
            remove_backup(folder, backup_id);
            gate->on_disk.reset();
            return true;
        },
        [](bool) {});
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
    emit outline_jump_requested(start, end);
    move_cursor(start);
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
    settle_backup_writes();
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
        emit preview_text_changed(text_snapshot());
        outline_pending_ = true;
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
