// The loopback file host that both networks' links point to: the storage choice, chunked uploads with
// "X-Content-Range" and 201 ranges, the file descriptions of "/get/<code>" and "/<fileId>" with
// "json=1&meta=1", thumbnails under "/static/", downloads under "/dl/" with Range and an optional
// redirect, and the web mail's "/cgi-bin/checknew" cookie check. Faults on demand: not ready, a short
// range, a 500, 404, an HTML body, a cut connection, a slow host. Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QHash>
#include <QMap>

namespace testnet::files {

class FileServer : public Service {
    Q_OBJECT
public:
    enum class FileFault {
        None,
        ShortRange,   // the next chunk's 201 confirms only half of it
        Error500Once, // the next chunk is answered 500
        NotFound,     // downloads answer 404
        Html,         // downloads answer an HTML page with 200
        Cut,          // the next download stops after half its bytes
        Slow,         // downloads answer after `slowMs`
        Redirect,     // downloads redirect once, to "/dlr/"
    };

    struct Stored {
        QString code;
        QString name;
        QByteArray mime;
        QByteArray bytes;
    };
    struct Chunk {
        QByteArray range;
        QByteArray sessionId;
        QByteArray cookie;
        QString query;
        qint64 size = 0;
    };

    FileServer();
    QString name() const override { return QStringLiteral("files"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;

    QString origin() const { return http_.origin(); }
    static QString kvimHost() { return QStringLiteral("files.kvim.test"); }
    static QString uvoHost() { return QStringLiteral("files.uvo.test"); }
    // Stores a file as if it had been uploaded; returns its code.
    QString addFile(const QString& name, const QByteArray& mime, const QByteArray& bytes);
    const Stored* file(const QString& code) const;
    QList<Stored> files() const { return files_.values(); }
    QList<Chunk> chunks() const { return chunks_; }
    int requestCount(const QString& pathPrefix) const;
    void setFileFault(FileFault fault) { fileFault_ = fault; }
    // The next `count` descriptions of any file answer "not ready".
    void setNotReady(int count) { notReady_ = count; }
    void setSlowMs(int ms) { slowMs_ = ms; }
    // Whether the web mail accepts a cookie (all are accepted unless refused).
    void setCookieAccepted(bool accepted) { cookieAccepted_ = accepted; }

private:
    void handle(const http::Request& request, const http::Responder& responder);
    http::Response storage(const http::Request& request);
    http::Response upload(const http::Request& request);
    http::Response describe(const QString& code);
    void download(const http::Request& request, const http::Responder& responder, const QString& code);

    struct Upload {
        qint64 total = 0;
        QByteArray bytes;
        QString name;
    };
    http::Server http_;
    QMap<QString, Stored> files_;
    QHash<QString, Upload> uploads_;
    QList<Chunk> chunks_;
    QMap<QString, int> requests_;
    FileFault fileFault_ = FileFault::None;
    int notReady_ = 0;
    int slowMs_ = 3000;
    bool cookieAccepted_ = true;
    int nextUpload_ = 0;
};

} // namespace testnet::files
