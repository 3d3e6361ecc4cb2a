// A loopback HTTP server that answers as badly as it is told: a fixed body of any bytes, a body without
// end, or a body that comes one byte at a time. Every transfer is bounded in bytes and in time, so the
// server stops by itself whatever the client does. Also makes the pictures that such a server sends
// (vector drawings, compressed ones, PNG headers that claim any size). Lives on the thread that made it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace testnet::hostile {

class HostileServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Body,    // the body at once, with its length
        Endless, // no length, and 64 KiB pieces for as long as the client takes them (up to `cap`)
        Trickle, // one byte of the body every `trickleMs`
    };
    struct Answer {
        Mode mode = Mode::Body;
        int status = 200;
        QByteArray contentType = "image/png";
        QByteArray body;
        qint64 cap = 1LL << 30;
        int trickleMs = 5000;
    };

    explicit HostileServer(QObject* parent = nullptr);
    ~HostileServer() override;

    bool listen();
    QString origin() const; // "http://127.0.0.1:PORT"
    quint16 port() const { return server_.serverPort(); }
    // The answer for paths that start with `pathPrefix` (the longest prefix wins; others get a 404).
    void answer(const QString& pathPrefix, const Answer& answer);
    // Each request's path and query, in order.
    QStringList requests() const { return requests_; }
    int requestCount(const QString& pathPrefix) const;
    // Bytes of bodies handed to the sockets so far.
    qint64 bodyBytesSent() const { return sent_; }
    // Connections still open.
    int openConnections() const;

    // A white GIF of one pixel (Qt writes none).
    static QByteArray gifPicture();
    static QByteArray svgPicture();
    static QByteArray svgzPicture();
    // A PNG signature and header that claim `width` by `height`, then a little data.
    static QByteArray pngClaiming(quint32 width, quint32 height);

private:
    void onConnection();
    void serve(QTcpSocket* socket, const QByteArray& head);
    void pump(QTcpSocket* socket);

    QTcpServer server_;
    QList<QPair<QString, Answer>> answers_;
    QStringList requests_;
    qint64 sent_ = 0;
};

} // namespace testnet::hostile
