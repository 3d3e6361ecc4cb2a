// The account object of one KVIM account: the KVIM profile's login data, server choice, status,
// micro-blog, messages, cards, conferences, calls and push settings, each passed to one operation of
// the core profile (which posts the network work to "mpl"). Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/accounts/webcookierequest.h"
#include "platform/foundation/clock.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <map>

class IMMPProfile;

class OBJCMMP_Profile : public OBJCIM_Profile {
    Q_OBJECT
public:
    // Null for an empty e-mail address (an empty password is accepted).
    static std::shared_ptr<OBJCMMP_Profile> create(const QString& email, const QString& password);
    ~OBJCMMP_Profile() override;

    static QString pidServiceStringStatic() { return QStringLiteral("mmp"); }
    QString pidServiceString() const override { return pidServiceStringStatic(); }
    IMMPProfile* mmp() const;

    QString uid() const override;
    QString service() const override { return QStringLiteral("kvim"); }
    QString displayId() const override;
    QString email() const;
    QString nickname() const;
    QString password() const;
    bool connectedToHost() const override;
    int unreadMail() const;
    QString micblogText() const;
    void setEmail(const QString& email, const QString& password);
    void setUid(const QString& login, const QString& password) override;
    // Applies the server chosen by "kPrefHostKey" (and the configuration file's [kvim] hosts).
    void setServer();
    AccountProtocolState protocolState() const override;

    // Status
    int status() const override;
    QString statusImage() const override;
    QString imageForStatus(int status) const override;
    QString statusText() const;
    QString statusMessage() const override;
    void setStatus(int status, bool invisible, const QString& title, const QString& desc);
    void applyChosenStatus(int status, bool invisible, const QString& title) override {
        setStatus(status, invisible, title, QString());
    }
    void setStatusForGlobalStatus(int global) override;
    int getGlobalStatusForLocalStatus() const override;
    void setStatus() override;
    void setStatusIfNeeded() override;
    void setCurrentUserChoosenStatus() override;
    void performLogin() override;

    // Micro-blog
    void setLocalMicroBlogText(const QString& text);
    void sendBlogUpdate(const QString& text);
    unsigned sendMicropostReplyWithText(const QString& text, quint32 id1, quint32 id2,
                                        bool updateStatus) override;

    // Messages, contacts, cards, conferences
    unsigned sendSMS(Buddy* buddy, const QString& number, const QString& text) override;
    unsigned searchMembersByParams(const QVariantMap& params) override;
    void requestAuth(const QString& uid, const QString& message, bool myInvite);
    void authContact(const QString& uid);
    void addContactByEmail(const QString& email, const QString& nickname, Group* group,
                           const QString& authMessage);
    void createTemporaryContact(const QString& uid) override;
    void moveContact(Buddy* buddy, Group* group);
    void sendRequestMultichatParticipants(Buddy* conference);
    void addParticipantsToConference(Buddy* conference, const QList<BuddyPtr>& participants);

    // Calls and push
    void sendVoiceSuccess(quint32 success, quint32 flags, const QString& opponent, quint32 duration,
                          bool initiator, bool cancelledBeforeBroken);
    // The push settings document sent with the token (also used by tests).
    QByteArray pushSettingsDocument(const QString& privateText) const;
    void setBackgroundPNToken(const QString& token, quint32 timeout, bool enabled,
                              const QString& privateText);
    void unsignFromServerPush() override;

    // Alerts of a refused login: "LogIn rate limit" gets its own text.
    void showMMPInvalidLoginOrPasswordMessage(const QString& reason);

    // Web-session keys: the key answer of `opid` calls `callback` with (key, account) while `guard`
    // lives.
    using KeyCallback = std::function<void(const QString& key, OBJCMMP_Profile* account)>;
    unsigned requestMPOPSessionKey(QObject* guard, KeyCallback callback);
    void cancelRequestMPOPSessionKey(unsigned opid);
    // Called by the key handler node; false when no request waits under `opid`.
    bool deliverMPOPSessionKey(unsigned opid, const QString& key);
    // A key the server does not give within this time reaches its caller as an empty key.
    static constexpr std::int64_t kSessionKeyLifetimeMs = 30'000;

    // Web-session cookies. One retrieval at a time: a fresh key, its cookie, and once more from e-mail
    // and password when that gives none; it ends in "mpop_cookie_update_completed" (user info "profile",
    // "cookie") or "mpop_cookie_update_failed".
    void requestMPOPSessionCookie();
    bool isRetreivingMPopCookie() const { return retrievingCookie_; }
    // Replaces the current cookie request by one from the key (or from e-mail and password without
    // one); a retrieval that it cuts short ends as failed.
    void updateMPOPAuthCookie(const QString& key);
    void updateMPOPAuthCookieWithLoginAndPassword() { updateMPOPAuthCookie(QString()); }
    // A cookie for one caller from e-mail and password: `callback` gets (cookie, account) on both ends,
    // while `guard` lives.
    void requestMPOPCookie(QObject* guard, KeyCallback callback);
    // Refreshes the permanent cookie and the web-mail link (after a login, when either is missing); the
    // operation id of its key request.
    unsigned updateMPOPCookieAndSwaLink();
    QString mPopCookie() const;
    void setMPopCookie(const QString& cookie);
    KVWebCookieRequest* currentMPopRequest() const { return mpopRequest_.get(); }

private:
    OBJCMMP_Profile();
    using RequestReport = std::function<void(KVWebCookieRequest*)>;
    void replaceMPopRequest(std::unique_ptr<KVWebCookieRequest> request, RequestReport finish,
                            RequestReport fail, const QString& page, bool forRetrieval);
    void clearCurrentMPopRequest();
    void didMPopCookieRequestFinish(KVWebCookieRequest* request);
    void didMPopCookieRequestFail(KVWebCookieRequest* request);
    void endCookieRetrieval(bool failed, const QString& cookie = {});
    void updateMPOPCookieSessionKey(const QString& key, OBJCMMP_Profile* account);

    std::unique_ptr<KVWebCookieRequest> mpopRequest_;
    bool mpopRequestIsRetrieval_ = false; // the current request belongs to a session-cookie retrieval
    bool retrievingCookie_ = false;
    std::unique_ptr<KVWebCookieRequest> callerCookieRequest_;
    std::map<unsigned, platform::ScopedDelayedCall> keyDeadlines_;
    struct KeyRequest {
        QPointer<QObject> guard;
        bool guarded = false;
        KeyCallback callback;
    };
    QHash<QString, KeyRequest> mpopKeyRequests_;
};
