/*
 * Turns the bytes of loopback connections into requests and writes the answers back, well formed
 * or spoiled as a fault or the response asks. onReadyRead adds to a connection's buffer,
 * processNext takes one complete request out of it, sets busy and calls the handler with a
 * Responder. The handler may answer at once or keep the Responder for later; send passes the
 * answer to write, which clears busy after an ordinary answer and calls processNext for what is
 * already buffered. Answers that drip, stall or are cut short leave busy set, so that connection
 * takes no further request.
 */
#include "testnet/uvo/http.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace testnet::http {

namespace {
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;
} // namespace

// Splits before decoding, so an encoded separator stays inside its value: "a=1%262&b" gives ("a",
// "1&2") and ("b", ""). Only the first "=" divides a pair, and empty parts are dropped.
Pairs parsePairs(const QByteArray& text) {
    Pairs pairs;
    for (const QByteArray& part : text.split('&')) {
        if (part.isEmpty()) {
            continue;
        }
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

// The prefix test also accepts a content type followed by a charset. Query pairs come first, so
// param() prefers them to the body's.
Pairs Request::params() const {
    Pairs pairs = parsePairs(rawQuery);
    if (header("content-type").startsWith("application/x-www-form-urlencoded")) {
        pairs += parsePairs(body);
    }
    return pairs;
}

QString Request::param(const QString& key) const {
    for (const auto& [k, v] : params()) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

// Tells a key sent with an empty value from one not sent, which param() cannot.
bool Request::has(const QString& key) const {
    for (const auto& pair : params()) {
        if (pair.first == key) {
            return true;
        }
    }
    return false;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

struct Server::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // True from the moment a request is taken until its answer is written; requests that arrive
    // meanwhile wait in the buffer.
    bool busy = false;
    bool keepAlive = true;
};

// Shared by the copies of one Responder, so an answer through one of them counts for all. The weak
// pointer lets a connection go while a late answer is still pending.
struct Responder::State {
    QPointer<Server> server;
    std::weak_ptr<Server::Connection> connection;
    bool done = false;
};

void Responder::send(const Response& response) const {
    if (!state_ || state_->done) {
        return;
    }
    // Set before writing, because write can run the handler for the next buffered request before
    // it returns, and a nested send must find this one answered.
    state_->done = true;
    auto connection = state_->connection.lock();
    if (state_->server && connection && connection->socket) {
        state_->server->write(connection, response);
    }
}

bool Responder::isOpen() const {
    if (!state_ || state_->done) {
        return false;
    }
    auto connection = state_->connection.lock();
    return connection && connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
}

// The address of the shared state: equal for copies, 0 for a default Responder, and unique only
// while the state lives.
quintptr Responder::id() const {
    return reinterpret_cast<quintptr>(state_.get());
}

Server::Server(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &Server::onNewConnection);
}

Server::~Server() {
    close();
}

bool Server::listen(QString* error) {
    // A server started again after a stop comes back where the clients knew it.
    if (!server_.isListening()) {
        // The held port has to be free again before the server can bind to it.
        hold_.release();
    }
    if (!server_.isListening() && !server_.listen(QHostAddress::LocalHost, port_)) {
        if (error) {
            *error = server_.errorString();
        }
        return false;
    }
    port_ = server_.serverPort();
    return true;
}

void Server::close() {
    const bool wasListening = server_.isListening();
    server_.close();
    if (wasListening) {
        hold_.hold(port_);
    }
    // abort() emits disconnected at once, and that slot removes the entry from connections_; the
    // loop therefore runs over a copy.
    const auto connections = connections_;
    connections_.clear();
    for (const auto& connection : connections) {
        if (connection->socket) {
            connection->socket->abort();
            connection->socket->deleteLater();
        }
    }
}

quint16 Server::port() const {
    return port_;
}

QString Server::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void Server::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // Answers go out at once, as a real server's would, not after the peer's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connections_.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            socket->deleteLater();
        });
    }
}

void Server::onReadyRead(QTcpSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end()) {
        return;
    }
    // A reference of its own keeps the connection alive if processNext aborts the socket and the
    // disconnected slot drops the map's entry.
    auto connection = it.value();
    connection->buffer += socket->readAll();
    processNext(connection);
}

void Server::processNext(const std::shared_ptr<Connection>& connection) {
    if (connection->busy || !connection->socket) {
        return;
    }
    const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (connection->buffer.size() > kMaxHeaderBytes) {
            connection->socket->abort();
        }
        return;
    }
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        connection->socket->abort();
        return;
    }
    Request request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    request.rawPath = q < 0 ? target : target.left(q);
    request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    bool ok = true;
    const qsizetype length =
        request.header("content-length").isEmpty() ? 0 : request.header("content-length").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBodyBytes) {
        connection->socket->abort();
        return;
    }
    // With the blank line at 100 and a length of 20, nothing happens until 124 bytes are there.
    // The head stays in the buffer and is parsed again on the next read.
    if (connection->buffer.size() < headerEnd + 4 + length) {
        return;
    }
    request.body = connection->buffer.mid(headerEnd + 4, length);
    connection->buffer.remove(0, headerEnd + 4 + length);
    connection->keepAlive = request.header("connection").toLower() != "close";
    connection->busy = true;

    // Faults act once a whole request has been taken. Silence leaves busy set, so later requests
    // on the same connection are neither taken nor counted.
    switch (fault_) {
    case Fault::Silence:
        silenced_[request.path] += 1;
        return; // read, never answer
    case Fault::Cut:
        ++cut_;
        connection->socket->abort();
        return;
    default:
        break;
    }
    Responder responder;
    responder.state_ = std::make_shared<Responder::State>();
    responder.state_->server = this;
    responder.state_->connection = connection;
    if (handler_) {
        handler_(request, responder);
    } else {
        Response none;
        none.status = 404;
        responder.send(none);
    }
}

void Server::write(const std::shared_ptr<Connection>& connection, const Response& response) {
    QTcpSocket* socket = connection->socket;
    if (!socket) {
        return;
    }
    if (fault_ == Fault::Garbage) {
        QByteArray noise(256, Qt::Uninitialized);
        for (char& c : noise) {
            c = char(QRandomGenerator::global()->bounded(256));
        }
        socket->write(noise);
        socket->disconnectFromHost();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) {
        out += "Content-Type: " + response.contentType + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    // An empty body is kept out of this branch: the refill loop below would never advance with it.
    if (response.endless && !response.body.isEmpty()) {
        out += "Connection: close\r\n\r\n";
        socket->write(out);
        connection->keepAlive = false;
        // More of the body each time the client has taken what was queued; it never ends by itself
        // before the bound.
        auto sent = std::make_shared<qint64>(response.body.size());
        const QByteArray body = response.body;
        const qint64 bound = response.endlessBound;
        const std::shared_ptr<qint64> total = endlessSent_;
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [socket, sent, body, bound, total](qint64) {
                             // Refills only below 1 MiB of queued data, so a slow reader does not
                             // make the queue grow. The body goes whole, so the bound may be
                             // passed: 30 bytes with a bound of 100 stop at 120.
                             while (socket->bytesToWrite() < 1 << 20 && *sent < bound) {
                                 socket->write(body);
                                 *sent += body.size();
                                 *total += body.size();
                             }
                             if (*sent >= bound) {
                                 socket->disconnectFromHost();
                             }
                         });
        socket->write(body);
        *endlessSent_ += body.size();
        return;
    }
    // Declares the full body size even for a HEAD answer or a cut body, which is how the client
    // can notice that bytes are lacking.
    out += "Content-Length: " +
           QByteArray::number(response.declaredLength >= 0 ? response.declaredLength : response.body.size()) +
           "\r\n";
    out += connection->keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!response.headOnly) {
        out += response.cutAfter >= 0 ? response.body.left(response.cutAfter) : response.body;
    }
    if (response.dripMs > 0 && !response.headOnly) {
        // The head at once, then one byte of the body at a time; the connection closes after the last.
        out.chop(response.body.size());
        socket->write(out);
        connection->keepAlive = false;
        // A child of the socket, so it ends with it. With 3 bytes and 50 ms, the bytes go at 50,
        // 100 and 150 ms and the close follows at 200.
        auto timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        const QByteArray body = response.body;
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.constData() + *sent, 1);
            ++*sent;
        });
        timer->start(response.dripMs);
        return;
    }
    if (response.declaredLength > response.body.size() && !response.headOnly) {
        socket->write(out);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // Of a 10-byte body with stallAfter 4, the last 6 bytes are chopped; a stallAfter of 15 counts
    // as 10. The socket stays open and busy.
    if (response.stallAfter >= 0 && !response.headOnly) {
        out.chop(response.body.size() - std::min(response.stallAfter, qint64(response.body.size())));
        socket->write(out);
        return;
    }
    if (response.cutAfter >= 0) {
        socket->write(out);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    if (fault_ == Fault::OneByteWrites) {
        // Without a flush after each byte, the socket would gather them into larger writes.
        for (char c : out) {
            socket->write(&c, 1);
            socket->flush();
        }
    } else {
        socket->write(out);
    }
    // Must be cleared before processNext, which returns at once on a busy connection.
    connection->busy = false;
    if (!connection->keepAlive) {
        socket->disconnectFromHost();
        return;
    }
    processNext(connection);
}

} // namespace testnet::http
