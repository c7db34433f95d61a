#pragma once

#include "src/document/document_commands.h"
#include "src/document/document_view.h"
#include "src/document/large_view/large_view_model.h"

#include <QPointer>

namespace scrivlet {

namespace large_view {
class LargeFileView;
}

// A file too large to edit, shown read-only by the large view. Its file is
// mapped in the background; until then the document shows its loading line.
class LargeViewDocument final : public DocumentView,
                                public FindCommands,
                                public LineCommands,
                                public LargeViewCommands {
public:
    explicit LargeViewDocument(const DocumentSource& source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Large; }
    QWidget* focus_widget() const override;
    QWidget* own_pane(QWidget* parent) override;
    StatusTexts status_texts() const override;
    // The file is never written from the editor, which holds none of it.
    tl::expected<void, QString> save_to(const std::filesystem::path& path) override;
    // Refused: the editor holds none of the file.
    SaveOutcome save() override;
    // Runs the write-back that found the file changed over what it holds now.
    SaveOutcome save_over_changes() override;
    DocumentOffers offers() const override { return {false, false, !not_loaded()}; }

    void open_search() override { large_.toggle_search_bar(); }
    bool replaces_through_dialog() const override { return true; }

    bool confirms_line_ops() const override { return large_.has_file(); }
    std::optional<QString> write_back_refusal() const override;
    // The line commands and the replacement stream into the file itself.
    void sort_lines() override;
    void dedup_lines() override;
    void replace_all(const std::string& find, const std::string& replacement) override;

    void open_goto() override { large_.toggle_goto_bar(); }
    void copy_viewport() override { large_.copy_viewport(); }
    bool saves_copies() const override { return file_.path && large_.has_file(); }
    void save_copy(const std::filesystem::path& path) override { large_.save_copy(path); }

    large_view::LargeViewModel& large() { return large_; }
    const large_view::LargeViewModel& large() const { return large_; }
    // Maps the file; errors go to `window`.
    void open_large_file(const QPointer<QWidget>& window);

private:
    // Rewrites the file in place, once it is mapped.
    void start_stream_op(large_file::StreamOp op, std::string query, std::string replacement);

    large_view::LargeViewModel large_;
    QPointer<large_view::LargeFileView> view_;
};

} // namespace scrivlet
