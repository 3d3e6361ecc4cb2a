/*
 * Works through a queue of accounts one at a time, asking each to withdraw from server push and
 * repeating the request until the end of its session is reported. The account in progress stays at
 * the head of queue_ as well as in current_; finishing or releasing it clears both and starts the
 * next. The logged-out notification, the repeat timer and a network change drive this. The token
 * has its own mutex, while the queue has no lock.
 */
#include "Classes/bridge/status/pushunsignmanager.h"

#include "Classes/bridge/bridgenotifications.h"
#include "platform/foundation/networkstate.h"

#include <mutex>

namespace {
std::mutex g_tokenLock;
QByteArray g_token;
} // namespace

void KVPushUnsignManager::setPushToken(const QByteArray& token) {
    std::lock_guard<std::mutex> g(g_tokenLock);
    g_token = token;
}

QByteArray KVPushUnsignManager::pushToken() {
    std::lock_guard<std::mutex> g(g_tokenLock);
    return g_token;
}

KVPushUnsignManager::KVPushUnsignManager(std::function<void(const AccountPtr&)> done)
    : done_(std::move(done)) {
    loggedOut_ = platform::NotificationCenter::instance().subscribe(
        kProfileLoggedOutNotification, this, [this](const platform::Notification& n) {
            onProfileSessionEnded(static_cast<OBJCIM_Profile*>(const_cast<void*>(n.sender)),
                                  n.userInfo.value(QStringLiteral("reason")).toInt());
        });
    wasReachable_ = platform::NetworkState::instance().isReachable();
    connect(&platform::NetworkState::instance(), &platform::NetworkState::changed, this,
            [this](bool reachable, platform::NetworkKind) { onNetworkUpdate(reachable); });
}

KVPushUnsignManager::~KVPushUnsignManager() = default;

void KVPushUnsignManager::unsignProfile(const AccountPtr& account) {
    // The running account is still in queue_, so this test also ignores a second request for it.
    if (!account || queue_.contains(account))
        return;
    queue_.append(account);
    runNextUnsign();
}

void KVPushUnsignManager::releaseProfile(const AccountPtr& account) {
    if (!account)
        return;
    queue_.removeAll(account);
    // The account is wanted online again: its running withdrawal must not go on logging it out.
    if (current_ == account) {
        repeat_.cancel();
        current_.reset();
        runNextUnsign();
    }
}

void KVPushUnsignManager::runNextUnsign() {
    if (current_ || queue_.isEmpty())
        return;
    current_ = queue_.first();
    unsignCurrentAndSetTimer();
}

void KVPushUnsignManager::unsignCurrentAndSetTimer() {
    if (!current_)
        return;
    // Without a token the whole queue drains in one go: for A and B, profileUnsigned reports A,
    // runNextUnsign picks B and comes back here.
    if (pushToken().isEmpty()) {
        // No device was registered for pushes: there is nothing to withdraw.
        profileUnsigned(current_);
        return;
    }
    current_->unsignFromServerPush();
    repeat_ = platform::Clock::instance().callAfter(kRepeatMs, this, [this] { unsignCurrentAndSetTimer(); });
}

void KVPushUnsignManager::onProfileSessionEnded(OBJCIM_Profile* account, int reason) {
    if (!account)
        return;
    // KVIM confirms the unsubscription with its own logout reason; UVO ends the web session, which
    // ends with any disconnection after the request.
    const bool done = account->isKVIM() ? reason == kUnsignedReason : true;
    if (!done)
        return;
    if (current_ && current_.get() == account) {
        profileUnsigned(current_);
        return;
    }
    queue_.removeIf([account](const AccountPtr& a) { return a.get() == account; });
}

void KVPushUnsignManager::onNetworkUpdate(bool reachable) {
    const bool was = wasReachable_;
    wasReachable_ = reachable;
    // Only a change from unreachable to reachable repeats the request early; a second "reachable"
    // in a row leaves the timer to it.
    if (reachable && !was && current_)
        unsignCurrentAndSetTimer();
}

void KVPushUnsignManager::profileUnsigned(const AccountPtr& account) {
    // Callers pass current_ itself by reference, so the reset below would empty the argument; the
    // copy keeps the account for done_.
    const AccountPtr keep = account;
    repeat_.cancel();
    queue_.removeAll(keep);
    if (current_ == keep)
        current_.reset();
    // current_ is already clear here, so done_ may queue another account and start it;
    // runNextUnsign then finds current_ set and returns.
    if (done_)
        done_(keep);
    runNextUnsign();
}
