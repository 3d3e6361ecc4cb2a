// The queue of accounts whose push registration must be withdrawn on the server: removed accounts, and
// accounts taken offline while not connected. One account at a time: it is asked to end its session
// (KVIM: the push unsubscription; UVO: the end of the web session), again every 10 s and when the
// network returns, until the core reports that end. Without a push token there is nothing to withdraw
// and the account is done at once. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

#include <QObject>
#include <functional>

class KVPushUnsignManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kRepeatMs = 10000;
    // KVIM's logout reason for a finished push unsubscription.
    static constexpr int kUnsignedReason = 5;

    // `done` runs for every account whose withdrawal finished (the profiles manager then forgets it).
    explicit KVPushUnsignManager(std::function<void(const AccountPtr&)> done);
    ~KVPushUnsignManager() override;

    void unsignProfile(const AccountPtr& account);
    // Cancels the account's withdrawal, also a running one (the account is wanted online again).
    void releaseProfile(const AccountPtr& account);
    QList<AccountPtr> unsignQueue() const { return queue_; }
    AccountPtr current() const { return current_; }

    // The push token in force (the shell sets it once registration succeeded; empty on this desktop
    // unless push is set up).
    static void setPushToken(const QByteArray& token);
    static QByteArray pushToken();

    // The core ended the account's session (profile disconnected with `reason`).
    void onProfileSessionEnded(OBJCIM_Profile* account, int reason);
    void onNetworkUpdate(bool reachable);

private:
    void runNextUnsign();
    void unsignCurrentAndSetTimer();
    void profileUnsigned(const AccountPtr& account);

    std::function<void(const AccountPtr&)> done_;
    QList<AccountPtr> queue_;
    AccountPtr current_;
    platform::ScopedDelayedCall repeat_;
    platform::Subscription loggedOut_;
    bool wasReachable_ = true;
};
