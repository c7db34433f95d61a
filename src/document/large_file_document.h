#pragma once

#include "src/document/document_view.h"
#include "src/document/large_view/large_document.h"

#include <QPointer>

namespace scrivlet {

// A file too large to edit, shown read-only by the large view. Its file is
// mapped in the background; until then the document shows its loading line.
class LargeFileDocument final : public DocumentView {
public:
    explicit LargeFileDocument(DocumentSource source, QObject* parent = nullptr);

    DocumentKind kind() const override { return DocumentKind::Large; }
    QWidget* focus_widget() const override;
    // The file is never written from the editor, which holds none of it.
    tl::expected<void, QString> save_to(const std::filesystem::path& path) override;
    // Streams the replacement into the file itself.
    void replace_all(const std::string& find, const std::string& replacement) override;

    large_view::LargeDocument& large() { return large_; }
    const large_view::LargeDocument& large() const { return large_; }
    // Maps the file; errors go to `window`.
    void open_large_file(QPointer<QWidget> window);
    // Rewrites the file in place, once it is mapped.
    void start_stream_op(large_file::StreamOp op, std::string query, std::string replacement);

private:
    large_view::LargeDocument large_;
};

} // namespace scrivlet
