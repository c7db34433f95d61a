/*
 * Answers HTTP requests on the loopback address from a table of prepared responses. Each
 * connection gathers bytes until the blank line that ends the request head; the head is then
 * logged and its path looked up, which leads to a response, a wait for release, or a 404. All of
 * this runs on signals, so a test has to keep the event loop turning while it waits for an answer.
 */
#include "tests/preview/images/local_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace scrivlet::test {

LocalHttpServer::LocalHttpServer() : server_(new QTcpServer(this))
{
    // Port 0 lets the system pick a free port, which url() reads back.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
                // One request per connection, answered once its head is complete.
                if (head->endsWith("\r\n\r\n"))
                    return;
                head->append(socket->readAll());
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end >= 0) {
                    // Cutting off later bytes leaves the buffer ending in the blank line, the mark
                    // by which the check above knows the request was handled.
                    head->truncate(end + 4);
                    serve(socket, *head);
                }
            });
        }
    });
}

void LocalHttpServer::answer(const QByteArray& path, QByteArray response, bool held)
{
    Route& route = routes_[path];
    route.response = std::move(response);
    route.held = held;
}

void LocalHttpServer::release(const QByteArray& path)
{
    // An unknown path would gain an empty route here, so answer() comes first.
    Route& route = routes_[path];
    route.held = false;
    // The list is emptied before any socket is written to; a socket destroyed meanwhile reads as
    // null and is skipped.
    for (const QPointer<QTcpSocket>& socket : std::exchange(route.waiting, {})) {
        if (socket) {
            socket->write(route.response);
            socket->disconnectFromHost();
        }
    }
}

QString LocalHttpServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(QString::fromLatin1(path));
}

int LocalHttpServer::requests_for(const QByteArray& path) const
{
    int count = 0;
    // The space after the path keeps /a from also counting /a.png.
    for (const QByteArray& head : requests_)
        count += head.startsWith("GET " + path + " ") ? 1 : 0;
    return count;
}

QByteArray LocalHttpServer::response(const QByteArray& status, const QByteArray& type, const QByteArray& body,
    const QByteArray& extra_headers, bool with_length)
{
    QByteArray head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
    if (!type.isEmpty())
        head += "Content-Type: " + type + "\r\n";
    if (with_length)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + extra_headers + "\r\n" + body;
}

void LocalHttpServer::serve(QTcpSocket* socket, const QByteArray& head)
{
    requests_.append(head);
    const QByteArray path = head.split(' ').value(1);
    const auto found = routes_.find(path);
    if (found == routes_.end()) {
        socket->write(response("404 Not Found", "text/plain", "missing"));
    } else if (found->held) {
        found->waiting.append(socket);
        // Returning early leaves the connection open and silent.
        return;
    } else {
        socket->write(found->response);
    }
    socket->disconnectFromHost();
}

} // namespace scrivlet::test
