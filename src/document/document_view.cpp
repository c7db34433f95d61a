/*
 * Holds the state shared by documents of different kinds: the file record, dirty flag, view mode,
 * and whether loading or opening went wrong. Changes to it end in notify(), which asks for a
 * render, or in an event. The preview can be held back at construction; the first request for a
 * mode other than editing releases it. Saving goes through save() to save_to(), with
 * save_refusal() giving the reason when the state forbids it.
 */
#include "src/document/document_view.h"

#include "src/io/file/read_text_file.h"
#include "src/util/language.h"
#include "src/util/path_helpers.h"

namespace scrivlet {

ViewLook view_look_of(const Settings& settings)
{
    return {settings.theme, settings.editor_font_family, settings.editor_font_size, settings.preview_font_size};
}

DocumentView::DocumentView(const DocumentSource& source, QObject* parent)
    : kit::Entity(parent),
      file_(source.loaded ? DocumentFile::from_loaded(*source.loaded)
                          : DocumentFile::new_untitled(source.untitled_number)),
      look_(view_look_of(source.settings)),
      autosave_(source.settings.autosave),
      render_cache_(source.render_cache),
      mode_(source.hold_preview ? ViewMode::Edit : source.mode),
      preview_held_(source.hold_preview)
{
    // A document without a path counts as Markdown.
    is_markdown_ = !file_.path || is_markdown_path(*file_.path);
    is_html_ = language_for_path(file_.path) == "html";
    // A large text is not counted here: its line count comes from the loader, or is 0 if that has
    // none, and the other counts stay 0.
    if (file_.large_text)
        file_.stats = DocumentStats{0, 0, source.loaded && source.loaded->line_count ? *source.loaded->line_count : 0};
}

DocumentView::~DocumentView() = default;

void DocumentView::start_derived_views()
{
    refresh_preview();
}

const std::vector<OutlineHeading>& DocumentView::outline() const
{
    static const std::vector<OutlineHeading> none;
    return none;
}

// Sends the event on a real change alone and does not ask for a render; on_large_editor_edited(),
// for one, calls notify() itself.
void DocumentView::set_dirty(bool dirty)
{
    if (dirty == dirty_)
        return;
    dirty_ = dirty;
    events_.send({DocumentEvent::Kind::DirtyChanged, {}});
}

void DocumentView::on_theme_changed(const ViewLook& look)
{
    look_ = look;
    notify();
}

void DocumentView::refresh_preview()
{
    // No preview, table or HTML tree is built while held.
    if (!preview_held_)
        refresh_derived_views();
    notify();
}

// Editing is granted at once and leaves a held preview held.
void DocumentView::request_view_mode(ViewMode mode)
{
    if (mode == ViewMode::Edit) {
        mode_ = mode;
        notify();
        return;
    }
    if (preview_held_) {
        // Cleared before refresh_preview(), which would otherwise skip building the derived views.
        preview_held_ = false;
        derived_view_requested();
        emit preview_released();
        refresh_preview();
    }
    // Checked after the release, so a document without view modes still has its preview freed but
    // keeps its mode.
    if (!has_view_modes())
        return;
    mode_ = mode;
    derived_view_requested();
    notify();
}

DocumentView::Panes DocumentView::panes() const
{
    if (!has_view_modes())
        return Panes::Editor;
    switch (mode_) {
    case ViewMode::Edit: return Panes::Editor;
    case ViewMode::Split: return Panes::Split;
    case ViewMode::Preview: return Panes::Derived;
    }
    return Panes::Derived;
}

void DocumentView::follow_rename(const std::filesystem::path& path)
{
    file_.path = path;
    notify();
}

SaveOutcome DocumentView::save()
{
    if (!file_.path)
        return SaveOutcome::needs_path();
    const auto result = save_to(*file_.path);
    return result ? SaveOutcome::saved() : SaveOutcome::failed(result.error());
}

// Writes nothing and fails in every case, with the reason from save_refusal() or, when that has
// none, a general one.
tl::expected<void, QString> DocumentView::save_to(const std::filesystem::path& /*path*/)
{
    return tl::unexpected(save_refusal().value_or(QStringLiteral("文档尚未加载完成或不支持文本保存")));
}

std::optional<QString> DocumentView::save_refusal() const
{
    // Comes first because fail_engine_open() also sets opening_message_; tested the other way
    // round, a failed recovery would be reported as still opening.
    if (recovery_incomplete_)
        return QStringLiteral("恢复未完成：为保护原件，保存已禁用；原件与差异均已保留");
    if (opening_message_)
        return QStringLiteral("文档正在打开，请稍候再保存");
    if (not_loaded_ || load_failed_)
        return QStringLiteral("文档尚未加载完成或不支持文本保存");
    return std::nullopt;
}

// The body leaves its loading line, while load_failed_ keeps save_refusal() refusing.
void DocumentView::fail_load()
{
    not_loaded_ = false;
    load_failed_ = true;
    notify();
}

} // namespace scrivlet
