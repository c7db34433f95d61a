#pragma once

#include "src/kit/entity.h"
#include "src/kit/markdown/markdown_nodes.h"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace scrivlet::preview {

// How a preview image reference is looked up: relative references against
// the document's folder, "file://" URIs as paths, web and data URIs as they
// are.
kit::ImageResource resolve_image_resource(const kit::ImageResource& resource,
                                          const std::optional<std::filesystem::path>& base_dir);

// Two resources name the same image: paths component by component, URIs
// and asset names as text.
bool same_image_resource(const kit::ImageResource& a, const kit::ImageResource& b);

// Reads and decodes one resolved image; blocking, for background work.
kit::ImageResult load_image_resource(const kit::ImageResource& resource);

// The images of one document's previews: resolved against the document's
// folder, decoded in the background, the 100 most recently used kept.
class DocImageCache : public kit::Entity, public kit::ImageCache {
    Q_OBJECT

public:
    static constexpr std::size_t capacity = 100;

    explicit DocImageCache(std::optional<std::filesystem::path> base_dir, QObject* parent = nullptr);

    std::optional<kit::ImageResult> load(const kit::ImageResource& resource, QObject* guard,
                                         std::function<void()> waiter) override;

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
        std::optional<kit::ImageResult> result;
        std::vector<Waiter> waiters;
    };
    struct Entry {
        kit::ImageResource resource;
        std::shared_ptr<LoadState> state;
    };

    std::shared_ptr<LoadState> start_load(const kit::ImageResource& resource);

    std::optional<std::filesystem::path> base_dir_;
    std::vector<Entry> entries_; // least recently used first
};

} // namespace scrivlet::preview
