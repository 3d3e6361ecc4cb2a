// Proof of the sending account for the last chunk of an upload: a UVO account's chunk URL is rewritten
// into a signed web IM URL; a KVIM account's chunk carries its web-session cookie ("Mpop"), checked once
// against the web mail's new-mail check, and fetched through the account when it has none. A refused
// check forgets the cookie, so the next request fetches a new one. Main thread.
#pragma once

#include "Classes/filesharing/filehttp.h"
#include "platform/foundation/notificationcenter.h"

#include <QObject>
#include <functional>
#include <memory>

class Buddy;
class OBJCIM_Profile;

class FileSharingSignManager : public QObject {
    Q_OBJECT
public:
    enum class Result { Signed = 0, Error = 1, Pending = 2 };

    // What signs a UVO account's requests.
    struct UvoCredentials {
        QString devId;
        QString authToken;
        QString sessionKey;
        long clockSkew = 0;
    };
    using CredentialsProvider = std::function<UvoCredentials(const OBJCIM_Profile&)>;
    // By default a UVO account gives its device id, clock skew, sign-in token and session key; a UVO
    // account without a token is refused signing.
    static void setCredentialsProvider(CredentialsProvider provider);
    static UvoCredentials credentials(const OBJCIM_Profile& account);

    FileSharingSignManager(std::shared_ptr<Buddy> buddy, std::function<void()> stateUpdated);
    ~FileSharingSignManager() override;

    bool isRequiredMPOPCookie() const { return requiresCookie_; }
    bool isRunning() const { return running_; }
    void resetState();
    Result signHttpRequest(MCHttpRequest& request);
    // Starts what is missing: a new cookie, or the check of the one held.
    void updateState();
    // A request refused for its proof (-1): a cookie account forgets its cookie, and the account's
    // stored copy, so the next signing asks for a new one. True for -1 only; any other code changes
    // nothing.
    bool updateStateForErrorCode(int code);
    // Forgets the cookie and asks the account for a new one.
    void updateStateForSigningError();
    void addMPOPCookieToRequest(MCHttpRequest& request) const;
    QString signURLWithSHA256(const QString& url) const;

    // The stored web-session cookie of the buddy's KVIM account; empty for another account.
    static QString getMPopCookieForBuddy(const Buddy* buddy);

private:
    std::shared_ptr<OBJCIM_Profile> account() const;
    // A KVIM account is asked for a new cookie (false for another account); its fetch ends in one of the
    // two cookie notifications.
    bool requestMPopCookieForBuddy();
    void registerForNotifications();
    void unregisterFromNotifications();
    void processMPopCookieNotification(const platform::Notification& notification);
    // Checks the cookie held once; the check stays held, so a second one needs resetState().
    void validateMPopCookie();
    void notifyDelegate();

    std::shared_ptr<Buddy> buddy_;
    std::function<void()> stateUpdated_;
    QString cookie_;
    QString refusedCookie_;
    bool requiresCookie_ = false;
    bool validated_ = false;
    bool running_ = false;
    std::unique_ptr<MCHttpRequest> validation_;
    platform::Subscription completed_;
    platform::Subscription failed_;
};
