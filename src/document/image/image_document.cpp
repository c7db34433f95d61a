#include "src/document/image/image_document.h"

#include "src/document/document_view.h"
#include "src/document/image/image_view.h"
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
    QImageReader reader(&file, QByteArray::fromStdString(*extension));
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    return {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
}

void attach_image_view(DocumentView& document)
{
    const std::filesystem::path path = document.file().path.value_or(std::filesystem::path());
    const ImageDimensions size = read_image_dimensions(path);
    document.set_image_view(new ImageView(path, size.width, size.height, &document));
}

} // namespace scrivlet::image
