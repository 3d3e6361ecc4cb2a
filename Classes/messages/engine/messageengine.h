// Puts the message engine together for the app: the store ("Tivra.sqlite"), the local-id counter, the
// processing queue ("messages.queue", "messages.block") and its save operation, and the account
// directory that the save operation asks; the store's read side and the chats' unread counters. Gives every
// account its text agent, refreshes the directory when a contact list changes, and answers each stored block
// once the app side has seen it. One per process, made and ended on the main thread.
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/messageaccount.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/engine/blockfanout.h"
#include "Classes/messages/engine/unsenttexts.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "Classes/messages/push/localnotifier.h"
#include "Classes/messages/push/pushhandler.h"
#include "Classes/messages/store/messagedatabase.h"

#include <QObject>
#include <memory>

namespace platform {
class UserDefaults;
}

// Posted on the main thread for every stored block, user info {"map": {chat pid: {"new_incomming",
// "new_outgoing", "updated": [local id...]}}}; for a block that is one push message only that message,
// under "new_incomming", after "onPushMessageHandled" has opened its chat.
inline const QString kOnMsgBlockReceivedNotification = QStringLiteral("kOnMsgBlockReceived");

class KVMessageEngine : public QObject {
    Q_OBJECT
public:
    // `defaults` keeps the local-id counter and must outlive the engine.
    KVMessageEngine(QString documentsPath, platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~KVMessageEngine() override;

    // Opens the store and starts the queue, replaying what a kill left in its files.
    StoreStatus start();
    // Gives the listed accounts their agents and takes a new snapshot of them.
    void refreshAccounts();
    // What makes an account's file agent (file sharing installs it at start-up); without it, file links
    // stay texts handled by the text agent.
    using FileAgentFactory = std::function<std::shared_ptr<OutgoingMessageQueue>(const AccountPtr&)>;
    static void setFileAgentFactory(FileAgentFactory factory);
    static bool hasFileAgentFactory();

    const std::shared_ptr<MessageDatabase>& store() const { return store_; }
    KVMsgProcessingManager* processingManager() const { return manager_.get(); }
    KVMsgAccountDirectory* directory() const { return directory_.get(); }
    KVMessageManager* messageManager() const { return messageManager_.get(); }
    MCConversationModelHelper* counters() const { return counters_.get(); }
    // Push payloads enter here (the shell hands them in).
    KVPushHandler* pushHandler() const { return pushHandler_.get(); }
    // The desktop notifications of new messages; the app sets its presenter.
    KVLocalNotifier* localNotifier() const { return notifier_.get(); }
    // The typed texts a kill kept from leaving (the accounts' cores report their saved texts to it).
    KVUnsentTexts* unsentTexts() const { return unsent_.get(); }
    static KVMessageEngine* shared();

    // Tests: how start() tells whether a contact exists (by default the merged contact list).
    void setContactExists(KVMsgAccountDirectory::ContactExists exists) { contactExists_ = std::move(exists); }
    // Tests: how the contact of a pid is found (by default in the merged contact list).
    void setBuddyLookup(std::function<BuddyPtr(const QString& pid)> lookup) {
        buddyLookup_ = std::move(lookup);
    }
    // Tests: the processing settings used by start().
    void setProcessingSettings(const KVMsgProcessingManager::Settings& settings) { settings_ = settings; }

private:
    // The app side of a stored block: typing, counters, the screens and the notifications.
    void processNewMessages(const QVariantMap& content);
    void notifyChatsWithPushMessage(const msgblock::PushMessage& push);
    void notifyChatsAboutMessages(const QVariantMap& content);
    void updateTypingStatusForMessages(const QVariantMap& content);
    bool pushSwitchOn() const;
    BuddyPtr buddyWithPid(const QString& pid) const;

    const QString documentsPath_;
    platform::UserDefaults& defaults_;
    KVMsgProcessingManager::Settings settings_;
    KVMsgAccountDirectory::ContactExists contactExists_;
    std::function<BuddyPtr(const QString& pid)> buddyLookup_;
    std::shared_ptr<MessageDatabase> store_;
    std::unique_ptr<KVMessageIdCounter> counter_;
    std::shared_ptr<KVMsgAccountDirectory> directory_;
    std::unique_ptr<KVMsgProcessingManager> manager_;
    std::unique_ptr<KVMessageManager> messageManager_;
    std::unique_ptr<MCConversationModelHelper> counters_;
    std::unique_ptr<KVPushHandler> pushHandler_;
    std::unique_ptr<KVLocalNotifier> notifier_;
    // The typed texts a kill kept from leaving, as the last run left them.
    std::shared_ptr<KVUnsentTexts> unsent_;
    bool appActive_ = true;
};
