// Sign-in data, session start, the event fetch loop and the end of a session.
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/imfmanager.h"
#include "Classes/websession/recovery.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/sessionreports.h"
#include "Classes/websession/sessiontimers.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <cmath>

namespace {

constexpr int kSessionTimeoutDefault = 2592000;
constexpr int kFetchTimeoutMs = 180000;

double deviceSeconds() {
    return double(platform::Clock::instance().now().toMSecsSinceEpoch()) / 1000.0;
}

uint passwordHash(const QString& password) {
    return uint(qHash(password, 0x5eed));
}

QString deviceId() {
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QVariant at(const QVariantMap& reply, const char* path) {
    return wimurl::valueForKeyPath(reply, QString::fromLatin1(path));
}

} // namespace

// ---- sign-in ----

void VavSession::connectionAuthenticate() {
    const bool nameMatches =
        userName_.toLower() == selfInfo().value(QStringLiteral("yavId")).toString().toLower();
    const bool passwordKnown = password_ == kPhoneAccountPasswordMarker ||
                               (passwordHash_ && passwordHash(password_) == *passwordHash_);
    if (!authToken_.isEmpty() && devIDUsedForAuthToken_ != devID_) {
        resetAuthenticationData();
    }
    if (tokenExpiration_ && platform::Clock::instance().now() < *tokenExpiration_ && passwordKnown &&
        !authToken_.isEmpty() && nameMatches && !sessionKey_.isEmpty()) {
        setConnectionState(2);
        return;
    }
    if (clientLogin_) {
        clientLogin_->setDelegate(nullptr);
    }
    clientLogin_ = loginArchive_.isEmpty()
                       ? std::make_unique<ClientLogin>()
                       : ClientLogin::fromArchive(wimurl::convertFromJSON(loginArchive_).toMap());
    clientLogin_->setDelegate(this);
    if (userName_.isEmpty()) {
        setConnectionState(0);
        return;
    }
    if (clientLogin_->needsPassword() && password_.isEmpty()) {
        if (delegate_) {
            delegate_->vavSessionRequiresPassword(this);
        }
        return;
    }
    post(kVavConnectionChangedNotification);
    requestTokenForName(userName_, password_);
}

void VavSession::requestTokenForName(const QString& name, const QString& password) {
    if (clientLogin_) {
        clientLogin_->requestSessionKey(name, password, forceCaptcha_);
    }
}

void VavSession::answerChallenge(const QString& answer) {
    if (clientLogin_ && userName_ == clientLogin_->screenName() && !password_.isEmpty()) {
        clientLogin_->answerChallenge(answer);
        return;
    }
    password_ = answer;
    setConnectionState(1);
}

void VavSession::clientLoginComplete(ClientLogin* login) {
    passwordHash_ = passwordHash(password_);
    sessionKey_ = login->sessionKey();
    authToken_ = login->tokenStr();
    tokenExpiration_ = platform::Clock::instance().now().addMSecs(std::int64_t(login->expiresIn() * 1000));
    clockSkew_ = login->clockSkew();
    devIDUsedForAuthToken_ = devID_;
    if (clientLogin_.get() == login) {
        clientLogin_->setDelegate(nullptr);
        // Released after this answer has run to its end.
        std::shared_ptr<ClientLogin> done(clientLogin_.release());
        platform::Clock::instance().callAfter(0, nullptr, [done] {});
    }
    setConnectionState(2);
}

void VavSession::clientLoginRequiresChallenge(ClientLogin* login) {
    switch (login->statusDetailCode()) {
    case 0:
    case 3014:
        return;
    case 3012:
    case 3013:
        if (delegate_) {
            delegate_->vavSessionRequiresChallenge(this);
        }
        return;
    case 3015:
        if (delegate_) {
            delegate_->vavSessionRequiresCaptcha(
                this, QStringLiteral("%1?devId=%2&f=image&context=%3")
                          .arg(login->challengeURL(), devID_, login->challengeContext()));
        }
        return;
    case 3011:
        password_.clear();
        [[fallthrough]];
    default:
        if (delegate_) {
            delegate_->vavSessionRequiresPassword(this);
        }
        return;
    }
}

void VavSession::clientLoginFailed(ClientLogin* login, VavRequest* request) {
    tokenExpiration_.reset();
    authToken_.clear();
    sessionKey_.clear();
    if (!login && !request) {
        scheduleClientLogin(15);
        return;
    }
    if (login && login->statusCode() == 0 && request &&
        !request->contentType().contains(QLatin1String("json"), Qt::CaseInsensitive)) {
        scheduleClientLogin(60);
        return;
    }
    if (appHooks().onMainClientLoginFailed) {
        appHooks().onMainClientLoginFailed(login);
    }
    if (clientLogin_.get() == login) {
        clientLogin_->setDelegate(nullptr);
        std::shared_ptr<ClientLogin> done(clientLogin_.release());
        platform::Clock::instance().callAfter(0, nullptr, [done] {});
    }
}

void VavSession::scheduleClientLogin(double seconds) {
    QPointer<VavSession> self(this);
    timers_->clientLogin = platform::Clock::instance().callAfter(std::int64_t(seconds * 1000), this, [self] {
        if (self) {
            self->requestTokenForName(self->userName_, self->password_);
        }
    });
}

void VavSession::resetAuthenticationData() {
    fetchUrl_.clear();
    sessionId_.clear();
    sessionKey_.clear();
    tokenExpiration_.reset();
    authToken_.clear();
    startSessionScheduled_ = false;
}

bool VavSession::updateSessionData(const QVariantMap& data) {
    if (data.isEmpty()) {
        return false;
    }
    authToken_ = data.value(QStringLiteral("a")).toString();
    sessionKey_ = data.value(QStringLiteral("sessionKey")).toString();
    if (const qint64 expires = data.value(QStringLiteral("expiresIn")).toLongLong(); expires != 0) {
        tokenExpiration_ = platform::Clock::instance().now().addSecs(expires);
    }
    if (data.contains(QStringLiteral("hostTime"))) {
        clockSkew_ = double(data.value(QStringLiteral("hostTime")).toLongLong()) - deviceSeconds();
    } else if (data.contains(QStringLiteral("clockSkew"))) {
        clockSkew_ = data.value(QStringLiteral("clockSkew")).toDouble();
    }
    if (data.contains(QStringLiteral("loginId"))) {
        userName_ = data.value(QStringLiteral("loginId")).toString();
        selfBuddyInfo().insert(QStringLiteral("yavId"), userName_);
    }
    devIDUsedForAuthToken_ = devID_;
    return true;
}

void VavSession::updateHostTimeStamp(double serverSeconds) {
    clockSkew_ = serverSeconds - deviceSeconds();
}

// ---- start ----

int VavSession::clientTime() const {
    return int(std::lround(deviceSeconds() + clockSkew_));
}

int VavSession::sessionTimeout() const {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const int stored = defaults.integer(QStringLiteral("signoffonexit"));
    if (stored < kSessionTimeoutDefault) {
        defaults.setValue(QStringLiteral("signoffonexit"), kSessionTimeoutDefault);
        return kSessionTimeoutDefault;
    }
    return stored;
}

void VavSession::startSession() {
    ++sessionStarts_;
    if (startSessionScheduled_) {
        return;
    }
    const std::int64_t now = platform::Clock::instance().monotonicMs();
    if (startSessionLastCallMs_ && now - *startSessionLastCallMs_ < 60000) {
        startSessionScheduled_ = true;
        QPointer<VavSession> self(this);
        timers_->startSession =
            platform::Clock::instance().callAfter(60000 - (now - *startSessionLastCallMs_), this, [self] {
                if (self) {
                    self->startSessionScheduled_ = false;
                    self->startSessionInternal();
                }
            });
        return;
    }
    startSessionInternal();
}

void VavSession::scheduleStartSession(double seconds) {
    if (pendingEndSession_) {
        return;
    }
    QPointer<VavSession> self(this);
    timers_->startSession = platform::Clock::instance().callAfter(std::int64_t(seconds * 1000), this, [self] {
        if (self) {
            self->startSession();
        }
    });
}

QString VavSession::supportedEvents() const {
    QString events = QStringLiteral(
        "myInfo,presence,buddylist,im,offlineIM,userAddedToBuddyList,buddyRegistered,imState,typing");
    if (!capabilityUUIDs_.isEmpty()) {
        events += QStringLiteral(",dataIM");
    }
    return events + QStringLiteral(",moodline,service");
}

void VavSession::startSessionInternal() {
    pendingEndSession_ = false;
    requestId_ = 0;
    const QString caps = capabilityUUIDs_.isEmpty()
                             ? QString()
                             : QStringLiteral("&assertCaps=") + capabilityUUIDs_.join(QLatin1Char(','));
    const VavSessionAppHooks& hooks = appHooks();
    const QString push =
        partialQueryStringForAPNSDeviceToken(hooks.deviceToken ? hooks.deviceToken() : QByteArray());
    const bool invisible = hooks.signInAsInvisible && hooks.signInAsInvisible();
    const QString notifyMode = platform::UserDefaults::standard().boolean(QStringLiteral("push"))
                                   ? QStringLiteral("applePushNotification")
                                   : IMFManager::sharedManager().currentUserNotifyMode();
    const QString query =
        QStringLiteral("a=") + authToken_ + caps +
        QStringLiteral("&assertCaps=0946134E4C7F11D18222444553540000&buildNumber=3100&clientName=") +
        wimurl::urlencode(clientName_) + QStringLiteral("&clientVersion=") +
        wimurl::urlencode(clientVersion_) + QStringLiteral("&deviceId=") + deviceId() +
        QStringLiteral("&events=") + wimurl::urlencode(supportedEvents()) +
        QStringLiteral("&excludePresenceFields=moodTitle&f=json") + push + QStringLiteral("&invisible=") +
        (invisible ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("&k=") + devID_ +
        QStringLiteral("&language=") + uikit::Utils::getLocale() +
        QStringLiteral("&mobile=1&notifyARMode=disabled&notifyESMode=enabled&notifyMode=") + notifyMode +
        QStringLiteral("&sessionTimeout=") + QString::number(sessionTimeout()) + QStringLiteral("&ts=") +
        QString::number(clientTime());
    startSessionLastCallMs_ = platform::Clock::instance().monotonicMs();
    issue(signedUrl(QStringLiteral("yav/startSession"), query), &VavSession::onVavEventStartSession);
}

void VavSession::getInfoWithRenewToken(const QString& value) {
    const QString query = QStringLiteral("a=%1&f=json&k=%2&renewToken=%3&ts=%4")
                              .arg(authToken_, devID_, value, QString::number(clientTime()));
    issue(signedUrl(QStringLiteral("auth/getInfo"), query, VavEndpoints::current().authBaseURL),
          &VavSession::onVavEventGetInfoWithRenewToken);
}

void VavSession::onVavEventGetInfoWithRenewToken(VavRequest* request, const Error& error) {
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventGetInfoWithRenewToken")).reply;
    if (reply && at(*reply, "response.statusCode").toInt() == 200) {
        const QVariant token = at(*reply, "response.data.token.a");
        if (token.isValid()) {
            authToken_ = token.toString();
        }
    }
}

void VavSession::onVavEventStartSession(VavRequest* request, const Error& error) {
    dropRequest(request);
    startSessionScheduled_ = false;
    if (error) {
        vavreports::deviceError(QStringLiteral("onStartSessionEvent"), QString(), *error);
        reportConnectionFail(1010, 0, error->code, QUrl(request->property("urlText").toString()).host());
        if (platform::NetworkState::instance().isReachable()) {
            scheduleStartSession(15);
        }
        return;
    }
    const auto reply = onVavEventResponse(request, error, QStringLiteral("onVavEventStartSession"), true);
    const int status = reply ? at(*reply, "response.statusCode").toInt() : 0;
    const int detail = reply ? at(*reply, "response.statusDetailCode").toInt() : 0;
    if (status == 200) {
        sessionAttempt_ = 0;
        sessionId_ = at(*reply, "response.data.yavsid").toString();
        const QString fetchBase = at(*reply, "response.data.fetchBaseURL").toString();
        fetchUrl_ = fetchBase.isEmpty() ? QString()
                                        : QStringLiteral("%1&f=json&r=%2&timeout=%3")
                                              .arg(fetchBase, QString::number(nextRequestId()),
                                                   QString::number(kFetchTimeoutMs));
        const QVariantMap myInfo = at(*reply, "response.data.myInfo").toMap();
        if (delegate_) {
            delegate_->receivedMyInfoEvent(this, myInfo);
        }
        for (auto it = myInfo.cbegin(); it != myInfo.cend(); ++it) {
            selfBuddyInfo().insert(it.key(), it.value());
        }
        setWellKnownUrls(at(*reply, "response.data.wellKnownUrls").toMap());
        const QString statusMsg =
            wimurl::decodeHTMLEntities(myInfo.value(QStringLiteral("statusMsg")).toString());
        statusMessage_ = statusMsg;
        awayMessage_ = QString(statusMsg).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        if (const QString id = myInfo.value(QStringLiteral("yavId")).toString(); !id.isEmpty()) {
            userName_ = id;
        }
        if (at(*reply, "response.data.renewToken").toInt() != 0) {
            getInfoWithRenewToken(QStringLiteral("1"));
        }
        post(kVavStartSessionOnlineNotification);
        if (!fetchUrl_.isEmpty()) {
            setConnectionState(4);
            fetchEvents();
        } else {
            resetSession();
            setConnectionState(1);
        }
        isFixingInvalidClientTime_ = false;
        return;
    }
    if (status == 0) {
        if (!request->contentType().contains(QLatin1String("json"), Qt::CaseInsensitive)) {
            scheduleStartSession(60);
        } else {
            severeErrorOnNextTurn(QStringLiteral("onStartSessionEvent"));
        }
        isFixingInvalidClientTime_ = false;
        return;
    }
    reportConnectionFail(1010, status, detail, QUrl(request->property("urlText").toString()).host());
    if (status == 400 && detail == 1015 && !isFixingInvalidClientTime_) {
        clockSkew_ = std::trunc(at(*reply, "response.data.ts").toDouble()) - deviceSeconds();
        isFixingInvalidClientTime_ = true;
        resetSession();
        startSessionInternal();
        return;
    }
    isFixingInvalidClientTime_ = false;
    if (status == 400 || status == 440 || status == 462) {
        post(kVavStartSessionAuthErrorNotification);
        tokenExpiration_.reset();
        setConnectionState(sessionAuthenticationThrottle().meetsThreshold() ? 1 : 0);
    } else if (status == 408) {
        scheduleStartSession(60);
    } else if (status == 607) {
        if (delegate_) {
            delegate_->vavSessionRateLimited(this);
        }
        setConnectionState(0);
    } else {
        setConnectionState(2);
    }
}

// ---- fetch ----

void VavSession::fetchEvents() {
    if (fetchRequest_) {
        return;
    }
    if (fetchUrl_.isEmpty()) {
        if (!pendingEndSession_) {
            resetSession();
            setConnectionState(1);
        }
        return;
    }
    ++fetches_;
    auto* request = new VavRequest(this);
    request->setPriority(1);
    request->setTimeout(185);
    request->setHttpHeaders({{"Accept-Encoding", "gzip"}});
    request->setProperty("urlText", fetchUrl_);
    QPointer<VavSession> self(this);
    request->setCompletion([self](VavRequest* r, const Error& error) {
        if (self) {
            self->onVavEventFetchEvents(r, error);
        }
    });
    fetchRequest_ = request;
    request->requestURL(QUrl(fetchUrl_));
    QPointer<VavRequest> guard(request);
    if (fetchRequest_ == request) {
        timers_->checkConnection = platform::Clock::instance().callAfter(3000, this, [self, guard] {
            if (self && guard && self->fetchRequest_ == guard) {
                self->setConnectionState(4);
            }
        });
        timers_->watchDog = platform::Clock::instance().callAfter(186000, this, [self, guard] {
            if (!self) {
                return;
            }
            self->watchDogExpirationDate_.reset();
            if (guard && self->fetchRequest_ == guard) {
                guard->cancelRequest();
                self->onVavEventFetchEvents(guard, VavRequestError{408, QStringLiteral("VavFetchEvent"),
                                                                   QStringLiteral("The fetch timed out.")});
            }
        });
        watchDogExpirationDate_ = platform::Clock::instance().now().addSecs(186);
    }
    if (requestBuddyList_) {
        requestBuddyList_ = false;
        requestBuddyList();
    }
}

void VavSession::forceFetchEvents() {
    if (sessionId_.isEmpty() || authToken_.isEmpty() || fetchUrl_.isEmpty()) {
        return;
    }
    if (fetchRequest_) {
        fetchRequest_->setCompletion({});
        fetchRequest_->cancelRequest();
        fetchRequest_->deleteLater();
        fetchRequest_ = nullptr;
    }
    isForceFetchEventSent_ = true;
    fetchEvents();
}

void VavSession::scheduleFetch(double seconds) {
    QPointer<VavSession> self(this);
    timers_->fetch = platform::Clock::instance().callAfter(std::int64_t(seconds * 1000), this, [self] {
        if (self) {
            self->fetchEvents();
        }
    });
}

void VavSession::onVavEventFetchEvents(VavRequest* request, const Error& error) {
    watchDogExpirationDate_.reset();
    timers_->watchDog.cancel();
    timers_->checkConnection.cancel();
    if (fetchRequest_ == request) {
        fetchRequest_ = nullptr;
    }
    if (request) {
        request->deleteLater();
    }
    if (error) {
        vavreports::deviceError(QStringLiteral("onFetchEvent"), QString(), *error);
        fetchEventTimeoutAttempt_ = 0;
        if (pendingEndSession_) {
            return;
        }
        if (!platform::NetworkState::instance().isReachable()) {
            setConnectionState(0);
            return;
        }
        reportConnectionFail(1011, 0, error->code, QUrl(request->property("urlText").toString()).host());
        ++sessionAttempt_;
        UVOServerErrorRecoveryManager* recovery = getServerErrorRecoveryManager();
        if (recovery && recovery->isErrorTimeOut(error) && recovery->checkThatBossIsDownForMethod(1)) {
            return;
        }
        nextFetchOnError_ = 15;
        setConnectionStateAsync(3, false, 15);
        return;
    }
    const auto reply = onVavEventResponse(request, error, QStringLiteral("onVavEventFetchEvents"), true);
    const int status = reply ? at(*reply, "response.statusCode").toInt() : 0;
    if (status != 0 && request->isCanceled()) {
        return;
    }
    if (status == 200) {
        sessionAttempt_ = 0;
        fetchEventTimeoutAttempt_ = 0;
        if (pendingEndSession_) {
            fetchUrl_.clear();
            nextFetchOnError_ = 1;
            return;
        }
        isFetchEventSucceededOnce_ = true;
        if (lastErrorStage_ != 0) {
            lastErrorStage_ = 0;
            if (appHooks().report) {
                appHooks().report(kVavReportReconnect, {{QStringLiteral("clockSkew"), clockSkew_},
                                                        {QStringLiteral("uid"), userName_}});
            }
        }
        setConnectionState(4);
        const int next = at(*reply, "response.data.timeToNextFetch").toInt();
        if (const qint64 ts = at(*reply, "response.data.ts").toLongLong(); ts != 0) {
            clockSkew_ = double(ts) - deviceSeconds();
        }
        const QString fetchBase = at(*reply, "response.data.fetchBaseURL").toString();
        fetchUrl_ = fetchBase.isEmpty() ? QString()
                                        : QStringLiteral("%1&f=json&r=%2&timeout=%3")
                                              .arg(fetchBase, QString::number(nextRequestId()),
                                                   QString::number(kFetchTimeoutMs));
        if (!fetchUrl_.isEmpty()) {
            saveFetchUrlForCrashRecovery(true);
        }
        parseEvents(at(*reply, "response.data.events").toList());
        if (pendingEndSession_) {
            return;
        }
        const double delay = next == 0 ? 1.0 : next / 1000.0;
        nextFetchOnError_ = delay;
        scheduleFetch(delay);
        return;
    }
    if (status == 0) {
        if (!request->contentType().contains(QLatin1String("json"), Qt::CaseInsensitive)) {
            scheduleFetch(60);
        } else {
            severeErrorOnNextTurn(QStringLiteral("onFetchEvent"));
        }
        return;
    }
    reportConnectionFail(1011, status, at(*reply, "response.statusDetailCode").toInt(),
                         QUrl(request->property("urlText").toString()).host());
    resetSession();
    setConnectionStateAsync(3, false, 0);
}

void VavSession::resetSession() {
    timers_->watchDog.cancel();
    temporaryBuddyList_.clear();
    tempBuddyRequestInFlight_.clear();
    pendingEndSession_ = false;
    fetchUrl_.clear();
}

void VavSession::endSession() {
    pendingEndSession_ = true;
    startSessionScheduled_ = false;
    freeAllVavRequests();
    const QString url = apiBase() + QStringLiteral("yav/endSession?f=json&yavsid=") + sessionId_;
    if (fetchRequest_) {
        fetchRequest_->setCompletion({});
        fetchRequest_->cancelRequest();
        fetchRequest_->deleteLater();
        fetchRequest_ = nullptr;
    }
    if (VavSession* session = defaultSession(); session && session->hasSelfBuddy()) {
        session->selfBuddyInfo().remove(QStringLiteral("invisible"));
    }
    freeAllVavRequests();
    issue(url, Answer(nullptr), {}, {}, false);
    setConnectionState(0);
}

void VavSession::saveFetchUrlForCrashRecovery(bool save) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (save) {
        defaults.setValue(QStringLiteral("fetchUrl"), fetchUrl_);
    } else {
        defaults.remove(QStringLiteral("fetchUrl"));
    }
    defaults.synchronize();
}

void VavSession::recoverFetchUrlAfterCrash() {
    const QString stored = platform::UserDefaults::standard().string(QStringLiteral("fetchUrl"));
    if (!stored.isEmpty() && stored != fetchUrl_) {
        fetchUrl_ = stored;
    }
}

void VavSession::onServerErrorRecovery(const QVariantMap& info) {
    const QVariant data = info.value(QStringLiteral("data"));
    if (!data.isValid()) {
        forceFetchEvents();
        return;
    }
    const QVariantMap record = data.toMap();
    if (record.value(QStringLiteral("methodType")).toInt() != 1) {
        return;
    }
    if (record.value(QStringLiteral("statusCode")).toInt() == 4) {
        resetSession();
        setConnectionState(1);
    } else {
        scheduleFetch(0.5);
    }
}
