// One HTTP/1.1 exchange over a connection of file sharing's own, for the upload's chunks. Qt's network
// manager leaves Nagle's algorithm on its connections, so the tail of every body waits for the host's
// delayed acknowledgement (about 40 ms a chunk); these connections send at once (TCP_NODELAY), as curl
// does. A connection whose answer was framed and kept alive is kept for the next exchange with the same
// host. Answers are read with a Content-Length, chunked, or up to the close. Redirects are not followed.
// Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;

namespace directhttp {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class Exchange : public QObject {
    Q_OBJECT
public:
    explicit Exchange(QObject* parent = nullptr);
    // An exchange dropped before its end closes its connection.
    ~Exchange() override;

    // Connects to `address`:`port` (TLS for "https", checked against `tlsName`) and sends the request.
    // `target` is the path with its query; `headers` are sent as given, followed by Content-Length.
    void start(const QString& scheme, const QString& address, quint16 port, const QString& tlsName,
               const QByteArray& method, const QByteArray& target, const HeaderList& headers,
               const QByteArray& body);

    // Ends the exchange at once, its connection closed, with no further call.
    void abort();

    std::function<void(int status, const HeaderList& headers)> onHeaders;
    std::function<void(qint64 sentBodyBytes)> onSendProgress;
    std::function<void(const QByteArray& piece)> onData;
    // Once: `error` is empty when the whole answer came in.
    std::function<void(const QString& error)> onDone;

    // Idle connections kept for reuse (tests).
    static int idleConnectionCount();

private:
    enum class Stage { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };
    void connectSocket(bool allowReused);
    void onReadable();
    void parse();
    bool parseHead(qsizetype end);
    void deliver(const QByteArray& piece);
    void complete();
    void fail(const QString& error);
    void releaseSocket(bool keep);

    QString key_;
    QString scheme_;
    QString address_;
    quint16 port_ = 0;
    QString tlsName_;
    QByteArray request_;
    qint64 headBytes_ = 0;
    qint64 written_ = 0;
    QPointer<QTcpSocket> socket_;
    bool reused_ = false;
    bool gotBytes_ = false;
    bool headRequest_ = false;
    bool keepAlive_ = false;
    Stage stage_ = Stage::Head;
    QByteArray buffer_;
    qint64 remaining_ = 0;
    bool finished_ = false;
};

} // namespace directhttp
