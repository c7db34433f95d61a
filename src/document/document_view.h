#pragma once

#include "src/document/document_file.h"
#include "src/text/highlight/editor_highlighter.h"
#include "src/document/outline.h"
#include "src/document/table/csv_table.h"
#include "src/document/tools/find_bar/find_controller.h"
#include "src/io/large_file/ops.h"
#include "src/kit/code_editor.h"
#include "src/kit/entity.h"
#include "src/kit/event_source.h"
#include "src/kit/executor.h"
#include "src/settings/settings.h"

#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>


namespace scrivlet::preview {
class PreviewRenderCache;
}

namespace scrivlet::html {
struct HtmlDocument;
}

namespace scrivlet::image {
class ImageView;
}

namespace scrivlet::engine {
struct OpenedRecoveryPoint;
}

namespace scrivlet::large_editor {
class LargeEditor;
enum class LargeEditorCommand : std::uint8_t;
}

namespace scrivlet::large_view {
class LargeDocument;
}

namespace scrivlet {

struct LoadedText;

// What a document tells its owner.
struct DocumentEvent {
    enum class Kind { OpenPath, DirtyChanged, Changed };
    Kind kind = Kind::Changed;
    std::filesystem::path path; // OpenPath only
};

struct SaveOutcome {
    enum class Kind { Saved, NeedsPath, Failed };
    Kind kind = Kind::Saved;
    QString message; // Failed only

    static SaveOutcome saved() { return {Kind::Saved, {}}; }
    static SaveOutcome needs_path() { return {Kind::NeedsPath, {}}; }
    static SaveOutcome failed(QString message) { return {Kind::Failed, std::move(message)}; }
};

// What a new document is built from.
struct DocumentSource {
    const LoadedText* loaded = nullptr;       // the file as read, if any
    std::optional<std::string> text;          // replaces the loaded text (a restored backup)
    ViewMode mode = ViewMode::Edit;
    std::shared_ptr<preview::PreviewRenderCache> render_cache;
    Settings settings;
    std::uint64_t untitled_number = 0;        // only without `loaded`
    // Opens in the edit mode without building any derived view, until the
    // user asks for a mode that shows one.
    bool hold_preview = false;
};

// One open document of a tab: its file, its editor and the views derived
// from its text. Lives on the UI thread.
class DocumentView : public kit::Entity {
    Q_OBJECT

public:
    explicit DocumentView(DocumentSource source, QObject* parent = nullptr);
    ~DocumentView() override;

    DocumentFile& file() { return file_; }
    const DocumentFile& file() const { return file_; }
    kit::CodeEditor* editor() const { return editor_; }
    const Settings& settings() const { return settings_; }
    const std::shared_ptr<preview::PreviewRenderCache>& render_cache() const { return render_cache_; }
    const std::vector<OutlineHeading>& outline() const { return outline_; }
    // The outline is being parsed again for a newer text.
    bool outline_pending() const { return outline_pending_; }
    // The parsed HTML of an HTML document, replaced whole when a parse of a
    // newer text finishes.
    const std::shared_ptr<const html::HtmlDocument>& html_tree() const { return html_tree_; }
    // The viewer of an image document, a child of this view; none otherwise.
    image::ImageView* image_view() const { return image_view_; }
    void set_image_view(image::ImageView* view) { image_view_ = view; }
    // The table of a CSV document; none for other kinds.
    const std::shared_ptr<const CsvTable>& csv_table() const { return csv_table_; }

    DocumentKind kind() const { return kind_; }
    void set_kind(DocumentKind kind) { kind_ = kind; }
    ViewMode mode() const { return mode_; }
    bool is_markdown() const { return is_markdown_; }
    bool is_html() const { return is_html_; }
    bool not_loaded() const { return not_loaded_; }
    // No preview, table or HTML tree is built while held.
    bool preview_held() const { return preview_held_; }
    void set_not_loaded(bool not_loaded) { not_loaded_ = not_loaded; }
    bool recovery_incomplete() const { return recovery_incomplete_; }
    const std::optional<QString>& opening_message() const { return opening_message_; }
    bool find_open() const { return find_->bar_open(); }
    FindController& find() { return *find_; }
    const std::string& language() const { return language_; }

    // Advances on every change of the editor text; background results that
    // started from an older revision are not applied.
    std::uint64_t revision() const { return revision_; }

    bool is_dirty() const;
    std::string editor_text() const;
    QWidget* focus_widget() const;

    kit::EventSource<DocumentEvent>& events() { return events_; }

    // Change handling: statistics, dirty flag, debounced preview and backup.
    void on_text_changed();
    void schedule_search();
    void on_theme_changed(const Settings& settings);

    // The backup pass: writes the backup (and autosaves) off the UI thread.
    void run_backup_pass();
    // Cancels pending backup work and deletes the backup copy; a write
    // already under way is waited for, so it cannot bring the copy back.
    void discard_backup();

    // Derived views.
    void refresh_preview();
    void request_view_mode(ViewMode mode);
    void outline_jump(std::uint64_t start, std::uint64_t end);

    // A background load's result for a document opened in its loading
    // state: the text becomes the editor's, held as large text.
    void install_loaded_text(LoadedText loaded);
    // The background load failed: the empty editor shows, and saving stays
    // refused so that nothing is ever written over the unread file.
    void fail_load();

    // The read-only large-file mode: the view's state, the background open
    // of a document created in its loading state (errors go to `window`),
    // and the write-back of its file.
    large_view::LargeDocument& large() const { return *large_; }
    void open_large_file(QPointer<QWidget> window);
    void start_stream_op(large_file::StreamOp op, std::string query, std::string replacement);

    // Saving.
    SaveOutcome save();
    tl::expected<void, QString> save_to(const std::filesystem::path& path);

    // Line operations, computed in the background on a copy of the text.
    void sort_lines();
    void dedup_lines();
    void replace_all(bool large, const std::string& find, const std::string& replacement);

    // Editor updates from outside the editor's own handlers.
    void set_editor_text(const std::string& text);
    void move_cursor(std::uint64_t offset);
    void insert_at_selection(const std::string& text);

    // Engine-backed documents of the experiment mode (document_engine.cpp).
    large_editor::LargeEditor* large_editor() const { return large_editor_.get(); }
    bool engine_backed() const { return engine_backed_; }
    QWidget* large_editor_widget() const { return large_editor_widget_; }
    const std::string& recovery_status() const;
    // The waiting state while the engine opens the file in the background.
    void begin_engine_open(std::filesystem::path path);
    void install_large_editor(engine::OpenedRecoveryPoint opened);
    void fail_engine_open(const QString& message);
    void queue_checkpoint(bool immediate);
    // Writes the checkpoint of unsaved engine text now and waits until the
    // writer has reported on it; for quitting.
    void flush_checkpoint();
    // Withdraws the checkpoint of a tab the user closes.
    void stop_checkpoint();
    // Hands a bulk-bar command to the large editor; false without one.
    bool run_large_editor_command(large_editor::LargeEditorCommand command);

signals:
    // A held preview may now be built: the view of this document is remade.
    void preview_released();
    // The preview's text changed; the Markdown preview pane renders it.
    void preview_text_changed(const QString& text);
    // An outline entry was clicked; the preview highlights that range.
    void outline_jump_requested(std::uint64_t start, std::uint64_t end);

private:
    void configure_editor(const std::string& text);
    void on_editor_change(const kit::TextChange& change);
    void note_change();
    void settle_backup_writes();
    void update_highlight(const std::optional<TextEdit>& edit);
    void apply_highlight(const HighlightChange& change);
    void after_text_change(bool differs);
    void set_dirty(bool dirty);
    void schedule_backup();
    void update_image_base();
    void start_html_parse();
    void start_csv_parse();
    void start_line_op(std::function<struct LineOpResult(std::string)> job, QString notice);
    void connect_large_view();

    void on_large_editor_edited();
    tl::expected<void, QString> start_large_editor_save();
    tl::expected<void, QString> large_editor_save_as(const std::filesystem::path& path);
    void drain_recovery_statuses();

    std::shared_ptr<large_editor::LargeEditor> large_editor_;
    std::shared_ptr<struct EngineRecovery> recovery_;
    QPointer<QWidget> large_editor_widget_;
    kit::Task recovery_status_task_;

    DocumentFile file_;
    Settings settings_;
    std::shared_ptr<preview::PreviewRenderCache> render_cache_;
    QPointer<kit::CodeEditor> editor_;
    std::string language_;
    std::vector<OutlineHeading> outline_;
    std::shared_ptr<const html::HtmlDocument> html_tree_;
    kit::TaskSlot html_parse_slot_;
    image::ImageView* image_view_ = nullptr;
    std::optional<EditorHighlighter> highlighter_;
    // The next step of colouring, at the next turn of the event loop.
    kit::TaskSlot highlight_slot_;
    // At start-up the first colouring pass waits for the window's first
    // paint; edits until then are covered by that pass.
    bool colouring_held_ = false;
    std::optional<QString> opening_message_;
    kit::EventSource<DocumentEvent> events_;
    kit::Subscription editor_subscription_;
    std::unique_ptr<FindController> find_;
    std::shared_ptr<const CsvTable> csv_table_;
    kit::TaskSlot csv_parse_slot_;
    std::unique_ptr<large_view::LargeDocument> large_;

    kit::TaskSlot preview_refresh_slot_;
    kit::TaskSlot outline_slot_;
    bool outline_pending_ = false;
    kit::TaskSlot backup_slot_;
    kit::TaskSlot backup_write_slot_;
    struct BackupGate {
        std::mutex mutex;
    };
    std::shared_ptr<BackupGate> backup_gate_ = std::make_shared<BackupGate>();

    std::uint64_t revision_ = 0;
    DocumentKind kind_ = DocumentKind::Text;
    ViewMode mode_ = ViewMode::Edit;
    bool is_markdown_ = true;
    bool is_html_ = false;
    bool not_loaded_ = false;
    bool preview_held_ = false;
    bool load_failed_ = false;
    bool recovery_incomplete_ = false;
    bool engine_backed_ = false;
    bool dirty_ = false;
};

} // namespace scrivlet
