#pragma once

#include "src/document/document_view.h"

#include <memory>
#include <vector>

namespace scrivlet {

// A text in the editor: plain, Markdown (with its preview and outline) or
// HTML (with its parsed tree). A text too large for derived views is shown
// in the editor alone.
class TextDocument final : public DocumentView {
public:
    explicit TextDocument(DocumentSource source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Text; }
    bool has_view_modes() const override;
    const std::vector<OutlineHeading>& outline() const override { return outline_; }
    bool outline_pending() const override { return outline_pending_; }
    const std::shared_ptr<const html::HtmlDocument>& html_tree() const override { return html_tree_; }
    void install_loaded_text(LoadedText loaded) override;

private:
    void refresh_derived_views() override;

    std::vector<OutlineHeading> outline_;
    kit::TaskSlot outline_slot_;
    bool outline_pending_ = false;
    std::shared_ptr<const html::HtmlDocument> html_tree_;
};

// A CSV file: its text in the editor and its table beside or instead of it.
class CsvDocument final : public DocumentView {
public:
    explicit CsvDocument(DocumentSource source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Csv; }
    bool has_view_modes() const override { return true; }
    const std::shared_ptr<const CsvTable>& csv_table() const override { return csv_table_; }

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
