// Signing in to UVO with a phone number: normalize the number, ask for the SMS code, log in with it
// (creating an account when the number has none), and attach a number to a signed-in account; and the
// replacement of a phone account by a password account. Each request belongs to an operation of the
// registry; its answer or its expiry raises one event. The clients live on the thread that made them,
// which must run an event loop; any thread may call them.
#pragma once

#include "mprotolib/vav/vavrecords.h"
#include "qmlib/combaselib/net/qmhttprequest.h"
#include "qmlib/combaselib/observers/observerbase.h"

#include <QHash>
#include <QJsonObject>
#include <memory>

class IMOperation;
class IWIMProfile;
class QMEmbeddedThread;

// The reply of a phone sign-in; serializable, copied by value.
class LoginWithPhoneNumberResponse : public QMExtDataStreamBase {
public:
    bool newUser = false;
    QMString sessionKey;
    QMString hostTime;
    QMString a;
    QMString expiresIn;
    QMString loginId;
    bool autoCreated = false;
    unsigned statusCode = 0;

    void serialize(QMExtDataStream& stream) override;
    // The session's phone-login data made from this reply.
    MPL::VAVPhoneLoginData phoneLoginData() const;
};

class VAVPhoneRegistrationObserver : public CBL::ObserverBase<VAVPhoneRegistrationObserver> {
    CBL_OBSERVER(VAVPhoneRegistrationObserver, "improfileslib")
    using Self = VAVPhoneRegistrationObserver;
    virtual void handleNormalizePhoneNumberResponse(unsigned opid, unsigned status, QMString msisdn,
                                                    bool smsEnabled) {
        broadcast(&Self::handleNormalizePhoneNumberResponse, opid, status, msisdn, smsEnabled);
    }
    virtual void handleRequestPhoneValidationResponse(unsigned opid, unsigned status, QMString msisdn,
                                                      QMString transId) {
        broadcast(&Self::handleRequestPhoneValidationResponse, opid, status, msisdn, transId);
    }
    virtual void handleLoginWithPhoneNumberResponse(unsigned opid, LoginWithPhoneNumberResponse reply) {
        broadcast(&Self::handleLoginWithPhoneNumberResponse, opid, reply);
    }
    virtual void handleAttachPhoneNumberResponse(unsigned opid, unsigned status) {
        broadcast(&Self::handleAttachPhoneNumberResponse, opid, status);
    }
};

// The form requests of the registration host, shared by both clients.
class VAVWebFormClient : protected QMHttpRequestObserver {
public:
    VAVWebFormClient();
    virtual ~VAVWebFormClient();
    // Destroys every pending request; their operations expire later.
    void cancelRequests();

protected:
    // Sends a POST of "r", "k", "f" and `params` to the host's `path`, filed under `opid` and `kind`;
    // `signedQuery` (already signed) adds its pairs. False (nothing sent) when the host may not carry
    // credentials or a value cannot be signed.
    bool send(unsigned kind, const QMString& path, QMHttpParams params, unsigned opid,
              const QByteArray& signedQuery = {});
    QMString webBase() const;
    QMString clientKey() const;
    // Called with the request's kind, its operation (0 when it expired) and the parsed answer.
    virtual void answered(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data) = 0;
    virtual void expired(IMOperation* operation) = 0;
    void bind(unsigned opid, unsigned requestId, unsigned kind);

private:
    void requestFinished(QMHttpRequest* request, QByteArray body) override;

    std::unique_ptr<QMHttpRequestsManager> manager_;
    QList<QMHttpRequest*> finished_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

class VAVPhoneRegistration final : public VAVWebFormClient {
public:
    enum Kind : unsigned { Normalize = 1, Validation = 2, Login = 3, Attach = 4 };

    void normalizePhoneNumber(const QMString& countryCode, const QMString& phoneNumber, unsigned opid);
    void requestPhoneValidation(const QMString& locale, const QMString& msisdn, unsigned opid);
    void loginWithPhoneNumber(const QMString& msisdn, const QMString& transId, const QMString& smsCode,
                              unsigned opid);
    // Signed with the account's session key; uses the kept msisdn and transaction id.
    void attachPhoneNumber(const QMString& token, const QMString& sessionKey, const QMString& smsCode,
                           unsigned opid);
    QMString msisdn() const { return msisdn_; }
    bool smsEnabled() const { return smsEnabled_; }
    QMString transId() const { return transId_; }

private:
    void answered(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data) override;
    void expired(IMOperation* operation) override;
    void raise(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data);

    QMString msisdn_;
    bool smsEnabled_ = false;
    QMString transId_;
};

class VAVReplaceAccountObserver;

// Replaces a phone account by a password account: first a keyed client login of the password account
// (through a scratch profile), then the request signed with both accounts' keys.
class VAVReplaceAccount final : public VAVWebFormClient {
public:
    VAVReplaceAccount();
    ~VAVReplaceAccount() override;
    // Step 1: the answer comes as VAVReplaceAccountObserver::handleClientLoginDataReponse.
    void requestLoginData(unsigned opid, const QMString& uid, const QMString& password);
    // Step 2: the answer comes as handleReplaceAccountResponse.
    void replaceAccount(unsigned opid, const QMByteArray& fromToken, const QMByteArray& fromSessionKey,
                        const QMByteArray& token, const QMByteArray& password,
                        const QMByteArray& sessionSecret);

private:
    void answered(unsigned kind, unsigned opid, unsigned status, const QJsonObject& data) override;
    void expired(IMOperation* operation) override;

    std::unique_ptr<IWIMProfile> scratch_;
};
