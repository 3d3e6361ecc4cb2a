// The loopback file host that both networks' links point to: the storage choice, chunked uploads with
// "X-Content-Range" and 201 ranges, the file descriptions of "/get/<code>" and "/<fileId>" with
// "json=1&meta=1", thumbnails under "/static/", downloads under "/dl/" with Range and an optional
// redirect, and the web mail's session-key sign-in "/cgi-bin/auth" and "/cgi-bin/checknew" cookie check.
// Faults on demand: not ready, a short range, a 500, 404, an HTML body, a cut connection, a slow host. Lives
// on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QHash>
#include <QMap>
#include <optional>

namespace testnet::files {

class FileServer : public Service {
    Q_OBJECT
public:
    enum class FileFault {
        None,
        ShortRange,         // the next chunk's 201 confirms only half of it
        Error500Once,       // the next chunk is answered 500
        NotFound,           // downloads answer 404
        Html,               // downloads answer an HTML page with 200
        Cut,                // the next download stops after half its bytes
        Slow,               // downloads answer after `slowMs`
        Redirect,           // downloads redirect once, to "/dlr/"
        Stall,              // the next download sends half its bytes and then nothing more
        Short,              // downloads send the first half of the file as a whole answer
        Corrupt,            // downloads send as many bytes, none of them the file's
        Endless,            // downloads send the file and then more, without a length, without end
        EndlessChunkAnswer, // the next chunk is answered 201 with bytes without end
        ShortBody,          // downloads declare a KiB more than they send, then close
        Drip,               // downloads send one byte every `dripMs`
    };
    // An upload chunk that is taken and never answered, once: the moments a kill test stops the app at.
    enum class Hold {
        None,
        MiddleChunk, // the first chunk that starts at or beyond half the file
        LastChunk,   // the last one: the file is stored whole, and its links are never told
    };

    struct Stored {
        QString code;
        QString name;
        QByteArray mime;
        QByteArray bytes;
        qint64 describedSize = -1; // the size its description gives, when not its own
    };
    struct Chunk {
        QByteArray range;
        QByteArray sessionId;
        QByteArray cookie;
        QString query;
        qint64 size = 0;
        int status = 0; // the answer's, 0 while none went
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
    // Makes the description of a stored file give `size` as its size.
    void setDescribedSize(const QString& code, qint64 size) { files_[code].describedSize = size; }
    QList<Stored> files() const { return files_.values(); }
    QList<Chunk> chunks() const { return chunks_; }
    int requestCount(const QString& pathPrefix) const;
    void setFileFault(FileFault fault) { fileFault_ = fault; }
    // The upload that completes a file is answered as a JSON object that also says, under
    // "uvoautherror", that the user was not known (empty: the usual query-style answer).
    void setUploadAuthError(const QString& error) { uploadAuthError_ = error; }
    // The next `count` descriptions of any file answer "not ready".
    void setNotReady(int count) { notReady_ = count; }
    void setSlowMs(int ms) { slowMs_ = ms; }
    void setDripMs(int ms) { dripMs_ = ms; }
    // Every description leaves out the file's size and digest, as some hosts' do.
    void setDescribedBare(bool bare) { describedBare_ = bare; }
    // Whether the web mail accepts a cookie (all are accepted unless refused).
    void setCookieAccepted(bool accepted) { cookieAccepted_ = accepted; }
    // Every description gives this name / size from now on (a null name, a negative size: the file's own).
    void setDescribedAs(const QString& name, qint64 size) {
        describedName_ = name;
        describedSizeForAll_ = size;
    }
    void setHold(Hold hold) { hold_ = hold; }
    // Chunks held so far, and downloads stalled.
    int heldCount() const { return held_; }
    int stalledCount() const { return stalled_; }
    // The "Range" header of each download asked for, in order (empty: none).
    QList<QByteArray> downloadRanges() const { return downloadRanges_; }
    // The test scripts' control requests under "/files/" (see the loopback network's control), answered
    // in plain text; null for another path. "/files/state" gives "held N", "stalled N", "chunks N",
    // "downloads N" (requests under "/dl/" and "/dlr/") and a
    // line "file CODE SIZE MD5 COOKIE" for each file, COOKIE telling whether the chunk that completed its
    // upload carried the web mail's cookie ("cookie", "nocookie", "-" for a file not uploaded).
    // "/files/chunks" gives a line "STATUS RANGE SIZE QUERY" for each upload chunk taken, in order;
    // "/files/requests" a line "COUNT PATH" for each path asked for. "/files/upload?faults=F,..." has the
    // next chunks answered with faults F in turn ("short", "500" or "none"), one chunk each;
    // "/files/downloads?answer=A" has every download answer 404 ("404"), an HTML page ("html"), the
    // file's first half as a whole answer ("short"), as many bytes none of them the file's ("corrupt"),
    // the file followed by bytes without end ("endless"), a KiB less than its declared length ("shortbody"),
    // one byte every few seconds ("drip", "/files/drip?ms=N" sets how many) or the file ("none").
    // "/files/describe?name=N&size=S" has every description give the name N and the size S (a hostile
    // host's renamed or oversized file; either left out or empty: the file's own); with "bare=1" the
    // descriptions give neither size nor digest.
    // "/files/previews?side=N" has a picture's preview under "/static/" fitted into N pixels when it is
    // larger, as a real host makes them (0, the default: the picture itself); with "answer=500" every
    // preview is answered 500 instead.
    std::optional<QByteArray> control(const http::Request& request);

private:
    void handle(const http::Request& request, const http::Responder& responder);
    http::Response storage(const http::Request& request);
    http::Response upload(const http::Request& request);
    http::Response describe(const QString& code);
    http::Response preview(const Stored& stored);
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
    QString uploadAuthError_;
    QList<FileFault> uploadFaults_;
    int notReady_ = 0;
    int slowMs_ = 3000;
    int dripMs_ = 5000;
    bool describedBare_ = false;
    bool cookieAccepted_ = true;
    QString describedName_;
    qint64 describedSizeForAll_ = -1;
    int previewSide_ = 0;
    bool previewsFail_ = false;
    int nextUpload_ = 0;
    QHash<QString, bool> completedWithCookie_;
    Hold hold_ = Hold::None;
    int held_ = 0;
    int stalled_ = 0;
    QList<QByteArray> downloadRanges_;
};

} // namespace testnet::files
