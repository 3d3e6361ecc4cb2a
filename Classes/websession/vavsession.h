// The session object of the older web IM client. One default session lives for the whole process; it
// carries no account of its own (accounts live in the core), but holds the message agents that the app
// reaches through it, the per-user data folder and small per-user files, the sign-in data the sign-in
// manager gives it, the connection states 0 (offline) to 4 (online) with their notification, and the
// request families of the web IM API (session start and fetch, messages, contact list and presence,
// privacy, forwarding, statistics, the activity stream). Every request is a VavRequest, which sends
// nothing in the app, so the answer handlers run only when a test plays an answer. Main thread.
#pragma once

#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/websession/clientlogin.h"
#include "Classes/websession/plainmodels.h"
#include "Classes/websession/vavrequest.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class MCMsgAgent;
class MCMsg;
class UVOServerErrorRecoveryManager;
class JEQCacheableURLRequest;
class VavLastCalledCache;
using MCMsgPtr = std::shared_ptr<MCMsg>;

extern const QString kVavSessionWillChangeNotification;
extern const QString kVavSessionDidChangeNotification;
extern const QString kVavConnectionChangedNotification;
extern const QString kVavStartSessionOnlineNotification;
extern const QString kVavStartSessionAuthErrorNotification;
extern const QString kVavBuddyListModifiedNotification;
extern const QString kVavImSentNotification;
extern const QString kVavSendImEventNotification;
extern const QString kVavServiceEventUpdateNotification;
extern const QString kVavMoodlineEventUpdateNotification;
extern const QString kVavStartedFollowingBuddyNotification;
extern const QString kVavStartedFollowingLocationNotification;
extern const QString kVavStoppedFollowingLocationNotification;

// The reports the session hands the app's `report` hook, with their values:
// an error of the device or the network: "function", "text" (when given), "code", "domain", "description";
inline const QString kVavReportDeviceError = QStringLiteral("deviceError");
// an answer without the expected status: "name", "status", "detail", "contentType", "length", "encoding";
inline const QString kVavReportSevereServerError = QStringLiteral("severeServerError");
// a failed connection for the statistics server: "clockSkew", "uid", "stage", "category", "statusCode",
// "statusDetailCode", "hostAddress";
inline const QString kVavReportConnectionFail = QStringLiteral("connectionFail");
// a connection that works again after a failure: "clockSkew", "uid".
inline const QString kVavReportReconnect = QStringLiteral("reconnect");
// Any other name is an analytics event of that category whose "action" is given.

// What the session asks of the app above it; each hook may be left empty.
struct VavSessionAppHooks {
    std::function<void()> onAuthenticationError;
    std::function<bool()> signInAsInvisible;
    std::function<QByteArray()> deviceToken;
    std::function<void(const QVariantMap& record)> onSevereError;
    std::function<void(ClientLogin* login)> onMainClientLoginFailed;
    // Analytics and the statistics service's connection-failure reports.
    std::function<void(const QString& event, const QVariantMap& data)> report;
    // The app's own sign-out and sign-in, with which the session is restarted for new settings.
    std::function<void()> signOut;
    std::function<void()> signIn;
    // An alert with one "OK" (title and message are string keys); `dismissed` runs when it goes.
    std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)> alert;
};

// The session's delegate: events, sign-in problems and the data folder. Every call has a default that
// does nothing.
class VavSessionDelegateInterface {
public:
    virtual ~VavSessionDelegateInterface() = default;
    virtual void vavSessionRequiresPassword(class VavSession*) {}
    virtual void vavSessionRequiresChallenge(class VavSession*) {}
    virtual void vavSessionRequiresCaptcha(class VavSession*, const QString& /*url*/) {}
    virtual void vavSessionRateLimited(class VavSession*) {}
    virtual void vavSessionServerError(class VavSession*) {}
    virtual void vavSessionAuthenticationFailed(class VavSession*) {}
    virtual void receivedMyInfoEvent(class VavSession*, const QVariantMap&) {}
    virtual void receivedHostBuddyInfoEvent(class VavSession*, const QVariantMap&) {}
    virtual void receivedGetMemberDirForYavIds(class VavSession*, const QVariantMap&) {}
    virtual void receivedGetMemberDirForBuddy(class VavSession*, const QVariantMap&) {}
    virtual void receivedSearchMemberDirEvent(class VavSession*, const QVariantMap&) {}
    virtual void receivedUpdateMemberDirEvent(class VavSession*, const QVariantMap&) {}
};

// What a file message's sender gives as the file part of the message's web IM request: "name=value"
// pairs, each value escaped.
class VavApiFileFormatSource {
public:
    virtual ~VavApiFileFormatSource() = default;
    virtual QString getVavApiFileFormat() const = 0;
};

// The fields of a location message that the session sends (the record lives in the location line).
struct VavLocationSend {
    QString peerUid;
    bool hasCoordinates = false;
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 0;
    double course = -1;
    QString placeNameAddress;
    QString reference;
    QString serviceProviderId;
};

// The base: user name, password, connection state and its predicates, the signed-in user as a
// buddy, and the session's contact list and address-book managers, which live as long as it does. The
// address book reads the session through the interface it needs, which the subclass answers.
class ImSession : public QObject, public ABSession {
    Q_OBJECT
public:
    ImSession();
    ~ImSession() override;

    QString userName() const { return userName_; }
    void setUserName(const QString& name) { userName_ = name; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }
    int connectionState() const { return connectionState_; }
    bool isOffline() const { return connectionState_ <= 2; }
    // Online is signed in with a running session (4); a session that is reconnecting (3) is not.
    bool isOnline() const override { return connectionState_ == 4; }
    bool isConnected() const { return connectionState_ >= 4; }
    bool isReconnecting() const { return connectionState_ == 3; }
    QString statusMessage() const { return statusMessage_; }
    void setStatusMessage(const QString& message) { statusMessage_ = message; }
    // The signed-in user: a buddy without an id or contact, made on first use.
    std::shared_ptr<Buddy> selfBuddy();
    // Its info ("yavId", "displayId", ...), for editing in place; makes the buddy.
    QVariantMap& selfBuddyInfo() { return selfBuddy()->editableBuddyInfo(); }
    bool hasSelfBuddy() const { return selfBuddy_ != nullptr; }
    BuddyList& buddyListManager() { return *buddyListManager_; }
    ABManager& addressBookManager() { return *addressBookManager_; }

    void connect();
    void disconnect();
    virtual void setConnectionState(int state) = 0;

protected:
    // The self buddy's info as it stands; empty before the buddy is made (reading makes nothing).
    const QVariantMap& selfInfo() const;
    // What a subclass fills into the self buddy's info when the buddy is made.
    virtual QVariantMap firstSelfInfo() const { return {}; }
    // A subclass ends the address book's work while the session it reads is still whole.
    void releaseAddressBookManager() { addressBookManager_.reset(); }

    QString userName_;
    QString password_;
    int connectionState_ = 0;
    QString statusMessage_;

private:
    std::shared_ptr<Buddy> selfBuddy_;
    std::unique_ptr<BuddyList> buddyListManager_;
    std::unique_ptr<ABManager> addressBookManager_;
};

class VavSession : public ImSession, public ClientLoginDelegate {
    Q_OBJECT
public:
    struct Agents {
        std::shared_ptr<MCMsgAgent> fileXferAgent;
        std::shared_ptr<MCMsgAgent> shareLocationAgent;
        std::shared_ptr<MCMsgAgent> textImAgent;
    };
    using Error = std::optional<VavRequestError>;
    using Answer = void (VavSession::*)(VavRequest*, const Error&);

    // What makes the session's agents: file sharing installs the file and text agents, the location
    // line the location agent, each made when a session is.
    static void setAgentFactory(std::function<Agents()> factory);
    static void setShareLocationAgentFactory(std::function<std::shared_ptr<MCMsgAgent>()> factory);
    static void setAppHooks(VavSessionAppHooks hooks);
    static VavSessionAppHooks& appHooks();

    VavSession();
    ~VavSession() override;

    static VavSession* defaultSession();
    // Creates the default session with the developer key in force and applies the chosen server
    // location (the app does this once at start).
    static void installDefaultSession();
    // Replaces the default session, announcing the change before and after; the same session is no change.
    static void setDefaultSession(std::shared_ptr<VavSession> session);
    static bool userSignedOff();
    static void setUserSignedOff(bool off);
    static bool shouldAutoReconnect();
    static void setShouldAutoReconnect(bool on);

    static const QList<IMStatus>& statusList();
    static std::optional<IMStatus> statusForOnlineState(int state);
    static IMStatus statusWithCode(int code, const QString& stringCode);

    // ---- connection states ----
    void setConnectionState(int state) override { setConnectionState(state, true); }
    void setConnectionState(int state, bool postNotification);
    void setConnectionStateAsync(int state, bool postNotification, double delaySeconds);
    void disconnectSession();
    void freeAllVavRequests();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    // The app became active: a fetch whose watchdog time has passed (the app slept through it) is
    // handled as timed out at once.
    void onDidBecomeActive();

    void setDelegate(VavSessionDelegateInterface* delegate) { delegate_ = delegate; }
    VavSessionDelegateInterface* delegate() const { return delegate_; }
    QString displayName() const { return displayName_.isEmpty() ? userName_ : displayName_; }
    void setDisplayName(const QString& name) { displayName_ = name; }
    // The name to show for the user: the display name, the friendly name, the owner profile's names or
    // e-mail, else the id.
    QString userDisplayName();
    QString yavId() const { return userName_; }
    QString devID() const override { return devID_; }
    void setDevID(const QString& key) { devID_ = key; }
    void setClientName(const QString& name) { clientName_ = name; }
    QString clientName() const override { return clientName_; }
    void setClientVersion(const QString& version) { clientVersion_ = version; }
    QString clientVersion() const override { return clientVersion_; }
    void setCapabilityUUIDs(const QStringList& caps) { capabilityUUIDs_ = caps; }
    void setForceCaptcha(bool on) { forceCaptcha_ = on; }
    void setSuppressStateChanges(bool on) { suppress_ = on; }
    bool isNeedToSupressErrorMessage() const { return suppress_; }
    QString fetchUrl() const { return fetchUrl_; }
    void setFetchUrlForTesting(const QString& url) { fetchUrl_ = url; }
    QString sessionId() const { return sessionId_; }
    QString authToken() const { return authToken_; }
    QString sessionKey() const { return sessionKey_; }
    double clockSkew() const override { return clockSkew_; }
    std::optional<QDateTime> tokenExpiration() const { return tokenExpiration_; }
    int sessionStartCount() const { return sessionStarts_; }
    int fetchCount() const { return fetches_; }
    int sessionAttempt() const { return sessionAttempt_; }
    double nextFetchOnError() const { return nextFetchOnError_; }
    bool isAuthenticationRequired() const { return isAuthenticationRequired_; }
    bool isSilentLoginRequired() const { return isSilentLoginRequired_; }
    int lastErrorStage() const { return lastErrorStage_; }
    QStringList temporaryBuddyList() const { return temporaryBuddyList_; }
    QVariantMap buddyList() const { return buddyList_; }
    // The list is the server's answer alone: setting it from outside changes nothing.
    void setBuddyList(const QVariantMap&) {}
    void setBuddyListForTesting(const QVariantMap& list) { buddyList_ = list; }
    QVariantList getFreshBuddyCollection() const { return freshBuddyCollection_; }
    void setFreshBuddyCollection(const QVariantList& buddies) { freshBuddyCollection_ = buddies; }
    // Whether the contact list is about to change: buddies from an address-book upload are awaited,
    // a buddy-list request went out or is due, or the address book is syncing or needs to.
    bool buddyListIntendToChange();
    // The address book uploaded contacts that the server turns into buddies.
    void onAddressBookContactsAdded() override { isWaitForBuddiesAddedByAB_ = true; }
    // The session draws no status pictures: always none.
    QImage statusImageForBuddy(const QVariantMap& buddy, double maxWidth) const {
        Q_UNUSED(buddy);
        Q_UNUSED(maxWidth);
        return {};
    }
    QVariantList groups() const;
    QVariantList groupsForBuddy(const QString& yavId) const;
    std::optional<QVariantMap> buddyInfoForYavId(const QString& yavId) const;
    // The info of a buddy the session's events speak of, kept by id without case: on first use a copy
    // of its buddy-list entry, else empty. Events update it in place.
    QVariantMap& buddyForYavId(const QString& yavId);
    QVariantMap buddiesInfo() const { return buddiesInfo_; }
    QVariantMap serviceDictionary() const { return serviceEvents_; }
    QString lastKnownUserState() const { return lastKnownUserState_; }
    // The signed-in user's member-directory record ({"response": {"data": {"infoArray": [...]}}}),
    // empty while the session holds none.
    QVariantMap getMemberDir() const { return getMemberDir_; }
    void setGetMemberDir(const QVariantMap& record) { getMemberDir_ = record; }
    bool isPhoneNumberAttached() const override;
    // The phone number attached to the user's account ("attachedPhoneNumber"); none without the info.
    std::optional<QString> getAttachedPhoneNumber() const;
    // What the address book asks of the session: the user, the API base and the signed form prefix.
    QString userId() const override { return yavId(); }
    QUrl webApiBase() const override;
    QString signUpdatePhoneContactsRequest() const override {
        return signUpdatePhoneContactsRequest(QString());
    }
    ClientLogin* clientLogin() const { return clientLogin_.get(); }
    const QList<VavRequest*>& activeRequests() const { return active_; }

    // The session's state as the archive keeps it (the password is never part of it).
    QVariantMap archive() const;
    // Writes the archive to an owner-only file.
    bool saveArchive(const QString& path) const;

    // ---- agents ----
    const Agents& agents() const { return agents_; }
    MCMsgAgent* fileXferAgent() const { return agents_.fileXferAgent.get(); }
    std::shared_ptr<MCMsgAgent> agentByMessageType(int type) const;

    // ---- per-user data ----
    // The per-user data folder: Documents followed by the user's id (made on every call; empty when it
    // cannot be). Without an id, Documents itself.
    QString appDataDir();
    QString getFullPathName(const QString& extension) const;
    bool saveDictionary(const QVariantMap& dictionary, const QString& extension) const;
    std::optional<QVariantMap> loadDictionary(const QString& extension) const;
    bool saveArray(const QVariantList& array, const QString& extension) const;
    std::optional<QVariantList> loadArray(const QString& extension) const;
    // The demo state that comes with the app: a property list with the user's "myInfo" ("yavId",
    // "statusMsg", "awayMsg") and a "buddyList".
    static inline const QString kDemoStatePath = QStringLiteral(":/demo/DemoSession.plist");
    // Puts the session in the demo state of the file (the user, a session id and fetch address of its
    // own, the user's info and messages); false, changing nothing, when the file holds no such list.
    bool loadDemoState(const QString& path = kDemoStatePath);
    UVOServerErrorRecoveryManager* getServerErrorRecoveryManager();

    // ---- sign-in (client login or the sign-in manager's data) ----
    void connectionAuthenticate();
    void requestTokenForName(const QString& name, const QString& password);
    void answerChallenge(const QString& answer);
    void clientLoginComplete(ClientLogin* login) override;
    void clientLoginRequiresChallenge(ClientLogin* login) override;
    void clientLoginFailed(ClientLogin* login, VavRequest* request) override;
    void scheduleClientLogin(double seconds);
    void resetAuthenticationData();
    bool updateSessionData(const QVariantMap& data);
    void updateHostTimeStamp(double serverSeconds);

    // ---- session start, fetch, end ----
    int sessionTimeout() const;
    void startSession();
    void scheduleStartSession(double seconds);
    void startSessionInternal();
    QString supportedEvents() const;
    void getInfoWithRenewToken(const QString& value);
    void fetchEvents();
    void forceFetchEvents();
    void scheduleFetch(double seconds);
    void resetSession();
    void endSession();
    void saveFetchUrlForCrashRecovery(bool save);
    void recoverFetchUrlAfterCrash();
    void onServerErrorRecovery(const QVariantMap& data);
    VavRequest* fetchRequest() const { return fetchRequest_; }

    // ---- replies ----
    std::optional<QVariantMap> onVavEventResponse(VavRequest* request, const Error& error);
    std::optional<QVariantMap> onVavEventResponse(VavRequest* request, const Error& error,
                                                  const QString& methodName, bool forceResponse);
    static QString getMethodNamefromFullName(const QString& name);
    bool checkForAuthenticationError(int status, int detail);
    QVariantMap fixupJSONDictionary(const QVariantMap& reply, const JEQCacheableURLRequest& request) const;
    void parseEvents(const QVariantList&) {}
    void parseUnprocessedEvent(const QVariantMap& event);
    void parseServiceEvent(const QVariantMap& event);

    // ---- ids, signing, well-known URLs ----
    int nextRequestId() { return requestId_++; }
    int clientTime() const;
    // Signs a web link with the token, the developer key and the client time.
    QString signURL(const QString& url, const QString& parameters, bool post) const;
    void setWellKnownUrls(const QVariantMap& urls);
    QVariantMap wellKnownUrls() const { return wellKnownUrls_; }
    QString wellKnownUrlForKey(const QString& key) const;
    QString moodlineApiBase() const;
    static QString moodlinePhotoApiServer();
    static void setMoodlinePhotoAPIServer(const QString& url);
    QString facebookUrlFromServiceDictionaryForKey(const QString& key) const;
    // Whether a URL that the server names may replace one of ours: https (or http to loopback) and the
    // same host as the configured API, or one under its domain.
    static bool isTrustedServerUrl(const QString& url);

    // ---- messages ----
    bool sendLocation(const MCMsgPtr& message, const VavLocationSend& location);
    void sendIM(const MCMsgPtr& message, const QString& peerUid, const QString& plainText);
    // A file message to `peerUid`, its file part named by the message's sender (VavApiFileFormatSource)
    // or else its link text; false when there is nothing to send.
    bool sendFileMessage(const MCMsgPtr& message, const QString& peerUid);
    void sendInstantMessage(const QString& text, const QString& yavId, bool autoResponse, bool sendOffline);
    bool sendTypingIndicationToUser(const QString& yavId, const QString& status);
    void replyToProposal(const QVariantMap& event, const QString& response);
    void acceptProposal(const QVariantMap& event) { replyToProposal(event, QStringLiteral("accept")); }
    void denyProposal(const QVariantMap& event) { replyToProposal(event, QStringLiteral("deny")); }

    // ---- contact list, presence, member directory ----
    QString prepareUrlForRequestPresenceForYavIds(const QStringList& ids);
    void requestPresenceForYavIds(const QStringList& ids);
    void requestPresenceForYavId(const QString& id) { requestPresenceForYavIds({id}); }
    void requestBuddyInfoForYavId(const QString& id);
    QString signUpdatePhoneContactsRequest(const QString& text) const;
    void requestBuddyList();
    void addBuddy(const QString& buddy, const QString& group, std::function<void()> then = {});
    void addBuddyWithFriendlyName(const QString& buddy, const QString& name, const QString& group);
    void removeBuddy(const QString& buddy, const QString& group);
    void moveBuddy(const QString& buddy, const QString& fromGroup, const QString& toGroup);
    void setFriendlyName(const QString& name, const QString& buddy);
    void moveGroup(const QString& group, const QString& beforeGroup);
    void removeGroup(const QString& group);
    void addTempBuddies(const QStringList& ids);
    void addTempBuddy(const QString& id) { addTempBuddies({id}); }
    void removeTempBuddies(const QStringList& ids);
    void removeTempBuddy(const QString& id) { removeTempBuddies({id}); }
    void getMemberDirToYavId(const QString& id);
    void getMemberDirForBuddy(const QString& id);
    void getMemberDirToYavIds(const QStringList& ids);
    bool updateMemberDir(const QString& text);
    bool searchMemberDir(const QString& text, int count, int skip);
    void reportSPIMForUserWithYavId(const QString& id);
    void setState(int state, const QString& message);
    // The message published while the user is away (kept with the session's archive).
    QString awayMessage() const { return awayMessage_; }
    void setAwayMessage(const QString& message) { awayMessage_ = message; }
    void setStatus(const QString& status);
    void setProfile(const QString& profile);
    void setLargeBuddyIcon(const QByteArray& bytes);
    void setExpression(const QString& id);
    bool validateBuddyList();

    // ---- location privacy, blocking, forwarding, push, statistics, actions ----
    void getLocation(const QStringList& ids);
    void resolveLocation(std::optional<std::pair<double, double>> latLon);
    void setLocation(const QVariantMap& location);
    void getPermitDeny();
    void setPermitDeny(const QString& mode);
    void blockUser(const QString& id);
    void unBlockUser(const QString& id);
    void ignoreUser(const QString& id);
    void unIgnoreUser(const QString& id);
    void allowUser(const QString& id);
    void unAllowUser(const QString& id);
    void getBlockedUsers();
    void getIMF();
    void confirmDevice(const QString& phone, const QString& code);
    void setIMFForDeviceNumber(const QString& phone, bool enabled);
    void startNotify();
    void sendDeviceConfirmation(const QString& phone);
    void deleteDevice(const QString& phone);
    void setSessionParamsInternal(const QString& text);
    void setSessionParamsForIMF() { setSessionParamsInternal(QString()); }
    void setSessionParamsWithAPNSDeviceToken(const QByteArray& token);
    QString partialQueryStringForAPNSDeviceToken(const QByteArray& token) const;
    void reportActions(const QVariantList& actions, bool synchronous = false);
    void reportAction(const QVariantMap& action, bool synchronous = false) {
        reportActions({action}, synchronous);
    }
    void reportConnectionFail(int category, int status, int detail, const QString& host);
    void totalMessagesSentSRP();
    void messagesSentFacebookSRP();
    static void updateSRPWithKey(const QString& key);
    static void statusIconClicksWithState(int state);
    QString usageReportUrl() const;
    void sendUsageReport();
    // The statistics service's report that the user reached the fourth stage of the first start.
    QString stageFourReportUrl() const;
    void SRPStageFourCall();

    // ---- activity stream ----
    // One activity-stream request: the common parameters, then `own` (invalid values left out); the
    // notification "VavSessionNotification" + `name` carries the answer. Returns the request id.
    int moodlineRequest(const QString& url, const QVariantMap& own, const QString& name, bool force,
                        bool keep = true, bool sendR = true);
    int cacheableMoodlineRequest(const QString& url, const QVariantMap& own, const QString& name,
                                 bool trends = false);
    int getIdentity(int lastModified, int count, int mostFrequent, bool realBuddies);
    int getSingleMoodline(const QString& t, int maxItemsPerPage, const QString& beforeActivityId, int page,
                          bool includeComments, int maxComments, const QString& language);
    int getAggregatedMoodline(bool bl, const QString& t, int mostFrequent, bool includeSelf,
                              bool includeComments, int maxComments, int maxItemsPerMember,
                              int maxItemsPerPage, const QString& beforeActivityId, int page,
                              const QString& language);
    void getActivity(const QString& t, const QString& activityId, const QString& language);
    void addMoodlineComment(const QString& owner, const QString& activityId, const QString& comment);
    void deleteMoodlineComment(const QString& owner, const QString& activityId, const QString& commentId);
    void addMoodlineLike(const QString& owner, const QString& activityId);
    void deleteMoodlineLike(const QString& owner, const QString& activityId);
    int searchMoodline(const QString& terms, const QString& tags, const QString& lon, const QString& lat,
                       const QString& radius, const QString& filterType, int pageIndex, int pageSize,
                       const QString& beforeActivityId, bool includeComments, int maxComments,
                       int maxMediaItems, const QString& language);
    // The short search shares the long one's answer; it is a plain request, so its answer is final.
    void searchMoodlineWithTerm(const QString& term, int maxItems, bool includeComments,
                                const QString& language);
    void addActivity(const QVariantMap& fields, const QString& sendNotification);
    void sendNotification(const QVariantMap& fields);
    void getNotifications(int maxItems, const QString& language);
    int getUserDetails(const QString& t);
    int addComment(const QString& activityId, const QString& comment);
    int deleteComment(const QString& activityId, const QString& commentId);
    int addLike(const QString& activityId);
    int deleteLike(const QString& activityId);
    void getUpdateCount(const QString& t);
    void moodlineMeToo(const QString& activityId);
    void moodlineExternalAction(const QString& action, const QString& activityId);
    int deleteActivity(const QString& activityId);
    int deleteNotification(const QString& notificationId);
    void deleteMoodlineActivity(const QString& activityId);
    void getMyInfo();
    void setNotificationTimestamp();
    void addFollower(const QString& t, const QString& type, bool enabled);
    void deleteFollower(const QString& t, const QString& type);
    void getFollowing(const QString& type);
    int getServices(const QString& language);
    int setUserPreference(bool hideFTUX, const QString& commentPrivacy, const QString& service,
                          const QString& viewPrivacy, bool pushStatus);
    int setMoodlineUserPreference(const QVariantMap& preferences);
    void stopSMSAlert(const QString& t);
    void getMoodlinePhotos(const QString& t, int start, int count);
    void getMoodlineUserDetails(const QString& t);
    int getPhotos(const QString& t, int start, int count);
    int deletePhoto(const QString& photoId);
    static QString moodlinePhotoURL(const QString& id, const QString& type);
    // Uploads photos ({"data", "type", "filename"}) as one signed multipart POST; returns its body.
    QByteArray moodlinePhotoUpload(const QVariantList& items, const QString& caption,
                                   const QString& album = {});
    void updateLocation(const QVariantMap& fields);
    int getLocationMoodline(const QString& locationId, const QString& tags, const QString& radius,
                            const QString& filterType, int pageIndex, int pageSize,
                            const QString& beforeActivityId, bool includeComments, int maxComments,
                            int maxMediaItems, const QString& language);
    void getLocationsVisited(const QString& t);
    int getLocationsFollowing();
    void getMoodlineLocation(const QString& locationId);
    void setCredentials(const QString& service, const QString& token, const QString& uid,
                        const QString& apiKey, const QString& signature);
    void getAttributes(const QString& service);
    void setAttributes(const QString& service, const QString& promo, std::optional<bool> hidePromo,
                       std::optional<bool> autoLogin);
    void setConnection(const QString& service, bool connected);
    void getGroups(const QString& service);
    void updateGroups(const QString& service, const QString& group);
    int addService(const QString& serviceToken, const QString& serviceSecret, const QString& serviceName,
                   const QString& serviceUid, const QString& appKeyHost, bool addChat, bool addMoodline);
    int getServiceConfig(const QString& service, bool addChat, bool addMoodline);
    void getTokenFromFacebookSession(const QString& appKey, const QString& appSecret,
                                     const QString& sessionKey);
    int getBuddiesFollowing();
    int getMoodlineTrends(const QString& cityState, const QString& type);
    int getMoodlineAvailableServices();
    void deleteMoodlineNotification(const QString& notificationId);
    void findLocations(const QString& lat, const QString& lon, const QString& radius,
                       const QString& categories, const QString& filter, int maxMatches, int startOffset);
    void addLocation(const QVariantMap& fields);
    void setStatusWithPlace(const QString& status, const QStringList& mediaIds, const QVariantMap& location,
                            bool arrayForm);
    bool addBuddyToGroup(const QString& buddy, const QString& group, bool moodlineGroup, bool locationGroup,
                         std::function<void()> then = {});
    void startFollowingBuddy(const QVariantMap& buddy);
    void startFollowingLocation(const QVariantMap& place);
    void stopFollowingLocation(const QVariantMap& place);
    void setService(const QString& service, bool connection);
    void setServiceAutoLogin(const QString& service, bool autoLogin);
    // Logs in to a linked service before a session exists: no session id goes with it, and chat and the
    // activity stream are always asked for.
    int serviceLogin(const QString& tokenType, const QString& serviceToken, const QString& serviceSecret,
                     const QString& serviceName, const QString& clientIP, const QString& authDevId,
                     const QString& serviceUid, const QString& appKeyHost);
    QString clientToWebWithDestUrl(const QString& destination) const;
    QString authenticatedMoodlineSettingsURL(const QString& service = {}) const;
    QStringList pendingUpdateActivityIds() const;

protected:
    // The user's id and display name, the info a new self buddy starts with.
    QVariantMap firstSelfInfo() const override;

private:
    friend class VavSessionTestAccess;
    // Issues one request: the answer runs when the request completes; kept requests wait in the active
    // list until then.
    VavRequest* issue(const QString& url, Answer answer, const QVariant& userData = {},
                      const QByteArray& body = {}, bool keep = true);
    VavRequest* issue(const QString& url, std::function<void(VavRequest*, const Error&)> answer,
                      const QVariant& userData = {}, const QByteArray& body = {}, bool keep = true);
    void dropRequest(VavRequest* request);

    // What an answer handler does while a sign-in is due: most go on; those that act for the user
    // stop, so that nothing is shown from an answer that the sign-in will repeat.
    enum class SignInHold { None, WhileDue };
    // How an answer handler reads the body: evaluated only, or, for the message agents, also the
    // server's own words when the evaluation gives nothing back (a refusal still names its status).
    enum class RawReply { Ignored, Kept };
    struct TakenAnswer {
        std::optional<QVariantMap> reply;
        bool held = false; // a sign-in is due: the handler goes no further
        QVariantMap map() const { return reply.value_or(QVariantMap()); }
    };
    // The steps every answer handler begins with: the request leaves the active list (it is deleted
    // later, so the handler may still read it) and its answer is evaluated once under `method`.
    // With SignInHold::WhileDue a silent sign-in's mark is used up by the one answer that meets it.
    TakenAnswer takeAnswer(VavRequest* request, const Error& error, const QString& method, bool force = false,
                           SignInHold hold = SignInHold::None, RawReply raw = RawReply::Ignored);
    QString signedUrl(const QString& path, const QString& query, const QString& base = {}) const;
    QString apiBase() const;
    void post(const QString& name, const QVariantMap& info = {}) const;
    void logReply(VavRequest* request, const Error& error, const QString& function);
    void severeError(const QString& name, int status, int detail, VavRequest* request);
    // Logs a kept reply's text, or for a request that failed, the reply of a lost session.
    void logReplyText(VavRequest* request, const Error& error, const QString& method, const QString& text);
    // Hands the app a severe-error record for display, on the next turn of the event loop.
    void severeErrorOnNextTurn(const QString& event);

    // answers
    void onVavEventStartSession(VavRequest* request, const Error& error);
    void onVavEventFetchEvents(VavRequest* request, const Error& error);
    void onVavEventGetInfoWithRenewToken(VavRequest* request, const Error& error);
    void onVavEventSendLocationResponse(VavRequest* request, const Error& error);
    void onVavEventIMMsgSentResponse(VavRequest* request, const Error& error);
    void onVavEventIMSentResponse(VavRequest* request, const Error& error);
    void onVavEventFileSentResponse(VavRequest* request, const Error& error);
    // Issues a request for `message`: it carries the message to its answer and ends half a second
    // before the message's send time-out.
    void issueForMessage(const QString& url, Answer answer, const MCMsgPtr& message);
    void onVavEventPresenceResponse(VavRequest* request, const Error& error);
    void onVavEventBuddyList(VavRequest* request, const Error& error);
    void onVavEventGetHostBuddyInfoResponse(VavRequest* request, const Error& error);
    void onVavEventAddBuddyResponse(VavRequest* request, const Error& error);
    void onVavEventRemoveBuddyResponse(VavRequest* request, const Error& error);
    void onVavEventRemoveGroupResponse(VavRequest* request, const Error& error);
    void onVavEventAddTempBuddyResponse(VavRequest* request, const Error& error);
    void onVavEventRemoveTempBuddyResponse(VavRequest* request, const Error& error);
    void onVavEventGetMemberDirForYavIds(VavRequest* request, const Error& error);
    void onVavEventGetMemberDirForBuddy(VavRequest* request, const Error& error);
    // The Buddy of the contact list for a web IM id; null without one.
    static std::shared_ptr<class Buddy> contactListBuddy(const QString& id);
    void onVavEventSearchMemberDir(VavRequest* request, const Error& error);
    void onVavEventUpdateMemberDir(VavRequest* request, const Error& error);
    void onVavEventSetStateResponse(VavRequest* request, const Error& error);
    void onVavEventSetStatusResponse(VavRequest* request, const Error& error);
    void onVavEventSetLargeBuddyIconResponse(VavRequest* request, const Error& error);
    void onVavEventSetExpressionResponse(VavRequest* request, const Error& error);
    void onVavEventGetBlockedUsers(VavRequest* request, const Error& error);
    void onEvaluateOnly(VavRequest* request, const Error& error);
    void onDropOnly(VavRequest* request, const Error& error);
    void onMoodlineCacheable(JEQCacheableURLRequest* request, const QString& name, bool trends);
    void removeUpdateRequest(const std::optional<QVariantMap>& result);
    void addTempAnswer(VavRequest* request, const Error& error, bool add);
    void tempBuddyRequest(const QString& path, const QStringList& ids, bool add);
    void followPending(const QString& resultName);
    void serviceEventPromoCheck();

    QPointer<QObject> delegateGuard_;
    VavSessionDelegateInterface* delegate_ = nullptr;
    QString displayName_;
    bool forceCaptcha_ = false;
    bool isFetchEventSucceededOnce_ = false;
    bool isAuthenticationRequired_ = false;
    bool isSilentLoginRequired_ = false;
    bool isFixingInvalidClientTime_ = false;
    int lastErrorStage_ = 0;
    double nextFetchOnError_ = 1.0;
    bool isForceFetchEventSent_ = false;
    QVariantMap wellKnownUrls_;
    QStringList temporaryBuddyList_;
    QMap<QString, QStringList> tempBuddyRequestInFlight_;
    QString sessionId_;
    QString fetchUrl_;
    QString devIDUsedForAuthToken_;
    bool pendingEndSession_ = false;
    std::optional<QDateTime> tokenExpiration_;
    std::unique_ptr<ClientLogin> clientLogin_;
    QByteArray loginArchive_;
    int sessionAttempt_ = 0;
    int fetchEventTimeoutAttempt_ = 0;
    QPointer<VavRequest> fetchRequest_;
    std::optional<uint> passwordHash_;
    int requestId_ = 0;
    QStringList capabilityUUIDs_;
    bool requestBuddyList_ = false;
    bool isAtBuddyListRequest_ = false;
    std::optional<QDateTime> watchDogExpirationDate_;
    std::optional<std::int64_t> startSessionLastCallMs_;
    bool startSessionScheduled_ = false;
    QList<VavRequest*> active_;
    QList<JEQCacheableURLRequest*> activeCacheable_;
    std::unique_ptr<UVOServerErrorRecoveryManager> recovery_;
    QVariantMap getMemberDir_;
    QString lastKnownUserState_;
    QString awayMessage_;
    QVariantMap buddyList_;
    QHash<QString, QVariantMap> eventBuddies_;
    QString sessionKey_;
    QString authToken_;
    double clockSkew_ = 0;
    QString clientVersion_;
    QString clientName_;
    QString devID_;
    bool suppress_ = false;
    QStringList inFlightActivityRequests_;
    QVariantList inUpdateMoodlineRequests_;
    QString moodlineApiBase_;
    QVariantList freshBuddyCollection_;
    bool isWaitForBuddiesAddedByAB_ = false;
    QVariantMap serviceEvents_;
    QVariantMap buddiesInfo_;
    int sessionStarts_ = 0;
    int fetches_ = 0;
    Agents agents_;
    struct Timers;
    std::unique_ptr<Timers> timers_;
    std::unique_ptr<QObject> followContext_;
};
