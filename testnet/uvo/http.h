// A small HTTP/1.1 server for the loopback web services: one request at a time per connection,
// Content-Length bodies, keep-alive, answers that may be given later (long polls), and the faults that
// testnet::Fault names. Lives on the thread that created it.
#pragma once

#include "testnet/porthold.h"
#include "testnet/testnet.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

class QTcpSocket;

namespace testnet::http {

using Pairs = QList<QPair<QString, QString>>;

struct Request {
    QByteArray method;
    QString path;                         // decoded path, without the query
    QByteArray rawPath;                   // as received, without the query
    QByteArray rawQuery;                  // as received, after "?"
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The query's pairs, then the form body's when the body is a form; values decoded once.
    Pairs params() const;
    // The first value of `key`, or an empty text.
    QString param(const QString& key) const;
    bool has(const QString& key) const;
};

struct Response {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool headOnly = false;
    // When not negative: the connection closes after this many bytes of the body (a cut transfer).
    qint64 cutAfter = -1;
    // When not negative: this many bytes of the body go, then nothing more while the client stays (a
    // transfer that hangs half-way).
    qint64 stallAfter = -1;
    // An answer without a length whose body repeats for as long as the client reads (a hostile host), up
    // to `endlessBound` bytes, then the connection closes.
    bool endless = false;
    qint64 endlessBound = 16LL << 30;
    // When not negative: the length the answer declares, whatever its body's (a body shorter than its
    // length: the connection closes after the body).
    qint64 declaredLength = -1;
    // When positive: the body goes one byte at a time, this many milliseconds apart (a host that drips).
    int dripMs = 0;
};

// Splits "a=1&b=2" into decoded pairs; "+" stays a plus.
Pairs parsePairs(const QByteArray& text);
QByteArray reasonPhrase(int status);

class Server;

// The way back to one waiting client. Copyable; answering twice, or after the client left, does nothing.
class Responder {
public:
    Responder() = default;
    void send(const Response& response) const;
    bool isOpen() const;
    quintptr id() const;

private:
    friend class Server;
    struct State;
    std::shared_ptr<State> state_;
};

using Handler = std::function<void(const Request&, const Responder&)>;

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    // Listens on a free port the first time, and on the same one after a close.
    bool listen(QString* error);
    void close();
    quint16 port() const;
    QString origin() const; // "http://127.0.0.1:PORT"
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void setFault(Fault fault) { fault_ = fault; }
    Fault fault() const { return fault_; }
    // Requests dropped unanswered by the Cut fault.
    int cutCount() const { return cut_; }
    // Requests of `path` (as "/im/sendIM") read and left unanswered while silent.
    int silencedCount(const QString& path) const { return silenced_.value(path); }
    // Bytes of endless bodies handed to the sockets so far.
    qint64 endlessBytesSent() const { return *endlessSent_; }

    struct Connection;

private:
    friend class Responder;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void processNext(const std::shared_ptr<Connection>& connection);
    void write(const std::shared_ptr<Connection>& connection, const Response& response);

    QTcpServer server_;
    quint16 port_ = 0; // kept across a stop
    PortHold hold_;    // the port, while stopped
    Handler handler_;
    Fault fault_ = Fault::None;
    int cut_ = 0;
    QHash<QString, int> silenced_;
    std::shared_ptr<qint64> endlessSent_ = std::make_shared<qint64>(0);
    QMap<QTcpSocket*, std::shared_ptr<Connection>> connections_;
};

} // namespace testnet::http
