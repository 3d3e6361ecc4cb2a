#include "Classes/calls/callsapp.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/calls/callengine.h"
#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/callstathelper.h"
#include "Classes/calls/calltestcontrol.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/push/pushhandler.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/shutdown.h"
#include "platform/foundation/userdefaults.h"
#include "voip/engineversion.h"
#include "voip/voip.h"

#include <QCoreApplication>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace calls {
namespace {

using AccountPtr = std::shared_ptr<OBJCIM_Profile>;

AccountPtr accountForUid(const QString& uid, const QString& service) {
    return ProfilesManager::exists() ? ProfilesManager::shared()->profileForUid(uid, service) : nullptr;
}

BuddyPtr buddyForPid(const QString& pid) {
    if (!ProfilesManager::exists() || pid.isEmpty())
        return nullptr;
    auto* list = ProfilesManager::shared()->compositeList();
    return list ? list->getBuddyByPid(pid) : nullptr;
}

// What the call queue has the accounts send, in order: run on the main thread soon after, or at once by
// sendPendingAccountMessages() there (an account about to leave its server says its last word first).
std::mutex g_outboxMutex;
std::deque<std::function<void()>> g_outbox;

void sendPendingAccountMessages() {
    for (;;) {
        std::function<void()> send;
        {
            std::lock_guard lock(g_outboxMutex);
            if (g_outbox.empty())
                return;
            send = std::move(g_outbox.front());
            g_outbox.pop_front();
        }
        send();
    }
}

// An app account as the call manager sees it. Its values are read once; what it sends goes through the
// account on the main thread, in order, and only while the account still exists.
class AppVoipAccount final : public VoipAccount {
public:
    explicit AppVoipAccount(const AccountPtr& account)
        : account_(account), uid_(account->uid()), login_(account->loginUid()), service_(account->service()),
          pidPrefix_(account->pidWithUid(QStringLiteral("-")).chopped(1)) {}

    QString uid() const override { return uid_; }
    QString loginUid() const override { return login_; }
    QString service() const override { return service_; }
    bool connectedToHost() const override {
        const AccountPtr account = account_.lock();
        return account && account->connectedToHost();
    }
    QString pidWithUid(const QString& contactUid) const override {
        return contactUid.isEmpty() ? QString() : pidPrefix_ + contactUid;
    }
    void sendWebrtcCallRequest(const QString& buddyUid, bool video) override {
        const QString pid = pidWithUid(buddyUid);
        onMain([pid, video](OBJCIM_Profile& account) {
            if (const BuddyPtr buddy = buddyForPid(pid))
                account.sendWebrtcCallRequest(buddy.get(), video);
        });
    }
    void sendWebrtcStatusOk(const IMUdpMediaConfig& config) override {
        onMain([config](OBJCIM_Profile& account) { account.sendWebrtcStatusOk(config); });
    }
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& config) override {
        onMain([config](OBJCIM_Profile& account) { account.sendWebrtcStatusDecline(config); });
    }
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) override {
        onMain([config, json](OBJCIM_Profile& account) { account.sendWebrtcSignallingJson(config, json); });
    }
    bool requestCallServers() override {
        if (service_ != QLatin1String("kvim"))
            return false;
        onMain([](OBJCIM_Profile& account) { account.requestCallServers(); });
        return true;
    }
    AccountPtr appAccount() const override { return account_.lock(); }

private:
    void onMain(std::function<void(OBJCIM_Profile&)> send) const {
        std::weak_ptr<OBJCIM_Profile> weak = account_;
        {
            std::lock_guard lock(g_outboxMutex);
            g_outbox.push_back([weak, send = std::move(send)] {
                if (const AccountPtr account = weak.lock())
                    send(*account);
            });
        }
        platform::runOnMainQueue(&sendPendingAccountMessages);
    }

    std::weak_ptr<OBJCIM_Profile> account_;
    const QString uid_, login_, service_, pidPrefix_;
};

// The statistics' view of a KVIM account.
class StatAccount final : public CallStatAccount {
public:
    explicit StatAccount(const std::shared_ptr<OBJCMMP_Profile>& account)
        : account_(account), uid_(account->uid()) {}
    QString uid() const override { return uid_; }
    bool connectedToHost() const override {
        const auto account = account_.lock();
        return account && account->connectedToHost();
    }
    void sendVoiceSuccess(std::int32_t sessionId, std::uint32_t flags, const QString& opponent,
                          std::uint32_t duration, bool initiator, bool cancelledBeforeBroken) override {
        std::weak_ptr<OBJCMMP_Profile> weak = account_;
        platform::runOnMainQueue([=] {
            if (const auto account = weak.lock())
                account->sendVoiceSuccess(quint32(sessionId), flags, opponent, duration, initiator,
                                          cancelledBeforeBroken);
        });
    }

private:
    std::weak_ptr<OBJCMMP_Profile> account_;
    const QString uid_;
};

// The KVIM accounts the statistics may report through, by uid. The statistics ask from the call queue,
// while the accounts belong to the main thread: each is noted here on the main thread when a call or a
// login first meets it.
// The same registry gives the call log the contact pid prefix of an account, for the peer's name.
struct KnownAccount {
    QString pidPrefix;
    std::shared_ptr<CallStatAccount> stat; // KVIM accounts only
};
std::mutex g_accountsMutex;
std::map<QString, KnownAccount> g_accounts;

std::shared_ptr<CallStatAccount> noteAccount(const AccountPtr& account) {
    auto kvim = std::dynamic_pointer_cast<OBJCMMP_Profile>(account);
    KnownAccount known{account->pidWithUid(QStringLiteral("-")).chopped(1),
                       kvim ? std::make_shared<StatAccount>(kvim) : nullptr};
    std::lock_guard lock(g_accountsMutex);
    g_accounts[account->uid()] = known;
    return known.stat;
}

std::shared_ptr<CallStatAccount> knownStatAccount(const QString& uid) {
    std::lock_guard lock(g_accountsMutex);
    const auto it = g_accounts.find(uid);
    return it == g_accounts.end() ? nullptr : it->second.stat;
}

QString knownPid(const QString& profileUid, const QString& buddyUid) {
    std::lock_guard lock(g_accountsMutex);
    const auto it = g_accounts.find(profileUid);
    return it == g_accounts.end() || buddyUid.isEmpty() ? QString() : it->second.pidPrefix + buddyUid;
}

void forgetAccount(const QString& uid) {
    std::lock_guard lock(g_accountsMutex);
    g_accounts.erase(uid);
}

// Any thread: the contact list's index has its own lock.
QString buddyName(const QString& profileUid, const QString& buddyUid) {
    const BuddyPtr buddy = buddyForPid(knownPid(profileUid, buddyUid));
    return buddy && !buddy->isNotInList() ? buddy->displayName() : QString();
}

std::atomic<VoipManager*> g_manager{nullptr};

// The handler nodes' call events go to the manager, which the first of them makes.
class ManagerSink final : public VoipEventSink {
public:
    void receivedVoipSession(const IMUdpMediaConfig& config) override {
        VoipManager::sharedInstance().receivedVoipSession(config);
    }
    void udpMediaReceived(const IMUdpMediaConfig& config, void* account) override {
        auto* app = static_cast<OBJCIM_Profile*>(account);
        if (!app)
            return;
        VoipManager::sharedInstance().udpMediaReceived(config, voipAccountFor(app->shared_from_this()));
    }
    void callAccepted(const QByteArray& sessionId) override {
        VoipManager::sharedInstance().callAccepted(sessionId);
    }
    void callDeclined(const QByteArray& sessionId) override {
        VoipManager::sharedInstance().callDeclined(sessionId);
    }
    void jsonReceived(const QByteArray& json, const QByteArray& sessionId) override {
        VoipManager::sharedInstance().jsonReceived(json, sessionId);
    }
};

AccountPtr accountOfSender(const void* sender) {
    if (!sender || !ProfilesManager::exists())
        return nullptr;
    for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
        if (account.get() == sender)
            return account;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<VoipAccount> voipAccountFor(const AccountPtr& account) {
    if (!account)
        return nullptr;
    if (platform::isMainThread())
        noteAccount(account);
    return std::make_shared<AppVoipAccount>(account);
}

void installAppWiring() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    static ManagerSink sink;
    setVoipEventSink(&sink);
    startTestControlFromEnvironment();
    auto& center = platform::NotificationCenter::instance();
    center.observe(kProfileLoggedInNotification, qApp, [](const platform::Notification& n) {
        const AccountPtr account = accountOfSender(n.sender);
        if (!account)
            return;
        if (auto stat = noteAccount(account))
            VOIPCallStatHelper::sharedInstance().sendSavedStatsForProfile(stat);
        if (VoipManager* manager = g_manager.load())
            manager->onProfileLoggedIn(account->uid());
    });
    // A push announced a call: should its offer not come, it is logged as missed after the login.
    center.observe(kIncomingCallPushNotification, qApp, [](const platform::Notification& n) {
        VoipManager::sharedInstance().registerPushCallToProfile(
            n.userInfo.value(msginfo::kTargetProfileUid).toString(),
            n.userInfo.value(msginfo::kSenderUid).toString(), n.userInfo.value(msginfo::kDate).toDateTime());
    });
    // The call an account carries ends while the account can still tell the peer: its decline is sent
    // before the account disconnects.
    center.observe(kProfileWillBeRemovedNotification, qApp, [](const platform::Notification& n) {
        const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
        VoipManager* manager = g_manager.load();
        if (!account || !manager)
            return;
        manager->profileRemoved(account->uid());
        sendPendingAccountMessages();
    });
    center.observe(kProfileRemovedNotification, qApp, [](const platform::Notification& n) {
        const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
        if (!account)
            return;
        // The call it carries ends before its rows go, so that call's own row goes too.
        if (VoipManager* manager = g_manager.load())
            manager->profileRemoved(account->uid());
        forgetAccount(account->uid());
        CallLogManager::shared().removeCallEventsForProfile(account->uid());
    });
}

} // namespace calls

// --- the shared instances, and the manager's app-facing operations ---------------------------------------

CallLogManager& CallLogManager::shared() {
    static CallLogManager log(KVMessageEngine::shared() ? KVMessageEngine::shared()->store() : nullptr,
                              platform::UserDefaults::standard(), &calls::buddyName);
    return log;
}

VOIPCallStatHelper& VOIPCallStatHelper::sharedInstance() {
    static VOIPCallStatHelper helper(platform::AppFolders::documentsPath(kStoreFileName),
                                     &calls::knownStatAccount);
    return helper;
}

VoipManager& VoipManager::sharedInstance() {
    static VoipManager* manager = [] {
        Environment env;
        env.prepareEngine = [] { calls::callEngineModule(); };
        env.createEngine = []() -> std::unique_ptr<voip::VoIP> {
            auto* module = calls::callEngineModule();
            if (!module)
                return nullptr;
            module->allowLoopbackCandidates(platform::Config::instance().boolean(
                QStringLiteral("voip"), QStringLiteral("loopback_candidates"), false));
            return std::unique_ptr<voip::VoIP>(
                module->createVoIP(platform::AppFolders::documentsPath({}).chopped(1)));
        };
        env.isKnownContact = [](const QString& pid) {
            const BuddyPtr buddy = calls::buddyForPid(pid);
            return buddy && !buddy->isNotInList();
        };
        env.accountFor = [](const QString& uid, const QString& service) {
            return calls::voipAccountFor(calls::accountForUid(uid, service));
        };
        env.buddyName = &calls::buddyName;
        const platform::Config& config = platform::Config::instance();
        const QString voip = QStringLiteral("voip");
        env.configuredServers = {config.string(voip, QStringLiteral("stun")),
                                 config.string(voip, QStringLiteral("udp_relay")),
                                 config.string(voip, QStringLiteral("tcp_relay"))};
        env.defaults = &platform::UserDefaults::standard();
        env.callLog = &CallLogManager::shared();
        env.stats = &VOIPCallStatHelper::sharedInstance();
        // Lives as long as the process: calls end with it, and the queue drains at shutdown.
        auto* made = new VoipManager(std::move(env));
        calls::g_manager.store(made);
        // A call running when the app ends is ended first: its engine's threads must not outlive it.
        platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate,
                                               QStringLiteral("calls"), [made] {
                                                   made->stopCall();
                                                   made->waitForQueue();
                                               });
        return made;
    }();
    return *manager;
}

void VoipManager::setProfile(const std::shared_ptr<OBJCIM_Profile>& account) {
    setProfile(calls::voipAccountFor(account));
}

void VoipManager::startCall(Buddy* buddy) {
    if (!buddy)
        return;
    setProfile(buddy->profile());
    startCall(buddy->uid(), buddy->type() == Buddy::KindUvo);
}

QString VoipManager::version() {
    return QString::fromUtf8(voip::kEngineBuildString);
}
