// The client login of the web IM authentication service: the "auth/clientLogin" form request with its
// challenges (password, SecurID, captcha), the answer it keeps (status, token, session secret, server
// time), the session key derived from it, and the signed logout and client-to-web links. The form is
// built but, like every request of this client, never sent. Main thread.
#pragma once

#include "Classes/websession/vavrequest.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ClientLogin;

// The password that phone-registered accounts carry in place of one: a marker only, never sent.
inline const QString kPhoneAccountPasswordMarker = QStringLiteral("%&!tEsTlOgInPaSsKeY!&%");

// What a client login asks of its owner and tells it; every call has a default.
class ClientLoginDelegate {
public:
    virtual ~ClientLoginDelegate() = default;
    virtual QString clientName() const { return {}; }
    virtual QString clientVersion() const { return {}; }
    virtual QString devID() const { return {}; }
    virtual void clientLoginComplete(ClientLogin*) {}
    virtual void clientLoginRequiresChallenge(ClientLogin*) {}
    // Both null: no answer at all arrived.
    virtual void clientLoginFailed(ClientLogin*, VavRequest*) {}
};

class ClientLogin {
public:
    ClientLogin();
    ~ClientLogin();
    // A login from its archive (which never holds the password).
    static std::unique_ptr<ClientLogin> fromArchive(const QVariantMap& archive);
    QVariantMap archive() const;

    void setDelegate(ClientLoginDelegate* delegate) { delegate_ = delegate; }
    void requestSessionKey(const QString& name, const QString& password, bool forceCaptcha = false);
    void requestSessionKey(const QString& name, const QString& password, const QString& challengeAnswer,
                           bool forceCaptcha);
    void answerChallenge(const QString& answer);
    void onClientLoginResponse(VavRequest* request, const std::optional<VavRequestError>& error);
    void updateHostTime(double serverSeconds);
    // Tells the statistics server that the sign-in failed at its first stage with these codes.
    void SRPReportConnectionFail(int status, int detail);

    QString screenName() const { return screenName_; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }
    QString sessionKey() const { return sessionKey_; }
    bool needsLongtermToken() const { return needsLongTermToken_; }
    void setNeedsLongtermToken(bool on) { needsLongTermToken_ = on; }
    bool needsPassword() const { return true; }
    QVariantMap loginResponse() const { return loginResponse_; }
    void setLoginResponseForTesting(const QVariantMap& response) { loginResponse_ = response; }

    int statusCode() const;
    int statusDetailCode() const;
    QString statusText() const;
    QString tokenStr() const;
    double expiresIn() const;
    QString sessionSecret() const;
    double hostTime() const;
    QString challengeContext() const;
    QString challengeURL() const;
    double clockSkew() const { return hostTime() - clientTime_; }
    const QList<QPointer<VavRequest>>& activeRequests() const { return active_; }
    // The body of the last form request (tests read the fields back).
    QByteArray lastFormBody() const { return lastBody_; }

    QString logoutURLString(const QString& format = QStringLiteral("json")) const;
    static QString logoutURLString(const QString& devId, const QString& token, const QString& secret,
                                   qint64 timestamp, const QString& format = QStringLiteral("json"));
    QString client2WebWithDestUrl(const QString& destination) const;
    static QString client2Web(const QString& devId, const QString& token, const QString& secret,
                              qint64 timestamp, const QString& destination);

private:
    QVariant value(const QString& path) const;

    QVariantMap loginResponse_;
    QString screenName_;
    QString password_;
    QString sessionKey_;
    ClientLoginDelegate* delegate_ = nullptr;
    double clientTime_ = 0;
    bool needsLongTermToken_ = true;
    QList<QPointer<VavRequest>> active_;
    QByteArray lastBody_;
};
