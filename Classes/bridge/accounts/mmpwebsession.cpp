// The web-session cookies of a KVIM account (see objcmmpprofile.h).
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/secretstore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebSession, "tivra.bridge.websession")

namespace {

KVWebCookieRequest::Makers& installedMakers() {
    static KVWebCookieRequest::Makers makers;
    return makers;
}

} // namespace

void KVWebCookieRequest::setMakers(Makers makers) {
    installedMakers() = std::move(makers);
}

const KVWebCookieRequest::Makers& KVWebCookieRequest::makers() {
    return installedMakers();
}

QString OBJCMMP_Profile::mPopCookie() const {
    const platform::SecretResult r = platform::SecretStore::instance().readBlocking(
        kCookieSecretService, secretAccount() + QStringLiteral("|mpop_cookie"));
    return r.ok ? r.secret : QString();
}

void OBJCMMP_Profile::setMPopCookie(const QString& cookie) {
    auto& store = platform::SecretStore::instance();
    const QString account = secretAccount() + QStringLiteral("|mpop_cookie");
    if (cookie.isEmpty())
        store.removeBlocking(kCookieSecretService, account);
    else
        store.writeBlocking(kCookieSecretService, account, cookie);
}

void OBJCMMP_Profile::clearCurrentMPopRequest() {
    std::shared_ptr<KVWebCookieRequest> request(std::move(mpopRequest_));
    mpopRequestIsRetrieval_ = false;
    if (request) {
        request->setDidFinish({});
        request->setDidFail({});
        request->cancel();
        // It may be the one reporting right now: it goes once that report is over.
        platform::runOnMainQueue([request] {});
    }
}

void OBJCMMP_Profile::replaceMPopRequest(std::unique_ptr<KVWebCookieRequest> request, RequestReport finish,
                                         RequestReport fail, const QString& page, bool forRetrieval) {
    // A retrieval whose request is taken over by something else would never hear of it again: it ends
    // here, as failed.
    const bool cutShort = mpopRequest_ && mpopRequestIsRetrieval_ && !forRetrieval;
    clearCurrentMPopRequest();
    if (cutShort)
        endCookieRetrieval(true);
    if (!request) {
        if (fail)
            fail(nullptr);
        return;
    }
    mpopRequest_ = std::move(request);
    mpopRequestIsRetrieval_ = forRetrieval;
    mpopRequest_->setDidFinish(std::move(finish));
    mpopRequest_->setDidFail(std::move(fail));
    mpopRequest_->setUserPage(page);
    mpopRequest_->start();
}

void OBJCMMP_Profile::updateMPOPAuthCookie(const QString& key) {
    const KVWebCookieRequest::Makers& makers = KVWebCookieRequest::makers();
    std::unique_ptr<KVWebCookieRequest> request;
    if (!key.isEmpty() && makers.withSessionKey)
        request = makers.withSessionKey(key, email());
    else if (key.isEmpty() && makers.withLogin)
        request = makers.withLogin(email(), password());
    replaceMPopRequest(
        std::move(request), [this](KVWebCookieRequest* r) { didMPopCookieRequestFinish(r); },
        [this](KVWebCookieRequest* r) { didMPopCookieRequestFail(r); }, QString(QLatin1String("")),
        retrievingCookie_);
}

void OBJCMMP_Profile::requestMPOPSessionCookie() {
    if (std::exchange(retrievingCookie_, true))
        return;
    const unsigned opid = requestMPOPSessionKey(this, [this](const QString& key, OBJCMMP_Profile*) {
        if (retrievingCookie_)
            updateMPOPAuthCookie(key);
    });
    if (opid == 0) {
        // No session to ask for a key: straight to e-mail and password.
        updateMPOPAuthCookie(QString());
    }
}

void OBJCMMP_Profile::didMPopCookieRequestFinish(KVWebCookieRequest* request) {
    // What the request found is read before it goes.
    const QString cookie = request ? request->cookie() : QString();
    const bool fromKey = request && !request->sessionKey().isEmpty();
    clearCurrentMPopRequest();
    setMPopCookie(cookie);
    if (!cookie.isEmpty())
        endCookieRetrieval(false, cookie);
    else if (fromKey)
        updateMPOPAuthCookieWithLoginAndPassword();
    else
        endCookieRetrieval(true);
}

void OBJCMMP_Profile::didMPopCookieRequestFail(KVWebCookieRequest* request) {
    const bool fromKey = request && !request->sessionKey().isEmpty();
    clearCurrentMPopRequest();
    if (fromKey)
        updateMPOPAuthCookieWithLoginAndPassword();
    else
        endCookieRetrieval(true);
}

void OBJCMMP_Profile::endCookieRetrieval(bool failed, const QString& cookie) {
    if (!std::exchange(retrievingCookie_, false))
        return;
    auto& center = platform::NotificationCenter::instance();
    if (failed) {
        qCInfo(lcWebSession) << "no web-session cookie for" << loginUid();
        center.post(kMpopCookieUpdateFailed, this);
        return;
    }
    center.post(kMpopCookieUpdateCompleted, this,
                {{QStringLiteral("profile"),
                  QVariant::fromValue(std::static_pointer_cast<OBJCIM_Profile>(shared_from_this()))},
                 {QStringLiteral("cookie"), cookie}});
}

void OBJCMMP_Profile::requestMPOPCookie(QObject* guard, KeyCallback callback) {
    const KVWebCookieRequest::Makers& makers = KVWebCookieRequest::makers();
    QPointer<QObject> watched = guard;
    const bool guarded = guard != nullptr;
    auto report = [this, watched, guarded, callback](KVWebCookieRequest* r) {
        const QString cookie = r ? r->cookie() : QString();
        if (callback && (!guarded || watched))
            callback(cookie, this);
    };
    callerCookieRequest_ = makers.withLogin ? makers.withLogin(email(), password()) : nullptr;
    if (!callerCookieRequest_) {
        report(nullptr);
        return;
    }
    callerCookieRequest_->setDidFinish(report);
    callerCookieRequest_->setDidFail(report);
    callerCookieRequest_->start();
}

unsigned OBJCMMP_Profile::updateMPOPCookieAndSwaLink() {
    return requestMPOPSessionKey(this, [this](const QString& key, OBJCMMP_Profile* account) {
        updateMPOPCookieSessionKey(key, account);
    });
}

void OBJCMMP_Profile::updateMPOPCookieSessionKey(const QString& key, OBJCMMP_Profile* account) {
    const KVWebCookieRequest::Makers& makers = KVWebCookieRequest::makers();
    if (account != this || key.isEmpty() || !makers.withSessionKey)
        return;
    const QString page = makers.mobileMessageListPage;
    const QString link = makers.signInLink ? makers.signInLink(loginUid(), key, page) : QString();
    replaceMPopRequest(
        makers.withSessionKey(key, email()),
        [this](KVWebCookieRequest* r) {
            if (r && !r->cookie().isEmpty()) {
                setPermanentMPopCookie(r->cookie());
                setMpopCookieSwaLink(r->swaLink());
            }
        },
        [](KVWebCookieRequest*) {}, page, false);
    if (mpopRequest_)
        mpopRequest_->setSwaLink(link);
}
