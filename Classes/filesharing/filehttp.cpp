#include "Classes/filesharing/filehttp.h"

#include "Classes/filesharing/directhttp.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/boundedreply.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Each request's method, host and path (never its query: it may carry a token) and how it ended.
Q_LOGGING_CATEGORY(lcHttp, "tivra.files.http")

// The first storage of a capped answer kept in memory when it declares no length: most such answers
// (a message's map, a place icon, a file's description) fit in it, and a longer one doubles from it,
// so an answer is copied a handful of times at most however it is cut into pieces.
constexpr qint64 kFirstAnswerStorageBytes = 16 * 1024;
} // namespace

QString httperror::errorCodeToText(int code) {
    static const char* const texts[] = {"Connection Failure",
                                        "Request Timed Out",
                                        "Authentication Error",
                                        "Request Cancelled",
                                        "Unable To Create Request",
                                        "Internal Error While Building Request",
                                        "Internal Error While Applying Credentials",
                                        "File Management Error",
                                        "Too Much Redirection Error",
                                        "Unhandled Exception Error",
                                        "Compression Error"};
    if (code < ConnectionFailure || code > Compression) {
        return {};
    }
    return uikit::loc(QString::fromLatin1(texts[code - 1]));
}

bool httperror::isHttpClientError(const ReportedError& error) {
    return error.domain == kDomain;
}

QString httperror::errorReportLable(const ReportedError& error) {
    const QString layer = uikit::loc(QStringLiteral("Network Layer"));
    if (error.underlyingDomain.isEmpty()) {
        return QStringLiteral("%1: %2").arg(layer, errorCodeToText(error.code));
    }
    return QStringLiteral("%1: %2, %3: %4 %5")
        .arg(layer, errorCodeToText(error.code), uikit::loc(QStringLiteral("Secondery Error")),
             error.underlyingDomain)
        .arg(error.underlyingCode);
}

class MCHttpRequest::Timer {
public:
    platform::ScopedDelayedCall call;
    platform::ScopedDelayedCall floor;
};

MCHttpRequest::MCHttpRequest(QUrl url, QObject* parent)
    : QObject(parent), url_(std::move(url)), timer_(std::make_unique<Timer>()) {}

MCHttpRequest::~MCHttpRequest() {
    finished_ = true;
    exchange_.reset();
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

QNetworkAccessManager* MCHttpRequest::network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        // Ends with the application, so nothing of it outlives the process's orderly end.
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Cookies are chosen per request: none from a shared store.
        manager->setCookieJar(new QNetworkCookieJar(manager));
    }
    return manager;
}

void MCHttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    headers_.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers_.append({name, value});
}

void MCHttpRequest::setDownloadPath(const QString& path, qint64 offset) {
    downloadPath_ = path;
    downloadOffset_ = offset;
}

QByteArray MCHttpRequest::responseHeader(const QByteArray& name) const {
    return reply_ ? reply_->rawHeader(name) : headerCopy_.value(name.toLower());
}

void MCHttpRequest::armTimeout() {
    timer_->call = platform::Clock::instance().callAfter(
        timeoutMs_, this, [this] { finish(httperror::TimedOut, QStringLiteral("Request Timed Out")); });
}

void MCHttpRequest::armFloor() {
    if (floorBytes_ <= 0 || floorWindowMs_ <= 0) {
        return;
    }
    movedAtFloorCheck_ = received_ + sent_;
    timer_->floor = platform::Clock::instance().callAfter(floorWindowMs_, this, [this] {
        if (received_ + sent_ - movedAtFloorCheck_ < floorBytes_) {
            tooSlow_ = true;
            finish(httperror::TimedOut, QStringLiteral("The transfer went slower than it may"));
            return;
        }
        armFloor();
    });
}

bool MCHttpRequest::start() {
    const QUrl target = fileendpoints::requestUrl(url_);
    if (target.isEmpty()) {
        error_ = httperror::UnableToCreate;
        return false;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    if (sendAtOnce_ || target.host() != url_.host() || target.port() != url_.port()) {
        headers.append({"Host", url_.port() > 0
                                    ? (url_.host() + QLatin1Char(':') + QString::number(url_.port())).toUtf8()
                                    : url_.host().toUtf8()});
    }
    headers += headers_;
    if (!cookies_.isEmpty()) {
        QByteArray header;
        for (const QNetworkCookie& cookie : std::as_const(cookies_)) {
            if (!header.isEmpty()) {
                header += "; ";
            }
            header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        headers.append({"Cookie", header});
    }
    if (!downloadPath_.isEmpty()) {
        file_ = std::make_unique<QFile>(downloadPath_);
        if (downloadOffset_ > 0) {
            headers.append({"Range", "bytes=" + QByteArray::number(downloadOffset_) + '-'});
        }
    }
    qCDebug(lcHttp, "%s %s%s", method_.constData(), qPrintable(url_.host()), qPrintable(url_.path()));
    armFloor();
    if (sendAtOnce_) {
        startDirect(target, headers);
        return true;
    }
    QNetworkRequest request(target);
    request.setTransferTimeout(0);
    request.setMaximumRedirectsAllowed(5);
    for (const auto& [name, value] : std::as_const(headers)) {
        request.setRawHeader(name, value);
    }
    reply_ =
        method_ == "GET" ? network()->get(request) : network()->sendCustomRequest(request, method_, body_);
    platform::boundReply(reply_, {maxBytes_, totalTimeoutMs_});
    // Read at every piece: a main thread that is busy for a while (a disk slower than the network)
    // holds the sender back instead of letting Qt buffer what it sends meanwhile. A download is written
    // to its file as it comes, so it is held to its bound piece by piece (onPiece), never buffered whole;
    // an answer under a cap is read into its storage as it comes (readCappedPieces).
    if (maxBytes_ <= 0 || !downloadPath_.isEmpty()) {
        reply_->setReadBufferSize(kReadAheadBytes);
    } else {
        reply_->setReadBufferSize(std::min(maxBytes_ + 1, kCappedReadAheadBytes));
    }
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
            return;
        }
        if (!openDownloadFile()) {
            return;
        }
        if (onHeaders) {
            onHeaders(this);
        }
    });
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (!fileendpoints::isAllowedScheme(to)) {
            finish(httperror::TooMuchRedirection,
                   QStringLiteral("Redirect to a scheme that is not followed"));
        }
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        armTimeout();
        sent_ = sent;
        if (onSendProgress && !finished_) {
            onSendProgress(this, sent);
        }
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        if (finished_ || !reply_) {
            return;
        }
        onReadyRead();
        if (finished_) {
            return;
        }
        status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply_->error();
        // An answer that stopped before its end is a failed connection, whatever its status said.
        const bool complete = error == QNetworkReply::NoError ||
                              (status_ >= 400 && error >= QNetworkReply::ContentAccessDenied &&
                               error <= QNetworkReply::UnknownServerError);
        const platform::ReplyOverrun overrun = platform::replyOverrun(reply_);
        if (overrun == platform::ReplyOverrun::TooLarge) {
            finish(httperror::TooLarge, QStringLiteral("The answer is larger than expected"));
        } else if (overrun == platform::ReplyOverrun::TimedOut) {
            finish(httperror::TimedOut, QStringLiteral("Request Timed Out"));
        } else if (status_ == 0 || !complete) {
            finish(error == QNetworkReply::OperationCanceledError ? httperror::Cancelled
                                                                  : httperror::ConnectionFailure,
                   reply_->errorString());
        } else {
            finish(0, {});
        }
    });
    armTimeout();
    return true;
}

void MCHttpRequest::startDirect(const QUrl& target, const QList<QPair<QByteArray, QByteArray>>& headers) {
    exchange_ = std::make_unique<directhttp::Exchange>();
    exchange_->onHeaders = [this](int status, const directhttp::HeaderList& answer) {
        status_ = status;
        for (const auto& [name, value] : answer) {
            headerCopy_.insert(name.toLower(), value);
        }
        if (openDownloadFile() && onHeaders) {
            onHeaders(this);
        }
    };
    exchange_->onSendProgress = [this](qint64 sent) {
        armTimeout();
        sent_ = sent;
        if (onSendProgress && !finished_) {
            onSendProgress(this, sent);
        }
    };
    exchange_->onData = [this](const QByteArray& piece) {
        armTimeout();
        onPiece(piece);
    };
    exchange_->onDone = [this](const QString& error) {
        if (error.isEmpty()) {
            finish(0, {});
        } else {
            finish(httperror::ConnectionFailure, error);
        }
    };
    const bool tls = target.scheme() == QLatin1String("https");
    const QByteArray path =
        target.path(QUrl::FullyEncoded).toLatin1() +
        (target.hasQuery() ? '?' + target.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
    armTimeout();
    exchange_->start(target.scheme(), target.host(), quint16(target.port(tls ? 443 : 80)), url_.host(),
                     method_, path, headers, body_);
}

bool MCHttpRequest::openDownloadFile() {
    if (file_ && !file_->isOpen()) {
        resumed_ = status_ == 206 && downloadOffset_ > 0;
        const bool opened = resumed_ ? file_->open(QIODevice::WriteOnly | QIODevice::Append)
                                     : file_->open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened || !file_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            finish(httperror::FileManagement, QStringLiteral("File Management Error"));
            return false;
        }
        if (resumed_ && file_->size() != downloadOffset_) {
            file_->resize(downloadOffset_);
        }
        // A file written from its start is digested on the way, so it need not be read again.
        written_ = resumed_ ? nullptr : std::make_unique<MD5::StreamDigest>();
    }
    return true;
}

QByteArray MCHttpRequest::writtenFileDigest() const {
    return writtenDigest_;
}

void MCHttpRequest::onReadyRead() {
    // An aborted reply (past its cap or its time) is closed: nothing more to read.
    if (!reply_ || finished_ || !reply_->isOpen()) {
        return;
    }
    armTimeout();
    if (status_ == 0) {
        status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    const bool toFile = file_ && file_->isOpen() && status_ >= 200 && status_ < 300;
    if (maxBytes_ > 0 && !toFile) {
        readCappedPieces();
        return;
    }
    onPiece(reply_->readAll());
}

void MCHttpRequest::readCappedPieces() {
    const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (declared > maxBytes_) {
        finish(httperror::TooLarge, QStringLiteral("The answer is larger than expected"));
        return;
    }
    const qint64 before = received_;
    while (!finished_ && reply_->bytesAvailable() > 0) {
        // Never more than one byte past the cap: that byte is enough to know the answer is too large.
        const qint64 at = response_.size();
        const qint64 n = std::min(reply_->bytesAvailable(), maxBytes_ + 1 - at);
        if (response_.capacity() < at + n) {
            // The storage grows by doubling (from the declared length, if any), never past the cap.
            const qint64 wanted =
                std::max({at + n, 2 * qint64(response_.capacity()), declared, kFirstAnswerStorageBytes});
            response_.reserve(qsizetype(std::min(wanted, maxBytes_ + 1)));
        }
        response_.resize(qsizetype(at + n));
        const qint64 got = reply_->read(response_.data() + at, n);
        response_.resize(qsizetype(at + std::max<qint64>(got, 0)));
        if (got <= 0) {
            break;
        }
        received_ += got;
        if (received_ > maxBytes_) {
            finish(httperror::TooLarge, QStringLiteral("The answer is larger than expected"));
            return;
        }
    }
    if (received_ > before && onReceiveProgress) {
        onReceiveProgress(this, received_);
    }
}

void MCHttpRequest::onPiece(const QByteArray& piece) {
    if (piece.isEmpty() || finished_) {
        return;
    }
    received_ += piece.size();
    if (head_.size() < kHeadBytes) {
        head_.append(piece.left(kHeadBytes - head_.size()));
    }
    if (maxBytes_ > 0 && received_ > maxBytes_) {
        finish(httperror::TooLarge, QStringLiteral("The answer is larger than expected"));
        return;
    }
    const bool toFile = file_ && file_->isOpen() && status_ >= 200 && status_ < 300;
    if (toFile) {
        // The digest's thread takes the piece first, so it works while the piece is written.
        if (written_) {
            written_->add(piece);
        }
        if (file_->write(piece) != piece.size()) {
            finish(httperror::FileManagement, QStringLiteral("File Management Error"));
            return;
        }
    } else {
        response_ += piece;
    }
    if (onReceiveProgress) {
        onReceiveProgress(this, received_);
    }
}

void MCHttpRequest::cancel() {
    finish(httperror::Cancelled, QStringLiteral("Request Cancelled"));
}

void MCHttpRequest::finish(int error, const QString& text) {
    if (finished_) {
        return;
    }
    finished_ = true;
    timer_->call.cancel();
    timer_->floor.cancel();
    qCDebug(lcHttp, "%s%s: status %d, error %d, %lld bytes received", qPrintable(url_.host()),
            qPrintable(url_.path()), status_, error, received_);
    error_ = error;
    errorText_ = text;
    if (written_) {
        writtenDigest_ = error == 0 ? written_->result() : QByteArray();
        written_.reset();
    }
    if (reply_) {
        for (const auto& pair : reply_->rawHeaderPairs()) {
            headerCopy_.insert(pair.first.toLower(), pair.second);
        }
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        // A finished answer leaves its connection open for the next request.
        if (!reply->isFinished()) {
            reply->abort();
        }
        reply->deleteLater();
    }
    if (exchange_) {
        // This may run inside one of the exchange's calls: it is dropped after them.
        exchange_->abort();
        exchange_.release()->deleteLater();
    }
    if (file_) {
        file_->close();
    }
    if (onFinished) {
        // The handler may drop this request.
        auto handler = onFinished;
        handler(this);
    }
}
