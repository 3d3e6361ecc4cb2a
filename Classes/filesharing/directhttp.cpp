/*
 * Runs one HTTP/1.1 request on its own socket, reading the answer with a state machine that takes
 * the bytes however they are split. start() builds the whole request and connectSocket() sends it
 * on a kept or new connection; onReadable() then feeds the buffer to parse(), which moves from
 * stage to stage and calls the callbacks. Each exchange ends through complete(), fail(), abort()
 * or its destructor, which set finished_ and give up the socket. A cleanly ended connection goes
 * to a pool shared by all exchanges, under its scheme, address and port.
 */
#include "Classes/filesharing/directhttp.h"

#include <QCoreApplication>
#include <QHash>
#include <QSslSocket>
#include <QTcpSocket>
#include <utility>

namespace directhttp {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// Connections whose last answer ended cleanly, by scheme, address and port. They belong to the
// application, so none outlives its orderly end.
QHash<QString, QList<QPointer<QTcpSocket>>>& idlePool() {
    static QHash<QString, QList<QPointer<QTcpSocket>>> pool;
    return pool;
}

// Returns a kept connection that is still usable, or null, on which the caller opens a new one.
// Unusable ones met on the way are thrown out.
QPointer<QTcpSocket> takeIdle(const QString& key) {
    QList<QPointer<QTcpSocket>>& list = idlePool()[key];
    while (!list.isEmpty()) {
        // The newest is tried first, as the one the host is least likely to have timed out.
        QPointer<QTcpSocket> socket = list.takeLast();
        if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            // Cuts the drop handlers set by putIdle(); otherwise the first bytes of the next
            // answer would close the connection.
            socket->disconnect();
            return socket;
        }
        if (socket) {
            socket->deleteLater();
        }
    }
    return {};
}

// Ends every kept connection; their signals are cut first, so none of them reaches the pool meanwhile.
void clearIdle() {
    // The pool is emptied before the sockets are deleted, so the loop walks a list that nothing
    // else can change.
    auto pool = std::exchange(idlePool(), {});
    for (auto& list : pool) {
        for (const QPointer<QTcpSocket>& socket : list) {
            if (socket) {
                socket->disconnect();
                socket->abort();
                delete socket.data();
            }
        }
    }
}

void putIdle(const QString& key, QTcpSocket* socket) {
    // The static initialiser runs once, so the quit handler is connected a single time, when the
    // first connection is kept.
    static const bool cleared = [] {
        // Kept connections end before the application object does, not while it deletes its children.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { clearIdle(); });
        return true;
    }();
    (void)cleared;
    socket->disconnect();
    // A host that closes an idle connection, or says anything on it, ends it.
    const auto drop = [socket] {
        for (auto& list : idlePool()) {
            list.removeAll(socket);
        }
        // Signals are cut before abort(), which can itself emit disconnected() and would run this
        // handler again.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, drop);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, drop);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, drop);
    idlePool()[key].append(socket);
}

} // namespace

Exchange::Exchange(QObject* parent) : QObject(parent) {}

Exchange::~Exchange() {
    finished_ = true;
    releaseSocket(false);
}

// The callbacks are cleared as well as finished_ being set, so nothing is reported afterwards, not
// even through onDone.
void Exchange::abort() {
    finished_ = true;
    onHeaders = nullptr;
    onSendProgress = nullptr;
    onData = nullptr;
    onDone = nullptr;
    releaseSocket(false);
}

int Exchange::idleConnectionCount() {
    int count = 0;
    for (const auto& list : std::as_const(idlePool())) {
        for (const auto& socket : list) {
            // Sockets already deleted leave null pointers in the lists; they are not counted.
            count += socket ? 1 : 0;
        }
    }
    return count;
}

// finished_ is not reset here, so an exchange serves one request; the next one needs a new object.
void Exchange::start(const QString& scheme, const QString& address, quint16 port, const QString& tlsName,
                     const QByteArray& method, const QByteArray& target, const HeaderList& headers,
                     const QByteArray& body) {
    scheme_ = scheme;
    address_ = address;
    port_ = port;
    tlsName_ = tlsName;
    // The answer to HEAD may state a Content-Length but has no body, so parseHead() must know not
    // to wait for one.
    headRequest_ = method == "HEAD";
    key_ = scheme + QLatin1Char('|') + address + QLatin1Char('|') + QString::number(port);
    request_ = method + ' ' + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        request_ += name + ": " + value + "\r\n";
    }
    request_ += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // Taken before the body is appended, so that progress can leave the head out.
    headBytes_ = request_.size();
    request_ += body;
    connectSocket(true);
}

// Also used for the second attempt made by fail(), so everything belonging to one attempt is reset
// here while request_ stays whole.
void Exchange::connectSocket(bool allowReused) {
    written_ = 0;
    gotBytes_ = false;
    stage_ = Stage::Head;
    buffer_.clear();
    socket_ = allowReused ? takeIdle(key_) : QPointer<QTcpSocket>();
    reused_ = socket_ != nullptr;
    const bool tls = scheme_ == QLatin1String("https");
    if (!socket_) {
        // The application is the parent, not this exchange, because a kept connection outlives the
        // exchange that opened it.
        socket_ =
            tls ? new QSslSocket(QCoreApplication::instance()) : new QTcpSocket(QCoreApplication::instance());
    }
    QTcpSocket* socket = socket_;
    connect(socket, &QTcpSocket::readyRead, this, &Exchange::onReadable);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) {
        written_ += bytes;
        if (onSendProgress && !finished_) {
            // With a head of 200 bytes and a body of 1000, 150 bytes written report 0 and 700
            // report 500.
            onSendProgress(std::max<qint64>(0, std::min(written_, qint64(request_.size())) - headBytes_));
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        // A close is a proper end only when the answer has no length of its own. What is still
        // unread is delivered first; in any other stage the answer was cut short.
        if (stage_ == Stage::UntilClose) {
            onReadable();
            complete();
            return;
        }
        fail(QStringLiteral("Connection closed"));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Qt reports the host's close as an error before disconnected(), so the proper end has to
        // be recognised here too.
        if (error == QAbstractSocket::RemoteHostClosedError && stage_ == Stage::UntilClose) {
            onReadable();
            complete();
            return;
        }
        fail(socket_ ? socket_->errorString() : QStringLiteral("Connection failure"));
    });
    // A kept connection is already open, and encrypted if it is TLS, so neither connected() nor
    // encrypted() would come again to trigger the sending.
    if (reused_) {
        socket->write(request_);
        return;
    }
    const auto send = [this] {
        if (socket_) {
            socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket_->write(request_);
        }
    };
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket);
        // With TLS the request waits for the handshake, in which the certificate is checked
        // against tlsName_ rather than the address connected to.
        connect(ssl, &QSslSocket::encrypted, this, send);
        ssl->connectToHostEncrypted(address_, port_, tlsName_);
    } else {
        connect(socket, &QTcpSocket::connected, this, send);
        socket->connectToHost(address_, port_);
    }
}

void Exchange::onReadable() {
    if (!socket_ || finished_) {
        return;
    }
    const QByteArray piece = socket_->readAll();
    if (piece.isEmpty()) {
        return;
    }
    // From the first byte of an answer on, fail() no longer repeats the request.
    gotBytes_ = true;
    buffer_ += piece;
    parse();
}

// Takes one head out of the buffer, `end` being where its closing blank line begins, and sets the
// stage for the body. False means that parse() must stop: the head was bad, or a callback ended
// the exchange.
bool Exchange::parseHead(qsizetype end) {
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    buffer_.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int code = status.value(1).toInt(&ok);
    if (!status.value(0).startsWith("HTTP/1.") || !ok || code < 100 || code > 999) {
        fail(QStringLiteral("The host's answer is not HTTP"));
        return false;
    }
    if (code >= 100 && code < 200) {
        // The stage is still Head and this head has left the buffer, so parse() reads the next one
        // as a fresh head.
        return true; // an interim answer: the real one follows
    }
    HeaderList headers;
    QByteArray encoding;
    QByteArray connection;
    // -1 stands for no Content-Length, which differs from a stated length of 0.
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                fail(QStringLiteral("The host's answer has a bad length"));
                return false;
            }
        } else if (lower == "transfer-encoding") {
            encoding = value.toLower();
        } else if (lower == "connection") {
            connection = value.toLower();
        }
    }
    // HTTP/1.1 keeps the connection unless told "close"; an older version must ask for
    // "keep-alive".
    keepAlive_ = status[0] == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    // The order matters: these answers have no body whatever their headers say, and chunked
    // framing takes precedence over a Content-Length.
    if (headRequest_ || code == 204 || code == 304) {
        stage_ = Stage::Done;
    } else if (encoding.contains("chunked")) {
        stage_ = Stage::ChunkSize;
    } else if (length >= 0) {
        stage_ = length == 0 ? Stage::Done : Stage::FixedBody;
        remaining_ = length;
    } else {
        stage_ = Stage::UntilClose;
        keepAlive_ = false;
    }
    if (onHeaders) {
        onHeaders(code, headers);
    }
    // onHeaders may have called abort().
    return !finished_;
}

void Exchange::parse() {
    // Checked on every round because a callback can end the exchange while bytes are still
    // buffered.
    while (!finished_) {
        switch (stage_) {
        case Stage::Head: {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer_.size() > kMaxHeadBytes) {
                    fail(QStringLiteral("The host's answer has too long a head"));
                }
                return;
            }
            if (!parseHead(end)) {
                return;
            }
            break;
        }
        case Stage::FixedBody:
        case Stage::ChunkData: {
            if (buffer_.isEmpty()) {
                return;
            }
            // Takes no more than this body or chunk still lacks: with 10 bytes remaining and 14
            // buffered, 10 are delivered and 4 stay for the next stage.
            const qsizetype take = qsizetype(std::min<qint64>(remaining_, buffer_.size()));
            const QByteArray piece = buffer_.left(take);
            buffer_.remove(0, take);
            remaining_ -= take;
            deliver(piece);
            if (remaining_ == 0) {
                stage_ = stage_ == Stage::FixedBody ? Stage::Done : Stage::ChunkEnd;
            }
            break;
        }
        case Stage::ChunkSize: {
            const qsizetype end = buffer_.indexOf("\r\n");
            if (end < 0) {
                if (buffer_.size() > 1024) {
                    fail(QStringLiteral("The host's answer has a bad chunk"));
                }
                return;
            }
            bool ok = false;
            // The size is hexadecimal and may be followed by extensions after a semicolon:
            // "1a;x=y" means 26 bytes.
            const QByteArray size = buffer_.left(end).split(';').value(0).trimmed();
            remaining_ = size.toLongLong(&ok, 16);
            buffer_.remove(0, end + 2);
            // At most 15 hex digits are accepted, which is 60 bits and so fits remaining_.
            if (!ok || remaining_ < 0 || size.size() > 15) {
                fail(QStringLiteral("The host's answer has a bad chunk"));
                return;
            }
            stage_ = remaining_ == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkEnd:
            // The line end after a chunk may arrive split, so one byte alone is left in the buffer
            // until the other comes.
            if (buffer_.size() < 2) {
                return;
            }
            if (!buffer_.startsWith("\r\n")) {
                fail(QStringLiteral("The host's answer has a bad chunk"));
                return;
            }
            buffer_.remove(0, 2);
            stage_ = Stage::ChunkSize;
            break;
        case Stage::Trailer: {
            const qsizetype end = buffer_.indexOf("\r\n");
            if (end < 0) {
                return;
            }
            buffer_.remove(0, end + 2);
            // Trailer lines are dropped unread; the empty line ends the answer.
            if (end == 0) {
                stage_ = Stage::Done;
            }
            break;
        }
        case Stage::UntilClose:
            if (!buffer_.isEmpty()) {
                // The buffer is emptied before onData runs. The stage stays as it is: only the
                // close of the connection completes such an answer.
                deliver(std::exchange(buffer_, {}));
            }
            return;
        case Stage::Done:
            complete();
            return;
        }
    }
}

void Exchange::deliver(const QByteArray& piece) {
    if (onData && !piece.isEmpty()) {
        onData(piece);
    }
}

void Exchange::complete() {
    if (finished_) {
        return;
    }
    finished_ = true;
    // Bytes past the answer's end mean the connection is out of step: it is not kept.
    releaseSocket(keepAlive_ && buffer_.isEmpty() && stage_ == Stage::Done);
    if (onDone) {
        // A copy is called, so the running function survives if the callback clears onDone, as
        // abort() does.
        auto done = onDone;
        done(QString());
    }
}

void Exchange::fail(const QString& error) {
    if (finished_) {
        return;
    }
    // A kept connection that the host had closed before the request reached it: once more, on a new one.
    if (reused_ && !gotBytes_) {
        releaseSocket(false);
        // This clears reused_, so a second failure is reported and the request is repeated at most
        // once. Send progress starts again from 0.
        connectSocket(false);
        return;
    }
    finished_ = true;
    releaseSocket(false);
    if (onDone) {
        auto done = onDone;
        done(error.isEmpty() ? QStringLiteral("Connection failure") : error);
    }
}

void Exchange::releaseSocket(bool keep) {
    QTcpSocket* socket = socket_;
    // Cleared first, so that nothing called from here on finds the socket through this exchange.
    socket_ = nullptr;
    if (!socket) {
        return;
    }
    // Without this, abort() below could emit disconnected() and end up in fail().
    socket->disconnect(this);
    if (keep && socket->state() == QAbstractSocket::ConnectedState) {
        putIdle(key_, socket);
        return;
    }
    socket->disconnect();
    socket->abort();
    // Deleted later because this often runs inside one of the socket's own signals.
    socket->deleteLater();
}

} // namespace directhttp
