// The loopback KVIM network: an address server that answers "host:port" and closes, and the server
// itself, which checks logins (MD5 of the Latin-1 password), compresses on request, sends the contact
// list and takes edits of it, relays presence, messages, typing, authorizations, conference traffic and
// call set-up between real clients, keeps offline messages, answers card requests and searches, and
// has a contact that answers (the echo bot). Tests drive it in-process: they read the packets it
// received, inject packets, hold the contact list back, add accounts and set faults.
// All state is in memory and survives stop()/start() (which reuses the same ports). Lives on the thread
// that created it.
#pragma once

#include "testnet/kvim/wire.h"
#include "testnet/porthold.h"
#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testnet::kvim {

// The seeded accounts (see kvimdirectory.cpp).
inline constexpr const char kDomain[] = "example.test";
inline constexpr const char kEchoBot[] = "echo@example.test";
inline constexpr const char kConferenceDomain[] = "chat.example.test";

class KvimServer : public Service {
    Q_OBJECT
public:
    // One packet that reached the server, for the tests' inspection.
    struct ReceivedPacket {
        QString login; // empty before the login was accepted
        quint32 seq = 0;
        quint32 type = 0;
        QByteArray body;
    };
    // Group and contact of an account's server-side list.
    struct Group {
        QString name;
        quint32 flags = 0x200; // 0x1: deleted
    };
    struct Contact {
        quint32 flags = 0x200; // 0x1 removed, 0x80 conference, 0x100000 phone
        quint32 group = 0;
        QString address;
        QString nickname;
        QString phones;
        quint32 serverFlags = 0; // 1: not authorized yet
    };

    KvimServer();
    ~KvimServer() override;

    QString name() const override { return QStringLiteral("kvim"); }
    bool start(QString* error) override;
    void stop() override;
    // [kvim] server = the address server, direct = the server itself, domains, and the web side:
    // push (the push hub, "/mpnc-cgi/unsubscribe.cgi") and photo (the photo service,
    // "/cgi-bin/photo/addphoto").
    void writeConfig(ConfigWriter& config) const override;
    QStringList demoLogins() const override;
    void setFault(Fault fault) override;

    quint16 addressPort() const { return addressPort_; }
    quint16 serverPort() const { return serverPort_; }

    // --- Accounts and lists -----------------------------------------------------------------------
    // Adds an account (or replaces its password and nickname), with an empty list.
    void addAccount(const QString& login, const QString& password, const QString& nickname = {});
    // The names the card of `login` gives; with all three empty it gives only the address.
    void setCardNames(const QString& login, const QString& nickname, const QString& firstName = {},
                      const QString& lastName = {});
    bool hasAccount(const QString& login) const;
    // Replaces the list of `login`.
    void setContactList(const QString& login, const QList<Group>& groups, const QList<Contact>& contacts);
    QList<Group> groups(const QString& login) const;
    // The live entries (removed ones left out), in list order.
    QList<Contact> contacts(const QString& login) const;
    // Sends the current list again to the sessions of `login`; with `result` other than 0, an error
    // list without groups or contacts.
    void sendContactList(const QString& login, quint32 result = 0);
    // While held, a login gets 0x1004 but its list waits until releaseContactList().
    void holdContactLists(bool hold) { holdLists_ = hold; }
    void releaseContactList(const QString& login);

    // --- Sessions ---------------------------------------------------------------------------------
    bool isOnline(const QString& login) const;
    int sessionCount(const QString& login) const;
    int addressConnections() const { return addressConnections_; }
    void setPingSeconds(quint32 seconds) { pingSeconds_ = seconds; }
    // Whether 0x1089 is answered with 0x1087 (then every server byte is one zlib stream) or 0x1088.
    void setCompression(bool on) { compression_ = on; }
    // While held, the texts `login` sends are taken and passed on, but `login` hears no answer to them
    // (as when the answer is lost on its way, or its app dies before reading it).
    void holdTextAnswers(const QString& login, bool hold);
    // Refuses every login with "LogIn rate limit".
    void setLoginRateLimited(bool limited) { rateLimited_ = limited; }
    // The echo bot's delay before it answers (ms).
    void setEchoDelay(int ms) { echoDelayMs_ = ms; }
    // What the echo bot does with a voice call. By default it answers at once and the call's media goes
    // to the relay's phone gateway, which sends the caller's voice back to it. Rings: a call rings until
    // the caller gives up. Declines: the bot has no voice and declines a call at once.
    enum class EchoCalls { Answers, Rings, Declines };
    void setEchoBotCalls(EchoCalls calls);
    // A caller of the tests' own: `from` (who needs no session) offers `to` a call as a client would
    // (0x1059), naming `stun`, `udpRelays` and `tcpRelays` as the call's servers. The offer's session id,
    // empty when `to` has no session.
    QByteArray offerCall(const QString& from, const QString& to, const QString& stun,
                         const QString& udpRelays, const QString& tcpRelays);
    // `from` sends `to` one signalling text of its offered call `sessionId` (0x1060, block kind 3) as the
    // caller's client would; false when no such offer was made or `to` has no session.
    bool sendCallText(const QString& from, const QString& to, const QByteArray& sessionId,
                      const QByteArray& text);
    // Sends 0x1013 {0x10} to the sessions of `login` and closes them, as a login elsewhere would.
    void signInElsewhere(const QString& login);
    // Closes every connection at once.
    void dropConnections();

    // --- Traffic ----------------------------------------------------------------------------------
    QList<ReceivedPacket> received() const { return received_; }
    // Types received from `login` (empty: from connections not logged in), in order.
    QList<quint32> receivedTypes(const QString& login) const;
    void clearReceived() { received_.clear(); }
    // Sends a packet to every session of `login`; false when it has none.
    bool inject(const QString& login, quint32 type, const QByteArray& body, quint32 seq = 0);
    bool injectRaw(const QString& login, const QByteArray& bytes);
    // Delivers a text from `from` to `to` as if `from` had sent it (stored when `to` is offline).
    void deliverText(const QString& from, const QString& to, const QString& text);
    // Tells `to` that `from` is typing.
    void deliverTyping(const QString& from, const QString& to);
    // `from` (who need not have an account) asks `to` for authorization with `text`.
    void deliverAuthorizationRequest(const QString& from, const QString& to, const QString& text);
    // `from` posts a status post, as its client would: its watchers get it. The post's first id (the
    // second is 0).
    quint32 deliverMicropost(const QString& from, const QString& text);
    // Tells everyone who watches `from` where it is now (0x1077 with its "geo-point").
    void deliverGeoPoint(const QString& from, double latitude, double longitude);
    // Sends `to` the wake-up signal of `from`.
    void deliverWakeUp(const QString& from, const QString& to);
    int offlineCount(const QString& login) const;
    // Stores `count` offline texts "`prefix` N" (N from `first`) from `from` for `to`, whether `to` is
    // online or not: they reach it at its next login, as a backlog would.
    void addOfflineBacklog(const QString& from, const QString& to, const QString& prefix, int count,
                           int first = 0);
    // Every plain text the server accepted for `login`: how often it was written to one of its sessions
    // (live or from the offline store) and how often its client let it go (0x1011 for a live text, 0x101E
    // for an offline one).
    struct Deliveries {
        int reached = 0;
        int acknowledged = 0;
        qint64 firstReachedMs = 0; // milliseconds since the epoch
        qint64 lastReachedMs = 0;
        void reachedNow() {
            lastReachedMs = QDateTime::currentMSecsSinceEpoch();
            if (reached++ == 0)
                firstReachedMs = lastReachedMs;
        }
    };
    QMap<QString, Deliveries> deliveries(const QString& login) const;
    // Every plain text that `login` sent to an account: how often it reached the server, how often the
    // server acknowledged it (every time), and when it last came.
    QMap<QString, Deliveries> textsSentBy(const QString& login) const;
    // Every status post that `login` sent, in order: its kind (20 answers the post named by the two ids).
    struct SentPost {
        quint32 kind = 0;
        QString text;
        quint32 firstId = 0;
        quint32 secondId = 0;
    };
    QList<SentPost> postsSentBy(const QString& login) const;
    // Archive id (16 hex digits) of the last 0x1009 or offline message the server made.
    QString lastArchiveId() const { return lastArchiveId_; }

    // --- Conferences ------------------------------------------------------------------------------
    // A conference of `owner` (who needs no session) with the members invited: each gets the invitation,
    // the members already in it the addition. Its address.
    QString createConference(const QString& owner, const QString& name, const QStringList& members);
    // `by` adds and removes members, as its client's commands would.
    void changeConferenceMembers(const QString& conference, const QString& by, const QStringList& added,
                                 const QStringList& removed = {});
    // `who` leaves; the remaining members are told.
    void leaveConference(const QString& conference, const QString& who);
    QStringList conferenceMembers(const QString& conference) const;

    // --- Web side ---------------------------------------------------------------------------------
    QString webOrigin() const { return web_.origin(); }
    // (account, token) of every push unsubscription received, in order.
    QList<QPair<QString, QString>> pushUnsubscriptions() const { return unsubscriptions_; }
    // The social network's page of a friend's posts ("/my/friends-history/"): the query of each request.
    QStringList postPageQueries() const { return postPages_; }
    // The status the push hub answers (200 by default).
    void setPushStatus(int status) { pushStatus_ = status; }
    int photoUploads() const { return photoUploads_; }
    QByteArray lastPhoto() const { return lastPhoto_; }

    // --- Sign-up service ("/cgi-bin/signup", the captcha picture, "/cgi-bin/reg") -------------------
    // The digits drawn in the captcha picture handed out last.
    QString captchaAnswer() const { return captchaAnswer_; }
    // The next registrations are refused with this service status; 0 judges them as usual (a taken
    // login gives 101, a wrong captcha 4004 and a new picture).
    void setRegistrationRefusal(int status) { refusal_ = status; }
    // The query of the last registration as it arrived.
    QByteArray lastRegistrationQuery() const { return lastRegistration_; }

Q_SIGNALS:
    void packetReceived(const testnet::kvim::KvimServer::ReceivedPacket& packet);

private:
    struct Session;
    struct Account;
    struct Conference;
    struct Offline {
        QByteArray id; // 8 bytes
        QByteArray document;
        QString text; // a plain text's own words, for the delivery counts; empty for other kinds
    };

    void onAddressConnection();
    void onServerConnection();
    void onReadable(Session* session);
    void onClosed(Session* session);
    void handle(Session* session, const Packet& packet);
    void handleLogin(Session* session, const Packet& packet);
    void handleMessage(Session* session, const Packet& packet);
    void handleMultichatCommand(Session* session, const Packet& packet, const QString& conference,
                                Reader& body);
    void handleAdd(Session* session, const Packet& packet);
    void handleModify(Session* session, const Packet& packet);
    void handleCardRequest(Session* session, const Packet& packet);
    // The directory's answer to the questionnaire fields of a search: ages, zodiac sign, place.
    static bool matchesQuestionnaire(const Account& account, const QHash<quint32, QString>& fields);
    void handleCallRelay(Session* session, const Packet& packet);

    void send(Session* session, quint32 type, const QByteArray& body, quint32 seq = 0);
    void write(Session* session, const QByteArray& bytes);
    void pumpOneByte(Session* session);
    void closeSession(Session* session);
    QList<Session*> sessionsOf(const QString& login) const;

    QByteArray contactListBody(const QString& login, quint32 result) const;
    QByteArray listBody(const QString& login, quint32 result) const; // before a fault pads it
    void announceStatus(const QString& login);
    QByteArray statusBody(const QString& about) const;
    void statusOf(const QString& login, quint32* word, QString* uri, QString* title, QString* desc,
                  quint32* features, QString* client) const;
    bool watches(const QString& watcher, const QString& about) const;
    QByteArray nextArchiveId();
    static QByteArray offlineDocument(const QString& from, quint32 flags, const QByteArray& archive,
                                      const QString& text);
    void deliverMessage(const QString& from, const QString& to, quint32 flags, const QString& text,
                        const QByteArray& rich = {}, const QByteArray& extension = {});
    void storeOffline(const QString& from, const QString& to, const QByteArray& document,
                      const QString& text = {});
    void sendOfflineMessages(Session* session);
    void echoBot(const QString& to, const QString& text);
    // The echo bot takes the call offered in `offer` (the packet body after the bot's address).
    void answerAsEchoBot(Session* caller, const QByteArray& offer);
    // Whether the list of `login` holds `sender` with the ignore mark: what `sender` sends to `login`
    // then goes nowhere.
    bool ignores(const QString& login, const QString& sender) const;
    void addMembers(Conference& chat, const QString& from, const QStringList& listed);
    void removeMembers(Conference& chat, const QString& from, const QStringList& listed);
    void sendMultichat(const QString& to, const Conference& conference, quint32 kind, const QByteArray& data,
                       quint32 flags = 0x400000, const QString& text = {});
    QByteArray cardRow(const Account& account, const QStringList& columns) const;
    void seed();
    void handleWeb(const http::Request& request, const http::Responder& responder);
    // The member whose social page `path` names, if any.
    const Account* profilePageOwner(const QString& path) const;
    bool handleSignup(const http::Request& request, http::Response& response);
    void newCaptcha();

    QTcpServer* addressServer_ = nullptr;
    QTcpServer* server_ = nullptr;
    quint16 addressPort_ = 0;
    quint16 serverPort_ = 0;
    PortHold addressHold_; // the ports, while stopped
    PortHold serverHold_;
    std::map<QString, std::unique_ptr<Account>> accounts_;
    std::map<QString, std::unique_ptr<Conference>> conferences_;
    std::vector<std::unique_ptr<Session>> sessions_;
    QList<ReceivedPacket> received_;
    QHash<QString, QMap<QString, Deliveries>> deliveries_; // by receiving login
    QHash<QString, QMap<QString, Deliveries>> sentTexts_;  // by sending login
    QHash<quint32, QPair<QString, QString>> liveTexts_;    // message id: (receiver, text)
    quint32 pingSeconds_ = 30;
    bool compression_ = true;
    bool rateLimited_ = false;
    QSet<QString> heldTextAnswers_;
    bool holdLists_ = false;
    int echoDelayMs_ = 400;
    EchoCalls echoCalls_ = EchoCalls::Answers;
    QHash<QByteArray, quint32> offeredCalls_; // session id -> request number, of offerCall()
    int addressConnections_ = 0;
    quint32 nextMessageId_ = 1;
    quint64 lastArchiveNumber_ = 0;
    quint32 nextSeq_ = 0x10000;
    int nextConference_ = 1;
    QString lastArchiveId_;
    http::Server web_;
    QList<QPair<QString, QString>> unsubscriptions_;
    QStringList postPages_;
    int pushStatus_ = 200;
    int photoUploads_ = 0;
    QByteArray lastPhoto_;
    int signups_ = 0;
    QString formId_;
    QString captchaId_;
    QString captchaAnswer_;
    int refusal_ = 0;
    QByteArray lastRegistration_;
};

} // namespace testnet::kvim
