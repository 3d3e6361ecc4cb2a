#include "Classes/messages/engine/messageengine.h"

#include "Classes/contacts/accountnotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/messages/agents/mcsmsagent.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/engine/blockfanout.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/messages/processing/msgsaveoperation.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/mmp/mmpsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEngine, "tivra.messages.engine")

namespace {
KVMessageEngine* sharedEngine = nullptr;
}

KVMessageEngine::KVMessageEngine(QString documentsPath, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), documentsPath_(std::move(documentsPath)), defaults_(defaults) {
    settings_.queueFilePath = QDir(documentsPath_).filePath(QStringLiteral("messages.queue"));
    settings_.blockFilePath = QDir(documentsPath_).filePath(QStringLiteral("messages.block"));
}

KVMessageEngine::~KVMessageEngine() {
    // First of all: stopping the parts below runs the event loop until their queues are empty, and a
    // notification delivered meanwhile must not reach an engine whose members are already gone.
    platform::NotificationCenter::instance().removeObserver(this);
    if (sharedEngine == this) {
        sharedEngine = nullptr;
    }
    KVMsgProcessingManager::setShared(nullptr);
    MPL::MMP::setDeliveredCheck({});
    MPL::MMP::setRestoredTextsReport({});
    manager_.reset(); // writes the queue and lets a block in work finish
    if (KVMessageManager::shared() == messageManager_.get()) {
        KVMessageManager::setShared(nullptr);
    }
    if (MCConversationModelHelper::shared() == counters_.get()) {
        MCConversationModelHelper::setShared(nullptr);
    }
    if (KVMessageIdCounter::shared() == counter_.get()) {
        KVMessageIdCounter::setShared(nullptr);
    }
}

KVMessageEngine* KVMessageEngine::shared() {
    return sharedEngine;
}

StoreStatus KVMessageEngine::start() {
    store_ = std::make_shared<MessageDatabase>(QDir(documentsPath_).filePath(QStringLiteral("Tivra.sqlite")));
    QString error;
    const StoreStatus status = store_->open(&error);
    if (status != StoreStatus::Ok) {
        // The queue still takes every info: it stays on disk and is stored once the store opens.
        qCWarning(lcEngine) << "message store not opened:" << error;
    }
    std::weak_ptr<MessageDatabase> weakStore = store_;
    counter_ = std::make_unique<KVMessageIdCounter>(defaults_, [weakStore](std::uint64_t id) {
        const std::shared_ptr<MessageDatabase> store = weakStore.lock();
        return store && store->isOpen() && store->read().localIdUsed(id);
    });
    KVMessageIdCounter::setShared(counter_.get());
    // A KVIM text saved with the profile whose row already says delivered is not sent again at a restart.
    MPL::MMP::setDeliveredCheck([weakStore](quint64 localId) {
        const std::shared_ptr<MessageDatabase> store = weakStore.lock();
        if (!store || !store->isOpen()) {
            return false;
        }
        const std::optional<KVMessage> row = store->read().message(localId);
        return row && row->outgoing && row->state == std::int32_t(MCMsgState::Delivered);
    });
    messageManager_ = std::make_unique<KVMessageManager>(store_);
    KVMessageManager::setShared(messageManager_.get());
    counters_ = std::make_unique<MCConversationModelHelper>(
        QDir(documentsPath_).filePath(QStringLiteral("UnreadCounts.plist")));
    MCConversationModelHelper::setShared(counters_.get());
    if (store_->isOpen()) {
        // The counts file may promise more than the store holds (a store replaced after damage).
        const MessageDatabase::Reader reader = store_->read();
        counters_->capUnreadCounts(
            [&reader](const QString& pid) { return std::uint32_t(reader.incomingCount(pid)); });
    }
    pushHandler_ = std::make_unique<KVPushHandler>(
        defaults_,
        [](const QString& service, const QString& accountUid, const QString& senderUid,
           QString* pid) -> std::optional<KVPushHandler::Contact> {
            ContactAccounts* accounts = ContactAccounts::shared();
            if (!accounts) {
                return std::nullopt;
            }
            const AccountPtr held = accounts->profileForUid(accountUid, service);
            const MessageAccount* account = MessageAccount::of(held);
            if (!account) {
                return std::nullopt;
            }
            *pid = account->pidWithUid(senderUid);
            const BuddyPtr buddy = accounts->buddyWithPid(*pid);
            if (!buddy) {
                return std::nullopt;
            }
            return KVPushHandler::Contact{*pid, buddy->displayName()};
        },
        KVPushHandler::CallHandler(),
        [](const QString& service, const QString& accountUid, const QString& senderUid,
           const QString& participantUid) {
            ContactAccounts* accounts = ContactAccounts::shared();
            const AccountPtr held = accounts ? accounts->profileForUid(accountUid, service) : nullptr;
            const MessageAccount* account = MessageAccount::of(held);
            if (account && account->cpp_profile()) {
                account->cpp_profile()->createConferenceContact(senderUid, participantUid);
            }
        });

    KVLocalNotifier::Hooks notifierHooks;
    notifierHooks.appActive = [this] { return appActive_; };
    notifierHooks.pushSwitchOn = [this] { return pushSwitchOn(); };
    notifierHooks.contactName = [this](const QString& pid) -> std::optional<QString> {
        const BuddyPtr buddy = buddyWithPid(pid);
        if (!buddy) {
            return std::nullopt;
        }
        return buddy->getPresentationName().full;
    };
    notifier_ = std::make_unique<KVLocalNotifier>(std::move(notifierHooks));

    if (!contactExists_) {
        contactExists_ = [](const QString& pid) {
            // The merged list's index has its own lock; the manager itself is only read here.
            ContactAccounts* accounts = ContactAccounts::shared();
            if (!accounts) {
                return false;
            }
            CompositeBuddyList* list = accounts->compositeList();
            return list && list->getBuddyByPid(pid) != nullptr;
        };
    }
    directory_ = std::make_shared<KVMsgAccountDirectory>(contactExists_);
    KVMessageIdCounter* counter = counter_.get();
    auto saver =
        std::make_shared<KVMsgSaveOperation>(store_, directory_, [counter] { return counter->next(); });
    manager_ =
        std::make_unique<KVMsgProcessingManager>(settings_, saver, [counter] { return counter->next(); });
    KVMsgProcessingManager::setShared(manager_.get());
    sharedEngine = this;
    // Taken before this run writes a row; each KVIM account's core tells what it restored.
    unsent_ = std::make_shared<KVUnsentTexts>(store_.get(), manager_->queuedInfos());
    MPL::MMP::setRestoredTextsReport([weak = std::weak_ptr<KVUnsentTexts>(unsent_)](
                                         const QList<quint64>& waiting, const QList<quint64>& left,
                                         const MPL::MMP::AnsweredTexts& answered) {
        if (const std::shared_ptr<KVUnsentTexts> unsent = weak.lock()) {
            unsent->noteRestored(waiting, left, answered);
        }
    });

    auto& center = platform::NotificationCenter::instance();
    center.observe(kBuddyListChangedNotification, this,
                   [this](const platform::Notification&) { refreshAccounts(); });
    center.observe(kProfilesCountChangedNotification, this,
                   [this](const platform::Notification&) { refreshAccounts(); });
    center.observe(
        kMsgManagerNewMessagesAvailable, this,
        [this](const platform::Notification& n) {
            processNewMessages(n.userInfo.value(QStringLiteral("content")).toMap());
            if (manager_) {
                manager_->blockHandled();
            }
        },
        manager_.get());
    // Told in the log, since it decides whether a message is notified.
    center.observe(kAppDidBecomeActiveNotification, this, [this](const platform::Notification&) {
        appActive_ = true;
        qCInfo(lcEngine) << "the app is in front: new messages are not notified";
    });
    center.observe(kAppWillResignActiveNotification, this, [this](const platform::Notification&) {
        appActive_ = false;
        qCInfo(lcEngine) << "the app is away: new messages are notified";
    });
    refreshAccounts();
    // The chats of the stored rows exist before the first replayed block reaches the counters.
    ConversationSaver::loadState();
    manager_->startProcessing();
    return status;
}

void KVMessageEngine::processNewMessages(const QVariantMap& content) {
    // The counters are saved before the block is answered, so a kill in between replays the block
    // instead of losing its counts.
    updateTypingStatusForMessages(content);
    counters_->setCounterForMessages(content);
    // With pushes on, a block that is one push message opens its chat, and nothing is shown for it: the
    // push was the notification.
    if (pushSwitchOn()) {
        if (const std::optional<msgblock::PushMessage> push = msgblock::checkForPushMessage(content)) {
            notifyChatsWithPushMessage(*push);
            return;
        }
    }
    notifyChatsAboutMessages(content);
    notifier_->generateLocalNotificationsFromNewMessages(content);
}

void KVMessageEngine::notifyChatsWithPushMessage(const msgblock::PushMessage& push) {
    auto& center = platform::NotificationCenter::instance();
    if (const BuddyPtr buddy = buddyWithPid(push.pid)) {
        center.post(kPushMessageHandledNotification, this,
                    {{QStringLiteral("buddy"), QVariant::fromValue(buddy)},
                     {QStringLiteral("openWithoutDelay"), true}});
    }
    center.post(kOnMsgBlockReceivedNotification, this, msgblock::pushMessageBlock(push));
}

void KVMessageEngine::notifyChatsAboutMessages(const QVariantMap& content) {
    platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, this,
                                                  msgblock::buildLocalIdsArrayFromMessages(content));
}

bool KVMessageEngine::pushSwitchOn() const {
    return defaults_.value(kPrefPushKey).toBool();
}

BuddyPtr KVMessageEngine::buddyWithPid(const QString& pid) const {
    if (buddyLookup_) {
        return buddyLookup_(pid);
    }
    ContactAccounts* accounts = ContactAccounts::shared();
    return accounts ? accounts->buddyWithPid(pid) : nullptr;
}

void KVMessageEngine::updateTypingStatusForMessages(const QVariantMap& content) {
    // A message from a contact ends its typing; in a conference, that of the member who wrote it.
    ContactAccounts* accounts = ContactAccounts::shared();
    if (!accounts) {
        return;
    }
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        const QVariantList incoming = it.value().toMap().value(msginfo::kNewIncomingMessages).toList();
        if (incoming.isEmpty()) {
            continue;
        }
        const BuddyPtr buddy = accounts->buddyWithPid(it.key());
        if (!buddy) {
            continue;
        }
        QList<QVariantMap> infos;
        infos.reserve(incoming.size());
        for (const QVariant& info : incoming) {
            infos.append(info.toMap());
        }
        buddy->updateTypingStatusForNewMessages(infos);
    }
}

namespace {
KVMessageEngine::FileAgentFactory& fileAgentFactory() {
    static KVMessageEngine::FileAgentFactory factory;
    return factory;
}
} // namespace

void KVMessageEngine::setFileAgentFactory(FileAgentFactory factory) {
    fileAgentFactory() = std::move(factory);
}

bool KVMessageEngine::hasFileAgentFactory() {
    return bool(fileAgentFactory());
}

void KVMessageEngine::refreshAccounts() {
    if (!directory_ || !ContactAccounts::shared()) {
        return;
    }
    const QList<AccountPtr> accounts = ContactAccounts::shared()->profilesList();
    for (const AccountPtr& held : accounts) {
        MessageAccount* account = MessageAccount::of(held);
        if (!account->imAgent()) {
            std::shared_ptr<MCTextImAgent> agent = MCTextImAgent::create(held);
            account->setImAgent(agent);
            if (!account->smsAgent()) {
                account->setSmsAgent(MCSmsAgent::create(held));
            }
            // Without file sharing, file links are kept as texts, so that nothing is dropped and a link
            // stays visible.
            if (!account->fileAgent()) {
                account->setFileAgent(fileAgentFactory() ? fileAgentFactory()(held) : agent);
            }
        }
    }
    directory_->setAccounts(KVMsgAccountDirectory::snapshot(accounts));
    // A KVIM account's list is read from its file together with its saved texts.
    for (const AccountPtr& held : accounts) {
        const MessageAccount* account = MessageAccount::of(held);
        const QString key = msginfo::profileUidFromPid(account->pidWithUid(QStringLiteral("-")));
        if (unsent_ && account->contactListLoaded()) {
            unsent_->settle(key);
        }
    }
}
