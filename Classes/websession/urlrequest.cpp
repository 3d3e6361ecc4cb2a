/*
 * Carries one HTTP exchange from start to completion callback. requestURL() resets the request and
 * reaches runConnection(), either queued on the event loop or inside runAndWait(); that applies
 * the pre-processing, calls startURLProcessing(), checks that the URL may carry credentials and
 * sends a GET or POST. The finished signal leads to onReplyFinished(), which sorts transport
 * failures from HTTP answers and goes on through the virtual didFail() or didFinish() to
 * reportToDelegate(). canceled_ and the process-wide terminating flag are checked again before
 * sending, on finishing and before reporting, because callbacks and nested event loops can change
 * them in between.
 */
#include "Classes/websession/urlrequest.h"

#include "Classes/websession/urlcache.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/shutdown.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcUrlRequest, "tivra.websession.url")

namespace {

struct Registry {
    QMutex mutex;
    QList<QPair<QString, JEQURLRequest::PostProcess>> entries; // newest first
};

// The registry is allocated once and never freed, so lookups stay valid while other statics are
// destroyed at exit. Its entries may be touched only with the mutex held, since requests on
// different threads share them.
Registry& registry() {
    static Registry* r = [] {
        auto* made = new Registry;
        made->entries.append({QStringLiteral("application/json"), [](const QByteArray& bytes) {
                                  return wimurl::convertFromJSON(wimurl::stringWithUTF8Data(bytes));
                              }});
        return made;
    }();
    return *r;
}

QNetworkAccessManager* makeNetwork(QObject* parent) {
    auto* manager = new QNetworkAccessManager(parent);
    // Each redirect now waits until the handler in runConnection() emits redirectAllowed; with an
    // automatic policy Qt would follow it without asking mayCarryCredentials().
    manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    return manager;
}

// Set once and never cleared; atomic because requests on worker threads read it while the shutdown
// step writes it.
std::atomic<bool> terminating{false};

// The first request arranges that the process's ending stops every delivery.
void watchTermination() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate,
                                               QStringLiteral("url requests"),
                                               [] { terminating.store(true); });
    });
}

} // namespace

bool JEQURLRequest::isTerminating() {
    return terminating.load();
}

JEQURLRequest::PreProcess JEQURLRequest::preProcessToJSON(const QVariant& object,
                                                          const QVariant& normalizedObject) {
    // The values are captured by copy and become JSON only when runConnection() calls this, so
    // later changes to the caller's own object do not reach the body.
    return [object, normalizedObject](JEQURLRequest& request) {
        if (object.isValid()) {
            const QString text = wimurl::convertToJSON(object);
            if (!text.isNull()) {
                request.setPostData(text.toUtf8());
            }
        }
        if (normalizedObject.isValid()) {
            if (auto* cacheable = qobject_cast<JEQCacheableURLRequest*>(&request)) {
                const QString text = wimurl::convertToJSON(normalizedObject);
                if (!text.isNull()) {
                    cacheable->setNormalizedPostData(text.toUtf8());
                }
            }
        }
    };
}

void JEQURLRequest::registerURLPostProcessing(const QString& contentType, PostProcess process) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Prepending lets a later registration win over an earlier one for the same type, the built-in
    // JSON entry included.
    r.entries.prepend({contentType, std::move(process)});
}

std::optional<JEQURLRequest::PostProcess> JEQURLRequest::operationForContentType(const QString& contentType) {
    // Parameters are cut off before comparing: "application/json; charset=utf-8" is looked up as
    // "application/json".
    const QString main = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    for (const auto& [type, process] : r.entries) {
        if (type.compare(main, Qt::CaseInsensitive) == 0) {
            // This is a copy, so the caller runs it after the lock is released and the operation
            // may itself use the registry.
            return process;
        }
    }
    return std::nullopt;
}

JEQURLRequest::JEQURLRequest(QObject* parent) : QObject(parent) {
    watchTermination();
}

JEQURLRequest::~JEQURLRequest() {
    if (reply_) {
        reply_->abort();
        reply_->deleteLater();
    }
}

void JEQURLRequest::setRequestURL(const QUrl& url) {
    done_ = false;
    // runConnection() refuses a canceled request, so this is what makes one usable again. error_
    // and result_ are left alone here: startURLProcessing() resets the error, and the old result
    // stays until a new answer replaces it.
    canceled_ = false;
    invokingThread_ = QThread::currentThread();
    startRequestDate_ = platform::Clock::instance().now();
    firstResponseDate_ = QDateTime();
    data_.clear();
    requestUrl_ = url;
    originalUrl_ = url;
}

void JEQURLRequest::requestURL(const QUrl& url) {
    setRequestURL(url);
    if (runsOnCallingThread()) {
        runAndWait();
        return;
    }
    QPointer<JEQURLRequest> self(this);
    platform::Clock::instance().callAfter(0, this, [self] {
        if (self) {
            self->runConnection();
        }
    });
}

QNetworkAccessManager& JEQURLRequest::network() {
    // The main thread shares one manager for the process's life; a request on another thread brings
    // its own, which goes with it on that thread.
    if (platform::isMainThread()) {
        static QNetworkAccessManager* shared = makeNetwork(QCoreApplication::instance());
        return *shared;
    }
    if (!ownNetwork_) {
        ownNetwork_ = makeNetwork(this);
    }
    return *ownNetwork_;
}

bool JEQURLRequest::runsOnCallingThread() const {
    if (synchronous_) {
        return true;
    }
    // A worker that is not running its event loop would never come to a queued start.
    return !platform::isMainThread() && QThread::currentThread()->loopLevel() == 0;
}

void JEQURLRequest::runAndWait() {
    QEventLoop wait;
    QPointer<JEQURLRequest> self(this);
    runConnection();
    // A refused request reports from within runConnection(), and its completion may delete this
    // object, so self is tested before the member reply_ is read.
    if (!self || !reply_) {
        return; // refused before it went out, and already reported
    }
    connect(reply_, &QNetworkReply::destroyed, &wait, &QEventLoop::quit);
    // onReplyFinished() was connected first and directly, so the completion has run by the time
    // this queued quit arrives. The destroyed signal ends the wait if the reply goes away earlier.
    // Nothing after exec() touches a member, as the completion may have deleted the request.
    connect(reply_, &QNetworkReply::finished, &wait, &QEventLoop::quit, Qt::QueuedConnection);
    wait.exec();
}

// Only a missing URL is returned as an error; network failures go to the completion. After a 302
// from A to B the request holds B, so this asks B directly and originalURL() becomes B too.
JEQURLRequest::Error JEQURLRequest::retrieveRequestURL() {
    if (requestUrl_.isEmpty()) {
        return VavRequestError{-1000, QStringLiteral("NSURLErrorDomain"),
                               QStringLiteral("requestURL needs to be set appropriately.")};
    }
    requestURL(requestUrl_);
    return std::nullopt;
}

void JEQURLRequest::cancelRequest() {
    // Must be set before abort(), which emits finished: onReplyFinished() then releases the reply
    // but reports nothing, so a canceled request never calls its completion.
    canceled_ = true;
    if (preProcess_) {
        preProcess_ = nullptr;
        postProcessOwn_ = nullptr;
    }
    if (reply_) {
        reply_->abort();
    }
    done_ = true;
}

void JEQURLRequest::setReceivedHttpHeaders(const QMap<QByteArray, QByteArray>& headers) {
    receivedHeaders_ = headers;
    // Cleared first, so an answer without the header does not get processed by the type of the
    // previous one.
    contentType_.clear();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare("Content-Type", Qt::CaseInsensitive) == 0) {
            contentType_ = QString::fromLatin1(it.value());
        }
    }
}

void JEQURLRequest::setResult(const QVariant& result) {
    result_ = result;
    if (result.typeId() == QMetaType::QByteArray && result.toByteArray() != data_) {
        data_ = result.toByteArray();
    }
}

QVariant JEQURLRequest::jsonObject() const {
    // A result that is still bytes was never converted, so there are no values to give.
    return result_.typeId() == QMetaType::QByteArray ? QVariant() : result_;
}

void JEQURLRequest::post(const QString& name, const Error& error) const {
    if (isTerminating()) {
        return;
    }
    QVariantMap info{{QStringLiteral("URL"), requestUrl_}};
    if (error) {
        info.insert(QStringLiteral("error"), error->description);
    }
    platform::NotificationCenter::instance().post(name, this, info);
}

void JEQURLRequest::startURLProcessing() {
    // Cleared here, so a subclass that sets an error to keep the network out must do it after
    // calling this version.
    error_.reset();
    date_ = QDateTime();
    data_.clear();
    if (httpHeaders_.isEmpty() && postData_.isEmpty()) {
        httpHeaders_.insert("Accept-Encoding", "gzip");
    }
    if (reply_) {
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

void JEQURLRequest::runConnection() {
    if (canceled_ || isTerminating()) {
        return;
    }
    if (preProcess_) {
        // Taken out before it runs, so a second run does not repeat it and reuses the body it left
        // in postData_. It comes before startURLProcessing(), where a cacheable request already
        // needs its normalized body to find the stored answer.
        const PreProcess once = std::move(preProcess_);
        preProcess_ = nullptr;
        once(*this);
    }
    post(kJEQRequestDidStartNotification);
    startURLProcessing();
    // startURLProcessing() may have delivered a stored answer, and the caller may have canceled in
    // response.
    if (canceled_) {
        return;
    }
    if (!error_ && !platform::mayCarryCredentials(requestUrl_)) {
        // The query carries the session id and the developer key: never over plain http to the internet.
        error_ = VavRequestError{-1022, QStringLiteral("NSURLErrorDomain"),
                                 QStringLiteral("The request needs a secure connection.")};
    }
    if (error_) {
        post(kJEQRequestDidFinishNotification, error_);
        didFail(*error_);
        return;
    }
    QNetworkRequest request(requestUrl_);
    // Qt asks for gzip itself and unpacks the answer; the header above is what this request would send.
    for (auto it = httpHeaders_.cbegin(); it != httpHeaders_.cend(); ++it) {
        // Setting this header by hand would turn off Qt's own decompression and leave data_
        // compressed.
        if (it.key().compare("Accept-Encoding", Qt::CaseInsensitive) != 0) {
            request.setRawHeader(it.key(), it.value());
        }
    }
    if (!postData_.isEmpty() && !request.hasRawHeader("Content-Type")) {
        // No type of our own goes with a body; this is what Qt would send anyway, said explicitly.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
    // Seconds to milliseconds: the default 30 gives 30000. Qt counts the time without any
    // transfer, not the whole duration, and 0 switches the limit off.
    request.setTransferTimeout(int(timeout_ * 1000));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, cachePolicy_);
    QNetworkAccessManager& manager = network();
    QNetworkReply* reply = postData_.isEmpty() ? manager.get(request) : manager.post(request, postData_);
    reply_ = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& url) {
        // Only a 302 replaces requestUrl_, with a finish and a start notification so that
        // observers see a pair for each URL; other redirects can be followed without either.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 302) {
            post(kJEQRequestDidFinishNotification);
            requestUrl_ = url;
            post(kJEQRequestDidStartNotification);
        }
        if (platform::mayCarryCredentials(url)) {
            Q_EMIT reply->redirectAllowed();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void JEQURLRequest::onReplyFinished(QNetworkReply* reply) {
    // The reply is still emitting its signal, so it must not be deleted directly. This stands
    // before the cancel check so that canceled replies are released as well.
    reply->deleteLater();
    if (reply_ == reply) {
        reply_ = nullptr;
    }
    if (canceled_ || isTerminating()) {
        return;
    }
    if (!firstResponseDate_.isValid()) {
        firstResponseDate_ = platform::Clock::instance().now();
    }
    connectionStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QMap<QByteArray, QByteArray> headers;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        headers.insert(name, value);
    }
    setReceivedHttpHeaders(headers);
    // Only the path: the query holds the session id and the key.
    qCDebug(lcUrlRequest).noquote() << "finished" << requestUrl_.adjusted(QUrl::RemoveQuery).toString()
                                    << connectionStatus_;
    // Qt's codes below ContentAccessDenied (201) are network and proxy errors. A refused
    // connection (code 1, status 0) fails, and so does a transfer aborted with code 5 after a 200
    // status. A 404 (code 203) or 500 (code 401) counts as an answer: its body is read and the
    // completion gets no error, so callers must look at connectionStatus().
    const bool httpAnswer = connectionStatus_ != 0;
    if (reply->error() != QNetworkReply::NoError &&
        (!httpAnswer || reply->error() < QNetworkReply::ContentAccessDenied)) {
        const VavRequestError error{int(reply->error()), QStringLiteral("QNetworkReply"),
                                    reply->errorString()};
        error_ = error;
        data_.clear();
        // startURLProcessing() cleared the date, so a valid one was set during this run and is
        // kept.
        if (!date_.isValid()) {
            date_ = platform::Clock::instance().now();
        }
        done_ = true;
        post(kJEQRequestDidFinishNotification, error_);
        didFail(error);
        return;
    }
    data_ = reply->readAll();
    date_ = platform::Clock::instance().now();
    result_ = data_;
    done_ = true;
    // Posted before didFinish() converts the result, so result() still holds the raw bytes at this
    // point.
    post(kJEQRequestDidFinishNotification);
    didFinish();
}

void JEQURLRequest::didFinish() {
    postProcess();
    reportToDelegate();
}

void JEQURLRequest::didFail(const VavRequestError&) {
    reportToDelegate();
}

void JEQURLRequest::postProcess() {
    // Values are left alone, which makes a second call harmless once the bytes have been
    // converted.
    if (result_.typeId() != QMetaType::QByteArray) {
        return;
    }
    if (postProcessOwn_) {
        result_ = postProcessOwn_(result_.toByteArray());
        return;
    }
    // Without an entry for the type the result stays bytes, and jsonObject() is then invalid.
    if (const auto process = operationForContentType(contentType_)) {
        result_ = (*process)(result_.toByteArray());
    }
}

void JEQURLRequest::finishedOperationProcessing() {
    if (!canceled_ && !isTerminating() && completion_) {
        completion_(this, std::nullopt);
    }
}

void JEQURLRequest::reportToDelegate() {
    if (canceled_ || isTerminating()) {
        return;
    }
    if (error_) {
        if (completion_) {
            completion_(this, error_);
        }
        // Leaving here keeps afterSuccess() from running for a failed request, so no failure is
        // stored as an answer.
        return;
    }
    finishedOperationProcessing();
    afterSuccess();
}
