// Obtains the web-mail session cookie "mpop" of a KVIM mailbox, in one of two ways: a one-time session
// key from the KVIM server turned into the cookie by the web-session sign-in service, or login and
// password alone in two round trips to the token service, the credentials enciphered with Blowfish.
// Also builds the sign-in link a web page opens to get the cookie by itself, and removes stale session
// cookies before such a page opens. Every address comes from the configuration (`[websession]`) and
// must be https, or http to a loopback host; redirects stay on their host. Each start() ends in exactly
// one report unless cancel() comes first. Main thread.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace accounts {

class MPopCookieRequest : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(MPopCookieRequest* request)>;

    // Session-key sign-in for the mailbox `uid`.
    static std::unique_ptr<MPopCookieRequest> withSessionKey(const QString& sessionKey, const QString& uid);
    // Token sign-in; login and password are used lower-cased, as the service expects.
    static std::unique_ptr<MPopCookieRequest> withLogin(const QString& login, const QString& password);
    ~MPopCookieRequest() override;

    void setDidFinish(Report report) { didFinish_ = std::move(report); }
    void setDidFail(Report report) { didFail_ = std::move(report); }
    void setUserPage(const QString& page) { userPage_ = page; }
    QString userPage() const { return userPage_; }
    void setSwaLink(const QString& link) { swaLink_ = link; }
    QString swaLink() const { return swaLink_; }

    void start();
    void cancel();
    bool isRunning() const { return running_; }
    QString sessionKey() const { return sessionKey_; }
    QString login() const { return login_; }
    // The value of the "mpop" cookie once found; empty before.
    QString MPOPcookie() const { return cookie_; }

    // The sign-in link: the sign-in service's "/cgi-bin/auth" with Login, tivra (the key) and Page
    // percent-encoded, then "ver", "tivralang" and, when simple, "simple=1".
    static QString MPOPCookieRequestURLForUid(const QString& uid, const QString& sessionKey,
                                              const QString& page, bool isSimple);
    // The same for the portal's home page.
    static QString MPOPCookieRequestURLForUid(const QString& uid, const QString& sessionKey, bool isSimple);
    // Deletes every cookie named "mpop" in any letter case for `url` from the shared cookie store.
    static void removePreviousMPopCookieForURL(const QUrl& url);

    // Configured addresses.
    static QUrl sessionServiceUrl();
    static QUrl tokenServiceUrl();
    static QUrl tokenAuthUrl();
    static QString defaultPage();
    static QUrl webMailUrl();
    // The 56-character key of the identity: the login repeated or cut to 56 characters.
    static QString identityKey(const QString& login);
    // The hexadecimal key of the session secret, from the identity and the password.
    static QString secretKeyText(const QString& identity, const QString& password);

private:
    MPopCookieRequest();
    void runSessionRequest();
    void loginUser();
    void authorizeUser(const QByteArray& body);
    void sessionFinished(QNetworkReply* reply);
    void authFinished(QNetworkReply* reply);
    void dropReply();
    void notify(bool failed);
    bool findCookie(QNetworkReply* reply);
    QNetworkReply* get(const QUrl& url, bool head, bool followRedirects);

    QString login_;
    QString password_;
    QString sessionKey_;
    QString uid_;
    QString cookie_;
    QString userPage_;
    QString swaLink_;
    Report didFinish_;
    Report didFail_;
    bool running_ = false;
    QMutex lock_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

} // namespace accounts
