#include "src/document/image/image_files.h"

#include "src/document/error_texts/error_texts.h"
#include "src/util/atomic_write.h"
#include "src/util/path_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <system_error>

namespace scrivlet::image {
namespace {

namespace fs = std::filesystem;

// The folder may already exist or fail to appear; the write that follows
// reports either way.
void ensure_folder(const fs::path& folder)
{
    std::error_code ignored;
    fs::create_directories(folder, ignored);
}

// The new file goes through a temporary file that is renamed into place, so
// a failed write leaves no half picture under the link's name.
tl::expected<fs::path, std::string> write_new_image(
    const fs::path& folder, std::string_view extension, const QByteArray& bytes)
{
    ensure_folder(folder);
    fs::path target = unique_image_name(folder, extension);
    if (auto written =
            atomic_write(target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        !written)
        return tl::unexpected(error_texts::text(written.error()));
    return target;
}

} // namespace

std::string picked_image_extension(const fs::path& picked)
{
    return path_extension(picked).value_or("png");
}

tl::expected<fs::path, std::string> save_png_image(const QImage& image, const fs::path& folder)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_RGBA8888)))
        return tl::unexpected(writer.errorString().toStdString());
    return write_new_image(folder, "png", bytes);
}

tl::expected<fs::path, std::string> copy_picked_image(const fs::path& picked, const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_regular_file(picked, error))
        return tl::unexpected(std::string("not a regular file"));
    QFile file(QString::fromStdString(picked.string()));
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return tl::unexpected(file.errorString().toStdString());
    return write_new_image(folder, picked_image_extension(picked), bytes);
}

} // namespace scrivlet::image
