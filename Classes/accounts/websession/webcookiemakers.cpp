#include "Classes/accounts/websession/webcookiemakers.h"

#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/accounts/webcookierequest.h"

#include <memory>

namespace accounts {

namespace {

// One web-session request of an account, carried out by the sign-in service client.
class ServiceCookieRequest final : public KVWebCookieRequest {
public:
    explicit ServiceCookieRequest(std::unique_ptr<MPopCookieRequest> request)
        : request_(std::move(request)) {}

    void setDidFinish(Report report) override {
        request_->setDidFinish([this, report = std::move(report)](MPopCookieRequest*) {
            if (report) {
                report(this);
            }
        });
    }
    void setDidFail(Report report) override {
        request_->setDidFail([this, report = std::move(report)](MPopCookieRequest*) {
            if (report) {
                report(this);
            }
        });
    }
    void setUserPage(const QString& page) override { request_->setUserPage(page); }
    void setSwaLink(const QString& link) override { request_->setSwaLink(link); }
    QString swaLink() const override { return request_->swaLink(); }
    void start() override { request_->start(); }
    void cancel() override { request_->cancel(); }
    QString sessionKey() const override { return request_->sessionKey(); }
    QString cookie() const override { return request_->MPOPcookie(); }

private:
    std::unique_ptr<MPopCookieRequest> request_;
};

} // namespace

void installWebCookieMakers() {
    KVWebCookieRequest::Makers makers;
    makers.withSessionKey = [](const QString& sessionKey,
                               const QString& uid) -> std::unique_ptr<KVWebCookieRequest> {
        return std::make_unique<ServiceCookieRequest>(MPopCookieRequest::withSessionKey(sessionKey, uid));
    };
    makers.withLogin = [](const QString& login,
                          const QString& password) -> std::unique_ptr<KVWebCookieRequest> {
        return std::make_unique<ServiceCookieRequest>(MPopCookieRequest::withLogin(login, password));
    };
    makers.signInLink = [](const QString& uid, const QString& sessionKey, const QString& page) {
        return MPopCookieRequest::MPOPCookieRequestURLForUid(uid, sessionKey, page, false);
    };
    QString mail = MPopCookieRequest::webMailUrl().toString();
    while (mail.endsWith(u'/')) {
        mail.chop(1);
    }
    makers.mobileMessageListPage = mail + QStringLiteral("/cgi-bin/msglist");
    KVWebCookieRequest::setMakers(std::move(makers));
}

} // namespace accounts
