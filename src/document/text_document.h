#pragma once

#include "src/document/backup_writer.h"
#include "src/document/document_commands.h"
#include "src/document/document_view.h"
#include "src/document/text_colouring.h"
#include "src/document/tools/find_bar/find_controller.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/text/highlight/editor_highlighter.h"
#include "src/util/atomic_write.h"
#include "src/util/text_snapshot.h"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet::html {
struct HtmlDocument;
}

namespace scrivlet {

struct CsvTable;

// The view mode group of a text document at `path`: "markdown" for an
// untitled or Markdown text, "html" for an HTML one, else none.
std::optional<std::string> text_view_mode_group(const std::optional<std::filesystem::path>& path);

// A text in the editor: plain, Markdown (with its preview and outline) or
// HTML (with its parsed tree), with its colours, its find bar and its backup
// copy. A text too large for derived views is shown in the editor alone.
class TextDocument : public DocumentView, public FindCommands, public LineCommands {
    Q_OBJECT

public:
    explicit TextDocument(DocumentSource source, QObject* parent = nullptr);
    ~TextDocument() override;

    TextDocument* text_document() override { return this; }
    const TextDocument* text_document() const override { return this; }

    kit::CodeEditor* editor() const { return editor_; }
    const std::string& language() const { return language_; }
    // Colours of the current text are still being worked out.
    bool colouring_pending() const { return colouring_ && colouring_->pending(); }
    bool find_open() const { return find_->bar_open(); }
    FindController& find() { return *find_; }

    DocumentKind kind() const override { return DocumentKind::Text; }
    bool has_view_modes() const override;
    std::optional<std::string> view_mode_group() const override { return text_view_mode_group(file().path); }
    const std::vector<OutlineHeading>& outline() const override { return outline_; }
    bool outline_pending() const override { return outline_pending_; }
    // The parsed HTML of an HTML document, replaced whole at each refresh.
    const std::shared_ptr<const html::HtmlDocument>& html_tree() const { return html_tree_; }
    QWidget* make_derived_view(DerivedViewMaker& maker) override;

    // Advances on every change of the editor text; background results that
    // started from an older revision are not applied.
    std::uint64_t revision() const { return revision_; }

    bool is_dirty() const override;
    bool composing() const override;
    std::string editor_text() const;
    // The editor's text now, without copying it: background work takes
    // this and reads or flattens it there.
    TextSnapshot text_snapshot() const;
    QWidget* focus_widget() const override;

    // Change handling: statistics, dirty flag, debounced preview and backup.
    void on_text_changed();
    void on_theme_changed(const ViewLook& look) override;

    // The backup pass: writes the backup (and autosaves) off the UI thread.
    void run_backup_pass();
    // Cancels pending backup work and deletes the backup copy; a write
    // already under way is waited for, so it cannot bring the copy back.
    void discard_backup();
    // The same without waiting: the copy goes once a write under way is done.
    void discard_backup_later();
    // Writes the backup copy of the editor's text now, after a write under
    // way, unless the copy on disk already holds these very bytes; no write
    // scheduled earlier replaces it afterwards.
    tl::expected<void, WriteError> keep_backup_now();
    // Later backup passes write into `folder`; the copy already written stays.
    void set_backups_folder(std::filesystem::path folder) { backup_writer_.set_folder(std::move(folder)); }
    const std::filesystem::path& backups_folder() const { return backup_writer_.folder(); }

    // Moves the cursor to a heading of the outline, which the preview
    // then highlights.
    void outline_jump(std::uint64_t start, std::uint64_t end);
    // The heading jumped to last: its range, and how many jumps were made.
    struct OutlineJump {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t count = 0;
    };
    const OutlineJump& last_outline_jump() const { return last_outline_jump_; }
    // The text the preview shows, taken once per pause in typing; shared
    // with the editor's copy, not copied.
    const TextSnapshot& preview_text() const { return preview_text_; }

    // A background load's result for a document opened in its loading
    // state: the text becomes the editor's, held as large text. `prepared`,
    // when given, already holds that text for the editor, and `copy` holds
    // it in chunks for snapshots.
    void install_loaded_text(LoadedText loaded, kit::PreparedText prepared, ChunkedText copy);

    SaveOutcome save() override;
    SaveOutcome save_over_changes() override;
    tl::expected<void, QString> save_to(const std::filesystem::path& path) override;

    DocumentOffers offers() const override { return {true, false, false}; }
    void open_search() override;
    void open_replace() override;

    void sort_lines() override;
    void dedup_lines() override;
    void replace_all(const std::string& find, const std::string& replacement) override;

    // Holds the task of a background formatting run: a newer run replaces
    // it, and closing the document cancels it.
    void hold_format_task(kit::Task task) { format_slot_.replace(std::move(task)); }

    // Editor updates from outside the editor's own handlers.
    void set_editor_text(const std::string& text);
    // A whole new text with the copy and counts that go with it, made on any
    // thread, so that putting it in copies and counts nothing more. A text
    // of many lines may still be going in on return (CodeEditor::take_value);
    // the document stays the old text until it is in.
    struct NewText {
        std::string text;
        ChunkedText copy;
        DocumentStats stats;
        EditorHighlighter::LineRecords line_records;
    };
    static NewText prepare_new_text(std::string text);
    void set_editor_text(NewText text);
    void move_cursor(std::uint64_t offset);
    void insert_at_selection(const std::string& text);

protected:
    // For a kind that starts its own derived views once it is complete.
    struct DerivedViewsLater {};
    TextDocument(DocumentSource source, QObject* parent, DerivedViewsLater);
    void refresh_derived_views() override;

private:
    // Writes the editor's text to `path`; with `compared`, only over the
    // version of the file the document last read or wrote.
    SaveOutcome write_to(const std::filesystem::path& path, bool compared);
    void configure_editor(const std::string& text);
    void on_editor_change(const kit::TextChange& change);
    DocumentStats stats_after(const kit::TextChange& change) const;
    void note_change();
    // The file an autosave wrote is the one the next save compares with,
    // also when the autosave's own report never came back.
    void take_autosaved_version();
    void after_text_change(bool differs);
    void schedule_preview_refresh();
    void schedule_backup();
    void update_image_base();
    void start_line_op(std::function<struct LineOpResult(std::string)> job, QString notice);
    void start_outline_read();
    void start_html_parse();

    QPointer<kit::CodeEditor> editor_;
    std::string language_;
    // Made with the editor, which it colours.
    std::optional<TextColouring> colouring_;
    kit::Subscription editor_subscription_;
    std::unique_ptr<FindController> find_;

    // The editor's text kept in step with its changes, for snapshots.
    ChunkedText text_copy_;
    // While a prepared text goes into the editor: its copy and counts.
    std::optional<ChunkedText> incoming_copy_;
    DocumentStats incoming_stats_;
    EditorHighlighter::LineRecords incoming_records_;
    // The long text the last whole replacement took out, with its counts:
    // the undo of a format, or the redo after that undo, puts back exactly
    // these bytes, which are then neither copied nor counted again.
    struct CountedText {
        ChunkedText text;
        DocumentStats stats;
    };
    std::optional<CountedText> replaced_text_;

    kit::TaskSlot preview_refresh_slot_;
    kit::TaskSlot format_slot_;
    // One background read of the text at a time: a text that changes while
    // one is under way is read once it ends, the newest text only.
    class SerialRead {
    public:
        // False while a read is under way; the newer text is then noted.
        bool start()
        {
            if (running_) {
                pending_ = true;
                return false;
            }
            running_ = true;
            return true;
        }
        // The read ended; true when a newer text waits to be read.
        bool finish()
        {
            running_ = false;
            return std::exchange(pending_, false);
        }
        void reset() { running_ = pending_ = false; }

    private:
        bool running_ = false;
        bool pending_ = false;
    };

    BackupWriter backup_writer_;

    std::uint64_t revision_ = 0;

    TextSnapshot preview_text_;
    OutlineJump last_outline_jump_;
    std::vector<OutlineHeading> outline_;
    std::shared_ptr<const OutlineIndex> outline_index_; // what the next outline is read against
    kit::TaskSlot outline_slot_;
    bool outline_pending_ = false;
    SerialRead outline_read_;
    std::shared_ptr<const html::HtmlDocument> html_tree_;
    kit::TaskSlot html_parse_slot_;
    SerialRead html_parse_;
};

// A CSV file: its text in the editor and its table beside or instead of it.
class CsvDocument final : public TextDocument {
public:
    explicit CsvDocument(DocumentSource source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Csv; }
    bool has_view_modes() const override { return true; }
    std::optional<std::string> view_mode_group() const override { return "csv"; }
    // A table replaces through the literal dialog, not the find bar.
    bool replaces_through_dialog() const override { return true; }
    // The table, once parsed.
    const std::shared_ptr<const CsvTable>& csv_table() const { return csv_table_; }
    QWidget* make_derived_view(DerivedViewMaker& maker) override { return maker.csv_table(*this); }
    StatusTexts status_texts() const override;

private:
    void refresh_derived_views() override;
    void derived_view_requested() override;
    void start_csv_parse();

    std::shared_ptr<const CsvTable> csv_table_;
    kit::TaskSlot csv_parse_slot_;
};

} // namespace scrivlet
