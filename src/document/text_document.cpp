#include "src/document/text_document.h"

#include "src/document/table/csv_fonts.h"
#include "src/document/table/csv_table.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/first_paint.h"
#include "src/markup/html/html_parser.h"
#include "src/util/path_helpers.h"

namespace scrivlet {

TextDocument::TextDocument(DocumentSource source, QObject* parent) : DocumentView(std::move(source), parent)
{
    // The Markdown side (outline) follows the window's first paint.
    if (is_markdown_)
        kit::after_first_paint(this, [this] { start_derived_views(); });
    else
        start_derived_views();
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

void TextDocument::install_loaded_text(LoadedText loaded, kit::PreparedText prepared, ChunkedText copy)
{
    // No tree is parsed for so large a text; the placeholder's goes too.
    html_parse_slot_.clear();
    html_tree_.reset();
    DocumentView::install_loaded_text(std::move(loaded), std::move(prepared), std::move(copy));
}

void TextDocument::refresh_derived_views()
{
    // The HTML tree, and the Markdown side: preview text and outline.
    const bool large = file().large_text;
    if (is_html_ && !large)
        start_html_parse();
    if (!large && !is_html_ && is_markdown_) {
        // The preview and the outline share the text; nothing is copied here.
        TextSnapshot text = text_snapshot();
        emit preview_text_changed(text);
        // The outline is parsed off the UI thread; only the newest parse
        // replaces it.
        outline_pending_ = true;
        // After an edit only the blocks around it are read again.
        outline_slot_.replace(kit::run_in_background(
            this,
            [text = std::move(text), base = outline_index_](const std::stop_token&) {
                return std::make_shared<const OutlineIndex>(base ? update_outline(*base, text) : index_outline(text));
            },
            [this](std::shared_ptr<const OutlineIndex> index) {
                outline_ = index->headings;
                outline_index_ = std::move(index);
                outline_pending_ = false;
                notify();
            }));
    } else if (!large && !is_html_) {
        outline_slot_.clear();
        outline_pending_ = false;
        outline_.clear();
        outline_index_.reset();
    }
}

void TextDocument::start_html_parse()
{
    // Parsed off the UI thread; only the newest parse replaces the tree.
    html_parse_slot_.replace(kit::run_in_background(
        this,
        [text = text_snapshot()](const std::stop_token&) {
            return std::make_shared<const html::HtmlDocument>(html::parse_html(text.flatten()));
        },
        [this](std::shared_ptr<const html::HtmlDocument> tree) {
            // The replaced tree can be large; it is freed off the UI thread.
            kit::free_in_background(std::exchange(html_tree_, std::move(tree)));
            notify();
        }));
}

CsvDocument::CsvDocument(DocumentSource source, QObject* parent) : DocumentView(std::move(source), parent)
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

std::optional<std::string> view_mode_group(const std::optional<std::filesystem::path>& path)
{
    switch (document_kind_for_path(path)) {
    case DocumentKind::Csv: return "csv";
    case DocumentKind::Text: return text_view_mode_group(path);
    case DocumentKind::Large:
    case DocumentKind::Image: return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<DocumentView> make_text_document(DocumentSource source)
{
    const auto path = source.loaded ? std::optional(source.loaded->path) : std::nullopt;
    if (document_kind_for_path(path) == DocumentKind::Csv)
        return std::make_unique<CsvDocument>(std::move(source));
    return std::make_unique<TextDocument>(std::move(source));
}

} // namespace scrivlet
