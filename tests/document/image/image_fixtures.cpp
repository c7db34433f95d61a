/*
 * Supplies the image tests with scratch folders, whole-file reads and writes, and small pictures
 * with predictable pixels. The pictures are computed from their coordinates, so a test can build
 * the same one again and compare.
 */
#include "tests/document/image/image_fixtures.h"

#include <QBuffer>
#include <QImageWriter>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace scrivlet::test {

// The process id in the path keeps test programs running at once apart. Within one process the
// same name gives the same folder, emptied on each call.
fs::path fresh_folder(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-image-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Replaces existing content; the parent folder must exist. The stream is a temporary, so the file
// is closed and complete when the statement ends.
void write_bytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each channel stays within 0 to 255. At (1, 2) the colour is red 40, green 120, blue 60 and alpha
// 255 - 90 = 165; at x = 7 red wraps from 280 to 24.
QImage sample_picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixelColor(
                x, y, QColor(40 * x % 256, 60 * y % 256, (x + y) * 20 % 256, 255 - 30 * (x + y) % 256));
    }
    return picture;
}

QByteArray encode(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(picture);
    return bytes;
}

QByteArray tiny_gif()
{
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
        0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return QByteArray(reinterpret_cast<const char*>(gif), sizeof gif);
}

} // namespace scrivlet::test
