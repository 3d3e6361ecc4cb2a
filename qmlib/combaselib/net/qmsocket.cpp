#include "qmlib/combaselib/net/qmsocket.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

namespace {

constexpr qint64 kChunk = 8192;

// A socket over QTcpSocket, created anew for every connection attempt on the connecting thread.
class QtSocket final : public QMSocket {
public:
    ~QtSocket() override {
        *alive_ = false;
        dropSocket(); // destroying reports nothing
    }

    void connectToHost(const QString& host, int port) override {
        dropSocket();
        ++attempt_;
        state_ = State::Connecting;
        reported_ = false;
        pending_.clear();
        socket_ = new QTcpSocket;
        QTcpSocket* s = socket_;
        const int attempt = attempt_;
        QObject::connect(s, &QTcpSocket::connected, s, [this, attempt] { onConnected(attempt); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, attempt] { deliverAvailable(attempt); });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, attempt] { onClosed(attempt); });
        QObject::connect(s, &QTcpSocket::errorOccurred, s,
                         [this, attempt](QAbstractSocket::SocketError) { onClosed(attempt); });
        if (host.isEmpty() || port < 0 || port > 65535) {
            // Nothing to connect to: report it, after this call returns, as any other failure.
            QMetaObject::invokeMethod(
                s,
                [this, attempt, alive = alive_] {
                    if (*alive)
                        onClosed(attempt);
                },
                Qt::QueuedConnection);
            return;
        }
        s->connectToHost(host, quint16(port));
    }

    void disconnectFromHost() override {
        ++attempt_; // whatever the old connection still signals is stale
        closeSequence();
        reported_ = true;
        if (observer)
            observer->socketDisconnected();
    }

    bool isConnected() const override { return state_ == State::Connected; }

    void write(const QByteArray& data) override {
        if (state_ == State::Connected && socket_) {
            socket_->write(data);
            return;
        }
        pending_ += data; // dropped when the connection opens
    }

private:
    enum class State { Idle = 0, Connecting = 2, Connected = 4, Closing = 5, Closed = 6 };

    void onConnected(int attempt) {
        if (attempt != attempt_)
            return;
        pending_.clear();
        state_ = State::Connected;
        if (observer)
            observer->socketConnected();
    }

    // Returns false when the socket object or this attempt went away during a callback.
    bool deliverAvailable(int attempt) {
        std::shared_ptr<bool> alive = alive_;
        while (attempt == attempt_ && socket_ && socket_->bytesAvailable() > 0) {
            const QByteArray chunk = socket_->read(kChunk);
            if (chunk.isEmpty())
                break;
            if (observer)
                observer->socketDataReceived(chunk);
            if (!*alive)
                return false;
        }
        return attempt == attempt_;
    }

    void onClosed(int attempt) {
        if (attempt != attempt_ || reported_)
            return;
        // Every byte that arrived before the end is delivered first.
        if (!deliverAvailable(attempt) || reported_)
            return;
        reported_ = true;
        closeSequence();
        if (observer)
            observer->socketDisconnected(); // may reconnect, or destroy this socket
    }

    void closeSequence() {
        pending_.clear();
        state_ = State::Closing;
        dropSocket();
        state_ = State::Closed;
    }

    void dropSocket() {
        if (!socket_)
            return;
        QTcpSocket* s = socket_;
        socket_ = nullptr;
        QObject::disconnect(s, nullptr, nullptr, nullptr);
        s->abort();
        s->deleteLater(); // we may be inside one of its signals
    }

    QTcpSocket* socket_ = nullptr;
    State state_ = State::Idle;
    QByteArray pending_;
    int attempt_ = 0;
    bool reported_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

QMSocket* QMSocket::create() {
    return new QtSocket;
}
