/*
 * Drives the connection state of a web IM session, issues and cancels its requests, and keeps the
 * user's own record, buddy look-ups and small per-user files. Process-wide state (the default
 * session, the factories, the hooks, the sign-off flags) sits in one holder, so the factories must
 * be set before a session is constructed. A state change goes through setConnectionState, which
 * authenticates, starts a session or fetches, and requests go out through issue, which guards
 * their answers against a session that has gone. Teardown silences a request before cancelling it,
 * so that no answer handler runs on a session being dismantled.
 */
#include "Classes/websession/vavsession.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/websession/recovery.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/sessiontimers.h"
#include "Classes/websession/urlcache.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/propertylist.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVavSession, "tivra.websession")

namespace {

// State that belongs to the process rather than to one session. The two flags therefore keep their
// values when the default session is replaced.
struct SessionClass {
    std::shared_ptr<VavSession> defaultSession;
    bool userSignedOff = false;
    bool shouldAutoReconnect = false;
    std::function<VavSession::Agents()> agents;
    std::function<std::shared_ptr<MCMsgAgent>()> shareLocationAgent;
    VavSessionAppHooks hooks;
};

// Built on first use, so a factory or hook may be installed from any start-up code without
// depending on the order in which source files initialise their globals.
SessionClass& sessionClass() {
    static SessionClass c;
    return c;
}

} // namespace

// The pointer given to the address book has an empty owner: it is non-null but counts nothing, so
// letting go of it cannot delete the session. The derived part of the session does not exist yet
// while this runs, so nothing called from here may rely on a subclass's answers to the ABSession
// interface.
ImSession::ImSession()
    : buddyListManager_(std::make_unique<BuddyList>()),
      // The manager only reads the session, which outlives it: it holds no share of it. It follows the
      // connection and phone-number changes of this session only (the session posts them as itself; its
      // base is its first part, so both name one address), not those of another session.
      addressBookManager_(std::make_unique<ABManager>(
          std::shared_ptr<ABSession>(std::shared_ptr<ABSession>(), this),
          platform::UserDefaults::standard().string(ABManager::kAddressBookFileKey),
          static_cast<const void*>(this))) {
    // A book picked or changed later is watched and uploaded from then on.
    addressBookManager_->followBookSetting();
}

ImSession::~ImSession() = default;

// The first info is taken once, when the buddy is made. A user name set afterwards does not reach
// the buddy by itself, so code that sets the name should do so before the first call, as
// loadDemoState does.
std::shared_ptr<Buddy> ImSession::selfBuddy() {
    if (!selfBuddy_) {
        selfBuddy_ = std::make_shared<Buddy>(QString(), IMContactHandle());
        if (const QVariantMap first = firstSelfInfo(); !first.isEmpty()) {
            selfBuddy_->updateInfo(first);
        }
    }
    return selfBuddy_;
}

// Const callers such as archive() and getAttachedPhoneNumber() read through this, so that saving
// or asking does not create the buddy as a side effect.
const QVariantMap& ImSession::selfInfo() const {
    static const QVariantMap none;
    return selfBuddy_ ? selfBuddy_->buddyInfo() : none;
}

// Only state 4 makes this a no-op: a call in state 1, 2 or 3 sets state 1 again and so
// authenticates anew. The name hides QObject::connect inside the class, so signal connections made
// here must be written with the QObject prefix.
void ImSession::connect() {
    if (connectionState_ != 4) {
        setConnectionState(1);
    }
}

// Changes the state and announces it, but cancels no request; freeAllVavRequests does that.
void ImSession::disconnect() {
    if (connectionState_ != 0) {
        setConnectionState(0);
    }
}

// The factory is read in the constructor, so setting it later leaves the agents of existing
// sessions as they are.
void VavSession::setAgentFactory(std::function<Agents()> factory) {
    sessionClass().agents = std::move(factory);
}

void VavSession::setShareLocationAgentFactory(std::function<std::shared_ptr<MCMsgAgent>()> factory) {
    sessionClass().shareLocationAgent = std::move(factory);
}

void VavSession::setAppHooks(VavSessionAppHooks hooks) {
    sessionClass().hooks = std::move(hooks);
}

VavSessionAppHooks& VavSession::appHooks() {
    return sessionClass().hooks;
}

VavSession::VavSession() : timers_(std::make_unique<Timers>()) {
    if (sessionClass().agents) {
        agents_ = sessionClass().agents();
    }
    // Has to come after the general factory, whose result replaces the whole Agents struct and
    // would wipe a location agent set earlier.
    if (sessionClass().shareLocationAgent) {
        agents_.shareLocationAgent = sessionClass().shareLocationAgent();
    }
    // The observer is registered under this session's address, which is what the destructor
    // removes it by. The guarded pointer also covers a notice that arrives once the object has
    // gone.
    QPointer<VavSession> self(this);
    platform::NotificationCenter::instance().observe(kAppDidBecomeActiveNotification, this,
                                                     [self](const platform::Notification&) {
                                                         if (self) {
                                                             self->onDidBecomeActive();
                                                         }
                                                     });
}

// The order matters. Notices stop first, then the address book goes while the virtual methods it
// reads the session through still answer as VavSession, which they no longer would in the base
// destructor. Completions are emptied before cancelling, so a cancel cannot call back into a
// half-destroyed object. The sign-in object loses its delegate because that is a plain pointer to
// this session.
VavSession::~VavSession() {
    platform::NotificationCenter::instance().removeObserver(this);
    releaseAddressBookManager();
    freeAllVavRequests();
    if (fetchRequest_) {
        fetchRequest_->setCompletion({});
        fetchRequest_->cancelRequest();
    }
    if (clientLogin_) {
        clientLogin_->setDelegate(nullptr);
    }
}

// The pointer is borrowed, not shared: it is null before installation and after the shutdown step,
// and a caller must not keep it across a replacement.
VavSession* VavSession::defaultSession() {
    return sessionClass().defaultSession.get();
}

void VavSession::installDefaultSession() {
    if (defaultSession()) {
        return;
    }
    VavEndpoints& endpoints = VavEndpoints::current();
    auto session = std::make_shared<VavSession>();
    // The key is set before the session becomes the default, so that observers of the change find
    // a session that already has one.
    session->setDevID(endpoints.devKey);
    setDefaultSession(session);
    YAVServerManager::sharedManager().applyDefaultLocation(endpoints);
    // Applying the chosen location may alter the endpoints, which are held by reference, so the
    // key is compared again and brought up to date.
    if (session->devID() != endpoints.devKey) {
        session->setDevID(endpoints.devKey);
    }
    // The session and its requests go with the app, not after it.
    platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate,
                                           QStringLiteral("web IM session"),
                                           [] { setDefaultSession(nullptr); });
}

void VavSession::setDefaultSession(std::shared_ptr<VavSession> session) {
    SessionClass& c = sessionClass();
    if (session == c.defaultSession) {
        return;
    }
    // The info stays empty when there was no earlier session. With an old one it holds its
    // address, and the new address only if there is a replacement; an observer must therefore cope
    // with either key being absent.
    QVariantMap info;
    if (c.defaultSession) {
        info.insert(QStringLiteral("oldVavSession"), QVariant::fromValue<void*>(c.defaultSession.get()));
        if (session) {
            info.insert(QStringLiteral("newVavSession"), QVariant::fromValue<void*>(session.get()));
        }
    }
    auto& center = platform::NotificationCenter::instance();
    center.post(kVavSessionWillChangeNotification, nullptr, info);
    // Both notices carry the old session's address: it lives on until the current turn of the event loop
    // ends, so that what their observers do with it, now or queued for this turn, finds it.
    std::shared_ptr<VavSession> old = std::exchange(c.defaultSession, std::move(session));
    center.post(kVavSessionDidChangeNotification, nullptr, info);
    // The queued release happens only when one session replaces another and an application object
    // exists. When the default is set to null, as at shutdown, this share is dropped as the
    // function returns instead of waiting for an event loop that may not turn again.
    if (old && c.defaultSession && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [old = std::move(old)]() mutable { old.reset(); },
            Qt::QueuedConnection);
    }
}

bool VavSession::userSignedOff() {
    return sessionClass().userSignedOff;
}
void VavSession::setUserSignedOff(bool off) {
    sessionClass().userSignedOff = off;
}
bool VavSession::shouldAutoReconnect() {
    return sessionClass().shouldAutoReconnect;
}
void VavSession::setShouldAutoReconnect(bool on) {
    sessionClass().shouldAutoReconnect = on;
}

// The order is part of the contract: statusWithCode takes the first match and falls back to the
// first entry, Online.
const QList<IMStatus>& VavSession::statusList() {
    static const QList<IMStatus> list{
        {QStringLiteral("Online"), QStringLiteral("uvoStatusIcon_online"), 0, 0, QStringLiteral("online")},
        {QStringLiteral("Away"), QStringLiteral("uvoStatusIcon_away"), 0, 0, QStringLiteral("away")},
        {QStringLiteral("Invisible"), QStringLiteral("uvoStatusIcon_invisible"), 0, 0,
         QStringLiteral("invisible")},
        {QStringLiteral("Offline"), QStringLiteral("uvoStatusIcon_offline"), 0, -1, QString()},
    };
    return list;
}

// Online, Invisible and Away all carry the number 0, so they are picked by their string. Offline
// has no string of its own and is looked up by number. A state outside 1 to 8 gives no status,
// rather than the look-up's fallback.
std::optional<IMStatus> VavSession::statusForOnlineState(int state) {
    switch (state) {
    case 1:
    case 6:
        return statusWithCode(0, QStringLiteral("online"));
    case 2:
        return statusWithCode(0, QStringLiteral("invisible"));
    case 4:
    case 5:
    case 7:
        return statusWithCode(0, QStringLiteral("away"));
    case 3:
    case 8:
        return statusWithCode(-1, QString());
    default:
        return std::nullopt;
    }
}

// A non-null string decides alone and the number is ignored; only a null string makes the number
// count. For example, (0, "away") passes over Online and returns Away, while (0, null) returns
// Online, the first entry with 0. An unknown string also ends at Online.
IMStatus VavSession::statusWithCode(int code, const QString& stringCode) {
    for (const IMStatus& status : statusList()) {
        if (!stringCode.isNull() ? status.strcode == stringCode : status.code == code) {
            return status;
        }
    }
    return statusList().first();
}

void VavSession::post(const QString& name, const QVariantMap& info) const {
    platform::NotificationCenter::instance().post(name, this, info);
}

// Each state sets off its own work. State 0 is announced even if it was already 0, state 4 only
// when it is newly reached, and state 1 not at all from here. While changes are suppressed the
// request is dropped entirely: the state is not stored for later.
void VavSession::setConnectionState(int state, bool postNotification) {
    if (suppress_) {
        return;
    }
    const int previous = connectionState_;
    // Stored before the switch, because the methods called and the observers notified below may
    // read the state or set another one.
    connectionState_ = state;
    switch (state) {
    case 0:
        sessionAttempt_ = 0;
        fetchEventTimeoutAttempt_ = 0;
        if (postNotification) {
            post(kVavConnectionChangedNotification);
        }
        break;
    case 1:
        sessionAttempt_ = 0;
        fetchEventTimeoutAttempt_ = 0;
        connectionAuthenticate();
        break;
    case 2:
    case 3:
        // With a fetch address the running session is resumed, and the state stays 2 or 3 without
        // a notice. Without one there is nothing to resume, so even a reconnect in state 3 becomes
        // 2, the counters restart and a new session is begun.
        if (!fetchUrl_.isEmpty()) {
            fetchEvents();
            break;
        }
        connectionState_ = 2;
        if (postNotification) {
            post(kVavConnectionChangedNotification);
        }
        sessionAttempt_ = 0;
        fetchEventTimeoutAttempt_ = 0;
        startSession();
        break;
    case 4:
        if (previous != 4 && postNotification) {
            post(kVavConnectionChangedNotification);
        }
        break;
    default:
        break;
    }
}

// The delay is cut to whole milliseconds, so 1.5 seconds becomes 1500. Suppression is checked when
// the time comes, not when the change is scheduled.
void VavSession::setConnectionStateAsync(int state, bool postNotification, double delaySeconds) {
    QPointer<VavSession> self(this);
    timers_->asyncState = platform::Clock::instance().callAfter(
        std::int64_t(delaySeconds * 1000), this, [self, state, postNotification] {
            if (self) {
                self->setConnectionState(state, postNotification);
            }
        });
}

void VavSession::disconnectSession() {
    resetSession();
    endSession();
}

// Each list is copied and emptied before the loop, so whatever a cancel sets off cannot change the
// list being walked. Deletion is deferred because this may be reached from inside a request's own
// completion.
void VavSession::freeAllVavRequests() {
    const QList<VavRequest*> requests = active_;
    active_.clear();
    for (VavRequest* request : requests) {
        request->setCompletion({});
        request->cancelRequest();
        request->deleteLater();
    }
    const QList<JEQCacheableURLRequest*> cacheable = activeCacheable_;
    activeCacheable_.clear();
    for (JEQCacheableURLRequest* request : cacheable) {
        request->setCompletion({});
        request->cancelRequest();
        request->deleteLater();
    }
    // Tests the pointer instead of calling getServerErrorRecoveryManager, which would create a
    // manager just to cancel it.
    if (recovery_) {
        recovery_->cancel();
    }
    isForceFetchEventSent_ = false;
}

// Ends the running fetch silently: its completion is emptied first, so the cancel is not handled
// as a failed fetch. The connection state and the fetch address are left in place for the return
// to the foreground.
void VavSession::applicationDidEnterBackground() {
    if (fetchRequest_) {
        fetchRequest_->setCompletion({});
        fetchRequest_->cancelRequest();
        dropRequest(fetchRequest_);
        fetchRequest_ = nullptr;
    }
}

void VavSession::applicationWillEnterForeground() {
    forceFetchEvents();
}

void VavSession::onDidBecomeActive() {
    // All three must hold: a deadline was set, it has passed, and a fetch is still there. With a
    // deadline of 12:00:30, becoming active at 12:00:10 changes nothing, while at 12:05:00 the
    // fetch is handled as timed out.
    if (watchDogExpirationDate_ && *watchDogExpirationDate_ < platform::Clock::instance().now() &&
        fetchRequest_) {
        // The timer is stopped so that it cannot report the same time-out a second time. The
        // deadline is cleared before the handler runs, so that one set by a follow-up fetch is not
        // wiped, and the request is held in a local because the handler may replace the member.
        timers_->watchDog.cancel();
        VavRequest* request = fetchRequest_;
        watchDogExpirationDate_.reset();
        request->cancelRequest();
        onVavEventFetchEvents(request, VavRequestError{408, QStringLiteral("VavFetchEvent"),
                                                       QStringLiteral("The fetch timed out.")});
    }
}

// Adapts a member function to the general form below. Capturing the bare session pointer works
// because that form checks the session is alive before it calls the answer; a null member pointer
// is allowed and means no answer handling.
VavRequest* VavSession::issue(const QString& url, Answer answer, const QVariant& userData,
                              const QByteArray& body, bool keep) {
    return issue(
        url,
        [this, answer](VavRequest* request, const Error& error) {
            if (answer) {
                (this->*answer)(request, error);
            }
        },
        userData, body, keep);
}

// The session is the request's parent and so its last-resort owner. The completion does not remove
// the request from the active list: the answer handler has to do that, through takeAnswer or
// dropRequest.
VavRequest* VavSession::issue(const QString& url, std::function<void(VavRequest*, const Error&)> answer,
                              const QVariant& userData, const QByteArray& body, bool keep) {
    auto* request = new VavRequest(this);
    request->setUserData(userData);
    // Tests read the URL exactly as it was built.
    request->setProperty("urlText", url);
    QPointer<VavSession> self(this);
    request->setCompletion([self, answer](VavRequest* r, const Error& error) {
        if (self && answer) {
            answer(r, error);
        }
    });
    // Listed before it is sent, so that an answer arriving during the send already finds the
    // request among the active ones.
    if (keep) {
        active_.append(request);
    }
    const bool answerable = VavRequest::hasStarter();
    // Strict parsing is tried first; an address it rejects, for instance one with a stray percent
    // sign, is parsed tolerantly instead of being sent as an empty URL.
    request->requestURL(QUrl(url, QUrl::StrictMode).isValid() ? QUrl(url, QUrl::StrictMode) : QUrl(url),
                        body);
    if (!answerable) {
        // Nothing will ever answer it: it goes when its time-out would have ended it.
        QPointer<VavRequest> guard(request);
        // Waits one second longer than the time-out, so 30 seconds gives 31000 ms. The request may
        // have finished or been deleted by then, hence the guard and the check.
        platform::Clock::instance().callAfter(std::int64_t(request->timeout() * 1000) + 1000, request,
                                              [self, guard] {
                                                  if (self && guard && !guard->isFinished()) {
                                                      self->dropRequest(guard);
                                                  }
                                              });
    }
    return request;
}

// Neither cancels the request nor clears its completion, so a caller that wants silence must do
// both first. Null is accepted, and a request that was never kept is simply not found in the list.
void VavSession::dropRequest(VavRequest* request) {
    if (!request) {
        return;
    }
    active_.removeAll(request);
    request->deleteLater();
}

QString VavSession::apiBase() const {
    return VavEndpoints::current().apiBaseURL;
}

// Null means either an unknown type or an agent that no factory supplied, so callers must check
// the result.
std::shared_ptr<MCMsgAgent> VavSession::agentByMessageType(int type) const {
    switch (type) {
    case 100:
        return agents_.textImAgent;
    case 500:
    case 501:
    case 510:
        return agents_.fileXferAgent;
    case 600:
        return agents_.shareLocationAgent;
    default:
        return nullptr;
    }
}

// Without a display name both entries hold the user's id, which is why userDisplayName disregards
// names equal to the id.
QVariantMap VavSession::firstSelfInfo() const {
    return {{QStringLiteral("yavId"), userName_}, {QStringLiteral("displayId"), displayName()}};
}

// Names that only repeat the id are passed over. With id "sam", display name "sam" and friendly
// name "Sam Lee", the result is "Sam Lee". Reading the info makes the self buddy if there is none,
// so this cannot be const.
QString VavSession::userDisplayName() {
    const QVariantMap& self = selfBuddyInfo();
    const QString yav = self.value(QStringLiteral("yavId")).toString();
    if (!displayName_.isEmpty() && displayName_ != yav) {
        return displayName_;
    }
    const QString friendly = self.value(QStringLiteral("friendly")).toString();
    if (!friendly.isEmpty() && friendly != yav) {
        return friendly;
    }
    QString name;
    if (const QVariant owner = uikit::WebPages::getOwnerProfile(); owner.canConvert<QVariantMap>()) {
        const QVariantMap profile = owner.toMap();
        name = profile.value(QStringLiteral("friendlyName")).toString();
        if (name.isEmpty()) {
            const QString first = profile.value(QStringLiteral("firstName")).toString();
            const QString last = profile.value(QStringLiteral("lastName")).toString();
            // A space joins the names only when both exist; with just one of them, that one is
            // used without a stray blank.
            name = !first.isEmpty() && !last.isEmpty() ? first + QLatin1Char(' ') + last
                                                       : (first.isEmpty() ? last : first);
        }
        if (name.isEmpty()) {
            name = profile.value(QStringLiteral("validatedEmail")).toString();
        }
    }
    return name.isEmpty() ? yav : name;
}

QVariantList VavSession::groups() const {
    return buddyList_.value(QStringLiteral("groups")).toList();
}

// Ids are compared with case here, whereas buddyInfoForYavId ignores it. The inner break keeps a
// group from being listed twice when the buddy appears in it more than once.
QVariantList VavSession::groupsForBuddy(const QString& yavId) const {
    QVariantList result;
    for (const QVariant& group : groups()) {
        for (const QVariant& buddy : group.toMap().value(QStringLiteral("buddies")).toList()) {
            if (buddy.toMap().value(QStringLiteral("yavId")).toString() == yavId) {
                result.append(group);
                break;
            }
        }
    }
    return result;
}

std::optional<QVariantMap> VavSession::buddyInfoForYavId(const QString& yavId) const {
    for (const QVariant& group : groups()) {
        for (const QVariant& buddy : group.toMap().value(QStringLiteral("buddies")).toList()) {
            const QVariantMap info = buddy.toMap();
            if (info.value(QStringLiteral("yavId")).toString().compare(yavId, Qt::CaseInsensitive) == 0) {
                return info;
            }
        }
    }
    return std::nullopt;
}

// "Sam" and "sam" share one entry. An unknown id gets an empty entry that stays, and a known one
// is a copy that does not follow later changes of the buddy list. The reference must not be kept
// across a call for another id, because an insertion may move the entries.
QVariantMap& VavSession::buddyForYavId(const QString& yavId) {
    const QString key = yavId.toLower();
    auto it = eventBuddies_.find(key);
    if (it == eventBuddies_.end()) {
        it = eventBuddies_.insert(key, buddyInfoForYavId(yavId).value_or(QVariantMap()));
    }
    return it.value();
}

std::optional<QString> VavSession::getAttachedPhoneNumber() const {
    const QVariant number = selfInfo().value(QStringLiteral("attachedPhoneNumber"));
    if (!number.isValid()) {
        return std::nullopt;
    }
    return number.toString();
}

bool VavSession::isPhoneNumberAttached() const {
    // A number needs at least two characters to count, so a lone "+" is treated as not attached,
    // as are an empty and a missing one.
    return getAttachedPhoneNumber().value_or(QString()).size() > 1;
}

bool VavSession::buddyListIntendToChange() {
    const ABManager& book = addressBookManager();
    return isWaitForBuddiesAddedByAB_ || isAtBuddyListRequest_ || requestBuddyList_ ||
           book.isNewSyncNeededOperation() || book.isAtSyncOperation();
}

QUrl VavSession::webApiBase() const {
    return QUrl(apiBase());
}

// The user's info is read without creating a self buddy. An empty display name is left out, an
// unknown token expiry is stored as an invalid value, and a missing password hash is stored as 0,
// so a reader cannot tell it from a hash of 0.
QVariantMap VavSession::archive() const {
    QVariantMap a;
    a.insert(QStringLiteral("userName"), userName_);
    if (!displayName_.isEmpty()) {
        a.insert(QStringLiteral("displayName"), displayName_);
    }
    a.insert(QStringLiteral("sessionKey"), sessionKey_);
    a.insert(QStringLiteral("sessionId"), sessionId_);
    a.insert(QStringLiteral("authToken"), authToken_);
    a.insert(QStringLiteral("tokenExpiration"), tokenExpiration_ ? QVariant(*tokenExpiration_) : QVariant());
    a.insert(QStringLiteral("passwordHash"), passwordHash_ ? QVariant(*passwordHash_) : QVariant(0u));
    a.insert(QStringLiteral("reconnectUrl"), fetchUrl_);
    a.insert(QStringLiteral("vavRequestId"), requestId_);
    a.insert(QStringLiteral("lastStatusMessage"), statusMessage_);
    a.insert(QStringLiteral("lastAwayMessage"), awayMessage_);
    a.insert(QStringLiteral("clockSkew"), clockSkew_);
    a.insert(QStringLiteral("devIdUsedForAuthToken"), devIDUsedForAuthToken_);
    a.insert(QStringLiteral("lastKnownUserState"), selfInfo().value(QStringLiteral("state")));
    a.insert(QStringLiteral("apiBaseUrl"), VavEndpoints::current().apiBaseURL);
    a.insert(QStringLiteral("authBaseUrl"), VavEndpoints::current().authBaseURL);
    a.insert(QStringLiteral("temporaryBuddyList"), temporaryBuddyList_);
    a.insert(QStringLiteral("myInfo"), selfInfo());
    a.insert(QStringLiteral("buddyList"), buddyList_);
    a.insert(QStringLiteral("wellKnownUrls"), wellKnownUrls_);
    a.insert(QStringLiteral("userGetMemberDir"), getMemberDir_);
    a.insert(QStringLiteral("serviceEvent"), serviceEvents_);
    return a;
}

bool VavSession::saveArchive(const QString& path) const {
    // The archive holds the token and the session key: AtomicFile writes it for the owner alone.
    return platform::AtomicFile::write(path, msginfo::encode({archive()}));
}

QString VavSession::appDataDir() {
    // The folder follows the id in the self buddy's info, while getFullPathName uses the session's
    // user name; the two agree only if the info was filled from that name.
    const QString id = selfBuddyInfo().value(QStringLiteral("yavId")).toString();
    // The id names a folder: one path part, nothing that climbs.
    const QString dir = id.isEmpty() ? userDocumentsDirectoryPath() : userDataDirectoryForId(id);
    return !dir.isEmpty() && platform::AtomicFile::ensureFolder(dir) ? dir : QString();
}

// The user name becomes part of a file name, so separators and a leading dot are refused: "sam"
// with "buddies" gives "sam.buddies" in the documents folder, while "../sam" gives an empty path.
// saveDictionary takes the empty path as a refusal.
QString VavSession::getFullPathName(const QString& extension) const {
    if (userName_.isEmpty() || userName_.contains(QLatin1Char('/')) ||
        userName_.contains(QLatin1Char('\\')) || userName_.startsWith(QLatin1Char('.')) ||
        extension.contains(QLatin1Char('/'))) {
        return {};
    }
    return QDir(platform::AppFolders::documents()).filePath(userName_ + QLatin1Char('.') + extension);
}

bool VavSession::saveDictionary(const QVariantMap& dictionary, const QString& extension) const {
    const QString path = getFullPathName(extension);
    return !path.isEmpty() && platform::AtomicFile::write(path, msginfo::encode({dictionary}));
}

// The file must decode to exactly one dictionary, the form saveDictionary writes. A missing,
// unreadable or differently shaped file gives no value, which keeps it apart from a stored empty
// dictionary.
std::optional<QVariantMap> VavSession::loadDictionary(const QString& extension) const {
    const auto read = platform::AtomicFile::read(getFullPathName(extension));
    if (!read.ok()) {
        return std::nullopt;
    }
    const auto decoded = msginfo::decode(read.data);
    if (!decoded || decoded->size() != 1) {
        return std::nullopt;
    }
    return decoded->first();
}

namespace {
// An array is kept in the per-user file format of a dictionary, as that dictionary's one value.
const QString kArrayKey = QStringLiteral("array");
} // namespace

bool VavSession::saveArray(const QVariantList& array, const QString& extension) const {
    return saveDictionary({{kArrayKey, array}}, extension);
}

std::optional<QVariantList> VavSession::loadArray(const QString& extension) const {
    const std::optional<QVariantMap> stored = loadDictionary(extension);
    // The size check keeps an ordinary dictionary from passing for an array. The type is tested
    // because toList() on another type could quietly return an empty list and hide the mismatch.
    if (!stored || stored->size() != 1 || stored->value(kArrayKey).typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return stored->value(kArrayKey).toList();
}

bool VavSession::loadDemoState(const QString& path) {
    QFile file(path);
    // The demo state is a few lines; a larger file is no demo state of ours.
    constexpr qint64 kMaxDemoStateBytes = 1024 * 1024;
    // A file of exactly 1048576 bytes is still accepted; one byte more is refused before anything
    // is read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDemoStateBytes) {
        return false;
    }
    const std::optional<QVariant> root = platform::propertyListValue(file.readAll());
    // The last check that can fail. No member is assigned before it, so a false result leaves the
    // session as it was.
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariantMap state = root->toMap();
    const QVariantMap myInfo = state.value(QStringLiteral("myInfo")).toMap();
    // Set before selfBuddy() is called below, since a buddy made there takes its first id from
    // this name.
    userName_ = myInfo.value(QStringLiteral("yavId")).toString();
    setBuddyList(state.value(QStringLiteral("buddyList")).toMap());
    passwordHash_ = 0;
    // Being non-empty, this address makes a later change to state 2 or 3 take the fetch path of
    // setConnectionState instead of starting a session.
    fetchUrl_ = QStringLiteral("refetchUrl");
    requestId_ = 1;
    sessionId_ = QStringLiteral("sessionIdDemo");
    selfBuddy()->updateInfo(myInfo);
    statusMessage_ = myInfo.value(QStringLiteral("statusMsg")).toString();
    awayMessage_ = myInfo.value(QStringLiteral("awayMsg")).toString();
    return true;
}

// The subscription is made together with the manager, so repeated calls do not add a second
// observer. It listens to this manager only, and is registered under the session's address, so the
// destructor's removeObserver ends it too.
UVOServerErrorRecoveryManager* VavSession::getServerErrorRecoveryManager() {
    if (!recovery_) {
        recovery_ = std::make_unique<UVOServerErrorRecoveryManager>(this);
        QPointer<VavSession> self(this);
        platform::NotificationCenter::instance().observe(
            kServerErrorRecoveryNotification, this,
            [self](const platform::Notification& n) {
                if (self) {
                    self->onServerErrorRecovery(n.userInfo);
                }
            },
            recovery_.get());
    }
    return recovery_.get();
}

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString kVavSessionWillChangeNotification = QStringLiteral("com.jeq.yav.wimsessionwillchange");
// These constants are visible to other files only because the header declares them extern; a const
// at this level would otherwise be private to its file. They are filled at program start, so
// another file's global initialisers must not read them.
const QString kVavSessionDidChangeNotification = QStringLiteral("com.jeq.yav.wimsessiondidchange");
const QString kVavConnectionChangedNotification = QStringLiteral("com.jeq.yav.client.connectionchanged");
const QString kVavStartSessionOnlineNotification = QStringLiteral("com.jeq.yav.wimstartsessiononline");
const QString kVavStartSessionAuthErrorNotification = QStringLiteral("com.jeq.yav.wimstartsessionautherror");
const QString kVavBuddyListModifiedNotification = QStringLiteral("com.jeq.yav.wimbuddylistmodified");
const QString kVavImSentNotification = QStringLiteral("com.jeq.yav.client.imSent");
const QString kVavSendImEventNotification = QStringLiteral("vavSendImEvent");
const QString kVavServiceEventUpdateNotification = QStringLiteral("VavSessionNotificationServiceEventUpdate");
const QString kVavMoodlineEventUpdateNotification =
    QStringLiteral("VavSessionNotificationMoodlineEventUpdate");
// The text differs from the constant's name here and in the next two, so observers should use the
// constant and not retype its name.
const QString kVavStartedFollowingBuddyNotification =
    QStringLiteral("kVavSessionMoodlineStartedFollowingBuddy");
const QString kVavStartedFollowingLocationNotification =
    QStringLiteral("kVavSessionMoodlineStartedFollowingLocation");
const QString kVavStoppedFollowingLocationNotification =
    QStringLiteral("kVavSessionMoodlineStoppedFollowingLocation");
