/*
 * Loads a document's images from files, data URIs and the web, and shares each load among the
 * views that ask for it. load() resolves the resource against the base folder, finds or creates an
 * entry, and returns the result if there is one; otherwise it registers a waiter. Reading and
 * decoding run in the background, and finish() then stores the result and wakes the waiters, which
 * are expected to call load() again. Entry and running load share one LoadState, so a load whose
 * entry is dropped can still complete. Errors are kept like images and are not retried while their
 * entry lives.
 */
#include "src/preview/images/doc_image_cache.h"

#include "src/kit/executor.h"
#include "src/preview/images/web_image_fetcher.h"
#include "src/util/markdown.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace scrivlet::preview {
namespace {

// Bounds the memory of a rendered SVG, whose declared size may be anything: 4096 by 4096 pixels at
// 4 bytes each is 64 MiB.
constexpr int max_svg_side = 4096;

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

bool is_web_address(std::string_view uri)
{
    const std::string lower = ascii_lower(uri);
    return lower.starts_with("http://") || lower.starts_with("https://");
}

bool is_web_or_data(std::string_view uri)
{
    return is_web_address(uri) || ascii_lower(uri).starts_with("data:");
}

// A name ending in .svg decides at once; otherwise the first bytes do. After an XML declaration
// the <svg tag may come later, behind comments or a doctype, so it is sought in the first 1024
// bytes.
bool looks_like_svg(const QByteArray& bytes, const std::string& name)
{
    if (ascii_lower(name).ends_with(".svg"))
        return true;
    const QByteArray head = bytes.left(256).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && bytes.left(1024).contains("<svg"));
}

ImageResult decode_svg(const QByteArray& bytes)
{
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return tl::make_unexpected(QStringLiteral("无法解析 SVG 图片"));
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSize(300, 150);
    size = size.boundedTo(QSize(max_svg_side, max_svg_side));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the drawing need not cover all of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

ImageResult decode(const QByteArray& bytes, const std::string& name)
{
    if (looks_like_svg(bytes, name))
        return decode_svg(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return tl::make_unexpected(reader.errorString());
    return image;
}

// Splits at the first comma. Only the header is put in lower case, because case carries data in
// base64. For data:image/svg+xml,%3Csvg... the payload is percent-decoded, and the header's svg
// passes ".svg" as the name, which picks the SVG decoder.
ImageResult decode_data_uri(const std::string& uri)
{
    const std::size_t comma = uri.find(',');
    if (comma == std::string::npos)
        return tl::make_unexpected(QStringLiteral("无效的 data URI"));
    const std::string header = ascii_lower(std::string_view(uri).substr(0, comma));
    const QByteArray payload = QByteArray::fromStdString(uri.substr(comma + 1));
    const QByteArray bytes =
        header.ends_with(";base64") ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload);
    return decode(bytes, header.find("svg") != std::string::npos ? ".svg" : "");
}

ImageResult read_file(const std::string& path)
{
    // A pipe would block the loading thread and a device might never end.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return tl::make_unexpected(QStringLiteral("不是普通文件"));
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return tl::make_unexpected(file.errorString());
    // Read with the cap, not whole: the file may grow after its size is seen.
    const QByteArray bytes = file.size() > max_image_bytes ? QByteArray() : file.read(max_image_bytes + 1);
    // The read asked for one byte above the cap, so a file that grew past it after the size check
    // shows up here as max_image_bytes + 1 bytes and is refused instead of being decoded cut
    // short.
    if (file.size() > max_image_bytes || bytes.size() > max_image_bytes)
        return tl::make_unexpected(QStringLiteral("图片过大"));
    return decode(bytes, path);
}

} // namespace

ImageResource resolve_image_resource(
    const ImageResource& resource, const std::optional<std::filesystem::path>& base_dir)
{
    if (resource.kind != ImageResource::Kind::Uri || is_web_or_data(resource.value))
        return resource;
    const std::string& uri = resource.value;
    if (uri.starts_with("file://")) {
        std::string path = decode_link_path(std::string_view(uri).substr(7));
        // Leading slashes name the root once; a host part stays a relative
        // first folder.
        const std::size_t slashes = path.find_first_not_of('/');
        // ///a.png becomes /a.png, and host/a.png, with no leading slash, is left alone. A path
        // that is empty or all slashes gives npos and becomes "/", which read_file refuses as not
        // a regular file.
        if (slashes != 0)
            path = "/" + path.substr(slashes == std::string::npos ? path.size() : slashes);
        return {ImageResource::Kind::Path, path};
    }
    if (!base_dir)
        return resource;
    const std::filesystem::path decoded(decode_link_path(uri));
    if (decoded.is_absolute())
        return {ImageResource::Kind::Path, decoded.string()};
    return {ImageResource::Kind::Path, (*base_dir / decoded).string()};
}

bool is_web_image(const ImageResource& resource)
{
    return resource.kind == ImageResource::Kind::Uri && is_web_address(resource.value);
}

bool same_image_resource(const ImageResource& a, const ImageResource& b)
{
    if (a.kind != b.kind)
        return false;
    // Paths compare by component, so a//b.png equals a/b.png, but a/../b.png and b.png remain two
    // entries.
    if (a.kind == ImageResource::Kind::Path)
        return std::filesystem::path(a.value) == std::filesystem::path(b.value);
    return a.value == b.value;
}

ImageResult load_image_resource(const ImageResource& resource)
{
    switch (resource.kind) {
    case ImageResource::Kind::Path: return read_file(resource.value);
    case ImageResource::Kind::Asset: return tl::make_unexpected(QStringLiteral("找不到内置资源"));
    case ImageResource::Kind::Uri: break;
    }
    if (ascii_lower(resource.value).starts_with("data:"))
        return decode_data_uri(resource.value);
    if (is_web_address(resource.value))
        return tl::make_unexpected(QStringLiteral("网络图片不在此读取"));
    // A Uri gets here when there was no base folder to resolve it against; its value is read as a
    // path, undecoded.
    return read_file(resource.value);
}

DocImageCache::DocImageCache(std::optional<std::filesystem::path> base_dir, QObject* parent, WebImageFetcher* web)
    : kit::Entity(parent),
      web_(web),
      shared_web_(web == nullptr),
      base_dir_(std::move(base_dir))
{
}

// Returns the image or error once known, else nothing, after noting whom to wake. entries_ runs
// from least to most recently used: a hit on A in A, B, C rotates it to B, C, A, and a miss that
// exceeds the capacity erases the front. The local state pointer keeps the load reachable through
// these moves. A load that fails at once, as when no fetcher is available, already has its result
// here and registers no waiter.
std::optional<ImageResult> DocImageCache::load(
    const ImageResource& resource, QObject* guard, std::function<void()> waiter)
{
    const ImageResource resolved = resolve_image_resource(resource, base_dir_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
        [&](const Entry& entry) { return same_image_resource(entry.resource, resolved); });
    std::shared_ptr<LoadState> state;
    if (found != entries_.end()) {
        state = found->state;
        std::rotate(found, found + 1, entries_.end());
    } else {
        state = start_load(resolved);
        entries_.push_back({resolved, state});
        if (entries_.size() > capacity)
            entries_.erase(entries_.begin());
    }
    if (state->result)
        return *state->result;
    // Every layout pass asks again while the image loads; one wake per view
    // is enough, and more would re-lay it out once per earlier pass.
    const bool waiting = std::any_of(
        state->waiters.begin(), state->waiters.end(), [guard](const Waiter& known) { return known.guard == guard; });
    if (!waiting)
        state->waiters.push_back({guard, std::move(waiter)});
    return std::nullopt;
}

std::shared_ptr<DocImageCache::LoadState> DocImageCache::start_load(const ImageResource& resource)
{
    auto state = std::make_shared<LoadState>();
    if (is_web_image(resource)) {
        start_web_load(resource, state);
        return state;
    }
    // A load that has not begun when the cache goes never begins.
    kit::spawn_in_background(
        this,
        [resource, stop = kit::lifetime_token(this)](const std::stop_token&) -> ImageResult {
            if (stop.stop_requested())
                return tl::make_unexpected(QStringLiteral("已取消"));
            return load_image_resource(resource);
        },
        [state](ImageResult result) { finish(*state, std::move(result)); });
    return state;
}

void DocImageCache::start_web_load(const ImageResource& resource, const std::shared_ptr<LoadState>& state)
{
    // The shared fetcher is made on first use, so documents without web
    // images never start the network machinery.
    WebImageFetcher* web = shared_web_ ? WebImageFetcher::shared() : web_.data();
    if (!web) {
        finish(*state, tl::make_unexpected(QStringLiteral("网络图片不可用")));
        return;
    }
    const QUrl url(QString::fromStdString(resource.value));
    // The bytes arrive on the UI thread; decoding them goes to the background.
    web->fetch(url, this, [this, state](WebImageFetch fetched) {
        if (!fetched) {
            finish(*state, tl::make_unexpected(fetched.error()));
            return;
        }
        kit::spawn_in_background(
            this,
            [body = std::move(*fetched)](const std::stop_token&) {
                return decode(body.bytes, body.content_type == QLatin1String("image/svg+xml") ? ".svg" : "");
            },
            [state](ImageResult result) { finish(*state, std::move(result)); });
    });
}

// The result is set before the wakes, so a waiter that calls load() again from inside its wake
// gets it at once. The list is taken out of the state first, so nothing a waiter does can alter it
// under the loop. Waiters whose guard is gone are skipped.
void DocImageCache::finish(LoadState& state, ImageResult result)
{
    state.result = std::move(result);
    for (Waiter& waiter : std::exchange(state.waiters, {})) {
        if (waiter.guard)
            waiter.wake();
    }
}

void DocImageCache::set_base_dir(std::optional<std::filesystem::path> base_dir)
{
    // Equal when both are empty or both hold the same folder; testing base_dir first keeps the
    // empty case from being dereferenced.
    const bool same = base_dir_.has_value() == base_dir.has_value() && (!base_dir || *base_dir_ == *base_dir);
    if (same)
        return;
    // The folder and the entries change before notify(), so a listener that asks again straight
    // away is resolved against the new folder.
    base_dir_ = std::move(base_dir);
    entries_.clear();
    notify();
}

} // namespace scrivlet::preview
