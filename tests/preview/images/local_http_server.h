#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace scrivlet::test {

// An HTTP server on the loopback address that answers each path with canned
// bytes, so web loads can be tested without a network.
class LocalHttpServer : public QObject {
public:
    LocalHttpServer();

    // Answers requests for `path` with `response` as it stands, then closes.
    // With `held`, requests wait without a word until `release`.
    void answer(const QByteArray& path, QByteArray response, bool held = false);
    void release(const QByteArray& path);

    QString url(const QByteArray& path) const;
    // The head of every request received, in order.
    const QList<QByteArray>& requests() const { return requests_; }
    int requests_for(const QByteArray& path) const;

    // A complete answer; without a length the body ends when the connection
    // closes.
    static QByteArray response(const QByteArray& status, const QByteArray& type, const QByteArray& body,
        const QByteArray& extra_headers = {}, bool with_length = true);

private:
    struct Route {
        QByteArray response;
        bool held = false;
        QList<QPointer<QTcpSocket>> waiting;
    };

    void serve(QTcpSocket* socket, const QByteArray& head);

    QTcpServer* server_;
    QMap<QByteArray, Route> routes_;
    QList<QByteArray> requests_;
};

} // namespace scrivlet::test
