// Every open chat of the app: one ConversationModel per contact pid. Creates a chat when it is opened or
// a message of a new chat arrives, finds chats by contact or pid, closes them (hides them from the chat
// list), removes them, rebuilds them from the store's chat rows at start, keeps loaded histories in step
// with the messages' notifications, and polls the contacts' typing state while any of them types.
// One per process, made on first use; main thread.
#pragma once

#include "Classes/contacts/accountnotifications.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "platform/foundation/notificationcenter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class Buddy;
class OBJCIM_Profile;
struct KVConversationModel;

// Posted (sender: the collection; user info "model") around adding and removing a chat.
inline const QString kConversationModelWillAddModelNotification =
    QStringLiteral("ConversationModelWillAddModelNotification");
inline const QString kConversationModelDidAddModelNotification =
    QStringLiteral("ConversationModelDidAddModelNotification");
inline const QString kConversationModelWillRemoveModelNotification =
    QStringLiteral("ConversationModelWillRemoveModelNotification");
inline const QString kConversationModelDidRemoveModelNotification =
    QStringLiteral("ConversationModelDidRemoveModelNotification");
// Posted when a chat or all chats were closed (sender: the collection) or an incoming message was added
// to a chat (no sender).
inline const QString kConversationModelCollectionDidChangeNotification =
    QStringLiteral("com.jeq.yav.conversationmodelcollectiondidchange");

// Posted by a message whose unsaved changes should be kept (sender: the MCMsg).
inline const QString kMsgBecomeDirtyNotification = QStringLiteral("uvo.OnMsgBecomeDirty");

// The user default that says after how many seconds without new messages a chat leaves the chat list:
// [interval (0: never), format key, number]; only the interval is read.
inline const QString kCloseInactiveChatsKey = QStringLiteral("closeInactiveChats");

class ConversationModelCollection : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kTypingTickMs = 1000;

    // The collection, made on first use.
    static ConversationModelCollection* collection();
    // Tests: ends the collection; the next collection() makes a new one.
    static void resetForTesting();

    // Where chats find their contacts and the current accounts: by default the profiles manager's
    // merged contact list and its accounts. Tests set their own (empty functions put the default back).
    struct Directory {
        std::function<std::shared_ptr<Buddy>(const QString& pid)> buddyForPid;
        std::function<QStringList()> profileUids;
    };
    static void setDirectoryForTesting(Directory directory);
    static std::shared_ptr<Buddy> buddyForPid(const QString& pid);
    static QStringList profileUids();

    const QList<ConversationModelPtr>& models() const { return models_; }
    int modelsCount() const { return int(models_.size()); }
    ConversationModelPtr modelForPid(const QString& pid) const;
    ConversationModelPtr modelForBuddy(const std::shared_ptr<Buddy>& buddy) const;
    ConversationModelPtr modelForBuddy(const Buddy* buddy) const;

    // The buddy's chat, made when missing (and then saved in the background); null for a null buddy.
    ConversationModelPtr addModelForBuddy(const std::shared_ptr<Buddy>& buddy);
    // Hides the chat from the chat list and resets its unread counter; the model stays.
    void closeModelForBuddy(const std::shared_ptr<Buddy>& buddy);
    void closeModelForPid(const QString& pid);
    void closeAllModels();
    // Deletes the chat: its history, its model, its metadata and its store row.
    void removeModelForBuddy(const std::shared_ptr<Buddy>& buddy);
    void removeModelForPid(const QString& pid);
    void markAllMessagesAsRead();
    // A model for every stored chat row of the current accounts that has none yet.
    void loadFromCoreData();
    // Models for the given pids that have a store row but no model yet.
    void addRequierdModelsForPids(const QStringList& pids);

    // The visibility sweep of the "closeInactiveChats" setting: with interval 0 every chat is marked
    // visible; otherwise a chat whose newest message is older than the interval leaves the chat list and
    // a newer one is marked visible. With `showRecent` false newer chats are left as they are (the
    // automatic run at start must not bring back chats that the user closed).
    void deleteModelsAccordingToUserTimePrefs(bool showRecent = true);
    static double closeInactiveChatsInterval();

    // Typing refresh
    void subscribeForBuddyTypingStatusNotification();
    void unsubscribeFromBuddyTypingStatusNotification();
    bool isSubscribedForTyping() const { return typingSubscription_.isActive(); }
    void startTypingTimerIfAnyBuddyIsTyping();
    void startTypingTimer();
    void stopTypingTimer();
    bool isTypingTimerRunning() const { return typingTimer_.isPending(); }
    bool isAnyBuddyTyping();
    void updateTypingStatusOfChatBuddies();

    // Message notifications (the message is the sender).
    void onMsgReceived(const MCMsgPtr& message);
    void onMsgDeleted(const MCMsgPtr& message);
    void onMsgBecomeDirty(const MCMsgPtr& message);
    void onMsgTimePropertyChanged(const MCMsgPtr& message);
    // Removes every chat of the account (user info "account" of the bridge's notification).
    void onProfileRemoved(const std::shared_ptr<OBJCIM_Profile>& account);

private:
    ConversationModelCollection();
    ~ConversationModelCollection() override;
    void insertModel(const ConversationModelPtr& model);
    void addModelsFromRows(const QList<KVConversationModel>& rows, bool needContact);
    static MCMsgPtr messageOf(const platform::Notification& n);
    static QVariantMap modelInfo(const ConversationModelPtr& model);

    QList<ConversationModelPtr> models_;
    QHash<QString, ConversationModelPtr> modelsMap_;
    std::vector<platform::Subscription> messageSubscriptions_;
    platform::Subscription typingSubscription_;
    platform::ScopedDelayedCall typingTimer_;
};
