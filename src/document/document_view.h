#pragma once

#include "src/document/document_file.h"
#include "src/document/document_status.h"
#include "src/kit/entity.h"
#include "src/kit/event_source.h"
#include "src/markup/markdown/outline.h"
#include "src/settings/settings.h"
#include "src/util/document_kind.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::preview {
class PreviewRenderCache;
}

namespace scrivlet {

struct LoadedText;
class TextDocument;
class CsvDocument;

// What a document tells its owner.
struct DocumentEvent {
    // FilesWritten: the document wrote files other than by saving itself
    // (a copy, a rewrite of its file), which a folder listing may show.
    // ChangedOnDisk: a rewrite of the document's file wrote nothing, since
    // another program changed the file; save_over_changes() writes anyway.
    enum class Kind { OpenPath, DirtyChanged, Changed, FilesWritten, ChangedOnDisk };
    Kind kind = Kind::Changed;
    std::filesystem::path path; // OpenPath only
};

struct SaveOutcome {
    // Started: a save runs in the background and reports when it is done.
    // Refused: the document is never saved so; the message says what to do.
    // Changed: another program changed the file since the document read or
    // wrote it; nothing was written and the user chooses what happens.
    enum class Kind { Saved, Started, NeedsPath, Failed, Refused, Changed };
    Kind kind = Kind::Saved;
    QString message; // Failed, Refused and Changed only

    static SaveOutcome saved() { return {Kind::Saved, {}}; }
    static SaveOutcome started() { return {Kind::Started, {}}; }
    static SaveOutcome needs_path() { return {Kind::NeedsPath, {}}; }
    static SaveOutcome failed(QString message) { return {Kind::Failed, std::move(message)}; }
    static SaveOutcome refused(QString message) { return {Kind::Refused, std::move(message)}; }
    static SaveOutcome changed(QString message) { return {Kind::Changed, std::move(message)}; }
};

// The end of a save that ran in the background.
struct BackgroundSaveEnd {
    bool saved = false; // the text on disk is the document's
    std::optional<QString> message; // why it is not, if known
};

// The document commands of the file menu this document takes now.
struct DocumentOffers {
    bool text_editing = false; // save, save as, formatting and the line commands on the editor's text
    bool engine_editing = false; // save, save as, the checkpoint and the line commands through the engine
    bool large_view = false; // the large view's copies and its line commands streamed into the file
};

// Builds the derived views that live in the layers above the documents.
class DerivedViewMaker {
public:
    virtual ~DerivedViewMaker() = default;
    virtual QWidget* markdown_preview(TextDocument& document) = 0;
    virtual QWidget* html_preview(TextDocument& document) = 0;
    virtual QWidget* csv_table(CsvDocument& document) = 0;
    // Stands where a document shows no derived view, or holds it back.
    virtual QWidget* placeholder() = 0;
};

// What the views of a document draw with: the theme, the editor's font (no
// family: the theme's own) and the preview's text size.
struct ViewLook {
    ThemeMode theme = ThemeMode::Dark;
    std::optional<std::string> editor_font_family;
    float editor_font_size = 14.0f;
    float preview_font_size = 15.0f;
};

ViewLook view_look_of(const Settings& settings);

// What a new document is built from.
struct DocumentSource {
    const LoadedText* loaded = nullptr; // the file as read, if any
    std::optional<std::string> text; // replaces the loaded text (a restored backup)
    ViewMode mode = ViewMode::Edit;
    std::shared_ptr<preview::PreviewRenderCache> render_cache;
    Settings settings;
    std::uint64_t untitled_number = 0; // only without `loaded`
    // Opens in the edit mode without building any derived view, until the
    // user asks for a mode that shows one.
    bool hold_preview = false;
    // Where the backup copy goes; empty: the profile's backups folder.
    std::filesystem::path backups_folder;
};

// One open document of a tab: its file, its dirty state, saving, the
// commands it offers, its status texts and the panes it shows. Only text
// documents hold an editor (see TextDocument). Lives on the UI thread.
class DocumentView : public kit::Entity {
    Q_OBJECT

public:
    explicit DocumentView(const DocumentSource& source, QObject* parent = nullptr);
    ~DocumentView() override;
    DocumentView(const DocumentView&) = delete;
    DocumentView& operator=(const DocumentView&) = delete;

    // The text document this is, or none for a kind without an editor.
    virtual TextDocument* text_document() { return nullptr; }
    virtual const TextDocument* text_document() const { return nullptr; }

    DocumentFile& file() { return file_; }
    const DocumentFile& file() const { return file_; }
    const ViewLook& look() const { return look_; }
    bool autosave() const { return autosave_; }
    const std::shared_ptr<preview::PreviewRenderCache>& render_cache() const { return render_cache_; }
    // The headings of a Markdown text; empty for other documents.
    virtual const std::vector<OutlineHeading>& outline() const;
    // The outline is being parsed again for a newer text.
    virtual bool outline_pending() const { return false; }

    virtual DocumentKind kind() const = 0;
    // Opened through the engine in the experiment mode.
    virtual bool engine_backed() const { return false; }
    ViewMode mode() const { return mode_; }
    // Whether the user chooses between editing, split and preview.
    virtual bool has_view_modes() const { return false; }
    // The group whose view mode the settings remember for new documents:
    // "markdown", "html", "csv", or none.
    virtual std::optional<std::string> view_mode_group() const { return std::nullopt; }
    // Which panes the document area shows.
    enum class Panes : std::uint8_t { Editor, Split, Derived };
    virtual Panes panes() const;
    // The file was renamed on disk; the document follows it.
    virtual void follow_rename(const std::filesystem::path& path);
    bool is_markdown() const { return is_markdown_; }
    bool is_html() const { return is_html_; }
    bool not_loaded() const { return not_loaded_; }
    // No preview, table or HTML tree is built while held.
    bool preview_held() const { return preview_held_; }
    void set_not_loaded(bool not_loaded) { not_loaded_ = not_loaded; }
    bool recovery_incomplete() const { return recovery_incomplete_; }
    const std::optional<QString>& opening_message() const { return opening_message_; }

    virtual bool is_dirty() const { return dirty_; }
    // An input method is composing in the document's editor: what it shows
    // is not text yet, so nothing saves or exports until it is committed
    // or cancelled.
    virtual bool composing() const { return false; }
    // The widget that takes the keys; none while the kind shows nothing
    // that does.
    virtual QWidget* focus_widget() const { return nullptr; }
    // A kind that shows a widget of its own in place of the editor and the
    // derived view builds it here, once, when it has something to show: the
    // large view of a mapped file, the engine's editor once open. None until
    // then, and for the kinds that show the editor.
    virtual QWidget* own_pane(QWidget* /*parent*/) { return nullptr; }
    // The view derived from the text, beside or in place of the editor.
    virtual QWidget* make_derived_view(DerivedViewMaker& maker) { return maker.placeholder(); }

    kit::EventSource<DocumentEvent>& events() { return events_; }

    virtual void on_theme_changed(const ViewLook& look);
    void set_autosave(bool autosave) { autosave_ = autosave; }

    // Derived views.
    void refresh_preview();
    void request_view_mode(ViewMode mode);

    // The background load failed: saving stays refused so that nothing is
    // ever written over the unread file.
    void fail_load();

    // Saving.
    virtual SaveOutcome save();
    // save() once the user chose to replace what another program wrote.
    virtual SaveOutcome save_over_changes() { return save(); }
    virtual tl::expected<void, QString> save_to(const std::filesystem::path& path);

    // The commands of the menus and keys, each kind running them its own way.
    virtual DocumentOffers offers() const { return {}; }
    // The commands only some kinds take (document_commands.h); none where
    // this kind does not.
    template <typename Commands>
    Commands* commands()
    {
        return dynamic_cast<Commands*>(this);
    }
    template <typename Commands>
    const Commands* commands() const
    {
        return dynamic_cast<const Commands*>(this);
    }
    // A picture's link can be inserted at the cursor.
    virtual bool takes_image_links() const { return true; }
    // The status bar's texts for this document, without its file size.
    virtual StatusTexts status_texts() const;
    // Once a save that ran in the background is over, how it ended; none
    // while it runs, and for kinds that save at once.
    virtual std::optional<BackgroundSaveEnd> background_save_end() const { return std::nullopt; }

signals:
    // A held preview may now be built: the view of this document is remade.
    void preview_released();

protected:
    void set_dirty(bool dirty);
    // Why no save may write the file now: a failed recovery, an open or a
    // load not yet done.
    std::optional<QString> save_refusal() const;
    // The views derived from the text, built again after a change.
    virtual void refresh_derived_views() {}
    // The user asked for a mode that shows the derived view.
    virtual void derived_view_requested() {}
    // The first build of the derived views, once the subclass is complete.
    void start_derived_views();

    DocumentFile file_;
    std::optional<QString> opening_message_;
    kit::EventSource<DocumentEvent> events_;
    ViewLook look_;
    bool autosave_ = false;
    bool is_markdown_ = true;
    bool is_html_ = false;
    bool recovery_incomplete_ = false;
    bool dirty_ = false;

private:
    std::shared_ptr<preview::PreviewRenderCache> render_cache_;
    ViewMode mode_ = ViewMode::Edit;
    bool not_loaded_ = false;
    bool preview_held_ = false;
    bool load_failed_ = false;
};

} // namespace scrivlet
