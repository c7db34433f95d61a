/*
 * Presents a picture file as a document whose only content is an ImageView. The constructor reads
 * just the dimensions from the file and hands them to the view, where a width of zero means the
 * size is unknown. Both save functions return a fixed error without touching the disk.
 */
#include "src/document/image/image_document.h"

#include "src/document/image/image_view.h"
#include "src/document/image/image_view_widget.h"
#include "src/util/path_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace scrivlet::image {

ImageDimensions read_image_dimensions(const std::filesystem::path& path)
{
    const auto extension = path_extension(path);
    // SVG has no raster header: its pictures have no known size.
    if (!extension || extension->empty() || *extension == "svg" || *extension == "svgz")
        return {};
    const QString name = QString::fromStdString(path.string());
    // A pipe or a device would block the read.
    if (!QFileInfo(name).isFile())
        return {};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The reader works on the open file, so file is declared first and outlives it.
    QImageReader reader(&file, QByteArray::fromStdString(*extension));
    // With detection off, a file whose content differs from its extension yields no size instead
    // of being read as another format.
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // An invalid QSize holds -1 in each direction, which would become a huge number in the
    // unsigned fields below.
    if (!size.isValid())
        return {};
    return {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
}

ImageDocument::ImageDocument(const DocumentSource& source, QObject* parent) : DocumentView(source, parent)
{
    // Without a path the size comes back as 0 × 0, and the view is then always shown fitted.
    const std::filesystem::path path = file_.path.value_or(std::filesystem::path());
    const ImageDimensions size = read_image_dimensions(path);
    viewer_ = std::make_unique<ImageView>(path, size.width, size.height);
}

ImageDocument::~ImageDocument() = default;

SaveOutcome ImageDocument::save()
{
    return SaveOutcome::failed(QStringLiteral("图片文件不支持编辑保存"));
}

tl::expected<void, QString> ImageDocument::save_to(const std::filesystem::path&)
{
    return tl::unexpected(QStringLiteral("文档尚未加载完成或不支持文本保存"));
}

QWidget* ImageDocument::make_derived_view(DerivedViewMaker& /*maker*/)
{
    // The widget refers to the view and does not own it; viewer_ stays with the document.
    return new ImageViewWidget(*viewer_);
}

void ImageDocument::follow_rename(const std::filesystem::path& path)
{
    // The base handles the document's own side of the rename; the view keeps a separate copy of
    // the path for its status text and needs the new one too.
    DocumentView::follow_rename(path);
    viewer_->set_path(path);
}

} // namespace scrivlet::image
