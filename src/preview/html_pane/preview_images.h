#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

namespace scrivlet::preview {

// The images of one document's HTML preview: sources resolved against the
// document's folder, decoded off the UI thread by the Qt image plug-ins, at
// most `capacity` kept. Web addresses are not fetched.
class PreviewImages : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t capacity = 100;

    explicit PreviewImages(QObject* parent = nullptr);

    // A new folder forgets every image.
    void set_base_dir(std::optional<std::filesystem::path> folder);
    // The decoded image; null while it loads or when it cannot be shown.
    QImage image(const QString& source);

signals:
    void image_ready();

private:
    struct Entry {
        bool loading = true;
        QImage image;
    };

    std::optional<QString> resolve(const QString& source) const;
    void start_load(const QString& key);
    void evict_beyond_capacity();

    std::optional<std::filesystem::path> base_dir_;
    std::map<QString, Entry> entries_;
    std::deque<QString> order_; // least recently used first
    std::uint64_t generation_ = 0;
};

// A local file path for an image source, or none: "file:" URLs, absolute
// paths, and relative ones (percent-decoded) joined to `base_dir`.
std::optional<std::filesystem::path> resolve_image_path(const QString& source,
                                                        const std::optional<std::filesystem::path>& base_dir);

} // namespace scrivlet::preview
