#include "mprotolib/vav/vavsession.h"

#include "mprotolib/vav/vavrequeststatus.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/files/qmpreferences.h"

#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>
#include <QUrl>

namespace MPL {

namespace {

Q_LOGGING_CATEGORY(lcUvoSession, "tivra.uvo.session")

constexpr int kStartRetryMs = 60000;
// A poll that a proxy cut is asked again once; a second failure in a row means the server is gone, and
// the account shows offline (with its contacts) rather than stale presence while it reconnects.
constexpr int kFetchFailuresBeforeLost = 2;
constexpr qsizetype kRecentMessageIds = 2000;
constexpr int kStoredRequestsVersion = 1;
const char* const kEvents =
    "myInfo,presence,buddylist,im,offlineIM,userAddedToBuddyList,imState,typing,service,"
    "voip,sessionEnded";
const char* const kCapabilities = "094613504c7f11d18222444553540000,094613514c7f11d18222444553540000";
const QStringList kPermitModes = {QStringLiteral("permitAll"), QStringLiteral("permitSome"),
                                  QStringLiteral("permitOnList"), QStringLiteral("denySome"),
                                  QStringLiteral("denyAll")};

class PreferencesStore final : public VAVStore {
public:
    explicit PreferencesStore(QString uid) : uid_(std::move(uid)) { VAVKeys::declareSessionSecrets(); }
    QString value(const QString& name) override {
        QMPreferences* prefs = QMPreferences::instance();
        if (!prefs->contains(QMPreferences::joinKey(name, uid_))) {
            return {};
        }
        return prefs->get<QString>(name, uid_);
    }
    void setValue(const QString& name, const QString& value) override {
        QMPreferences::instance()->set(name, uid_, value);
        QMPreferences::instance()->sync();
    }
    void remove(const QString& name) override {
        QMPreferences::instance()->del(name, uid_);
        QMPreferences::instance()->sync();
    }

private:
    QString uid_;
};

class MemoryStore final : public VAVStore {
public:
    QString value(const QString& name) override { return values_.value(name); }
    void setValue(const QString& name, const QString& value) override { values_.insert(name, value); }
    void remove(const QString& name) override { values_.remove(name); }

private:
    QHash<QString, QString> values_;
};

QString withSlash(QString url) {
    if (!url.isEmpty() && !url.endsWith(QLatin1Char('/'))) {
        url += QLatin1Char('/');
    }
    return url;
}

} // namespace

void VAVKeys::declareSessionSecrets() {
    // The fetch address carries the session id.
    for (const QString& name : {kSessionId, kFetchUrl, kAuthToken, kSessionKey}) {
        QMPreferences::declareSecret(name);
    }
}

std::unique_ptr<VAVStore> makePreferencesStore(const QString& uid) {
    return std::make_unique<PreferencesStore>(uid);
}

std::unique_ptr<VAVStore> makeMemoryStore() {
    return std::make_unique<MemoryStore>();
}

VAVSettings VAVSettings::fromConfig() {
    const platform::Config& config = platform::Config::instance();
    VAVSettings s;
    s.apiBase = withSlash(config.string(QStringLiteral("uvo"), QStringLiteral("api"),
                                        QStringLiteral("https://api.uvo.invalid/")));
    s.authBase = withSlash(config.string(QStringLiteral("uvo"), QStringLiteral("auth"), s.apiBase));
    s.webBase = config.string(QStringLiteral("uvo"), QStringLiteral("web"),
                              QStringLiteral("https://web.uvo.invalid"));
    while (s.webBase.endsWith(QLatin1Char('/'))) {
        s.webBase.chop(1);
    }
    s.clientKey =
        config.string(QStringLiteral("uvo"), QStringLiteral("key"), QStringLiteral("tivra-desktop-01"));
    return s;
}

bool VAVSettings::isSafe(QString* why) const {
    for (const QString& base : {apiBase, authBase, webBase}) {
        if (!platform::mayCarryCredentials(QUrl(base))) {
            if (why) {
                *why = QStringLiteral("%1 is neither https nor a loopback http host").arg(base);
            }
            return false;
        }
    }
    return true;
}

VAVProtocolImpl::VAVProtocolImpl(VAVObserver* observer, VAVSettings settings,
                                 std::unique_ptr<VAVTransport> transport, std::unique_ptr<VAVStore> store)
    : observer_(observer), settings_(std::move(settings)), transport_(std::move(transport)),
      store_(std::move(store)) {
    loadStoredSession();
    if (settings_.pollTimeoutMs > 0 && transport_->silenceLimitMs() > 0 &&
        transport_->silenceLimitMs() - 5000 < settings_.pollTimeoutMs) {
        // The poll must end before the transport gives up on a silent transfer.
        settings_.pollTimeoutMs = qMax(1000, transport_->silenceLimitMs() - 5000);
    }
}

VAVProtocolImpl::~VAVProtocolImpl() {
    *alive_ = false;
    timeouts_.clear();
}

// ---- Settings and state ------------------------------------------------------------------------------

void VAVProtocolImpl::setLoginData(const QString& login, const QString& password) {
    // The store may ask the account for its login, so it is never used under this session's lock.
    bool firstLogin = false;
    bool otherLogin = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        firstLogin = login_.isEmpty() && !login.isEmpty() && token_.isEmpty();
        otherLogin = !login_.isEmpty() && login != login_;
        login_ = login;
        password_ = password;
        if (otherLogin) {
            // Another account: what was issued to the previous one must not be used or stored under it.
            token_.clear();
            sessionKey_.clear();
            sessionId_.clear();
        }
    }
    if (otherLogin) {
        dropToken();
        dropSession();
    }
    if (firstLogin) {
        // The store is the account's: what it holds becomes readable once the login is known.
        loadStoredSession();
    }
}

void VAVProtocolImpl::loadStoredSession() {
    const QString token = store_->value(VAVKeys::kAuthToken);
    const QString key = store_->value(VAVKeys::kSessionKey);
    const long skew = store_->value(VAVKeys::kTimeSkew).toLong();
    const QString id = store_->value(VAVKeys::kSessionId);
    fetchUrl_ = store_->value(VAVKeys::kFetchUrl);
    std::lock_guard<std::mutex> g(lock_);
    token_ = token;
    sessionKey_ = key;
    skew_ = skew;
    sessionId_ = id;
}

void VAVProtocolImpl::setLocalTimeSkew(long seconds) {
    setLocked(skew_, seconds);
}

void VAVProtocolImpl::setDeviceId(const QString& id) {
    setLocked(deviceId_, id);
}

void VAVProtocolImpl::setMobile(bool mobile) {
    setLocked(mobile_, mobile);
}

void VAVProtocolImpl::setAuthToken(const QString& token) {
    setLocked(token_, token);
}

void VAVProtocolImpl::setSessionKey(const QString& key) {
    setLocked(sessionKey_, key);
}

void VAVProtocolImpl::setPhoneLoginData(const VAVPhoneLoginData& data) {
    std::lock_guard<std::mutex> g(lock_);
    phoneLogin_ = data;
    if (data.isValid()) {
        token_ = data.a;
        sessionKey_ = data.sessionKey;
        const qint64 hostTime = data.hostTime.toLongLong();
        if (hostTime > 0) {
            skew_ = long(hostTime - platform::Clock::instance().now().toSecsSinceEpoch());
        }
    }
}

void VAVProtocolImpl::addFeatures(unsigned bits) {
    std::lock_guard<std::mutex> g(lock_);
    features_ |= bits;
}

void VAVProtocolImpl::removeFeatures(unsigned bits) {
    std::lock_guard<std::mutex> g(lock_);
    features_ &= ~bits;
}

unsigned VAVProtocolImpl::features() const {
    return locked(features_);
}

bool VAVProtocolImpl::isConnecting() const {
    std::lock_guard<std::mutex> g(lock_);
    return status_.state == 1 && status_.inProgress;
}

bool VAVProtocolImpl::isConnected() const {
    std::lock_guard<std::mutex> g(lock_);
    return status_.state == 1 && !status_.inProgress;
}

bool VAVProtocolImpl::invisible() const {
    std::lock_guard<std::mutex> g(lock_);
    return user_.invisible;
}

bool VAVProtocolImpl::assignedForPush() const {
    return false;
}

VAVProtocolStatusData VAVProtocolImpl::protocolStatusData() const {
    return locked(status_);
}

VAVUserStatusData VAVProtocolImpl::userStatusData() const {
    return locked(user_);
}

QString VAVProtocolImpl::authToken() const {
    return locked(token_);
}

QString VAVProtocolImpl::sessionKey() const {
    return locked(sessionKey_);
}

long VAVProtocolImpl::localTimeSkew() const {
    return locked(skew_);
}

QString VAVProtocolImpl::sessionId() const {
    return locked(sessionId_);
}

int VAVProtocolImpl::nextRequestNumber() {
    return counter_.fetch_add(1, std::memory_order_relaxed) + 1;
}

int VAVProtocolImpl::uniqueCounter() {
    return nextRequestNumber();
}

QByteArray VAVProtocolImpl::pendingRequestsData() const {
    std::lock_guard<std::mutex> g(lock_);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << qint32(kStoredRequestsVersion) << qint32(pending_.size());
    for (const Request& r : pending_) {
        out << qint32(r.kind) << qint32(r.number) << r.method << r.path << qint32(r.params.size());
        for (const auto& [key, value] : r.params) {
            out << key << value;
        }
        out << r.sign << r.body << r.contentType;
    }
    return bytes;
}

void VAVProtocolImpl::restorePendingRequests(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_4_8);
    qint32 version = 0;
    qint32 count = 0;
    in >> version >> count;
    if (version != kStoredRequestsVersion || count < 0 || count > 10000) {
        return;
    }
    std::deque<Request> restored;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Request r;
        qint32 kind = 0;
        qint32 number = 0;
        qint32 params = 0;
        in >> kind >> number >> r.method >> r.path >> params;
        if (params < 0 || params > 1000) {
            return;
        }
        for (qint32 p = 0; p < params; ++p) {
            QString key;
            QString value;
            in >> key >> value;
            r.params.append({key, value});
        }
        in >> r.sign >> r.body >> r.contentType;
        r.kind = Kind(kind);
        r.number = number;
        restored.push_back(r);
    }
    if (in.status() != QDataStream::Ok) {
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    int highest = counter_.load();
    for (const Request& r : restored) {
        highest = qMax(highest, r.number);
        pending_.push_back(r);
    }
    // Numbers handed out later must not meet a restored request's.
    counter_.store(highest);
}

// ---- Status ------------------------------------------------------------------------------------------

void VAVProtocolImpl::setStatus(int status, bool invisible, const QString& text) {
    const int code = invisible ? 5 : status;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (phase_ == Phase::Online && !status_.pendingChange && code != 0 && code == user_.status &&
            invisible == user_.invisible && text == user_.text) {
            return;
        }
    }
    wantedStatus_ = status;
    wantedInvisible_ = invisible;
    wantedText_ = text;
    wanted_ = code != 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        user_.status = code;
        user_.invisible = invisible;
        user_.text = text;
    }
    observer_->userStatusChanged(this, userStatusData());
    if (code == 0) {
        if (phase_ == Phase::Online) {
            // The account shows offline; the server keeps the session, so a later start resumes it.
            Request r = request(
                Kind::SetState, nextRequestNumber(), QStringLiteral("presence/setState"),
                {{QStringLiteral("view"), QStringLiteral("offline")}, {QStringLiteral("invisible"), "0"}});
            r.parting = true;
            issue(r);
        }
        goOffline(int(VAVReason::StateChange), std::nullopt);
        return;
    }
    setProtocolStatus([](VAVProtocolStatusData& s) {
        s.reason = int(VAVReason::StateChange);
        s.pendingChange = true;
    });
    if (phase_ == Phase::Online) {
        sendState();
        return;
    }
    if (phase_ == Phase::Offline) {
        connectNow();
    }
}

void VAVProtocolImpl::setPermitDenyMode(int mode) {
    if (mode < 0 || mode >= kPermitModes.size()) {
        return;
    }
    pdMode_ = mode;
    const Request r =
        request(Kind::SetPermitDenyMode, nextRequestNumber(), QStringLiteral("preference/setPermitDeny"),
                {{QStringLiteral("pdMode"), kPermitModes[mode]}}, true);
    submit(r);
}

void VAVProtocolImpl::setProtocolStatus(const std::function<void(VAVProtocolStatusData&)>& change) {
    VAVProtocolStatusData copy;
    {
        std::lock_guard<std::mutex> g(lock_);
        change(status_);
        copy = status_;
    }
    observer_->protocolStatusChanged(this, copy);
}

void VAVProtocolImpl::stage(VAVStage s) {
    observer_->connectingInfo(this, s);
}

void VAVProtocolImpl::error(const QString& what) {
    observer_->protocolError(this, what);
}

// ---- Connecting ----------------------------------------------------------------------------------------

void VAVProtocolImpl::connectNow() {
    QString why;
    if (!settings_.isSafe(&why)) {
        error(why);
        goOffline(0, VAVConnectionError::CantConnect);
        return;
    }
    setProtocolStatus([](VAVProtocolStatusData& s) {
        s.state = 1;
        s.inProgress = true;
        s.invalidLogin = false;
        s.refused = false;
    });
    stage(VAVStage::Connecting);
    // A server that fell silent leaves the connections of that time hung; kept, they would carry every
    // later attempt, which would never be answered. The first attempt after a silence starts on new ones.
    // Only then: letting go of the connections disturbs the other exchanges of this thread.
    if (std::exchange(silenceSeen_, false)) {
        transport_->dropIdleConnections();
    }
    clockFixed_ = false;
    reloggedIn_ = false;
    bool haveToken = false;
    bool haveSession = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        haveToken = !token_.isEmpty() && !sessionKey_.isEmpty();
        haveSession = haveToken && !sessionId_.isEmpty();
    }
    if (haveSession) {
        resume();
    } else if (haveToken) {
        startSession();
    } else {
        login();
    }
}

VAVTransport::Call VAVProtocolImpl::clientLoginCall(const QString& login, const QString& password,
                                                    int requestNumber) const {
    VAVTransport::Call call;
    call.method = "POST";
    call.path = QStringLiteral("auth/clientLogin");
    call.url = settings_.authBase + call.path;
    call.form = {{QStringLiteral("clientName"), settings_.clientName},
                 {QStringLiteral("clientVersion"), settings_.clientVersion},
                 {QStringLiteral("devId"), settings_.clientKey},
                 {QStringLiteral("f"), QStringLiteral("json")},
                 {QStringLiteral("language"), settings_.language},
                 {QStringLiteral("tokenType"), QStringLiteral("longterm")},
                 {QStringLiteral("pwd"), password},
                 {QStringLiteral("s"), login},
                 {QStringLiteral("r"), QString::number(requestNumber)}};
    return call;
}

void VAVProtocolImpl::login() {
    phase_ = Phase::LoggingIn;
    const QString login = locked(login_);
    const QString password = locked(password_);
    if (login.isEmpty() || password.isEmpty()) {
        // A phone account without a token, or no account at all: nothing to sign in with.
        refuseLogin();
        return;
    }
    exchange(
        clientLoginCall(login, password, nextRequestNumber()), settings_.requestTimeoutMs,
        [this, password, attempt = attempt_](int http, const QByteArray& body) {
            if (phase_ != Phase::LoggingIn || attempt != attempt_) {
                return;
            }
            QString why;
            const auto reply = readReply(http, body);
            if (!reply) {
                goOffline(0, VAVConnectionError::CantConnect);
                return;
            }
            if (reply->status != 200) {
                observer_->handleClientLoginError(this, unsigned(reply->status), unsigned(reply->detail));
                if (reply->status == 607) {
                    goOfflineRateLimited();
                } else if (reply->status == 330 || reply->status == 460 || reply->status == 400) {
                    stage(VAVStage::LoginRejected);
                    refuseLogin();
                } else {
                    goOffline(0, VAVConnectionError::CantConnect);
                }
                return;
            }
            const auto result = parseLogin(reply->data, &why);
            if (!result) {
                error(why);
                goOffline(0, VAVConnectionError::CantConnect);
                return;
            }
            {
                std::lock_guard<std::mutex> g(lock_);
                token_ = result->token;
                sessionKey_ = QString::fromLatin1(sessionKeyFor(password, result->sessionSecret));
                if (result->hostTime > 0) {
                    skew_ = long(result->hostTime - platform::Clock::instance().now().toSecsSinceEpoch());
                }
            }
            store_->setValue(VAVKeys::kAuthToken, authToken());
            store_->setValue(VAVKeys::kSessionKey, sessionKey());
            noteTimeSkew();
            startSession();
        });
}

void VAVProtocolImpl::phoneClientLogin(int requestNumber) {
    exchange(clientLoginCall(locked(login_), locked(password_), requestNumber), settings_.requestTimeoutMs,
             [this, requestNumber](int http, const QByteArray& body) {
                 const auto reply = http == 200 ? parseReply(body) : std::nullopt;
                 const auto result = reply && reply->status == 200 ? parseLogin(reply->data) : std::nullopt;
                 observer_->handleClientLoginData(this, requestNumber, unsigned(reply ? reply->status : 0),
                                                  result ? result->token : QString(),
                                                  result ? result->sessionSecret : QString());
             });
}

void VAVProtocolImpl::startSession() {
    phase_ = Phase::Starting;
    lastSeq_ = 0;
    QString token;
    QString key;
    QString device;
    bool mobile = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        token = token_;
        key = sessionKey_;
        device = deviceId_;
        mobile = mobile_;
    }
    const QString url = settings_.apiBase + QStringLiteral("yav/startSession");
    const VAVParams params = {{QStringLiteral("a"), token},
                              {QStringLiteral("assertCaps"), QLatin1String(kCapabilities)},
                              {QStringLiteral("buildNumber"), settings_.buildNumber},
                              {QStringLiteral("clientName"), settings_.clientName},
                              {QStringLiteral("clientVersion"), settings_.clientVersion},
                              {QStringLiteral("deviceId"), device},
                              {QStringLiteral("events"), QLatin1String(kEvents)},
                              {QStringLiteral("f"), QStringLiteral("json")},
                              {QStringLiteral("invisible"), wantedInvisible_ ? "1" : "0"},
                              {QStringLiteral("k"), settings_.clientKey},
                              {QStringLiteral("language"), settings_.language},
                              {QStringLiteral("mobile"), mobile ? "1" : "0"},
                              {QStringLiteral("r"), QString::number(nextRequestNumber())},
                              {QStringLiteral("sessionTimeout"), QString::number(settings_.sessionTimeout)},
                              {QStringLiteral("ts"), QString::number(clientTime())},
                              {QStringLiteral("view"), wordFromStatus(wantedInvisible_ ? 5 : wantedStatus_)}};
    const auto query = signedQuery("GET", url, params, key.toUtf8());
    if (!query) {
        error(QStringLiteral("startSession: a value cannot be signed"));
        goOffline(0, VAVConnectionError::CantConnect);
        return;
    }
    VAVTransport::Call call;
    call.path = QStringLiteral("yav/startSession");
    call.url = url + QLatin1Char('?') + QString::fromLatin1(*query);
    stage(VAVStage::SendHello);
    exchange(call, settings_.requestTimeoutMs, [this, attempt = attempt_](int http, const QByteArray& body) {
        if (phase_ != Phase::Starting || attempt != attempt_) {
            return;
        }
        QString why;
        const auto reply = readReply(http, body);
        if (!reply) {
            goOffline(0, VAVConnectionError::CantConnect);
            return;
        }
        if (reply->status != 200) {
            // Only a start that ends the attempt is reported: a retried one may still succeed.
            const auto reportEnd = [this, &reply] {
                observer_->handleStartSessionError(this, unsigned(reply->status), unsigned(reply->detail));
            };
            if (reply->status == 400 && reply->detail == 1015 && !clockFixed_) {
                // The server's clock differs: take its time and try once more.
                clockFixed_ = true;
                takeServerTime(reply->data.value(QLatin1String("ts")).toInteger());
                startSession();
                return;
            }
            if (reply->status == 408) {
                startTimer_ = platform::Clock::instance().callAfter(kStartRetryMs, &context_, [this] {
                    if (phase_ == Phase::Starting) {
                        startSession();
                    }
                });
                return;
            }
            const bool refusedForGood = reply->status == 460 || (reloggedIn_ && isTokenFailure(*reply));
            if (handleAuthFailure(*reply)) {
                if (refusedForGood) {
                    reportEnd();
                }
                return;
            }
            reportEnd();
            if (reply->status == 607) {
                goOfflineRateLimited();
                return;
            }
            goOffline(0, VAVConnectionError::CantConnect);
            return;
        }
        const auto start = parseStart(reply->data, &why);
        if (!start) {
            error(why);
            goOffline(0, VAVConnectionError::CantConnect);
            return;
        }
        if (!isFetchUrlOf(start->fetchBaseUrl, settings_.apiBase)) {
            error(QStringLiteral("startSession: the fetch address is not of the configured host"));
            goOffline(0, VAVConnectionError::CantConnect);
            return;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            sessionId_ = start->yavsid;
        }
        fetchUrl_ = start->fetchBaseUrl;
        storeSession();
        stage(VAVStage::LoggedIn);
        observer_->handleMyInfo(this, start->myInfo);
        goOnline();
    });
}

std::optional<VAVReply> VAVProtocolImpl::readReply(int httpStatus, const QByteArray& body) {
    if (httpStatus != 200) {
        return std::nullopt;
    }
    QString why;
    std::optional<VAVReply> reply = parseReply(body, &why);
    if (!reply) {
        error(why);
    }
    return reply;
}

void VAVProtocolImpl::refuseLogin() {
    setProtocolStatus([](VAVProtocolStatusData& s) { s.invalidLogin = true; });
    goOffline(int(VAVReason::LoginRefused), VAVConnectionError::WrongData);
}

void VAVProtocolImpl::goOfflineRateLimited() {
    setProtocolStatus([](VAVProtocolStatusData& s) { s.refused = true; });
    goOffline(0, VAVConnectionError::RateLimited);
}

void VAVProtocolImpl::takeServerTime(qint64 serverTime) {
    {
        std::lock_guard<std::mutex> g(lock_);
        skew_ = long(serverTime - platform::Clock::instance().now().toSecsSinceEpoch());
    }
    noteTimeSkew();
}

void VAVProtocolImpl::noteTimeSkew() {
    store_->setValue(VAVKeys::kTimeSkew, QString::number(localTimeSkew()));
    observer_->localTimeSkewUpdated(this, localTimeSkew());
}

bool VAVProtocolImpl::isTokenFailure(const VAVReply& reply) {
    return reply.status == 401 || reply.status == 462 ||
           (reply.status == 400 && (reply.detail == 1010 || reply.detail == 1014));
}

bool VAVProtocolImpl::handleAuthFailure(const VAVReply& reply) {
    const bool tokenBad = isTokenFailure(reply);
    if (reply.status == 460) {
        refuseLogin();
        return true;
    }
    if (!tokenBad) {
        return false;
    }
    dropToken();
    dropSession();
    if (reloggedIn_) {
        refuseLogin();
        return true;
    }
    reloggedIn_ = true;
    login();
    return true;
}

void VAVProtocolImpl::resume() {
    phase_ = Phase::Resuming;
    observer_->connectionRestoring(this);
    QString url = fetchUrl_;
    if (!isFetchUrlOf(url, settings_.apiBase)) {
        url = settings_.apiBase + QStringLiteral("yav/fetchEvents?yavsid=") + percentEncode(sessionId());
    }
    fetchUrl_ = url;
    VAVTransport::Call call;
    call.path = QStringLiteral("yav/fetchEvents");
    call.url = url + QStringLiteral("&f=json&r=%1&timeout=0").arg(nextRequestNumber());
    const auto filter = filterFetch(call);
    fetchCall_ = exchange(call, settings_.requestTimeoutMs, [this, filter](int http, const QByteArray& body) {
        fetchCall_ = 0;
        if (phase_ == Phase::Resuming) {
            onFilteredFetch(*filter, http, body, true);
        }
    });
}

void VAVProtocolImpl::goOnline() {
    phase_ = Phase::Online;
    fetchFailures_ = 0;
    reloggedIn_ = false;
    sendState();
    if (pdMode_ >= 0) {
        setPermitDenyMode(pdMode_);
    }
    requestPermitDeny();
    std::deque<Request> queued;
    {
        std::lock_guard<std::mutex> g(lock_);
        queued.swap(pending_);
    }
    for (const Request& r : queued) {
        issue(r);
    }
    scheduleFetch(0);
}

void VAVProtocolImpl::sendState() {
    const int code = wantedInvisible_ ? 5 : wantedStatus_;
    const Request r =
        request(Kind::SetState, nextRequestNumber(), QStringLiteral("presence/setState"),
                {{QStringLiteral("view"), wordFromStatus(code)},
                 {QStringLiteral("invisible"), wantedInvisible_ ? QStringLiteral("1") : QStringLiteral("0")},
                 {QStringLiteral("statusMsg"), wantedText_},
                 {QStringLiteral("moodIcon"), observer_->obs_moodStatus()},
                 {QStringLiteral("moodTitle"), observer_->obs_moodTitle()}});
    setProtocolStatus([](VAVProtocolStatusData& s) { s.pendingChange = true; });
    issue(r);
}

void VAVProtocolImpl::goOffline(int reason, std::optional<VAVConnectionError> error) {
    const bool wasOnline = phase_ == Phase::Online;
    // An attempt given up before the server answered it (its deadline ran out) met a silence too.
    if (!error && phase_ != Phase::Online && phase_ != Phase::Offline) {
        silenceSeen_ = true;
    }
    phase_ = Phase::Offline;
    // The sign-in calls of this attempt may still answer or time out; that belongs to no later attempt.
    ++attempt_;
    fetchTimer_.cancel();
    startTimer_.cancel();
    if (fetchCall_) {
        transport_->cancel(fetchCall_);
        timeouts_.erase(fetchCall_);
        fetchCall_ = 0;
    }
    if (error) {
        wanted_ = false;
        failPending(kTransportFailure);
    }
    setProtocolStatus([reason](VAVProtocolStatusData& s) {
        s.state = 0;
        s.inProgress = false;
        s.pendingChange = false;
        s.reason = reason;
    });
    stage(VAVStage::End);
    if (error) {
        observer_->connectionError(this, *error);
    }
    if (wasOnline || error) {
        observer_->disconnected(this, reason);
    }
}

void VAVProtocolImpl::dropSession() {
    {
        std::lock_guard<std::mutex> g(lock_);
        sessionId_.clear();
    }
    fetchUrl_.clear();
    heldFetchUrl_.clear();
    fetchWaiting_ = false;
    store_->remove(VAVKeys::kSessionId);
    store_->remove(VAVKeys::kFetchUrl);
}

void VAVProtocolImpl::dropToken() {
    {
        std::lock_guard<std::mutex> g(lock_);
        token_.clear();
        sessionKey_.clear();
    }
    store_->remove(VAVKeys::kAuthToken);
    store_->remove(VAVKeys::kSessionKey);
}

void VAVProtocolImpl::storeSession() {
    store_->setValue(VAVKeys::kSessionId, sessionId());
    store_->setValue(VAVKeys::kFetchUrl, fetchUrl_);
}

void VAVProtocolImpl::endSession() {
    const QString id = sessionId();
    if (!id.isEmpty()) {
        VAVTransport::Call call;
        call.method = "POST";
        call.path = QStringLiteral("yav/endSession");
        call.url = settings_.apiBase + call.path;
        call.form = {{QStringLiteral("f"), QStringLiteral("json")},
                     {QStringLiteral("k"), settings_.clientKey},
                     {QStringLiteral("r"), QString::number(nextRequestNumber())},
                     {QStringLiteral("yavsid"), id}};
        exchange(
            call, settings_.requestTimeoutMs, [](int, const QByteArray&) {}, true);
    }
    dropSession();
    wanted_ = false;
    goOffline(int(VAVReason::LoggedOut), std::nullopt);
}

void VAVProtocolImpl::setSessionParam() {
    const Request r =
        request(Kind::SessionParam, nextRequestNumber(), QStringLiteral("yav/setSessionParam"),
                {{QStringLiteral("notifyMode"), QStringLiteral("none")},
                 {QStringLiteral("sessionTimeout"), QString::number(settings_.sessionTimeout)}});
    submit(r);
}

// ---- Fetch loop ----------------------------------------------------------------------------------------

void VAVProtocolImpl::scheduleFetch(int delayMs) {
    fetchTimer_ = platform::Clock::instance().callAfter(delayMs, &context_, [this] { fetch(); });
}

void VAVProtocolImpl::fetch() {
    if (phase_ != Phase::Online || fetchCall_) {
        return;
    }
    if (!heldFetchUrl_.isEmpty()) {
        const std::int64_t now = platform::Clock::instance().monotonicMs();
        if (now - heldSinceMs_ < settings_.receiptWaitMs) {
            fetchWaiting_ = true;
            scheduleFetch(int(settings_.receiptWaitMs - (now - heldSinceMs_)));
            return;
        }
        // Still not on disk: ask again from the last address taken; the repeats are skipped below.
        heldSinceMs_ = now;
    }
    fetchWaiting_ = false;
    VAVTransport::Call call;
    call.path = QStringLiteral("yav/fetchEvents");
    call.url =
        fetchUrl_ +
        QStringLiteral("&f=json&r=%1&timeout=%2").arg(nextRequestNumber()).arg(settings_.pollTimeoutMs);
    const auto filter = filterFetch(call);
    fetchCall_ =
        exchange(call, settings_.pollTimeoutMs + 5000, [this, filter](int http, const QByteArray& body) {
            fetchCall_ = 0;
            if (phase_ == Phase::Online) {
                onFilteredFetch(*filter, http, body, false);
            }
        });
}

std::shared_ptr<VAVFetchFilter> VAVProtocolImpl::filterFetch(VAVTransport::Call& call) const {
    auto filter = std::make_shared<VAVFetchFilter>(VAVFetchFilter::Bounds{
        settings_.maxMessageEventBytes, settings_.maxEventBytes, settings_.maxFetchBytes});
    call.sink = [filter](const QByteArray& piece) { return filter->feed(piece); };
    call.maxBodyBytes = settings_.maxFetchWireBytes;
    return filter;
}

void VAVProtocolImpl::onFilteredFetch(VAVFetchFilter& filter, int httpStatus, const QByteArray& body,
                                      bool resuming) {
    if (!body.isEmpty()) {
        filter.feed(body); // a transport that hands the body whole
    }
    if (filter.failed()) {
        onFetch(0, QByteArray(), resuming);
        return;
    }
    onFetch(httpStatus, filter.takeKept(), resuming, filter.leftOut());
}

void VAVProtocolImpl::reportLeftOut(const VAVFetchFilter::LeftOut& event) {
    const bool message = event.type.isEmpty() || VAVFetchFilter::isMessageType(event.type);
    const QString what =
        QStringLiteral("fetchEvents: %1 event of %2 bytes from %3 (number %4) is over the limit of %5 bytes "
                       "and left out")
            .arg(event.type.isEmpty() ? QStringLiteral("an untyped") : QStringLiteral("an ") + event.type)
            .arg(event.bytes)
            .arg(event.from.isEmpty() ? QStringLiteral("nobody named") : event.from)
            .arg(event.seq)
            .arg(message ? settings_.maxMessageEventBytes : settings_.maxEventBytes);
    qCWarning(lcUvoSession).noquote() << what;
    error(what);
}

void VAVProtocolImpl::onFetch(int httpStatus, const QByteArray& body, bool resuming,
                              const QList<VAVFetchFilter::LeftOut>& leftOut) {
    QString why;
    const auto reply = readReply(httpStatus, body);
    if (reply && reply->status == 200) {
        const auto result = parseFetch(reply->data, &why);
        if (result && isFetchUrlOf(result->fetchBaseUrl, settings_.apiBase)) {
            fetchFailures_ = 0;
            // The answer's address acknowledges its events: it is taken (and kept for a restart) only
            // once every message in them is on disk.
            heldFetchUrl_ = result->fetchBaseUrl;
            if (heldSinceMs_ == 0) {
                heldSinceMs_ = platform::Clock::instance().monotonicMs();
            }
            if (resuming) {
                stage(VAVStage::LoggedIn);
                observer_->sessionRestored(this);
                goOnline();
                const Request list =
                    request(Kind::BuddyList, nextRequestNumber(), QStringLiteral("presence/get"),
                            {{QStringLiteral("bl"), QStringLiteral("1")}});
                stage(VAVStage::ReceivingList);
                issue(list);
            }
            // An event left out is said once, not again when a repeated answer leaves it out again; its
            // number counts as seen once the answer's own events are.
            qint64 lastLeftOut = 0;
            for (const VAVFetchFilter::LeftOut& event : leftOut) {
                if (event.seq <= 0 || event.seq > lastSeq_) {
                    reportLeftOut(event);
                }
                lastLeftOut = qMax(lastLeftOut, event.seq);
            }
            for (const VAVEvent& event : result->events) {
                if (event.seq > 0 && event.seq <= lastSeq_) {
                    continue; // a repeated answer
                }
                lastSeq_ = qMax(lastSeq_, event.seq);
                dispatchEvent(event);
                if (phase_ != Phase::Online) {
                    return;
                }
            }
            lastSeq_ = qMax(lastSeq_, lastLeftOut);
            if (unconfirmed_ == 0) {
                adoptFetchUrl();
            }
            if (!resuming) {
                scheduleFetch(result->timeToNextFetchMs > 0 ? result->timeToNextFetchMs : 1000);
            }
            return;
        }
        error(result ? QStringLiteral("fetchEvents: the fetch address is not of the configured host") : why);
        if (resuming) {
            dropSession();
            startSession();
            return;
        }
        goOffline(0, VAVConnectionError::Lost);
        return;
    }
    if (reply) {
        if (reply->status == 440) {
            // The server no longer knows the session: start a new one with the same token.
            dropSession();
            startSession();
            return;
        }
        if (handleAuthFailure(*reply)) {
            return;
        }
    }
    if (resuming) {
        goOffline(0, VAVConnectionError::CantConnect);
        return;
    }
    // A cut or failed poll: ask again with the same address, which loses nothing.
    if (++fetchFailures_ >= kFetchFailuresBeforeLost) {
        goOffline(0, VAVConnectionError::Lost);
        return;
    }
    scheduleFetch(settings_.fetchRetryMs);
}

void VAVProtocolImpl::dispatchEvent(const VAVEvent& event) {
    QString why;
    const QString& type = event.type;
    if (type == QLatin1String("buddylist")) {
        stage(VAVStage::ParsingList);
        if (const auto groups = parseBuddyList(event.data, &why)) {
            observer_->handleContactListLoaded(this, *groups);
            stage(VAVStage::ListReceived);
            return;
        }
    } else if (type == QLatin1String("presence")) {
        if (const auto buddy = parseBuddy(event.data, &why)) {
            observer_->handlePresence(this, *buddy);
            return;
        }
    } else if (type == QLatin1String("myInfo")) {
        if (const auto info = parseMyInfo(event.data, &why)) {
            observer_->handleMyInfo(this, *info);
            return;
        }
    } else if (type == QLatin1String("im") || type == QLatin1String("offlineIM")) {
        if (const auto message = parseIncomingMessage(event.data, type == QLatin1String("offlineIM"), &why)) {
            if (!message->msgId.isEmpty()) {
                if (recentMsgIdSet_.contains(message->msgId)) {
                    return;
                }
                recentMsgIdSet_.insert(message->msgId);
                recentMsgIds_.push_back(message->msgId);
                if (qsizetype(recentMsgIds_.size()) > kRecentMessageIds) {
                    recentMsgIdSet_.remove(recentMsgIds_.front());
                    recentMsgIds_.pop_front();
                }
            }
            VAVIncomingMessage held = *message;
            held.receipt = fetchReceipt();
            observer_->handleIncomingMessage(this, held);
            return;
        }
    } else if (type == QLatin1String("imState")) {
        if (const auto states = parseImStates(event.data, &why)) {
            observer_->handleMessageStates(this, *states);
            return;
        }
    } else if (type == QLatin1String("typing")) {
        if (const auto typing = parseTyping(event.data, &why)) {
            observer_->handleTyping(this, typing->yavId, typing->status);
            return;
        }
    } else if (type == QLatin1String("userAddedToBuddyList")) {
        if (const auto notice = parseAddedNotice(event.data, &why)) {
            observer_->handleUserAddedToBuddyList(this, notice->requester, notice->displayId, notice->message,
                                                  notice->authRequested);
            return;
        }
    } else if (type == QLatin1String("service")) {
        if (const auto services = parseServices(event.data, &why)) {
            observer_->handleServices(this, *services);
            return;
        }
    } else if (type == QLatin1String("voip")) {
        if (const auto voip = parseVoip(event.data, &why)) {
            observer_->handleVoipEvent(this, *voip);
            return;
        }
    } else if (type == QLatin1String("sessionEnded")) {
        dropSession();
        if (wanted_) {
            startSession();
        } else {
            goOffline(int(VAVReason::LoggedOut), VAVConnectionError::Ended);
        }
        return;
    } else {
        return; // an event this client does not know
    }
    error(why);
}

MessageReceiptPtr VAVProtocolImpl::fetchReceipt() {
    ++unconfirmed_;
    return receiptOnThread(QMThreadsPool::instance()->currentThread(), alive_,
                           [this] { receiptConfirmed(); });
}

void VAVProtocolImpl::receiptConfirmed() {
    if (unconfirmed_ > 0 && --unconfirmed_ == 0) {
        adoptFetchUrl();
    }
}

void VAVProtocolImpl::adoptFetchUrl() {
    if (heldFetchUrl_.isEmpty()) {
        return;
    }
    fetchUrl_ = heldFetchUrl_;
    heldFetchUrl_.clear();
    heldSinceMs_ = 0;
    storeSession();
    if (fetchWaiting_) {
        scheduleFetch(0);
    }
}

// ---- Plumbing -----------------------------------------------------------------------------------------

qint64 VAVProtocolImpl::clientTime() const {
    return platform::Clock::instance().now().toSecsSinceEpoch() + localTimeSkew();
}

namespace {

// Holds a transport for a last word of its session. It lets go at a later turn of the thread's loop,
// never inside one of the transport's own calls, which destroying the transport there would pull away.
struct PartingKeeper : QObject {
    explicit PartingKeeper(std::shared_ptr<VAVTransport> t) : transport(std::move(t)) {}
    std::shared_ptr<VAVTransport> transport;
    PartingExchange counted;
};

std::shared_ptr<PartingKeeper> keepForParting(std::shared_ptr<VAVTransport> transport) {
    return std::shared_ptr<PartingKeeper>(new PartingKeeper(std::move(transport)),
                                          [](PartingKeeper* k) { k->deleteLater(); });
}

} // namespace

quint64 VAVProtocolImpl::exchange(VAVTransport::Call call, int timeoutMs,
                                  std::function<void(int, const QByteArray&)> done, bool parting) {
    // Every answer is bounded in size and time, whatever the server sends: an event fetch by the cap of
    // fetches, any other by the cap of answers; the transport's own time backs up the session's.
    if (call.maxBodyBytes <= 0) {
        call.maxBodyBytes = call.path == QLatin1String("yav/fetchEvents") ? settings_.maxFetchBytes
                                                                          : settings_.maxAnswerBytes;
    }
    if (call.totalMs <= 0 && timeoutMs > 0) {
        call.totalMs = timeoutMs + 1000;
    }
    auto shared = std::make_shared<std::function<void(int, const QByteArray&)>>(std::move(done));
    std::weak_ptr<bool> alive = alive_;
    auto id = std::make_shared<quint64>(0);
    std::shared_ptr<PartingKeeper> keeper = parting ? keepForParting(transport_) : nullptr;
    *id = transport_->start(call, [this, shared, alive, id, keeper](int http, const QByteArray& body) {
        if (alive.expired() || !*shared) {
            return;
        }
        timeouts_.erase(*id);
        auto callback = std::move(*shared);
        *shared = nullptr;
        callback(http, body);
    });
    if (timeoutMs > 0) {
        const quint64 callId = *id;
        timeouts_[callId] =
            platform::Clock::instance().callAfter(timeoutMs, &context_, [this, shared, callId] {
                timeouts_.erase(callId);
                if (!*shared) {
                    return;
                }
                transport_->cancel(callId);
                silenceSeen_ = true;
                auto callback = std::move(*shared);
                *shared = nullptr;
                callback(0, QByteArray());
            });
    }
    return *id;
}

} // namespace MPL
