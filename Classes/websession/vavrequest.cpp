/*
 * Plays a connection's events into a request and turns them into a result, a completion call and
 * notifications. requestURL() hands the request to the starter, which then feeds in
 * didReceiveResponse(), didReceiveData() and finally didFinishLoading() or didFailWithError(). The
 * response decides whether the collected bytes are JSON, and the finish decodes them. The starter
 * is shared by the whole process under a mutex.
 */
#include "Classes/websession/vavrequest.h"

#include "Classes/uikit/utils/safeutf8.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/notificationcenter.h"

#include <QMutex>

namespace {

QMutex starterMutex;
VavRequest::Starter& starter() {
    static VavRequest::Starter s;
    return s;
}

} // namespace

void VavRequest::setStarterForTesting(Starter s) {
    QMutexLocker lock(&starterMutex);
    // An empty starter brings back the default, in which nothing is started.
    starter() = std::move(s);
}

bool VavRequest::hasStarter() {
    QMutexLocker lock(&starterMutex);
    return bool(starter());
}

VavRequest::VavRequest(QObject* parent) : QObject(parent) {}

void VavRequest::requestURL(const QUrl& url, const QByteArray& data) {
    Starter start;
    {
        QMutexLocker lock(&starterMutex);
        // Copied under the lock and called after its release: the mutex is not recursive, so a
        // starter that called hasStarter() would otherwise deadlock.
        start = starter();
    }
    // This comes before any member is set, so without a starter the URL stays as it was and no
    // notification is posted.
    if (!start) {
        return; // this client's requests are built, not sent
    }
    requestUrl_ = url;
    postData_ = data;
    post(kVavRequestDidStartNotification);
    start(this);
}

void VavRequest::cancelRequest() {
    // Canceling silences only the completion; a later finish or failure still posts its
    // notification.
    canceled_ = true;
    done_ = true;
}

void VavRequest::didReceiveResponse(int status, const QMap<QByteArray, QByteArray>& headers) {
    connectionStatus_ = status;
    if (status == 200) {
        const auto header = [&headers](const QByteArray& name) {
            for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
                if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                    return std::optional<QString>(QString::fromLatin1(it.value()));
                }
            }
            return std::optional<QString>();
        };
        const std::optional<QString> type = header("Content-Type");
        contentType_ = type.value_or(QString());
        contentEncoding_ = header("Content-Encoding").value_or(QString());
        // A missing header becomes an empty string, which toInt() turns into 0.
        dataLength_ = header("Content-Length").value_or(QString()).toInt();
        // An answer without a type is taken for JSON. "application/json; charset=utf-8" fails the
        // exact comparison but passes the search for "json".
        if (!type || type->compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0 ||
            type->contains(QLatin1String("json"))) {
            needJSONDecoding_ = true;
        }
    }
    // Runs for every status, so bytes of an earlier response do not mix with the new body.
    data_.clear();
}

void VavRequest::didReceiveData(const QByteArray& data) {
    data_ += data;
}

void VavRequest::didFinishLoading() {
    if (!needJSONDecoding_) {
        const QVariantMap query =
            wimurl::splitUrlParametersIntoDictionary(requestUrl_.query(QUrl::FullyEncoded));
        // The last resort when the response did not mark the body as JSON: a URL with f=json in
        // its query asked for it.
        needJSONDecoding_ = query.value(QStringLiteral("f")).toString() == QLatin1String("json");
    }
    if (needJSONDecoding_) {
        jsonResult_ =
            wimurl::convertFromJSON(safeConvertToUtf8fromVavRequest(this, QStringLiteral("WR::main")));
        // After decoding, the answer is only in jsonObject(); data() keeps the bytes only when
        // they were not treated as JSON.
        data_.clear();
    }
    done_ = true;
    if (!canceled_ && completion_) {
        completion_(this, std::nullopt);
    }
    post(kVavRequestDidFinishNotification);
}

void VavRequest::didFailWithError(const VavRequestError& error) {
    data_.clear();
    if (!canceled_ && completion_) {
        completion_(this, error);
    }
    post(kVavRequestDidFinishNotification, error);
    done_ = true;
}

bool VavRequest::willSendRequest(int redirectStatus, const QUrl& newUrl) {
    if (redirectStatus != 302) {
        return false;
    }
    post(kVavRequestDidFinishNotification);
    requestUrl_ = newUrl;
    post(kVavRequestDidStartNotification);
    return true;
}

QString VavRequest::description() const {
    return QStringLiteral("VavRequest %1 status %2")
        .arg(requestUrl_.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString())
        .arg(connectionStatus_);
}

void VavRequest::post(const QString& name, const std::optional<VavRequestError>& error) {
    QVariantMap info;
    // Observers must allow for a missing URL key, as a request without a usable URL posts none.
    if (requestUrl_.isValid() && !requestUrl_.isEmpty()) {
        info.insert(QStringLiteral("URL"), requestUrl_);
    }
    if (error) {
        info.insert(QStringLiteral("error"), error->description);
    }
    platform::NotificationCenter::instance().post(name, this, info);
}

QString safeConvertToUtf8fromVavRequest(VavRequest* request, const QString& funcName) {
    if (!request) {
        return {};
    }
    uikit::Utf8Context context;
    context.callerFunction = funcName;
    context.contentType = request->contentType();
    context.contentEncoding = request->contentEncoding();
    context.responseLength = request->dataLength();
    return uikit::SafeUtf8::convert(request->mutableData(), context);
}
