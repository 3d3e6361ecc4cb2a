// The Qt sockets under the transport's packet sockets.
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/logging.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>

namespace talk_base {

namespace {

// Most bytes a TCP socket queues for the kernel before Send reports "would block": media is
// real-time, and a stalled stream should drop packets rather than buffer seconds of them.
constexpr qint64 kMaxTcpBacklog = 256 * 1024;
// The largest length that the two-byte prefix of a TCP packet can express.
constexpr size_t kMaxTcpPacket = 0xFFFF;
constexpr qint64 kMaxDatagram = 65536;

// An address with no IPv4 form becomes IP 0, but its port is kept.
SocketAddress fromQt(const QHostAddress& host, quint16 port) {
    bool ok = false;
    const quint32 ip = host.toIPv4Address(&ok);
    return SocketAddress(ok ? ip : 0, port);
}

// With both limits 0, or with the limits reversed, the address's own port is used. Otherwise ports
// are tried upwards: for 5000 to 5002 with 5000 taken, the result is 5001. False means that no
// port in the range could be bound.
bool bindInRange(QAbstractSocket* socket, const SocketAddress& address, int minPort, int maxPort) {
    const QHostAddress host = ToQHostAddress(address.ip());
    if ((minPort == 0 && maxPort == 0) || minPort > maxPort)
        return socket->bind(host, address.port());
    for (int port = minPort; port <= maxPort; ++port) {
        if (socket->bind(host, quint16(port)))
            return true;
    }
    return false;
}

// Reduces Qt's errors to three transport codes; whatever is not listed is reported as would-block.
int errorOf(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::RemoteHostClosedError:
        return kErrorConnectionReset;
    case QAbstractSocket::DatagramTooLargeError:
        return kErrorMessageSize;
    default:
        return kErrorWouldBlock;
    }
}

// Returns 0 when the option is accepted and -1 when it does not apply, as with OPT_NODELAY on a
// UDP socket. OPT_DONTFRAGMENT is accepted without changing the socket.
int setOption(QAbstractSocket* socket, Socket::Option option, int value) {
    switch (option) {
    case Socket::OPT_RCVBUF:
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, value);
        return 0;
    case Socket::OPT_SNDBUF:
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, value);
        return 0;
    case Socket::OPT_NODELAY:
        if (socket->socketType() != QAbstractSocket::TcpSocket)
            return -1;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, value);
        return 0;
    case Socket::OPT_DONTFRAGMENT:
        return 0;
    }
    return -1;
}

// Sends and receives single datagrams. It has no fixed peer, so Send fails and SendTo must name
// the destination; incoming packets are signalled with their sender's address.
class UdpSocket : public AsyncPacketSocket {
public:
    UdpSocket() {
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { readAll(); });
    }
    bool bind(const SocketAddress& address, int minPort, int maxPort) {
        if (!bindInRange(&socket_, address, minPort, maxPort))
            return false;
        // Read back from the socket, because with port 0 the system picks the real one.
        local_ = fromQt(socket_.localAddress(), socket_.localPort());
        return true;
    }
    ~UdpSocket() override { *alive_ = false; }

    SocketAddress GetLocalAddress() const override { return local_; }
    SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
    int Send(const void*, size_t) override {
        error_ = kErrorNotConnected;
        return -1;
    }
    int SendTo(const void* data, size_t size, const SocketAddress& address) override {
        const qint64 n = socket_.writeDatagram(static_cast<const char*>(data), qint64(size),
                                               ToQHostAddress(address.ip()), address.port());
        if (n < 0) {
            error_ = errorOf(socket_.error());
            return -1;
        }
        return int(n);
    }
    int Close() override {
        socket_.close();
        return 0;
    }
    State GetState() const override {
        return socket_.state() == QAbstractSocket::BoundState ? STATE_BOUND : STATE_CLOSED;
    }
    int GetOption(Socket::Option option, int* value) override {
        if (option == Socket::OPT_RCVBUF) {
            *value = socket_.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
        } else if (option == Socket::OPT_SNDBUF) {
            *value = socket_.socketOption(QAbstractSocket::SendBufferSizeSocketOption).toInt();
        } else {
            return -1;
        }
        return 0;
    }
    int SetOption(Socket::Option option, int value) override { return setOption(&socket_, option, value); }
    int GetError() const override { return error_; }

private:
    // A listener may delete this socket while it handles a packet. The local copy of the shared
    // flag outlives the object, and the loop tests it before it touches a member again.
    void readAll() {
        auto alive = alive_;
        while (*alive && socket_.hasPendingDatagrams()) {
            const qint64 size = std::min(socket_.pendingDatagramSize(), kMaxDatagram);
            // The buffer only grows, and holds at least one byte so that an empty datagram can
            // still be read; that one is signalled with size 0.
            if (buffer_.size() < size_t(std::max<qint64>(size, 1)))
                buffer_.resize(size_t(std::max<qint64>(size, 1)));
            QHostAddress host;
            quint16 port = 0;
            const qint64 n = socket_.readDatagram(buffer_.data(), qint64(buffer_.size()), &host, &port);
            if (n < 0)
                break;
            // The data is valid only during the signal, since the next datagram is read into the
            // same buffer.
            SignalReadPacket(this, buffer_.data(), size_t(n), fromQt(host, port));
        }
    }

    QUdpSocket socket_;
    SocketAddress local_;
    std::string buffer_;
    int error_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Carries packets over a TCP or TLS stream, each behind a two-byte big-endian length. It owns the
// Qt socket, and its state goes from connecting to connected to closed. Failures after
// construction are reported through SignalClose.
class TcpSocket : public AsyncPacketSocket {
public:
    // Takes `socket`, which is connecting or connected already (an accepted one).
    explicit TcpSocket(QTcpSocket* socket) : socket_(socket) {
        // An accepted socket is a child of its QTcpServer. Without this, both the server and the
        // unique_ptr would delete it.
        socket_->setParent(nullptr);
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(), [this] { readAll(); });
        QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, socket_.get(),
                         [this](QAbstractSocket::SocketError e) { closed(errorOf(e)); });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, socket_.get(), [this] { closed(0); });
        // A TLS socket emits connected before its handshake, so only encrypted may mark it as
        // ready for packets.
        if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get())) {
            QObject::connect(ssl, &QSslSocket::encrypted, ssl, [this] { connected(); });
        } else {
            QObject::connect(socket_.get(), &QTcpSocket::connected, socket_.get(), [this] { connected(); });
        }
        // An accepted socket is already connected and will not announce it again, so its state and
        // addresses are filled in here, without SignalConnect.
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            lowDelay();
            state_ = STATE_CONNECTED;
            remote_ = fromQt(socket_->peerAddress(), socket_->peerPort());
            local_ = fromQt(socket_->localAddress(), socket_->localPort());
        }
    }
    ~TcpSocket() override {
        *alive_ = false;
        // This is QObject's disconnect, which detaches the slots. It comes before abort, whose
        // disconnected signal would otherwise run closed() in an object being destroyed.
        socket_->disconnect();
        socket_->abort();
    }
    void setRemote(const SocketAddress& remote) { remote_ = remote; }
    void setLocal(const SocketAddress& local) { local_ = local; }

    SocketAddress GetLocalAddress() const override { return local_; }
    SocketAddress GetRemoteAddress() const override { return remote_; }
    // Takes a packet whole or not at all, because a partial one would shift the framing of
    // everything after it. The result counts the payload without its two-byte prefix.
    int Send(const void* data, size_t size) override {
        if (state_ != STATE_CONNECTED) {
            error_ = kErrorNotConnected;
            return -1;
        }
        if (size > kMaxTcpPacket) {
            error_ = kErrorMessageSize;
            return -1;
        }
        // Tests what is queued before this packet, so the queue can pass the limit by one packet
        // and its prefix.
        if (socket_->bytesToWrite() > kMaxTcpBacklog) {
            error_ = kErrorWouldBlock;
            return -1;
        }
        // A size of 300 is 0x012C and is sent as 0x01, 0x2C.
        const char header[2] = {char(size >> 8), char(size)};
        socket_->write(header, 2);
        socket_->write(static_cast<const char*>(data), qint64(size));
        return int(size);
    }
    // The stream has a single peer, so the address is ignored.
    int SendTo(const void* data, size_t size, const SocketAddress&) override { return Send(data, size); }
    // Discards unsent data and raises no SignalClose, because the slots are detached first.
    int Close() override {
        socket_->disconnect();
        socket_->abort();
        state_ = STATE_CLOSED;
        return 0;
    }
    State GetState() const override { return state_; }
    int GetOption(Socket::Option option, int* value) override {
        if (option == Socket::OPT_NODELAY) {
            *value = socket_->socketOption(QAbstractSocket::LowDelayOption).toInt();
            return 0;
        }
        return -1;
    }
    int SetOption(Socket::Option option, int value) override {
        return setOption(socket_.get(), option, value);
    }
    int GetError() const override { return error_; }

private:
    // A call's TCP carries small packets that are due at once (voice every 20 ms, checks whose answer
    // ends a silence): none waits for the previous one's acknowledgement, which could hold it 40 ms.
    void lowDelay() { socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1); }
    // The state is set before the signal, so a listener can call Send from its handler.
    void connected() {
        lowDelay();
        state_ = STATE_CONNECTED;
        local_ = fromQt(socket_->localAddress(), socket_->localPort());
        SignalConnect(this);
    }
    // One failure can bring both errorOccurred and disconnected. The first call sets the state and
    // the later one returns early, so listeners get a single SignalClose, with the first error.
    void closed(int error) {
        if (state_ == STATE_CLOSED)
            return;
        state_ = STATE_CLOSED;
        error_ = error;
        SignalClose(this, error);
    }
    // TCP keeps no packet borders, so a read may end inside a packet or hold several. From the
    // bytes 00 03 61 62 63 00, the loop signals the three bytes 61 62 63 and leaves the last 00 as
    // the start of the next prefix. The alive flag serves as in UdpSocket.
    void readAll() {
        auto alive = alive_;
        in_.append(socket_->readAll().toStdString());
        size_t pos = 0;
        while (*alive && in_.size() - pos >= 2) {
            const size_t len = (size_t(uint8_t(in_[pos])) << 8) | uint8_t(in_[pos + 1]);
            if (in_.size() - pos < 2 + len)
                break;
            // A copy, so that the data outlives in_ if the listener deletes the socket during the
            // signal.
            const std::string packet = in_.substr(pos + 2, len);
            pos += 2 + len;
            SignalReadPacket(this, packet.data(), packet.size(), remote_);
        }
        // Consumed bytes are removed once after the loop, which avoids moving the remainder for
        // each packet.
        if (*alive)
            in_.erase(0, pos);
    }

    std::unique_ptr<QTcpSocket> socket_;
    State state_ = STATE_CONNECTING;
    SocketAddress local_;
    SocketAddress remote_;
    std::string in_;
    int error_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Listens for TCP connections and wraps each accepted one in a TcpSocket. It carries no data
// itself, so both send calls fail with not-connected.
class TcpServerSocket : public AsyncPacketSocket {
public:
    TcpServerSocket() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    ~TcpServerSocket() override { *alive_ = false; }
    // Follows the same port rules as bindInRange, and stops at the first port that can be listened
    // on.
    bool listen(const SocketAddress& address, int minPort, int maxPort) {
        const QHostAddress host = ToQHostAddress(address.ip());
        if ((minPort == 0 && maxPort == 0) || minPort > maxPort) {
            if (!server_.listen(host, address.port()))
                return false;
        } else {
            bool ok = false;
            for (int port = minPort; port <= maxPort && !ok; ++port)
                ok = server_.listen(host, quint16(port));
            if (!ok)
                return false;
        }
        local_ = fromQt(server_.serverAddress(), server_.serverPort());
        return true;
    }

    SocketAddress GetLocalAddress() const override { return local_; }
    SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
    int Send(const void*, size_t) override {
        error_ = kErrorNotConnected;
        return -1;
    }
    int SendTo(const void*, size_t, const SocketAddress&) override { return Send(nullptr, 0); }
    int Close() override {
        server_.close();
        return 0;
    }
    State GetState() const override { return server_.isListening() ? STATE_BOUND : STATE_CLOSED; }
    int GetOption(Socket::Option, int*) override { return -1; }
    int SetOption(Socket::Option, int) override { return 0; }
    int GetError() const override { return error_; }

private:
    void accept() {
        auto alive = alive_;
        while (*alive && server_.hasPendingConnections()) {
            QTcpSocket* qs = server_.nextPendingConnection();
            auto* socket = new TcpSocket(qs);
            // No pointer to the new socket is kept here, so the listener has to take ownership of
            // it.
            SignalNewConnection(this, socket);
        }
    }

    QTcpServer server_;
    SocketAddress local_;
    int error_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// The caller owns the returned socket. When binding fails, the unique_ptr destroys it and the
// result is null.
AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(const SocketAddress& address, int minPort,
                                                             int maxPort) {
    auto socket = std::make_unique<UdpSocket>();
    if (!socket->bind(address, minPort, maxPort)) {
        TLOG(LS_WARNING) << "UDP socket: cannot bind " << address.IPAsString();
        return nullptr;
    }
    return socket.release();
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateServerTcpSocket(const SocketAddress& address, int minPort,
                                                                   int maxPort, bool ssl) {
    if (ssl)
        return nullptr; // we never accept TLS ourselves
    auto socket = std::make_unique<TcpServerSocket>();
    if (!socket->listen(address, minPort, maxPort)) {
        TLOG(LS_WARNING) << "TCP listener: cannot bind " << address.IPAsString();
        return nullptr;
    }
    return socket.release();
}

// Returns at once with a socket that is still connecting, and the caller owns it. SignalConnect or
// SignalClose tells how the attempt ended.
AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local,
                                                                   const SocketAddress& remote,
                                                                   const ProxyInfo& proxy, const std::string&,
                                                                   bool ssl) {
    QTcpSocket* qs = ssl ? new QSslSocket : new QTcpSocket;
    if (proxy.type == PROXY_HTTPS || proxy.type == PROXY_SOCKS5) {
        qs->setProxy(QNetworkProxy(
            proxy.type == PROXY_HTTPS ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
            QString::fromStdString(proxy.address.IPAsString()), proxy.address.port(),
            QString::fromStdString(proxy.username), QString::fromStdString(proxy.password.Reveal())));
    } else {
        // Set explicitly, because a Qt socket otherwise follows the application-wide proxy.
        qs->setProxy(QNetworkProxy::NoProxy);
    }
    // The local address is used only without a proxy; port 0 lets the system choose the port.
    if (local.ip() != 0 && proxy.type == PROXY_NONE)
        qs->bind(ToQHostAddress(local.ip()), 0);
    // Wrapped before connecting starts, so the slots are in place for the first signal.
    auto* socket = new TcpSocket(qs);
    socket->setRemote(remote);
    const QString host = QString::fromStdString(remote.IPAsString());
    if (auto* s = qobject_cast<QSslSocket*>(qs)) {
        s->connectToHostEncrypted(host, remote.port());
    } else {
        qs->connectToHost(host, remote.port());
    }
    return socket;
}

} // namespace talk_base
