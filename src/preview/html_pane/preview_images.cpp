/*
 * Serves decoded images to a preview by their source text. image() resolves the source to a key
 * and answers from entries_; on a miss it decodes a data URL on the spot or starts a background
 * file read, whose image_ready signal tells the caller to ask again. entries_ and order_ hold the
 * same keys and must change together, as order_ decides what is evicted. A failed read stays
 * stored as a null image, so it is not tried again until it is evicted or the folder changes.
 */
#include "src/preview/html_pane/preview_images.h"

#include "src/kit/executor.h"
#include "src/util/markdown.h"

#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <system_error>

namespace scrivlet::preview {
namespace {

constexpr QLatin1StringView data_prefix("data:");

// "data:image/png;base64,...": decoded at once, nothing to read.
QImage decode_data_url(const QString& source)
{
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    // Data URLs whose header does not end in ;base64, such as percent-encoded ones, give a null
    // image.
    if (comma < 0 || !source.left(comma).endsWith(QLatin1StringView(";base64"), Qt::CaseInsensitive))
        return {};
    return QImage::fromData(QByteArray::fromBase64(source.mid(comma + 1).toLatin1()));
}

QImage read_image_file(const std::filesystem::path& path)
{
    // Pipes and devices would block the reader or never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    QImageReader reader(QString::fromStdString(path.string()));
    // Applies the orientation stored in the file, so that a photo taken sideways appears upright.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

std::optional<std::filesystem::path> resolve_image_path(const QString& source,
                                                        const std::optional<std::filesystem::path>& base_dir)
{
    const QString trimmed = source.trimmed();
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty() || lower.startsWith(QLatin1StringView("http://")) || lower.startsWith(QLatin1StringView("https://"))
        || lower.startsWith(data_prefix))
        return std::nullopt;
    if (trimmed.startsWith(QLatin1StringView("file://"))) {
        const QString local = QUrl(trimmed).toLocalFile();
        return local.isEmpty() ? std::nullopt : std::optional(std::filesystem::path(local.toStdString()));
    }
    std::filesystem::path path(decode_link_path(trimmed.toStdString()));
    if (path.is_absolute())
        return path;
    if (!base_dir)
        return std::nullopt;
    return *base_dir / path;
}

PreviewImages::PreviewImages(QObject* parent) : QObject(parent) {}

void PreviewImages::set_base_dir(std::optional<std::filesystem::path> folder)
{
    if (folder == base_dir_)
        return;
    base_dir_ = std::move(folder);
    entries_.clear();
    order_.clear();
    ++generation_;
}

// The cache key: a data URL as it stands, or a normalised path. Normalising lets img/../a.png and
// a.png under /docs share the one entry /docs/a.png.
std::optional<QString> PreviewImages::resolve(const QString& source) const
{
    if (source.trimmed().startsWith(data_prefix, Qt::CaseInsensitive))
        return source.trimmed();
    const auto path = resolve_image_path(source, base_dir_);
    if (!path)
        return std::nullopt;
    return QString::fromStdString(path->lexically_normal().string());
}

QImage PreviewImages::image(const QString& source)
{
    const auto key = resolve(source);
    if (!key)
        return {};
    if (const auto it = entries_.find(*key); it != entries_.end()) {
        order_.erase(std::find(order_.begin(), order_.end(), *key));
        order_.push_back(*key);
        return it->second.image;
    }
    order_.push_back(*key);
    if (key->startsWith(data_prefix, Qt::CaseInsensitive))
        entries_[*key] = Entry{false, decode_data_url(*key)};
    else
        start_load(*key);
    // The new key is at the back of order_, so with 101 keys the one that goes is the least
    // recently used, not the one just asked for.
    evict_beyond_capacity();
    return entries_.count(*key) ? entries_[*key].image : QImage();
}

void PreviewImages::start_load(const QString& key)
{
    entries_[key] = Entry{};
    const std::uint64_t generation = generation_;
    kit::spawn_in_background(
        this, [path = std::filesystem::path(key.toStdString())](const kit::CancelToken&) { return read_image_file(path); },
        [this, key, generation](QImage image) {
            // The result is dropped when the folder changed after the load began or the entry was
            // evicted meanwhile. The key alone could not show a change of folder, since the same
            // path may have been asked for again since.
            const auto it = entries_.find(key);
            if (generation != generation_ || it == entries_.end())
                return;
            it->second = Entry{false, std::move(image)};
            emit image_ready();
        });
}

void PreviewImages::evict_beyond_capacity()
{
    while (order_.size() > capacity) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

} // namespace scrivlet::preview
