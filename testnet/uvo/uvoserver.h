// The loopback UVO web IM server: client login with checked signatures, sessions with a long-poll event
// fetch, messages (kept for offline members, each with a stable id), presence, typing, list edits,
// permit lists, directory, authorization, phone registration, account replacement, call signalling and
// the UVO pictures. All state is in memory. Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

namespace testnet::uvo {

class UvoServer : public Service {
    Q_OBJECT
public:
    static constexpr const char* kClientKey = "tivra-desktop-01";

    UvoServer();
    ~UvoServer() override;

    QString name() const override { return QStringLiteral("uvo"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;
    QStringList demoLogins() const override;
    void setFault(Fault fault) override;

    QString apiBase() const; // "http://127.0.0.1:PORT/"

    // Test hooks.
    // The next request to `path` (e.g. "buddylist/addBuddy") answers `status` with `detail`.
    void failNext(const QString& path, int status, int detail = 0);
    // Every API answer of `path` is held back until the hold is lifted (empty path: every path).
    void holdAnswers(const QString& path, bool hold);
    void setLoginRateLimited(bool limited) { loginRateLimited_ = limited; }
    // Seconds added to the server's clock.
    void setClockOffset(qint64 seconds) { clockOffset_ = seconds; }
    // The longest a fetch waits for events, whatever the client asks.
    void setMaxPollMs(int ms) { maxPollMs_ = ms; }
    // With the EndlessFetch fault, how much of its endless body a fetch sends at most before the server
    // closes the connection; and how much such bodies sent in all.
    void setEndlessFetchBound(qint64 bytes) { endlessFetchBound_ = bytes; }
    qint64 endlessBytesSent() const { return http_.endlessBytesSent(); }
    int endlessFetchCount() const { return endlessFetches_; }
    // Forgets every session of `login`, as if they had expired.
    void dropSessions(const QString& login);
    // Revokes every token of `login`.
    void revokeTokens(const QString& login);
    // Forgets every session and token, as a server started anew does.
    void forgetSessionsAndTokens();
    QString lastSmsCode() const { return lastSmsCode_; }
    int sessionCount(const QString& login) const;
    // Whether `login` shows online to a contact of its list: a live session and a state other than offline.
    bool shownOnline(const QString& login) const {
        const auto it = accounts_.find(login);
        return it != accounts_.end() && visibleState(*it, QString()) != QLatin1String("offline");
    }
    int requestCount(const QString& path) const { return requestCounts_.value(path); }
    // The body of the last request to `path`, as it came.
    QByteArray lastBody(const QString& path) const { return lastBodies_.value(path); }
    // What `login` last set of its presence.
    struct Presence {
        QString state;
        bool invisible = false;
        QString statusMsg, moodIcon, moodTitle;
    };
    Presence presenceOf(const QString& login) const {
        const auto it = accounts_.find(login);
        return it == accounts_.end()
                   ? Presence{}
                   : Presence{it->state, it->invisible, it->statusMsg, it->moodIcon, it->moodTitle};
    }
    // Every text that `login` sent: how often it reached the server.
    QMap<QString, int> textsSentBy(const QString& login) const { return sentTexts_.value(login); }
    int cutCount() const { return http_.cutCount(); }
    // Requests of `path` (as "im/sendIM") left unanswered while silent.
    int silencedCount(const QString& path) const { return http_.silencedCount(QLatin1Char('/') + path); }
    int offlineCount(const QString& login) const;
    bool hasAccount(const QString& login) const { return accounts_.contains(login); }
    QStringList groupNames(const QString& login) const;
    QStringList buddiesOf(const QString& login, const QString& group) const;
    QString phoneOf(const QString& login) const;
    // Adds an account, or replaces its password; the buddies are put into "Friends".
    void addAccount(const QString& login, const QString& password, const QStringList& buddies = {});
    // Replaces the groups of `login`: group name to member logins, in order.
    void setGroups(const QString& login, const QList<QPair<QString, QStringList>>& groups);
    // Sends `text` from `from` to `to` as the server would relay a message.
    void injectMessage(const QString& from, const QString& to, const QString& text);
    // Queues a raw event for every session of `login`, for the client's error paths.
    void injectEvent(const QString& login, const QJsonObject& event);
    // A caller of the tests' own: `from` (who needs no session) invites `to` to a call, with the record
    // voip/requestSession writes (this server's session id and the loopback network's call servers).
    // The session id; empty when `to` has no session.
    QString offerCall(const QString& from, const QString& to);
    // `from` sends `to` a signalling text of its offered call, as voip/signal takes one from a client:
    // false for an unknown call, a text empty or over the size a client may send, or no session of `to`.
    bool sendCallText(const QString& from, const QString& to, const QString& sessionId, const QString& text);
    // The file links the server took: a file link's message is the file's u-link code, which the server
    // hands the receiver as the file host's link for that code.
    struct FileLink {
        QString from;
        QString to;
        QString code;
    };
    QList<FileLink> fileLinks() const { return fileLinks_; }
    // The link a receiver gets for a file link's code.
    static QString fileLinkText(const QString& code);

private:
    struct Group {
        QString name;
        int id = 0;
        QStringList buddies;
    };
    struct StoredMessage {
        QJsonObject eventData;
        qint64 time = 0;
    };
    struct Account {
        QString login;
        QString password; // empty: no password login (a phone account, the echo contact)
        QString friendly, firstName, lastName, birthDate, phone, gender, city;
        QString state = QStringLiteral("offline");
        QString statusMsg, moodIcon, moodTitle;
        bool invisible = false;
        bool authRequired = false;
        bool alwaysOnline = false;
        QString pdMode = QStringLiteral("permitAll");
        QStringList allows, blocks, ignores;
        QList<Group> groups;
        int nextGroupId = 1;
        QMap<QString, QString> friendlyNames; // buddy -> name given by this account
        QList<StoredMessage> offline;
        QMap<QString, QString> authRequests; // requester -> message
        QByteArray avatar;
        QDateTime avatarTime;
        QJsonArray services;
    };
    struct Token {
        QString a;
        QString login;
        QByteArray sessionKey;
        qint64 expires = 0;
        bool revoked = false;
    };
    struct Event {
        qint64 seq = 0;
        QJsonObject json;
    };
    struct Session {
        QString id;
        QString login;
        QString token;
        qint64 nextSeq = 1;
        QList<Event> events;
        bool live = false; // has set a state
        std::optional<http::Responder> waiting;
        qint64 waitingFrom = 0;
        std::unique_ptr<QTimer> pollTimer;
    };
    struct Validation {
        QString msisdn;
        QString code;
    };
    struct Reply {
        int status = 200;
        int detail = 0;
        QJsonObject data;
        QString text;
    };

    void handle(const http::Request& request, const http::Responder& responder);
    void answer(const http::Request& request, const http::Responder& responder, const Reply& reply);
    Reply dispatch(const QString& path, const http::Request& request, const http::Responder& responder,
                   bool* deferred);

    // Session life.
    Reply clientLogin(const http::Request& request);
    Reply getInfo(const http::Request& request);
    Reply startSession(const http::Request& request);
    Reply fetchEvents(const http::Request& request, const http::Responder& responder, bool* deferred);
    Reply endSession(const http::Request& request);
    Reply setSessionParam(const http::Request& request);
    Reply setState(const http::Request& request);
    Reply setStatus(const http::Request& request);
    Reply presenceGet(const http::Request& request);
    // Messages, lists, directory, calls, services.
    Reply sendIM(const http::Request& request);
    Reply setTyping(const http::Request& request);
    Reply listEdit(const QString& path, const http::Request& request);
    Reply requestAuthorization(const http::Request& request);
    Reply authorizeUser(const http::Request& request);
    Reply permitDeny(const QString& path, const http::Request& request);
    Reply memberDir(const QString& path, const http::Request& request);
    Reply uploadExpression(const http::Request& request);
    void getExpression(const http::Request& request, const http::Responder& responder);
    Reply voip(const QString& path, const http::Request& request);
    // The echo contact takes the call `sessionId` of `caller`.
    void answerAsEcho(const QString& caller, const QString& sessionId);
    // Queues `to` the invitation to a new call from `from`; the record the caller is answered with.
    QJsonObject inviteToCall(const QString& from, const QString& to, bool video);
    static bool signalFits(const QString& data);
    static constexpr int kEchoAnswerDelayMs = 1000;
    Reply service(const QString& path, const http::Request& request);
    // Registration and replacement.
    Reply smsreg(const QString& path, const http::Request& request);

    // Checks "k" and the session; fills `session`.
    std::optional<Reply> requireSession(const http::Request& request, Session** session);
    // Checks "a", "ts" and "sig_sha256" against the request's own URL; fills `token`.
    std::optional<Reply> requireSigned(const http::Request& request, const QString& url, Token** token);

    qint64 now() const;
    QString nextId(const QString& prefix);
    QString urlOf(const http::Request& request) const;
    QString fetchUrl(const QString& session, qint64 seq) const;
    QString pictureUrl(const QString& login) const;
    Account* account(const QString& login);
    Session* session(const QString& id);
    QList<Session*> sessionsOf(const QString& login);
    bool isOnline(const Account& account) const;
    QString visibleState(const Account& member, const QString& viewer) const;
    QJsonObject buddyObject(const Account& member, const QString& viewer) const;
    QJsonObject myInfo(const Account& account) const;
    QJsonObject memberRecord(const Account& account) const;
    QJsonObject permitData(const Account& account) const;
    QJsonObject buddyListData(const Account& account) const;

    void queue(Session& session, const QString& type, const QJsonObject& data);
    void queueToAccount(const QString& login, const QString& type, const QJsonObject& data);
    void answerFetch(Session& session);
    void announcePresence(const QString& login);
    void pushBuddyList(const QString& login);
    void deliver(const QString& from, const QString& to, const QJsonObject& eventData);
    void removeSession(const QString& id);
    void seed();

    http::Server http_;
    QMap<QString, Account> accounts_;
    QHash<QString, Token> tokens_;
    std::map<QString, std::unique_ptr<Session>> sessions_;
    QHash<QString, Validation> validations_; // trans_id -> validation
    QHash<QString, QPair<int, int>> failures_;
    QSet<QString> held_;
    QList<QPair<http::Request, http::Responder>> heldRequests_;
    QHash<QString, int> requestCounts_;
    QHash<QString, QMap<QString, int>> sentTexts_; // by sending login
    bool loginRateLimited_ = false;
    qint64 clockOffset_ = 0;
    int maxPollMs_ = 180000;
    qint64 endlessFetchBound_ = 16LL << 30;
    QHash<QString, QByteArray> lastBodies_;
    int endlessFetches_ = 0;
    quint64 counter_ = 0;
    QString lastSmsCode_;
    QList<FileLink> fileLinks_;
    QSet<QString> offeredCalls_; // session ids of offerCall()
};

} // namespace testnet::uvo
