// One request for the web-session cookie of a KVIM mailbox, as the account object drives it: from a
// one-time session key or from e-mail and password, ending in exactly one report unless cancelled. The
// web-session service is spoken by the app above the engine, which installs the makers at start-up;
// without them no cookie can be had and every retrieval fails at once. Main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class KVWebCookieRequest {
public:
    using Report = std::function<void(KVWebCookieRequest* request)>;

    virtual ~KVWebCookieRequest() = default;
    virtual void setDidFinish(Report report) = 0;
    virtual void setDidFail(Report report) = 0;
    virtual void setUserPage(const QString& page) = 0;
    virtual void setSwaLink(const QString& link) = 0;
    virtual QString swaLink() const = 0;
    virtual void start() = 0;
    virtual void cancel() = 0;
    // The key it was made from; empty for one made from e-mail and password.
    virtual QString sessionKey() const = 0;
    // The cookie once found; empty before and after a failure.
    virtual QString cookie() const = 0;

    struct Makers {
        std::function<std::unique_ptr<KVWebCookieRequest>(const QString& sessionKey, const QString& uid)>
            withSessionKey;
        std::function<std::unique_ptr<KVWebCookieRequest>(const QString& login, const QString& password)>
            withLogin;
        // The sign-in link a web page opens to get the cookie by itself.
        std::function<QString(const QString& uid, const QString& sessionKey, const QString& page)> signInLink;
        // The mobile web-mail message list ("/cgi-bin/msglist" on the mobile mail host).
        QString mobileMessageListPage;
    };
    static void setMakers(Makers makers);
    static const Makers& makers();
};
