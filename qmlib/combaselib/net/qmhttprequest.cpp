#include "qmlib/combaselib/net/qmhttprequest.h"

#include "platform/foundation/boundedreply.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <atomic>

namespace {

std::atomic<int> g_transferTimeoutMs{60000};

QPointer<QNetworkAccessManager> g_appThreadManager;
bool g_appThreadRoutineAdded = false;

void deleteAppThreadManager() {
    delete g_appThreadManager.data();
    g_appThreadRoutineAdded = false;
}

// One access manager per thread, owned by that thread's context object. Qt runs a manager's transfers
// on a network thread of its own that ends only with the manager, and one still connecting while the
// process tears down crashes it; so the manager also goes with its thread: when a worker thread
// finishes, and with the application object for the application's thread.
QNetworkAccessManager* threadAccessManager() {
    thread_local QPointer<QNetworkAccessManager> manager;
    if (manager)
        return manager;
    auto* created = new QNetworkAccessManager(QMThreadsPool::instance()->currentThread()->context());
    manager = created;
    QThread* self = QThread::currentThread();
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && self == app->thread()) {
        if (!g_appThreadRoutineAdded)
            qAddPostRoutine(deleteAppThreadManager);
        g_appThreadRoutineAdded = true;
        g_appThreadManager = created;
    } else {
        QObject::connect(
            self, &QThread::finished, created, [created] { delete created; }, Qt::DirectConnection);
    }
    return created;
}

// HTTP answers that Qt reports as errors but that carry a status and a body for the observer to judge.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    const int e = int(error);
    return (e >= 201 && e <= 299) || (e >= 401 && e <= 499);
}

class QtHttpRequest final : public QMHttpRequest {
public:
    ~QtHttpRequest() override {
        *alive_ = false;
        dropReply();
    }

    void post() override { perform("POST", url, paramsToUrlQuery(params, 1), true); }

    void postData(const QByteArray& body) override {
        lastPostBody = body;
        const QString target = url + QLatin1Char('?') + QString::fromLatin1(paramsToUrlQuery(params, 1));
        perform("POST", target, body, true);
    }

    void get(const QString& u, const QMHttpRequestHash& p) override {
        QString target = u;
        if (!p.isEmpty())
            target += QLatin1Char('?') + QString::fromLatin1(mapToUrlQuery(p, 1));
        url = target;
        perform("GET", target, {}, false);
    }

    void head(const QString& u) override {
        headOnly = true;
        url = u;
        perform("HEAD", u, {}, false);
    }

    bool cancel() override {
        if (cancelled)
            return true;
        dropReply();
        cancelled = true;
        inProgress = false;
        return true;
    }

    void addHeader(const QString& name, const QString& value) override { fixedHeaders_.insert(name, value); }

private:
    void perform(const QByteArray& method, const QString& target, const QByteArray& body, bool form) {
        dropReply();
        // Each performance starts afresh: nothing of an earlier one leaks into its result.
        data_.clear();
        sinkRefused_ = false;
        statusCode = 0;
        responseHeaders.clear();
        cancelled = false;
        inProgress = true;

        QNetworkRequest request{QUrl(target)};
        request.setTransferTimeout(QMHttpRequestsManager::transferTimeoutMs());
        for (auto it = fixedHeaders_.cbegin(); it != fixedHeaders_.cend(); ++it)
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        if (form) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/x-www-form-urlencoded"));
            for (auto it = headers.cbegin(); it != headers.cend(); ++it)
                request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        QNetworkAccessManager* nam = threadAccessManager();
        if (method == "GET")
            reply_ = nam->get(request);
        else if (method == "HEAD")
            reply_ = nam->head(request);
        else
            reply_ = nam->post(request, body);

        QNetworkReply* r = reply_;
        platform::boundReply(r, {maxBodyBytes, totalTimeoutMs});
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [this, r] { onHeaders(r); });
        // A capped body stays in the reply's buffer until the end: Qt reads no further ahead than the
        // buffer's size, so a body without end is held back by the connection and stopped at the cap
        // rather than read on as fast as the server sends it.
        if (bodySink) {
            // A body read as it comes needs no more than a piece ahead of its reader.
            r->setReadBufferSize(kSinkBufferBytes);
            QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] { pour(r); });
        } else if (maxBodyBytes <= 0) {
            QObject::connect(r, &QNetworkReply::readyRead, r, [this, r] { data_ += r->readAll(); });
        }
        QObject::connect(r, &QNetworkReply::uploadProgress, r, [this](qint64 sent, qint64) {
            if (sent > 0 && observer)
                observer->didSendBodyData(this);
        });
        QObject::connect(r, &QNetworkReply::finished, r, [this, r] { onFinished(r); });
    }

    void onHeaders(QNetworkReply* r) {
        statusCode = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        responseHeaders.clear();
        for (const auto& pair : r->rawHeaderPairs())
            responseHeaders.insert(QString::fromLatin1(pair.first), QString::fromLatin1(pair.second));
    }

    void onFinished(QNetworkReply* r) {
        if (r != reply_ || !inProgress)
            return;
        if (r->isOpen()) {
            if (bodySink)
                pour(r);
            else
                data_ += r->readAll();
        }
        onHeaders(r);
        QByteArray body;
        const QNetworkReply::NetworkError error = r->error();
        if (!sinkRefused_ &&
            (error == QNetworkReply::NoError || (isHttpStatusError(error) && statusCode > 0))) {
            body = data_;
        } else {
            // A transfer that broke off is a failure even when the headers had arrived.
            statusCode = 0;
        }
        data_.clear();
        inProgress = false;
        dropReply();
        if (observer)
            observer->requestFinished(this, body); // may destroy this request
    }

    // Hands what has arrived to the sink; a refusal stops the transfer.
    void pour(QNetworkReply* r) {
        if (sinkRefused_)
            return;
        const QByteArray piece = r->readAll();
        if (piece.isEmpty() || bodySink(piece))
            return;
        sinkRefused_ = true;
        if (r->isRunning())
            r->abort(); // finishes the performance as a failure
    }

    void dropReply() {
        if (!reply_)
            return;
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        if (r->isRunning())
            r->abort();
        r->deleteLater();
    }

    static constexpr qint64 kSinkBufferBytes = 1 << 20;
    QPointer<QNetworkReply> reply_;
    QByteArray data_;
    bool sinkRefused_ = false;
    QMap<QString, QString> fixedHeaders_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

void QMHttpRequest::destroy() {
    cancel();
    if (owner)
        owner->removeRequest(this);
    delete this;
}

QMHttpRequestsManager::~QMHttpRequestsManager() {
    cancelAll();
}

QMHttpRequest* QMHttpRequestsManager::createRequest() {
    auto* request = new QtHttpRequest;
    request->id = nextId_++;
    request->owner = this;
    requests_.append(request);
    return request;
}

bool QMHttpRequestsManager::contains(const QMHttpRequest* request) const {
    return requests_.contains(const_cast<QMHttpRequest*>(request));
}

void QMHttpRequestsManager::removeRequest(QMHttpRequest* request) {
    requests_.removeOne(request);
}

void QMHttpRequestsManager::cancelAll() {
    while (!requests_.isEmpty())
        requests_.first()->destroy();
}

void QMHttpRequestsManager::cancelAllExcept(QMHttpRequest* keep) {
    const QList<QMHttpRequest*> copy = requests_;
    for (QMHttpRequest* r : copy)
        if (r != keep && requests_.contains(r))
            r->destroy();
}

unsigned int QMHttpRequestsManager::lastRequestId() const {
    return requests_.isEmpty() ? 0 : requests_.last()->id;
}

void QMHttpRequestsManager::setTransferTimeoutMs(int ms) {
    g_transferTimeoutMs.store(ms < 0 ? 0 : ms);
}

void QMHttpRequestsManager::dropIdleConnections() {
    QNetworkAccessManager* nam = threadAccessManager();
    // Qt's clearing of the pool ends the transfers under way too: another account's exchanges on this
    // thread (a long-poll fetch, a list being read) would fail with it. The pool is cleared only when
    // nothing of this thread is under way.
    const QList<QNetworkReply*> replies = nam->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (const QNetworkReply* reply : replies) {
        if (!reply->isFinished())
            return;
    }
    nam->clearConnectionCache();
}

int QMHttpRequestsManager::transferTimeoutMs() {
    return g_transferTimeoutMs.load();
}

void addParam(QMHttpParams& params, const QString& key, const QString& value) {
    params.insert(params.upperBound(key), key, value);
}

namespace {

template <typename Map>
QByteArray fieldsToUrlQuery(const Map& map, int encodeValues) {
    QByteArray out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString value = it.value();
        if (encodeValues == 1)
            value = QString::fromLatin1(QUrl::toPercentEncoding(value));
        const QString pair = it.key() + QLatin1Char('=') + value + QLatin1Char('&');
        for (const QChar c : pair)
            out.append(c.unicode() > 0xFF ? '?' : char(c.unicode()));
    }
    if (!map.isEmpty())
        out.chop(1);
    const qsizetype zero = out.indexOf('\0');
    if (zero >= 0)
        out.truncate(zero);
    return QString::fromLatin1(out).toUtf8();
}

} // namespace

QByteArray mapToUrlQuery(const QMHttpRequestHash& map, int encodeValues) {
    return fieldsToUrlQuery(map, encodeValues);
}

QByteArray paramsToUrlQuery(const QMHttpParams& params, int encodeValues) {
    return fieldsToUrlQuery(params, encodeValues);
}

void urlQueryToMap(QMultiMap<QString, QString>* out, const QByteArray& text) {
    if (!out)
        return;
    auto latinToZero = [](const QByteArray& bytes) {
        const qsizetype zero = bytes.indexOf('\0');
        return QString::fromLatin1(zero >= 0 ? bytes.left(zero) : bytes);
    };
    for (const QByteArray& piece : text.split('&')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            continue;
        out->insert(latinToZero(piece.left(eq)), latinToZero(piece.mid(eq + 1)));
    }
}
