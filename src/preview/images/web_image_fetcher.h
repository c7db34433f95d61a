#pragma once

#include <tl/expected.hpp>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace scrivlet::preview {

// The most bytes read for one preview image, from the web or from a file.
inline constexpr qint64 max_image_bytes = 20 * 1024 * 1024;

// Bounds on fetching an image named by a document, which is outside input.
struct WebImageLimits {
    qint64 max_bytes = max_image_bytes;
    int timeout_ms = 20'000; // from the request's start to its last byte
    int max_redirects = 5;
    int max_parallel = 4;
};

struct WebImageBody {
    QByteArray bytes;
    QString content_type; // lower case, without parameters
};
using WebImageFetch = tl::expected<WebImageBody, QString>;

// Fetches http and https images without blocking the thread it lives on,
// which needs an event loop. It sends no cookies and no credentials, follows
// only redirects that are not less safe, and accepts only a successful
// answer of an image type within the limits; anything else is an error.
class WebImageFetcher : public QObject {
    Q_OBJECT

public:
    explicit WebImageFetcher(WebImageLimits limits = {}, QObject* parent = nullptr);
    ~WebImageFetcher() override;

    // The application's fetcher, created on first use on the calling thread.
    static WebImageFetcher* shared();

    // Queues one fetch; `done` runs once on this object's thread, unless
    // `owner` is destroyed first, which also stops the fetch.
    void fetch(const QUrl& url, QObject* owner, std::function<void(WebImageFetch)> done);

    const WebImageLimits& limits() const { return limits_; }

private:
    struct Job {
        QUrl url;
        QPointer<QObject> owner;
        std::function<void(WebImageFetch)> done;
    };

    void start_queued();
    void start(Job job);

    WebImageLimits limits_;
    QNetworkAccessManager* network_;
    std::deque<Job> queue_;
    int running_ = 0;
};

} // namespace scrivlet::preview
