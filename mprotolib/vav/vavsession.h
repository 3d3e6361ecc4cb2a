// One UVO web IM session: password, phone-token and keyed sign-in, session start and resume, the
// long-poll event fetch, every request kind and its answer, the stored session values and the pending
// requests. It lives on one thread ("mpl" in the app): its requests, timers and answers run there, and
// its observer is called there. Setters, accessors and the counters may be used from any thread.
#pragma once

#include "mprotolib/vav/vavfetchfilter.h"
#include "mprotolib/vav/vavinterface.h"
#include "mprotolib/vav/vavobserver.h"
#include "mprotolib/vav/vavparser.h"
#include "mprotolib/vav/vavsigning.h"
#include "mprotolib/vav/vavtransport.h"
#include "platform/foundation/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace MPL {

// Where and as whom a session talks.
struct VAVSettings {
    QString apiBase;  // ends with "/"
    QString authBase; // ends with "/"
    QString webBase;  // no trailing "/"
    QString clientKey;
    QString clientName = QStringLiteral("Tivra");
    QString clientVersion = QStringLiteral("0.1");
    QString buildNumber = QStringLiteral("1");
    QString language = QStringLiteral("ru-ru");
    int sessionTimeout = 2592000;
    int requestTimeoutMs = 30000;
    int pollTimeoutMs = 180000;
    int fetchRetryMs = 1000; // after a cut or failed poll; a second failure in a row loses the session
    // How long the next poll waits for the messages of the last answer to reach the disk; after that it
    // asks with the previous address, which has the server repeat what it still keeps.
    int receiptWaitMs = 2000;
    // The most an answer may carry: an event fetch holds many events at once, so it may carry more than
    // the other answers. One past its cap is stopped as it comes and fails as a cut transfer does.
    qint64 maxAnswerBytes = 16LL << 20;
    qint64 maxFetchBytes = 64LL << 20;
    // An event over its bound is left out of its fetch as the answer arrives, and said so once: a
    // message over 8 MiB (eight times the most characters a message may hold, in any encoding of them),
    // any other event over 32 MiB. So a fetch may run past its cap on the wire by what it leaves out, up
    // to maxFetchWireBytes in all.
    qint64 maxMessageEventBytes = 8LL << 20;
    qint64 maxEventBytes = 32LL << 20;
    qint64 maxFetchWireBytes = 1LL << 30;

    // "[uvo] api, auth, web, key" of the configuration, with defaults under ".invalid".
    static VAVSettings fromConfig();
    // False (with the reason) when a host would carry credentials unprotected.
    bool isSafe(QString* why = nullptr) const;
};

// The session's stored values, one text per name ("vav.session.yavsid" ...) for one account.
class VAVStore {
public:
    virtual ~VAVStore() = default;
    virtual QString value(const QString& name) = 0;
    virtual void setValue(const QString& name, const QString& value) = 0;
    virtual void remove(const QString& name) = 0;
};
// The core preferences: group `name`, key `uid`.
std::unique_ptr<VAVStore> makePreferencesStore(const QString& uid);
// In memory, for scratch sessions and tests.
std::unique_ptr<VAVStore> makeMemoryStore();

namespace VAVKeys {
inline const QString kSessionId = QStringLiteral("vav.session.yavsid");
inline const QString kFetchUrl = QStringLiteral("vav.session.fetchBaseURL");
inline const QString kAuthToken = QStringLiteral("vav.session.authToken");
inline const QString kSessionKey = QStringLiteral("vav.session.sessionKey");
inline const QString kTimeSkew = QStringLiteral("vav.localTimeSkew");
// The session values that sign in or sign requests: they are kept with the passwords, never in a file.
void declareSessionSecrets();
} // namespace VAVKeys

class VAVProtocolImpl final : public VAVInterface {
public:
    VAVProtocolImpl(VAVObserver* observer, VAVSettings settings, std::unique_ptr<VAVTransport> transport,
                    std::unique_ptr<VAVStore> store);
    ~VAVProtocolImpl() override;

    void setLoginData(const QString& login, const QString& password) override;
    void setLocalTimeSkew(long seconds) override;
    void setDeviceId(const QString& id) override;
    void setMobile(bool mobile) override;
    void setAuthToken(const QString& token) override;
    void setSessionKey(const QString& key) override;
    void setPhoneLoginData(const VAVPhoneLoginData& data) override;
    void addFeatures(unsigned bits) override;
    void removeFeatures(unsigned bits) override;
    unsigned features() const override;

    bool isConnecting() const override;
    bool isConnected() const override;
    bool invisible() const override;
    bool assignedForPush() const override;
    VAVProtocolStatusData protocolStatusData() const override;
    VAVUserStatusData userStatusData() const override;
    QString authToken() const override;
    QString sessionKey() const override;
    long localTimeSkew() const override;
    QByteArray pendingRequestsData() const override;
    void restorePendingRequests(const QByteArray& data) override;
    int nextRequestNumber() override;
    int uniqueCounter() override;

    void setStatus(int status, bool invisible, const QString& text) override;
    void setPermitDenyMode(int mode) override;
    void endSession() override;
    void forgetSession() override { dropSession(); }
    void setSessionParam() override;
    void phoneClientLogin(int requestNumber) override;

    void sendIM(VAVOutgoingTextMessage* message) override;
    void setTyping(const QString& uid, int typing) override;
    void requestVoiceSession(const QString& uid, int video) override;
    void sendWebrtcAccept(const IMUdpMediaConfig& config) override;
    void sendWebrtcDecline(const IMUdpMediaConfig& config) override;
    void sendWebrtcSignallingData(const IMUdpMediaConfig& config, const QByteArray& json) override;

    void searchMembers(const QMap<QString, QString>& query, int requestNumber) override;
    void requestContactInfo(const QString& yavId, int requestNumber) override;
    void requestAuthorization(const QString& yavId, const QString& message) override;
    void authorizeUser(const QString& yavId, bool accept) override;
    void authorizeUserWithRequest(const QString& uid, bool accept, int requestNumber) override;

    void renameGroup(const QString& oldName, const QString& newName, int requestNumber) override;
    void addGroup(const QString& name, int requestNumber) override;
    void removeGroup(const QString& name, int requestNumber) override;
    void addBuddy(const QString& yavId, const QString& group, const QString& message,
                  int requestNumber) override;
    void renameBuddy(const QString& yavId, const QString& friendly, int requestNumber) override;
    void removeBuddy(const QString& yavId, const QString& group, bool allGroups, int requestNumber) override;
    void moveBuddy(const QString& yavId, const QString& group, const QString& newGroup,
                   int requestNumber) override;
    void setPermitDeny(const QMap<QString, QString>& fields, int requestNumber) override;
    void requestPermitDeny() override;

    void changeName(const QString& friendlyName, int requestNumber) override;
    void uploadAvatar(const QByteArray& image, int requestNumber) override;
    void setSocialNetworkCredentials(const VAVSocialNetworkInfo& info, int requestNumber) override;
    void setSocialNetworkConnection(const VAVSocialNetworkInfo& info, bool connected,
                                    int requestNumber) override;
    void setSocialNetworkAutoLogin(const VAVSocialNetworkInfo& info, bool autoLogin,
                                   int requestNumber) override;

    // The session id in use, empty without a session.
    QString sessionId() const;

    // Request kinds; the values are stored with pending requests.
    enum class Kind : int {
        SendIM = 1,
        Typing,
        SetState,
        SetPermitDenyMode,
        SessionParam,
        RenameGroup,
        AddGroup,
        RemoveGroup,
        AddBuddy,
        RenameBuddy,
        RemoveBuddy,
        MoveBuddy,
        SetPermitDeny,
        GetPermitDeny,
        Search,
        ContactInfo,
        RequestAuth,
        Authorize,
        AuthorizeWithRequest,
        ChangeName,
        UploadAvatar,
        SNCredentials,
        SNConnection,
        SNAutoLogin,
        VoipRequest,
        VoipAccept,
        VoipDecline,
        VoipSignal,
        BuddyList,
        EndSession
    };

private:
    enum class Phase { Offline, LoggingIn, Starting, Resuming, Online };
    struct Request {
        Kind kind = Kind::SendIM;
        int number = 0;
        QByteArray method = "GET";
        QString path;
        VAVParams params;
        bool sign = false;
        QByteArray body;
        QByteArray contentType;
        int retries = 0;
        bool parting = false; // a last word: sent even when the session goes away before the answer
    };
    // A copy of a member that other threads read, taken under the session's lock.
    template <typename T>
    T locked(const T& member) const {
        std::lock_guard<std::mutex> g(lock_);
        return member;
    }
    template <typename T>
    void setLocked(T& member, T value) {
        std::lock_guard<std::mutex> g(lock_);
        member = std::move(value);
    }
    // Takes the account's session as the store keeps it: token, signing key, clock skew, session, poll
    // address.
    void loadStoredSession();
    // A request of `kind` under `number` to `path`; a signed one also carries the token and the time.
    static Request request(Kind kind, int number, const QString& path, VAVParams params = {},
                           bool sign = false, QByteArray method = "GET");

    // Connection.
    void connectNow();
    void login();
    void startSession();
    void resume();
    void sendState();
    void goOnline();
    void goOffline(int reason, std::optional<VAVConnectionError> error);
    void dropSession();
    void dropToken();
    void fetch();
    void scheduleFetch(int delayMs);
    // A fetch's answer is read through a filter that leaves out the events over their bounds.
    std::shared_ptr<VAVFetchFilter> filterFetch(VAVTransport::Call& call) const;
    void onFilteredFetch(VAVFetchFilter& filter, int httpStatus, const QByteArray& body, bool resuming);
    void onFetch(int httpStatus, const QByteArray& body, bool resuming,
                 const QList<VAVFetchFilter::LeftOut>& leftOut = {});
    void reportLeftOut(const VAVFetchFilter::LeftOut& event);
    void dispatchEvent(const VAVEvent& event);
    // The receipt of one fetched message; the answer's address is taken once all are confirmed.
    MessageReceiptPtr fetchReceipt();
    void receiptConfirmed();
    void adoptFetchUrl();
    static bool isTokenFailure(const VAVReply& reply);
    bool handleAuthFailure(const VAVReply& reply);
    // The answer of a call that came back with HTTP 200 and parses; a body that does not parse is
    // reported as an error.
    std::optional<VAVReply> readReply(int httpStatus, const QByteArray& body);
    // The server refused the login: the account's data is wrong, and it goes offline until changed.
    void refuseLogin();
    // Too many logins: offline, refused for now.
    void goOfflineRateLimited();
    // The skew to the server's clock, from its time in seconds, kept and announced.
    void takeServerTime(qint64 serverTime);
    void noteTimeSkew();
    VAVTransport::Call clientLoginCall(const QString& login, const QString& password,
                                       int requestNumber) const;

    // Requests.
    void submit(Request request);
    void issue(const Request& request);
    void onAnswer(const Request& request, int httpStatus, const QByteArray& body);
    void finish(const Request& request, int status, const VAVReply* reply);
    void failPending(int status);

    // Plumbing.
    // A `parting` exchange keeps the transport, and so its request, alive past this session's end.
    quint64 exchange(VAVTransport::Call call, int timeoutMs, std::function<void(int, const QByteArray&)> done,
                     bool parting = false);
    qint64 clientTime() const;
    void setProtocolStatus(const std::function<void(VAVProtocolStatusData&)>& change);
    void stage(VAVStage s);
    void error(const QString& what);
    void storeSession();

    VAVObserver* observer_;
    VAVSettings settings_;
    // Shared with the session's last words, which keep it until they are answered (see partingExchanges).
    std::shared_ptr<VAVTransport> transport_;
    std::unique_ptr<VAVStore> store_;
    QObject context_;

    mutable std::mutex lock_; // guards the values below that other threads read or set
    QString login_;
    QString password_;
    QString token_;
    QString sessionKey_;
    QString deviceId_;
    bool mobile_ = false;
    long skew_ = 0;
    unsigned features_ = 0;
    std::optional<VAVPhoneLoginData> phoneLogin_;
    VAVProtocolStatusData status_;
    VAVUserStatusData user_;
    QString sessionId_;
    std::deque<Request> pending_;

    std::atomic<int> counter_{0};
    Phase phase_ = Phase::Offline;
    bool wanted_ = false; // a non-zero status is asked for
    int wantedStatus_ = 0;
    bool wantedInvisible_ = false;
    QString wantedText_;
    int pdMode_ = -1;
    bool clockFixed_ = false;
    // Counts the ends of connection attempts: a sign-in answer of an earlier attempt is dropped.
    quint64 attempt_ = 0;
    bool reloggedIn_ = false;
    QString fetchUrl_;
    // The address of the last answer, not taken while some of its messages are not on disk: a poll with
    // it would tell the server to drop them.
    QString heldFetchUrl_;
    std::int64_t heldSinceMs_ = 0;
    int unconfirmed_ = 0;       // receipts of fetched messages not yet confirmed
    bool fetchWaiting_ = false; // a poll waits for the held address
    qint64 lastSeq_ = 0;
    int fetchFailures_ = 0;
    bool silenceSeen_ = false; // an exchange went unanswered past its time-out
    quint64 fetchCall_ = 0;
    std::deque<QString> recentMsgIds_;
    QSet<QString> recentMsgIdSet_;
    std::map<quint64, platform::ScopedDelayedCall> timeouts_;
    platform::ScopedDelayedCall fetchTimer_;
    platform::ScopedDelayedCall startTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace MPL
