#pragma once

#include "src/kit/entity.h"
#include "src/preview/markdown/markdown_nodes.h"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace scrivlet::preview {

// How a preview image reference is looked up: relative references against
// the document's folder, "file://" URIs as paths, web and data URIs as they
// are.
ImageResource resolve_image_resource(
    const ImageResource& resource, const std::optional<std::filesystem::path>& base_dir);

// Two resources name the same image: paths component by component, URIs
// and asset names as text.
bool same_image_resource(const ImageResource& a, const ImageResource& b);

// Whether a resolved resource is fetched from the web.
bool is_web_image(const ImageResource& resource);

// Reads and decodes one resolved local or data image; blocking, for
// background work. Web images are not read here.
ImageResult load_image_resource(const ImageResource& resource);

class WebImageFetcher;

// The images of one document's previews: resolved against the document's
// folder, web images fetched through `web`, everything decoded in the
// background, the 100 most recently used kept.
class DocImageCache : public kit::Entity, public ImageCache {
    Q_OBJECT

public:
    static constexpr std::size_t capacity = 100;

    // `web` of none: the application's shared fetcher.
    explicit DocImageCache(
        std::optional<std::filesystem::path> base_dir, QObject* parent = nullptr, WebImageFetcher* web = nullptr);

    std::optional<ImageResult> load(
        const ImageResource& resource, QObject* guard, std::function<void()> waiter) override;

    // A new folder forgets every image; the same folder changes nothing.
    void set_base_dir(std::optional<std::filesystem::path> base_dir);
    const std::optional<std::filesystem::path>& base_dir() const { return base_dir_; }

    std::size_t size() const { return entries_.size(); }

private:
    struct Waiter {
        QPointer<QObject> guard;
        std::function<void()> wake;
    };
    struct LoadState {
        std::optional<ImageResult> result;
        std::vector<Waiter> waiters;
    };
    struct Entry {
        ImageResource resource;
        std::shared_ptr<LoadState> state;
    };

    std::shared_ptr<LoadState> start_load(const ImageResource& resource);
    void start_web_load(const ImageResource& resource, const std::shared_ptr<LoadState>& state);
    static void finish(LoadState& state, ImageResult result);

    QPointer<WebImageFetcher> web_;
    bool shared_web_;
    std::optional<std::filesystem::path> base_dir_;
    std::vector<Entry> entries_; // least recently used first
};

} // namespace scrivlet::preview
