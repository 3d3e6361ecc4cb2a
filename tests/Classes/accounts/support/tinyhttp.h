// A small loopback HTTP server for the tests of the web-session requests: each request is answered
// with what the test's responder returns, and its method and path are recorded. Main thread.
#pragma once

#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

namespace signintest {

// Answers each request with what `respond` returns for (method, path with query); records them.
class TinyHttp : public QObject {
public:
    using Responder = std::function<QByteArray(const QByteArray& method, const QUrl& url)>;
    explicit TinyHttp(Responder respond) : respond_(std::move(respond)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffers_[socket] += socket->readAll();
                    const QByteArray& data = buffers_[socket];
                    if (!data.contains("\r\n\r\n")) {
                        return;
                    }
                    const QList<QByteArray> line = data.left(data.indexOf("\r\n")).split(' ');
                    const QUrl url(QStringLiteral("http://x") + QString::fromLatin1(line.value(1)));
                    requests.append(QString::fromLatin1(line.value(0) + ' ' + line.value(1)));
                    socket->write(respond_(line.value(0), url));
                    socket->disconnectFromHost();
                    buffers_.remove(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QStringList requests;

private:
    QTcpServer server_;
    Responder respond_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

inline QByteArray answer(int status, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace signintest
