/*
 * Answers HTTP requests on the loopback address with prepared replies, chosen by path prefix, and
 * builds small pictures to serve. A new connection collects bytes until the request head is whole,
 * then serve() picks the answer and sends the header. From there pump() sends the body, called
 * once by serve() and again whenever the socket reports bytes written, except for a trickled body,
 * which a timer sends. Progress is kept in a State per connection, while the answers, the request
 * log and the sent byte count are shared by all connections.
 */
#include "testnet/hostile/hostileserver.h"

#include <QBuffer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <zlib.h>

namespace testnet::hostile {

namespace {

constexpr qint64 kPiece = 64 * 1024;
// However slow or endless its answer, no connection lives longer than this.
constexpr int kConnectionLifetimeMs = 120000;

// One connection's progress. It is allocated in onConnection(), reached through the socket's
// "state" property and deleted when the socket is destroyed.
struct State {
    QByteArray head;
    bool answered = false;
    HostileServer::Answer answer;
    qint64 offset = 0;
};

// The length field counts the data alone, but the CRC covers the type as well. With empty data, as
// for IEND, the length is 0 and the chunk is 12 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    const QByteArray body = type + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return out + crc;
}

} // namespace

HostileServer::HostileServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &HostileServer::onConnection);
}

HostileServer::~HostileServer() {
    server_.close();
}

// No port is given, so the system picks a free one; origin() has the real port only after this
// succeeds.
bool HostileServer::listen() {
    return server_.listen(QHostAddress::LocalHost);
}

QString HostileServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

// A second answer for the same prefix replaces the first, so two stored prefixes of equal length
// can't both match a path.
void HostileServer::answer(const QString& pathPrefix, const Answer& answer) {
    answers_.removeIf([&](const auto& a) { return a.first == pathPrefix; });
    answers_.append({pathPrefix, answer});
}

// Matches against the logged target, which still has its query.
int HostileServer::requestCount(const QString& pathPrefix) const {
    return int(std::count_if(requests_.begin(), requests_.end(),
                             [&](const QString& r) { return r.startsWith(pathPrefix); }));
}

int HostileServer::openConnections() const {
    return int(findChildren<QTcpSocket*>().size());
}

void HostileServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Makes the socket a child of this object, which is how openConnections() finds it. It is
        // counted until its deferred deletion runs.
        socket->setParent(this);
        auto* state = new State;
        connect(socket, &QObject::destroyed, [state] { delete state; });
        socket->setProperty("state", QVariant::fromValue(static_cast<void*>(state)));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] {
            if (state->answered) {
                // Input after the head is read and dropped, so it can't start a second answer.
                socket->readAll();
                return;
            }
            state->head += socket->readAll();
            if (state->head.size() > 64 * 1024) {
                socket->abort();
                return;
            }
            if (state->head.contains("\r\n\r\n")) {
                state->answered = true;
                serve(socket, state->head);
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kConnectionLifetimeMs, socket, [socket] { socket->abort(); });
    }
}

void HostileServer::serve(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    const QString target = QString::fromLatin1(line.value(1));
    requests_.append(target);
    auto* state = static_cast<State*>(socket->property("state").value<void*>());
    const QString path = target.left(target.indexOf(u'?') < 0 ? target.size() : target.indexOf(u'?'));
    qsizetype best = -1;
    // The longest matching prefix wins, whatever the order: with "/a" and "/a/b" stored, "/a/b/c"
    // gets the second. An empty prefix matches every path, since its size 0 still beats -1.
    for (const auto& [prefix, a] : std::as_const(answers_)) {
        if (path.startsWith(prefix) && prefix.size() > best) {
            best = prefix.size();
            // A copy, so a later call of answer() doesn't change a reply already under way.
            state->answer = a;
        }
    }
    if (best < 0) {
        state->answer = Answer{Mode::Body, 404, "text/plain", "not here"};
    }
    const Answer& a = state->answer;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
                     "\r\nConnection: close\r\n";
    // An endless body declares no length; its end is the closing of the connection.
    if (a.mode != Mode::Endless) {
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    }
    socket->write(out + "\r\n");
    if (a.mode == Mode::Trickle) {
        // The timer belongs to the socket and dies with it. A body of 3 bytes at 1000 ms goes out
        // at 1, 2 and 3 seconds, and the tick at 4 seconds closes.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, state, timer] {
            if (state->offset >= state->answer.body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(state->answer.body.mid(state->offset, 1));
            ++state->offset;
            ++sent_;
        });
        timer->start(a.trickleMs);
        return;
    }
    pump(socket);
}

void HostileServer::pump(QTcpSocket* socket) {
    auto* state = static_cast<State*>(socket->property("state").value<void*>());
    if (!state || !state->answered || state->answer.mode == Mode::Trickle) {
        return;
    }
    const Answer& a = state->answer;
    if (a.mode == Mode::Body) {
        // The header's own bytesWritten signal leads back here too; the moved offset keeps the
        // body from being queued twice.
        if (state->offset == 0) {
            socket->write(a.body);
            state->offset = a.body.size();
            sent_ += a.body.size();
            socket->disconnectFromHost();
        }
        return;
    }
    // Endless: a piece whenever the socket has taken the last ones, until the cap.
    while (socket->bytesToWrite() < 4 * kPiece && state->offset < a.cap) {
        const QByteArray piece(int(std::min(kPiece, a.cap - state->offset)), 'x');
        socket->write(piece);
        state->offset += piece.size();
        sent_ += piece.size();
    }
    if (state->offset >= a.cap) {
        socket->disconnectFromHost();
    }
}

QByteArray HostileServer::gifPicture() {
    static const char bytes[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00"
                                "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    // The size is passed because the data holds zero bytes, at which a plain string conversion
    // would stop; the 1 drops the literal's terminator.
    return QByteArray(bytes, sizeof(bytes) - 1);
}

QByteArray HostileServer::svgPicture() {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
           "<rect width=\"300\" height=\"200\" fill=\"#3a6ea5\"/></svg>\n";
}

QByteArray HostileServer::svgzPicture() {
    const QByteArray svg = svgPicture();
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(svg.size())) + 32), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(svg.constData()));
    z.avail_in = uInt(svg.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The header claims any size while the pixel data stays 1024 zero bytes before packing. At 20000
// by 20000, four bytes a pixel would need about 1.6 GB. The chunk CRCs are correct, so a reader
// that checks them still gets to the claimed size.
QByteArray HostileServer::pngClaiming(quint32 width, quint32 height) {
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    QByteArray idat(1024, '\0');
    uLongf size = compressBound(uLong(idat.size()));
    QByteArray packed(int(size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(idat.constData()),
             uLong(idat.size()));
    packed.resize(qsizetype(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed) +
           pngChunk("IEND", {});
}

} // namespace testnet::hostile
