// The core's client TCP connection: one connection to a host and port, bytes out, chunks of bytes in,
// and three notifications to a single observer. Use it only on the thread that connects (a worker
// thread with an event loop); every notification arrives there. Each connection attempt ends in exactly
// one socketDisconnected (refused, failed lookup, cut by the peer, error or disconnectFromHost), after
// every byte received before it has been delivered. The observer may reconnect from inside that call.
#pragma once

#include <QByteArray>
#include <QString>

class QMSocketObserver {
public:
    virtual void socketConnected() = 0;
    virtual void socketDisconnected() = 0;
    // One chunk of 1 to 8192 bytes.
    virtual void socketDataReceived(QByteArray data) = 0;

protected:
    ~QMSocketObserver() = default;
};

class QMSocket {
public:
    // A new idle socket; the caller owns it. Destroying it reports nothing.
    static QMSocket* create();
    virtual ~QMSocket() = default;

    QMSocketObserver* observer = nullptr;

    // Starts connecting; the outcome arrives as socketConnected or socketDisconnected.
    virtual void connectToHost(const QString& host, int port) = 0;
    // Closes (dropping unsent bytes) and reports socketDisconnected, on every call, also when closed.
    virtual void disconnectFromHost() = 0;
    virtual bool isConnected() const = 0;
    // Queues bytes. Bytes written before the connection opens are dropped when it opens.
    virtual void write(const QByteArray& data) = 0;
};
