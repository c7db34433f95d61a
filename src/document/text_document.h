#pragma once

#include "src/document/document_view.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scrivlet::html {
struct HtmlDocument;
}

namespace scrivlet {

struct CsvTable;

// The view mode group of a text document at `path`: "markdown" for an
// untitled or Markdown text, "html" for an HTML one, else none.
std::optional<std::string> text_view_mode_group(const std::optional<std::filesystem::path>& path);
// The view mode group of a file of `path` opened as text or a table.
std::optional<std::string> view_mode_group(const std::optional<std::filesystem::path>& path);

// A text in the editor: plain, Markdown (with its preview and outline) or
// HTML (with its parsed tree). A text too large for derived views is shown
// in the editor alone.
class TextDocument final : public DocumentView {
public:
    explicit TextDocument(DocumentSource source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Text; }
    bool has_view_modes() const override;
    std::optional<std::string> view_mode_group() const override { return text_view_mode_group(file().path); }
    const std::vector<OutlineHeading>& outline() const override { return outline_; }
    bool outline_pending() const override { return outline_pending_; }
    // The parsed HTML of an HTML document, replaced whole at each refresh.
    const std::shared_ptr<const html::HtmlDocument>& html_tree() const { return html_tree_; }
    void install_loaded_text(LoadedText loaded, kit::PreparedText prepared, ChunkedText copy) override;
    QWidget* make_derived_view(DerivedViewMaker& maker) override;

private:
    void refresh_derived_views() override;
    void start_html_parse();

    std::vector<OutlineHeading> outline_;
    std::shared_ptr<const OutlineIndex> outline_index_; // what the next outline is read against
    kit::TaskSlot outline_slot_;
    bool outline_pending_ = false;
    std::shared_ptr<const html::HtmlDocument> html_tree_;
    kit::TaskSlot html_parse_slot_;
};

// A CSV file: its text in the editor and its table beside or instead of it.
class CsvDocument final : public DocumentView {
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

// The document for a text file: a CSV document for a CSV file, a text
// document otherwise.
std::unique_ptr<DocumentView> make_text_document(DocumentSource source);

} // namespace scrivlet
