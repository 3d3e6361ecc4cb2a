// The in-memory model of one chat with one contact: the part of its history that the conversation screen
// has loaded (page by page, oldest first), the chat's last message for the chat list, its counters and
// the user's unsent input. The history is a cache: every message is stored by the message pipeline, and
// the model only loads, orders and drops message objects. Owned by the ConversationModelCollection.
// Main thread; the last-message fetch runs on a worker and hands its result back to the main thread.
#pragma once

#include "Classes/contacts/listmodel/listobject.h"
#include "Classes/messages/message/mcmsg.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class Buddy;
class MessageDatabase;
class KVMessageManager;

// Posted (sender: the model) when an access to the history found it stale: the conversation screen
// reloads its rows from messageHistory() and pages with loadEarlierMessages().
inline const QString kConversationModelDidLoadHistoryNotification =
    QStringLiteral("conversationModelDidLoadHistory");
// Posted (no sender; user info "model", "yavId") after the whole history of a chat was removed.
inline const QString kConversationModelDidClearHistoryNotification =
    QStringLiteral("conversationModelDidClearHistory");
// Posted (sender: the model) on the main thread when the lazily fetched last message arrived, or when it
// was fetched again after the message it showed was deleted.
inline const QString kConversationModelDidLoadLastMessageNotification =
    QStringLiteral("conversationModelDidLoadLastMessage");

// The user's unsent input of a chat. Absent values are the "null marker" of the screens.
struct ConversationInputState {
    std::optional<QString> text;
    std::optional<int> lastVisibleRow; // row of the last visible message row
    int lastVisibleSection = 0;        // its section
    // Whether the conversation keeps where its history was left at all (once stored or appended to);
    // only then does saving the input note the last row.
    bool keepsLastVisibleRow = false;

    bool operator==(const ConversationInputState&) const = default;
};

// What the saver writes of a model: taken on the main thread, written from any thread.
struct ConversationModelSnapshot {
    QString buddyPID;
    std::optional<ConversationInputState> inputState;
    bool lastMsgLoaded = false;
    QString lastMessage;
    std::uint32_t unreadCount = 0;
    std::optional<std::uint32_t> imCount; // absent while the chat's items were never counted
    std::optional<bool> isVisibleInChats;
};

// The keys under which the chat list reads a chat (valueForKey).
inline const QString kChatKeyLastMessageTime = QStringLiteral("lastMessageTime");
inline const QString kChatKeyDisplayName = QStringLiteral("buddy.displayName");
inline const QString kChatKeyUid = QStringLiteral("buddy.uid");
inline const QString kChatKeyAllNumbers = QStringLiteral("buddy.allNumbers");

class ConversationModel : public QObject,
                          public ListObject,
                          public std::enable_shared_from_this<ConversationModel> {
    Q_OBJECT
public:
    // The number of messages the conversation screen loads at a time.
    static constexpr std::uint32_t kPageSize = 50;
    // A save request waits this long, so that a burst of them becomes one save step.
    static constexpr std::int64_t kSaveDelayMs = 2000;

    static std::shared_ptr<ConversationModel> create();
    static std::shared_ptr<ConversationModel> createWithBuddy(const std::shared_ptr<Buddy>& buddy);
    ~ConversationModel() override;

    // Where the model pages, counts and removes messages. By default the engine's store; tests set
    // their own (null puts the default back).
    static void setStoreForTesting(std::shared_ptr<MessageDatabase> store, KVMessageManager* manager);
    static std::shared_ptr<MessageDatabase> store();
    static KVMessageManager* messageManager();

    // The peer; looked up by buddyPID in the merged contact list when not set.
    std::shared_ptr<Buddy> buddy();
    void setBuddy(const std::shared_ptr<Buddy>& buddy);
    QString buddyPID() const { return buddyPID_; }
    void setBuddyPID(const QString& pid) { buddyPID_ = pid; }

    // History, ordered by time, then localId.
    const QList<MCMsgPtr>& messageHistory();
    const QList<MCMsgPtr>& createMessageHistoryIfNeeded() { return history_; }
    void loadMessageHistoryIfNeeded();
    void loadHistory();
    void unloadHistory();
    // Keeps only the newest `keep` loaded messages; older ones are read again from the store when a
    // screen pages back to them. Returns how many were let go.
    int dropOldestLoaded(int keep);
    // A conversation screen shows the history (and bounds it); without one, the history keeps no more
    // than a page of the messages that arrive, so a chat nobody looks at does not grow.
    void setShownOnScreen(bool shown) { shownOnScreen_ = shown; }
    bool isShownOnScreen() const { return shownOnScreen_; }
    // Loads up to `limit` messages older than the oldest loaded one; returns the number loaded.
    int loadEarlierMessages(std::uint32_t limit = kPageSize);
    // 0: the whole history; at or past the end: nothing; else the slice from `index` to the end.
    std::optional<QList<MCMsgPtr>> getMessagesFromIndex(int index) const;
    int pageIndexOfMessage(const MCMsgPtr& message) const;
    QList<MCMsgPtr> appendMessagesToHistory(const QList<MCMsgPtr>& messages);
    // Null when the message was loaded already.
    MCMsgPtr appendMessageToHistory(const MCMsgPtr& message);
    // Replaces the stored content of the loaded copies of the given fresh messages; returns the given
    // messages that were loaded (all of them when none was).
    std::optional<QList<MCMsgPtr>> updateMessagesInHistory(const QList<MCMsgPtr>& messages);
    void deleteMessage(const MCMsgPtr& message);
    void clearHistory();
    void sortMessageHistory();
    void handleMessageResent(const MCMsgPtr& message);
    static bool messageLessThan(const MCMsgPtr& a, const MCMsgPtr& b);

    // Last message
    MCMsgPtr lastMsg();
    void setLastMsg(const MCMsgPtr& message);
    bool isLastMsgLoaded() const { return lastMsg_ != nullptr; }
    QString lastMessage() const;
    QString lastMessagePreviewText() const;
    // The artwork name of the last message's kind ("photo_icon_small"...), empty when none.
    QString lastMessagePreviewIcon() const;
    static QString previewIconForType(std::int32_t type);
    QDateTime lastMessageTime() const;
    // The chat's newest stored message as a detached object; null for a blank pid or an empty chat.
    // Any thread (it reads through the calling thread's store connection).
    static MCMsgPtr loadLastMsgForPid(const QString& pid);

    // Counters and flags
    // True when the chat has no stored message. A zero imCount is checked against the store, so a chat
    // whose count was never known is not taken for an empty one.
    bool isEmpty();
    std::uint32_t unreadCount() const { return unreadCount_; }
    void setUnreadCount(std::uint32_t count) { unreadCount_ = count; }
    // The number of the chat's items. A chat's items are counted only when first asked for, not when
    // its model is made: counting every chat at start reads the whole history's index. Until then the
    // count is unknown; 0 while it cannot be counted (no store, no pid).
    std::uint32_t imCount();
    bool isImCountKnown() const { return imCount_.has_value(); }
    void setImCount(std::uint32_t count) { imCount_ = count; }
    // Items stored for the chat after its count: added to a known count. An unknown count stays
    // unknown, since the store already holds them when it is counted.
    void addToImCount(std::uint32_t added);
    // Forgets the count; the next imCount() counts the store's items.
    void resetImCount() { imCount_.reset(); }
    // imCount from the store's count of the chat's items (status posts included).
    void refreshImCountFromStore();
    // True when the chat has items older than the oldest loaded one: from the count when it is known,
    // else by looking for one such item, so that opening a long chat does not count all of it.
    bool hasEarlierMessages();
    QDateTime lastHistoryAppendDate() const { return lastHistoryAppendDate_; }
    bool isDirty() const { return isDirty_; }
    bool isFreshConversation() const { return isFreshConversation_; }
    void setIsFreshConversation(bool fresh) { isFreshConversation_ = fresh; }
    // Null after clearHistory(): the unsent input is gone.
    const std::optional<ConversationInputState>& inputState() const { return inputState_; }
    void setInputState(const std::optional<ConversationInputState>& state) { inputState_ = state; }
    std::optional<bool> isVisibleInChats() const { return isVisibleInChats_; }
    void setIsVisibleInChats(std::optional<bool> visible) { isVisibleInChats_ = visible; }
    bool leaveOpened() const { return leaveOpened_; }
    void setLeaveOpened(bool leave) { leaveOpened_ = leave; }
    bool isSaving() const { return isSaving_; }
    void setIsSaving(bool saving) { isSaving_ = saving; }
    bool isSaveOperationTrigerd() const { return isSaveOperationTriggered_; }
    void setIsSaveOperationTrigerd(bool on) { isSaveOperationTriggered_ = on; }

    // Search of the chat list: the contact's display name or uid begins with the key, or its display
    // name, uid or one of its numbers holds it; letter case and accents are ignored.
    static bool matchesSearchKey(const QString& key, const QString& displayName, const QString& uid,
                                 const QStringList& numbers);
    bool matchesSearchKey(const QString& key);

    // Save requests: at most one save step per kSaveDelayMs.
    void scheduleSaveMessagesOperation();
    void internalScheduleSaveMessagesOperation();
    void saveMessagesHistoryIfNeeded();
    int saveStepCount() const { return saveSteps_; }

    ConversationModelSnapshot snapshot() const;

    // The chat list's values: the last message's time, the contact's name, uid and numbers.
    QVariant valueForKey(const QString& key) override;
    // The chat list's search: matchesSearchKey over the values of the three contact keys.
    static FilterPredicate searchPredicateForKey(const QString& key);

private:
    ConversationModel();
    void startLastMsgLoad();

    std::shared_ptr<Buddy> buddy_;
    QString buddyPID_;
    QList<MCMsgPtr> history_;
    bool shownOnScreen_ = false;
    std::uint32_t unreadCount_ = 0;
    std::optional<std::uint32_t> imCount_;
    // hasEarlierMessages()'s last look into the store: the oldest loaded item's localId and the answer.
    std::optional<std::pair<std::uint64_t, bool>> earlierLookup_;
    QDateTime lastHistoryAppendDate_;
    bool isDirty_ = true;
    bool isFreshConversation_ = true;
    std::optional<ConversationInputState> inputState_ = ConversationInputState{};
    std::optional<bool> isVisibleInChats_ = true;
    bool leaveOpened_ = false;
    MCMsgPtr lastMsg_;
    bool lastMessageDirty_ = true;
    std::uint64_t lastMsgLoadGeneration_ = 0;
    bool inDeleteAll_ = false;
    std::atomic<bool> isSaving_{false};
    std::atomic<bool> isSaveOperationTriggered_{false};
    int saveSteps_ = 0;
    platform::ScopedDelayedCall saveCall_;
};

using ConversationModelPtr = std::shared_ptr<ConversationModel>;
Q_DECLARE_METATYPE(ConversationModelPtr)
