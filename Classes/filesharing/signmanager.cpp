#include "Classes/filesharing/signmanager.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/websession/wimsigning.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/clock.h"

#include <QMutex>
#include <cmath>

namespace {

QMutex providerMutex;
FileSharingSignManager::CredentialsProvider& provider() {
    static FileSharingSignManager::CredentialsProvider p = [](const OBJCIM_Profile& account) {
        FileSharingSignManager::UvoCredentials credentials;
        if (const auto* uvo = dynamic_cast<const OBJCWIM_Profile*>(&account)) {
            credentials.devId = uvo->devId();
            credentials.authToken = uvo->authToken();
            credentials.sessionKey = uvo->sessionKey();
        }
        credentials.clockSkew = account.localTimeSkew();
        return credentials;
    };
    return p;
}

} // namespace

void FileSharingSignManager::setCredentialsProvider(CredentialsProvider credentials) {
    QMutexLocker lock(&providerMutex);
    provider() = std::move(credentials);
}

FileSharingSignManager::UvoCredentials FileSharingSignManager::credentials(const OBJCIM_Profile& account) {
    QMutexLocker lock(&providerMutex);
    return provider()(account);
}

FileSharingSignManager::FileSharingSignManager(std::shared_ptr<Buddy> buddy,
                                               std::function<void()> stateUpdated)
    : buddy_(std::move(buddy)), stateUpdated_(std::move(stateUpdated)) {
    const auto profile = account();
    requiresCookie_ = profile && profile->isKVIM() && dynamic_cast<OBJCMMP_Profile*>(profile.get());
}

FileSharingSignManager::~FileSharingSignManager() = default;

std::shared_ptr<OBJCIM_Profile> FileSharingSignManager::account() const {
    return buddy_ ? buddy_->profile() : nullptr;
}

void FileSharingSignManager::resetState() {
    cookie_.clear();
    validation_.reset();
}

FileSharingSignManager::Result FileSharingSignManager::signHttpRequest(MCHttpRequest& request) {
    if (running_) {
        return Result::Pending;
    }
    if (!fileendpoints::mayCarryCredentials(request.url())) {
        return Result::Error;
    }
    if (!requiresCookie_) {
        // A UVO account that has not signed in yet has nothing to sign with.
        if (const auto profile = account();
            profile && !profile->isKVIM() && credentials(*profile).authToken.isEmpty()) {
            return Result::Error;
        }
        const QUrl signedUrl(signURLWithSHA256(request.url().toString()));
        if (!signedUrl.isValid() || signedUrl.isEmpty()) {
            return Result::Error;
        }
        request.setUrl(signedUrl);
        return Result::Signed;
    }
    if (cookie_.isEmpty()) {
        // The account may still keep the cookie the web mail refused: that one is not checked again.
        if (const QString stored = getMPopCookieForBuddy(buddy_.get()); stored != refusedCookie_) {
            cookie_ = stored;
        }
    }
    if (cookie_.isEmpty()) {
        return Result::Error;
    }
    if (!validated_) {
        validateMPopCookie();
        return Result::Pending;
    }
    addMPOPCookieToRequest(request);
    return Result::Signed;
}

void FileSharingSignManager::updateState() {
    if (running_ || !requiresCookie_) {
        return;
    }
    if (cookie_.isEmpty()) {
        requestMPopCookieForBuddy();
    } else if (!validated_) {
        validateMPopCookie();
    }
}

bool FileSharingSignManager::updateStateForErrorCode(int code) {
    if (code != -1) {
        return false;
    }
    if (requiresCookie_) {
        cookie_.clear();
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account().get())) {
            kvim->setMPopCookie(QString());
        }
    }
    return true;
}

void FileSharingSignManager::updateStateForSigningError() {
    cookie_.clear();
    if (!running_) {
        requestMPopCookieForBuddy();
    }
}

void FileSharingSignManager::addMPOPCookieToRequest(MCHttpRequest& request) const {
    QList<QNetworkCookie> cookies = request.cookies();
    cookies.removeIf(
        [](const QNetworkCookie& c) { return c.name().compare("mpop", Qt::CaseInsensitive) == 0; });
    QNetworkCookie cookie("Mpop", cookie_.toUtf8());
    cookie.setDomain(request.url().host());
    cookie.setPath(request.url().path());
    cookies.append(cookie);
    request.setCookies(cookies);
}

QString FileSharingSignManager::signURLWithSHA256(const QString& url) const {
    const auto profile = account();
    if (!profile || profile->isKVIM()) {
        return url;
    }
    const UvoCredentials credentials = FileSharingSignManager::credentials(*profile);
    const qint64 now = platform::Clock::instance().now().toSecsSinceEpoch();
    const QVariantMap parameters{{QStringLiteral("upload"), 1},
                                 {QStringLiteral("swf"), 1},
                                 {QStringLiteral("json"), 1},
                                 {QStringLiteral("upmode"), QStringLiteral("contextflash")},
                                 {QStringLiteral("groupcode"), QString(QLatin1String(""))},
                                 {QStringLiteral("sourcehost"), fileendpoints::sourceHost()},
                                 {QStringLiteral("k"), credentials.devId},
                                 {QStringLiteral("ts"), now + credentials.clockSkew},
                                 {QStringLiteral("a"), credentials.authToken}};
    const QString base = url.section(QLatin1Char('?'), 0, 0);
    return wimsigning::sha256WithDictionaryParameters(base, parameters, credentials.sessionKey, true);
}

bool FileSharingSignManager::requestMPopCookieForBuddy() {
    auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account().get());
    if (!kvim) {
        return false;
    }
    running_ = true;
    registerForNotifications();
    kvim->requestMPOPSessionCookie();
    return true;
}

QString FileSharingSignManager::getMPopCookieForBuddy(const Buddy* buddy) {
    const std::shared_ptr<OBJCIM_Profile> profile = buddy ? buddy->profile() : nullptr;
    const auto* kvim = dynamic_cast<const OBJCMMP_Profile*>(profile.get());
    return kvim ? kvim->mPopCookie() : QString();
}

void FileSharingSignManager::registerForNotifications() {
    auto& center = platform::NotificationCenter::instance();
    const auto handle = [this](const platform::Notification& n) { processMPopCookieNotification(n); };
    completed_ = center.subscribe(kMpopCookieUpdateCompleted, this, handle);
    failed_ = center.subscribe(kMpopCookieUpdateFailed, this, handle);
}

void FileSharingSignManager::unregisterFromNotifications() {
    completed_.reset();
    failed_.reset();
}

void FileSharingSignManager::processMPopCookieNotification(const platform::Notification& notification) {
    unregisterFromNotifications();
    if (notification.name == kMpopCookieUpdateCompleted) {
        // Only a cookie of this manager's account is taken; another account's fetch just ends the wait.
        const auto profile =
            notification.userInfo.value(QStringLiteral("profile")).value<std::shared_ptr<OBJCIM_Profile>>();
        if (profile && profile == account()) {
            cookie_ = notification.userInfo.value(QStringLiteral("cookie")).toString();
            validated_ = !cookie_.isEmpty();
        }
    }
    notifyDelegate();
}

void FileSharingSignManager::validateMPopCookie() {
    if (validation_) {
        return;
    }
    running_ = true;
    validation_ = std::make_unique<MCHttpRequest>(fileendpoints::cookieCheckUrl());
    addMPOPCookieToRequest(*validation_);
    validation_->onFinished = [this](MCHttpRequest* request) {
        const QVariantList reply = wimurl::convertFromJSON(request->responseBody()).toList();
        const bool accepted = request->errorCode() == 0 && request->statusCode() == 200 &&
                              reply.size() >= 3 &&
                              reply[0].toString().toLower() == QLatin1String("ajaxresponse") &&
                              reply[1].toString().toLower() == QLatin1String("ok");
        validated_ = accepted;
        if (!accepted) {
            // A refused cookie is forgotten: signing gives no proof until a new cookie comes.
            refusedCookie_ = cookie_;
            cookie_.clear();
        }
        notifyDelegate();
    };
    if (!validation_->start()) {
        validated_ = false;
        cookie_.clear();
        running_ = false;
    }
}

void FileSharingSignManager::notifyDelegate() {
    running_ = false;
    if (validation_) {
        validation_.release()->deleteLater();
    }
    if (stateUpdated_) {
        stateUpdated_();
    }
}
