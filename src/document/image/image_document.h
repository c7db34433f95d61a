#pragma once

#include "src/document/document_view.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace scrivlet::image {

class ImageView;

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture's size from its file header, read by the decoder of the
// format that the extension names (the content does not choose it); 0 × 0
// for SVG, an unknown extension, a missing file or a header the decoder
// rejects. No pixels are decoded.
ImageDimensions read_image_dimensions(const std::filesystem::path& path);

// A picture opened in a tab: its viewer fills the document area in every
// view mode, and its text is neither edited nor saved.
class ImageDocument final : public DocumentView {
public:
    explicit ImageDocument(const DocumentSource& source, QObject* parent = nullptr);
    ~ImageDocument() override;

    DocumentKind kind() const override { return DocumentKind::Image; }
    Panes panes() const override { return Panes::Derived; }
    SaveOutcome save() override;
    tl::expected<void, QString> save_to(const std::filesystem::path& path) override;
    void follow_rename(const std::filesystem::path& path) override;
    // It has no text for the link.
    bool takes_image_links() const override { return false; }
    // The viewer fills the document area in place of the editor.
    QWidget* make_derived_view(DerivedViewMaker& maker) override;

    ImageView& viewer() const { return *viewer_; }

private:
    std::unique_ptr<ImageView> viewer_;
};

} // namespace scrivlet::image
