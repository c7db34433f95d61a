/*
 * Downloads images over HTTP, a few at a time, and reports each as bytes with a media type or as
 * an error text. fetch() puts a job into queue_, start_queued() takes jobs from it while running_
 * is below the limit, and start() wires the signals of one reply to a shared settle step. That
 * step gives the slot back, calls the job's callback and looks at the queue again, so the end of
 * one transfer starts the next.
 */
#include "src/preview/images/web_image_fetcher.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <optional>

namespace scrivlet::preview {
namespace {

QString media_type(const QNetworkReply& reply)
{
    const QString header = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    return header.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool successful(const QNetworkReply& reply)
{
    // A reply without a status gives 0 here and so counts as unsuccessful.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// Why a successful answer is not taken, or nothing.
std::optional<QString> refusal(const QNetworkReply& reply, qint64 max_bytes)
{
    if (!media_type(reply).startsWith(QLatin1String("image/")))
        return QStringLiteral("不是图片");
    // The length is optional: without one the answer passes here, and the count of received bytes
    // in start() keeps the limit.
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > max_bytes)
        return QStringLiteral("图片过大");
    return std::nullopt;
}

QNetworkRequest image_request(QUrl url, const WebImageLimits& limits)
{
    // Credentials written into the address are never sent.
    url.setUserInfo({});
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.max_redirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", "image/*");
    // The size cap counts the bytes as sent, so nothing is inflated behind it.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

} // namespace

WebImageFetcher::WebImageFetcher(WebImageLimits limits, QObject* parent)
    : QObject(parent),
      limits_(limits),
      network_(new QNetworkAccessManager(this))
{
}

WebImageFetcher::~WebImageFetcher() = default;

WebImageFetcher* WebImageFetcher::shared()
{
    // The application object owns the fetcher. The QPointer turns null when it is destroyed, so a
    // later call makes a new one rather than return a dangling pointer.
    static QPointer<WebImageFetcher> instance;
    if (!instance)
        instance = new WebImageFetcher({}, QCoreApplication::instance());
    return instance;
}

void WebImageFetcher::fetch(const QUrl& url, QObject* owner, std::function<void(WebImageFetch)> done)
{
    const QString scheme = url.scheme();
    // A rejected address is reported before fetch() returns, without passing through the queue.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        done(tl::make_unexpected(QStringLiteral("无效的网络地址")));
        return;
    }
    queue_.push_back({url, owner, std::move(done)});
    start_queued();
}

void WebImageFetcher::start_queued()
{
    while (running_ < limits_.max_parallel && !queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // A job whose owner is gone is dropped without a call to its `done` and takes no slot.
        if (job.owner)
            start(std::move(job));
    }
}

void WebImageFetcher::start(Job job)
{
    ++running_;
    QNetworkReply* reply = network_->get(image_request(job.url, limits_));
    auto body = std::make_shared<QByteArray>();
    auto settled = std::make_shared<bool>(false);
    auto done = std::make_shared<std::function<void(WebImageFetch)>>(std::move(job.done));
    const qint64 max_bytes = limits_.max_bytes;

    // Ends the transfer once, at whichever comes first: the answer, a
    // refusal, the time-out or the owner's end.
    auto settle = [this, reply, settled, done](WebImageFetch result, bool deliver) {
        // The flag is set before abort() below, which can emit finished() at once and lead back
        // here; the second entry then stops at this test.
        if (*settled)
            return;
        *settled = true;
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        // The slot is free before the callback runs, so a fetch() made from inside it can start at
        // once.
        --running_;
        if (deliver)
            (*done)(std::move(result));
        start_queued();
    };
    auto refuse = [settle](const QString& why) { settle(tl::make_unexpected(why), true); };

    connect(reply, &QNetworkReply::readyRead, this, [reply, body, max_bytes, refuse] {
        body->append(reply->readAll());
        if (body->size() > max_bytes)
            return refuse(QStringLiteral("图片过大"));
        // An error answer is left to end by itself, as aborting it upsets the
        // manager's own refusal of an authentication; a successful one that
        // is no image is cut short.
        if (successful(*reply)) {
            if (auto refused = refusal(*reply, max_bytes))
                refuse(*refused);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, body, max_bytes, settle, refuse] {
        if (reply->error() != QNetworkReply::NoError)
            return refuse(reply->errorString());
        if (!successful(*reply))
            return refuse(QStringLiteral("服务器未给出图片"));
        if (auto refused = refusal(*reply, max_bytes))
            return refuse(*refused);
        // Bytes that no readyRead() has taken may still wait in the reply, so the size is checked
        // once more.
        body->append(reply->readAll());
        if (body->size() > max_bytes)
            return refuse(QStringLiteral("图片过大"));
        settle(WebImageBody{std::move(*body), media_type(*reply)}, true);
    });
    // A child of the reply, so the timer goes when the reply does. Time spent waiting in the queue
    // does not count.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [refuse] { refuse(QStringLiteral("加载超时")); });
    timer->start(limits_.timeout_ms);
    // With the reply as context, the connection ends when the reply is deleted.
    connect(job.owner.data(), &QObject::destroyed, reply, [settle] { settle(tl::make_unexpected(QString()), false); });
}

} // namespace scrivlet::preview
