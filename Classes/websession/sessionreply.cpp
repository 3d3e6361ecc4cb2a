// Reply evaluation, service and activity-stream events, request ids, signing and well-known URLs.
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/sessionreports.h"
#include "Classes/websession/urlcache.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimsigning.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcVavSession)

namespace {

QString& photoServer() {
    static QString server = QStringLiteral("https://photo.uvo.invalid/");
    return server;
}

int requestIdOf(const QString& url) {
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return 0;
    }
    return wimurl::splitUrlParametersIntoDictionary(url.mid(question + 1)).value(QStringLiteral("r")).toInt();
}

} // namespace

std::optional<QVariantMap> VavSession::onVavEventResponse(VavRequest* request, const Error& error) {
    if (!request) {
        return std::nullopt;
    }
    if (request->jsonObject().isValid()) {
        const QVariant json = request->jsonObject();
        return json.typeId() == QMetaType::QVariantMap ? std::optional(json.toMap()) : std::nullopt;
    }
    if (!request->data().isEmpty() && !error) {
        const QVariant json = wimurl::convertFromJSON(
            safeConvertToUtf8fromVavRequest(request, QStringLiteral("WS::onVavEventResponse")));
        request->clearData();
        if (json.typeId() == QMetaType::QVariantMap) {
            return json.toMap();
        }
    }
    return std::nullopt;
}

QString VavSession::getMethodNamefromFullName(const QString& name) {
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.left(colon);
}

void VavSession::severeError(const QString& name, int status, int detail, VavRequest* request) {
    vavreports::severeServerError(name, status, detail, request);
}

std::optional<QVariantMap> VavSession::onVavEventResponse(VavRequest* request, const Error& error,
                                                          const QString& methodName, bool forceResponse) {
    const QString method = getMethodNamefromFullName(methodName);
    if (error) {
        vavreports::deviceError(QStringLiteral("onVavEventResponse"), method, *error);
        const QString url = request ? request->property("urlText").toString() : QString();
        return QVariantMap{
            {QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 503},
                                                     {QStringLiteral("statusText"), error->description},
                                                     {QStringLiteral("requestId"), requestIdOf(url)},
                                                     {QStringLiteral("data"), QByteArray()}}},
            {QStringLiteral("NSError"),
             QVariantMap{{QStringLiteral("code"), error->code}, {QStringLiteral("domain"), error->domain}}}};
    }
    const QString name = QStringLiteral("onVavEventResponse::") + method;
    const std::optional<QVariantMap> reply = onVavEventResponse(request, error);
    if (!reply) {
        severeError(name, 0, 0, request);
        return std::nullopt;
    }
    const int status = wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt();
    if (status == 200) {
        return reply;
    }
    const int detail = wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusDetailCode")).toInt();
    severeError(name, status, detail, request);
    if (status == 401) {
        isSilentLoginRequired_ = true;
        fetchUrl_.clear();
        setConnectionState(1);
        return std::nullopt;
    }
    if (forceResponse) {
        return reply;
    }
    checkForAuthenticationError(status, detail);
    return std::nullopt;
}

VavSession::TakenAnswer VavSession::takeAnswer(VavRequest* request, const Error& error, const QString& method,
                                               bool force, SignInHold hold, RawReply raw) {
    dropRequest(request);
    // The evaluation uses up the body, so the server's own words are read first.
    const QString text = raw == RawReply::Kept && request && !error && !request->data().isEmpty()
                             ? wimurl::stringWithUTF8Data(request->data())
                             : QString();
    if (raw == RawReply::Kept) {
        logReplyText(request, error, method, text);
    }
    TakenAnswer answer{onVavEventResponse(request, error, method, force)};
    if (hold == SignInHold::WhileDue) {
        if (isSilentLoginRequired_) {
            isSilentLoginRequired_ = false;
            answer.held = true;
        } else {
            answer.held = isAuthenticationRequired_;
        }
    }
    if (!answer.reply && !text.isEmpty()) {
        const QVariant parsed = wimurl::convertFromJSON(text);
        if (parsed.typeId() == QMetaType::QVariantMap) {
            answer.reply = parsed.toMap();
        }
    }
    return answer;
}

void VavSession::logReplyText(VavRequest* request, const Error& error, const QString& method,
                              const QString& text) {
    // A request that failed on the way is logged as the reply the server gives a session it no longer
    // knows, so that the log reads the same whichever way the session was lost.
    static const QString failedReply = QStringLiteral(
        R"({"response":{"statusCode":400,"statusText":"Session does not exist","requestId":"","data":{}}})");
    const QString logged = error ? failedReply : text;
    if (logged.isEmpty()) {
        return;
    }
    // The request is named by its path only; its query holds the token.
    qCInfo(lcVavSession).noquote() << method << (request ? request->description() : QString())
                                   << (error ? QStringLiteral("failed: ") + error->description : QString())
                                   << "reply:" << logged;
}

void VavSession::severeErrorOnNextTurn(const QString& event) {
    if (!appHooks().onSevereError) {
        return;
    }
    const QVariantMap record{{QStringLiteral("event"), event}, {QStringLiteral("display"), true}};
    platform::Clock::instance().callAfter(0, this, [record] {
        if (VavSession::appHooks().onSevereError) {
            VavSession::appHooks().onSevereError(record);
        }
    });
}

bool VavSession::checkForAuthenticationError(int status, int detail) {
    if (status != 400 || detail != 1010) {
        return false;
    }
    isAuthenticationRequired_ = true;
    if (!pendingEndSession_ && appHooks().onAuthenticationError) {
        platform::Clock::instance().callAfter(0, this, [] {
            if (VavSession::appHooks().onAuthenticationError) {
                VavSession::appHooks().onAuthenticationError();
            }
        });
    }
    return true;
}

QVariantMap VavSession::fixupJSONDictionary(const QVariantMap& reply,
                                            const JEQCacheableURLRequest& request) const {
    QVariantMap result = reply;
    const int r = requestIdOf(request.originalURL().toString(QUrl::FullyEncoded));
    QVariantMap response = result.value(QStringLiteral("response")).toMap();
    if (response.value(QStringLiteral("requestId")).toString() != QString::number(r)) {
        response.insert(QStringLiteral("requestId"), QString::number(r));
        result.insert(QStringLiteral("response"), response);
    }
    result.insert(QStringLiteral("cacheData"), request.cacheData());
    if (request.cacheData()) {
        result.insert(QStringLiteral("cacheDate"), request.cacheDate());
    }
    if (request.finalCallback() && response.value(QStringLiteral("statusCode")).toInt() != 200) {
        const_cast<JEQCacheableURLRequest&>(request).setCanUpdateCacheData(false);
    }
    return result;
}

void VavSession::parseUnprocessedEvent(const QVariantMap& event) {
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("service")) {
        parseServiceEvent(event);
        return;
    }
    if (type != QLatin1String("moodline")) {
        return;
    }
    QVariantMap data = event.value(QStringLiteral("eventData")).toMap();
    for (const QString& key : {QStringLiteral("activity"), QStringLiteral("update")}) {
        if (!data.contains(key)) {
            continue;
        }
        QVariant parsed = wimurl::convertFromJSON(data.value(key).toString());
        if (parsed.typeId() == QMetaType::QVariantMap) {
            QVariantMap activity = parsed.toMap();
            if (!activity.contains(QStringLiteral("commentCount")) &&
                activity.contains(QStringLiteral("comments"))) {
                activity.insert(QStringLiteral("commentCount"),
                                activity.value(QStringLiteral("comments")).toList().size());
            }
            data.insert(key, wimurl::convertToJSON(activity));
        }
    }
    const QString activityId = data.value(QStringLiteral("activityId")).toString();
    const QVariant source = data.value(QStringLiteral("source"));
    if (source.isValid()) {
        for (QVariant& record : inUpdateMoodlineRequests_) {
            QVariantMap map = record.toMap();
            if (map.value(QStringLiteral("activityId")).toString() == activityId) {
                map.insert(QStringLiteral("source"), source);
                record = map;
                break;
            }
        }
    }
    post(kVavMoodlineEventUpdateNotification, data);
}

void VavSession::parseServiceEvent(const QVariantMap& event) {
    const QVariantMap data = event.value(QStringLiteral("eventData")).toMap();
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (!it.value().isValid() || it.value().isNull()) {
            continue;
        }
        if (it.key() == QLatin1String("serviceURLs") || it.key() == QLatin1String("serviceConfigs")) {
            QVariantMap byName;
            for (const QVariant& entry : it.value().toList()) {
                byName.insert(entry.toMap().value(QStringLiteral("name")).toString(), entry);
            }
            serviceEvents_.insert(it.key(), byName);
        } else {
            serviceEvents_.insert(it.key(), it.value());
        }
        if (it.key() == QLatin1String("servicePromo")) {
            serviceEventPromoCheck();
        }
    }
    post(kVavServiceEventUpdateNotification, serviceEvents_);
}

void VavSession::serviceEventPromoCheck() {
    const QVariantMap promo = serviceEvents_.value(QStringLiteral("servicePromo")).toMap();
    const QString image = promo.value(QStringLiteral("image")).toString();
    if (image.isEmpty() || promo.contains(QStringLiteral("imageData"))) {
        return;
    }
    issue(image, [this, image](VavRequest* request, const Error& error) {
        dropRequest(request);
        if (error || request->data().isEmpty()) {
            return;
        }
        QVariantMap current = serviceEvents_.value(QStringLiteral("servicePromo")).toMap();
        if (current.value(QStringLiteral("image")).toString() != image) {
            return;
        }
        current.insert(QStringLiteral("imageData"), request->data());
        serviceEvents_.insert(QStringLiteral("servicePromo"), current);
        post(kVavServiceEventUpdateNotification, serviceEvents_);
    });
}

// ---- ids, signing, well-known URLs ----

QString VavSession::signedUrl(const QString& path, const QString& query, const QString& base) const {
    const QString root = base.isEmpty() ? apiBase() : base;
    // The session's base string is built, but no digest is made on this path.
    wimsigning::signatureBaseString(root + path + QLatin1Char('?') + query, sessionKey_, true);
    return root + path + QLatin1Char('?') + query + QStringLiteral("&sig_sha256=(null)");
}

QString VavSession::signURL(const QString& url, const QString& parameters, bool post) const {
    if (url.isEmpty()) {
        return {};
    }
    const QString tail = QStringLiteral("a=%1&k=%2&ts=%3")
                             .arg(authToken_, VavEndpoints::current().devKey, QString::number(clientTime()));
    const QString query = parameters.isEmpty() ? tail : parameters + QLatin1Char('&') + tail;
    return wimsigning::sha256WithParameters(url, query, sessionKey_, post);
}

bool VavSession::isTrustedServerUrl(const QString& text) {
    const QUrl url(text);
    if (!url.isValid() || !platform::mayCarryCredentials(url)) {
        return false;
    }
    const QString ours = QUrl(VavEndpoints::current().apiBaseURL).host().toLower();
    const QString host = url.host().toLower();
    if (host == ours) {
        return true;
    }
    // A host under the same domain as ours ("api.example.test" trusts "*.example.test").
    const qsizetype dot = ours.indexOf(QLatin1Char('.'));
    const QString domain = dot < 0 ? QString() : ours.mid(dot + 1);
    return domain.contains(QLatin1Char('.')) && host.endsWith(QLatin1Char('.') + domain);
}

void VavSession::setWellKnownUrls(const QVariantMap& urls) {
    wellKnownUrls_ = urls;
    VavEndpoints& endpoints = VavEndpoints::current();
    if (const QString api = wellKnownUrlForKey(QStringLiteral("webApiBase")); !api.isEmpty()) {
        // The server may move its API, but not off to a host we don't know or to plain http.
        if (isTrustedServerUrl(api)) {
            endpoints.apiBaseURL = api;
        } else {
            qCWarning(lcVavSession) << "ignoring an untrusted API base from the server";
        }
    }
    if (const QString sns = wellKnownUrlForKey(QStringLiteral("SNS")); !sns.isEmpty()) {
        if (isTrustedServerUrl(sns)) {
            endpoints.screenNameAuthURL = sns + QStringLiteral("/_cqr/login/login.psp");
        } else {
            qCWarning(lcVavSession) << "ignoring an untrusted sign-in page from the server";
        }
    }
    const QString moodline = wellKnownUrlForKey(QStringLiteral("moodlineApiBase"));
    moodlineApiBase_ = moodline.isEmpty() ? endpoints.apiBaseURL + QStringLiteral("moodline/") : moodline;
    bool hasPhoto = false;
    for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
        if (it.key().compare(QLatin1String("moodlinePhotoUpload"), Qt::CaseInsensitive) == 0) {
            hasPhoto = true;
        }
    }
    if (!hasPhoto) {
        photoServer() = endpoints.moodlinePhotoApiURL.isEmpty() ? QStringLiteral("https://photo.uvo.invalid/")
                                                                : endpoints.moodlinePhotoApiURL;
    } else {
        const QString upload = wellKnownUrlForKey(QStringLiteral("moodlinePhotoUpload"));
        const qsizetype cut = upload.lastIndexOf(QStringLiteral("photo/"));
        if (cut >= 0) {
            photoServer() = upload.left(cut);
        }
    }
}

QString VavSession::wellKnownUrlForKey(const QString& key) const {
    for (auto it = wellKnownUrls_.cbegin(); it != wellKnownUrls_.cend(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) {
            return it.value().toString();
        }
    }
    return {};
}

QString VavSession::moodlineApiBase() const {
    return moodlineApiBase_.isEmpty() ? apiBase() + QStringLiteral("moodline/") : moodlineApiBase_;
}

QString VavSession::moodlinePhotoApiServer() {
    return photoServer();
}

void VavSession::setMoodlinePhotoAPIServer(const QString& url) {
    photoServer() = url;
}

QString VavSession::facebookUrlFromServiceDictionaryForKey(const QString& key) const {
    const QVariant services = serviceEvents_.value(QStringLiteral("serviceURLs"));
    QVariant urls;
    if (services.typeId() == QMetaType::QVariantMap) {
        urls = wimurl::valueForKeyPath(services, QStringLiteral("facebook.urls"));
    } else if (services.typeId() == QMetaType::QVariantList) {
        for (const QVariant& entry : services.toList()) {
            if (entry.toMap().value(QStringLiteral("name")).toString() == QLatin1String("facebook")) {
                urls = entry.toMap().value(QStringLiteral("urls"));
                break;
            }
        }
    }
    if (urls.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : urls.toList()) {
            if (element.toMap().contains(key)) {
                return element.toMap().value(key).toString();
            }
        }
        return {};
    }
    return urls.toMap().value(key).toString();
}
