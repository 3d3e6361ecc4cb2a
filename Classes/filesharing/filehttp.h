// One HTTP request of file sharing to the file host or the web mail: GET or POST with headers and a
// body, a time-out of inactivity, progress of what was sent and received, the answer's status, headers
// and body (kept in memory, or written to a file for downloads), and an error code in the HTTP client's
// numbering. Redirects are followed only to http and https URLs; a link host is reached at its
// configured address. Main thread; its network manager is made with the first request.
#pragma once

#include "Classes/filesharing/digest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include <QNetworkReply>

class QNetworkAccessManager;
namespace directhttp {
class Exchange;
}

// Error codes of the HTTP client.
namespace httperror {
inline constexpr int ConnectionFailure = 1;
inline constexpr int TimedOut = 2;
inline constexpr int Authentication = 3;
inline constexpr int Cancelled = 4;
inline constexpr int UnableToCreate = 5;
inline constexpr int TooMuchRedirection = 9;
inline constexpr int InternalErrorWhileBuilding = 6;
inline constexpr int InternalErrorWhileApplyingCredentials = 7;
inline constexpr int FileManagement = 8;
inline constexpr int UnhandledException = 10;
inline constexpr int Compression = 11;
inline constexpr int TooLarge = 12; // the answer ran past what was allowed
// The domain of the HTTP client's own errors.
inline const QString kDomain = QStringLiteral("tivra.files.http");

// An error as the file operations report it: its domain and code, and the error it came from, if any
// (an empty underlying domain: none).
struct ReportedError {
    QString domain;
    int code = 0;
    QString underlyingDomain;
    int underlyingCode = 0;
};

// The localised text of one of the codes above; empty for any other code.
QString errorCodeToText(int code);
bool isHttpClientError(const ReportedError& error);
// "Network Layer: <text>", with ", Secondery Error: <domain> <code>" when the error came from another.
QString errorReportLable(const ReportedError& error);
} // namespace httperror

class MCHttpRequest : public QObject {
    Q_OBJECT
public:
    explicit MCHttpRequest(QUrl url, QObject* parent = nullptr);
    ~MCHttpRequest() override;

    // The network manager of file sharing (tests may replace it).
    static QNetworkAccessManager* network();
    // The most of an answer read ahead of the reader: what a download holds in memory at once.
    static constexpr qint64 kReadAheadBytes = 4 * 1024 * 1024;
    // The same for an answer kept in memory under a cap: it is read piece by piece straight into the
    // answer's own storage, which grows to the cap at most (one byte past it ends the request).
    static constexpr qint64 kCappedReadAheadBytes = 256 * 1024;

    QUrl url() const { return url_; }
    void setUrl(const QUrl& url) { url_ = url; }
    void setMethod(const QByteArray& method) { method_ = method; }
    void setHeader(const QByteArray& name, const QByteArray& value);
    void setBody(const QByteArray& body) { body_ = body; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // The whole transfer's time, however steadily bytes arrive (0: no limit); past it the request fails
    // with TimedOut. Requests over a connection of our own (setSendAtOnce) have none.
    void setTotalTimeoutMs(int ms) { totalTimeoutMs_ = ms; }
    void setCookies(const QList<QNetworkCookie>& cookies) { cookies_ = cookies; }
    QList<QNetworkCookie> cookies() const { return cookies_; }
    // The body is written to `path` (appended from `offset` when the host answers a range with 206).
    void setDownloadPath(const QString& path, qint64 offset);
    // An answer larger than this fails with TooLarge (0: no limit).
    void setMaxBytes(qint64 bytes) { maxBytes_ = bytes; }
    // Sends over a connection of file sharing's own that sends at once (see directhttp.h), for large
    // bodies; its answer is not redirected.
    void setSendAtOnce(bool atOnce) { sendAtOnce_ = atOnce; }
    // A transfer that moves fewer than `bytes` (sent and received) in any `windowMs` fails with TimedOut,
    // however regularly its bytes come: a host that drips a byte every few seconds never trips the time-out
    // of inactivity (0: no floor).
    void setMinimumRate(qint64 bytes, int windowMs) {
        floorBytes_ = bytes;
        floorWindowMs_ = windowMs;
    }
    // Whether the request ended because it went slower than its floor.
    bool wasTooSlow() const { return tooSlow_; }
    // The first bytes of the body received by this request (up to kHeadBytes): what a download's kind is
    // told by before the rest comes.
    static constexpr int kHeadBytes = 4096;
    QByteArray bodyHead() const { return head_; }

    std::function<void(MCHttpRequest*)> onHeaders;
    std::function<void(MCHttpRequest*, qint64 sent)> onSendProgress;
    std::function<void(MCHttpRequest*, qint64 received)> onReceiveProgress;
    // Called once: with error 0 when an HTTP answer came in whole (whatever its status).
    std::function<void(MCHttpRequest*)> onFinished;

    bool start();
    void cancel();
    bool isRunning() const { return reply_ != nullptr || exchange_ != nullptr; }

    int statusCode() const { return status_; }
    QByteArray responseHeader(const QByteArray& name) const;
    QByteArray responseBody() const { return response_; }
    int errorCode() const { return error_; }
    QString errorText() const { return errorText_; }
    // Bytes of the body written to the download file in this request.
    qint64 receivedBytes() const { return received_; }
    // Whether the host took the range: the download file continues from the offset.
    bool isResumed() const { return resumed_; }
    // The MD5 digest (16 bytes) of the download file, taken as its bytes were written, when this request
    // wrote the whole file from its first byte and ended without error; empty otherwise (a resumed file
    // holds bytes of an earlier request).
    QByteArray writtenFileDigest() const;

private:
    void finish(int error, const QString& text);
    void onReadyRead();
    void onPiece(const QByteArray& piece);
    void readCappedPieces();
    bool openDownloadFile();
    void startDirect(const QUrl& target, const QList<QPair<QByteArray, QByteArray>>& headers);
    void armTimeout();
    void armFloor();

    QUrl url_;
    QByteArray method_ = "GET";
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray body_;
    QList<QNetworkCookie> cookies_;
    int timeoutMs_ = 20000;
    int totalTimeoutMs_ = 0;
    QString downloadPath_;
    qint64 downloadOffset_ = 0;
    qint64 maxBytes_ = 0;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<MD5::StreamDigest> written_;
    QByteArray writtenDigest_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<directhttp::Exchange> exchange_;
    bool sendAtOnce_ = false;
    int status_ = 0;
    QHash<QByteArray, QByteArray> headerCopy_;
    QByteArray response_;
    int error_ = 0;
    QString errorText_;
    qint64 received_ = 0;
    bool resumed_ = false;
    bool finished_ = false;
    qint64 sent_ = 0;
    qint64 floorBytes_ = 0;
    int floorWindowMs_ = 0;
    qint64 movedAtFloorCheck_ = 0;
    bool tooSlow_ = false;
    QByteArray head_;
    class Timer;
    std::unique_ptr<Timer> timer_;
};
