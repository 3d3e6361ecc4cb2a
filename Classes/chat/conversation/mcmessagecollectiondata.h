// The rows of one open chat: every loaded message as a row, a date row before the first message of each
// calendar day, and the typing row at the very end while the peer types. Keeps the index from message
// to row, grows the history page by page and applies single changes (append, remove, move to the end,
// blocks read back from the store). Each row also carries the per-row state of the presenter and its
// cell presenters. Main thread only.
#pragma once

#include "Classes/messages/message/mcmsg.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

class ConversationModel;
class MCMessageCollectionData;

// A row index that does not exist.
inline constexpr int kRowNotFound = INT_MAX;

// Per-row data that a cell presenter keeps (measured text, time text, thumbnail).
class MCRowCustomData {
public:
    virtual ~MCRowCustomData() = default;
};

// What a row shows.
enum class RowItemType : int { None = 0, Date = 1, Message = 2 };

// Message events that a row listens to.
namespace RowEvent {
inline constexpr unsigned State = 1;
inline constexpr unsigned Progress = 2;
inline constexpr unsigned Custom = 4;
} // namespace RowEvent

// Check state of a row in edit mode.
enum class RowEditState : int { Off = 0, Unchecked = 1, Checked = 2 };

class RowItemData {
public:
    RowItemData() = default;
    explicit RowItemData(const MCMsgPtr& message);
    explicit RowItemData(const QDateTime& date);

    void changeMessage(const MCMsgPtr& message);
    void changeDate(const QDateTime& date);

    RowItemType itemType() const { return itemType_; }
    // The date of a date row (invalid otherwise) and the message of a message row (null otherwise).
    QDateTime date() const { return itemType_ == RowItemType::Date ? date_ : QDateTime(); }
    MCMsgPtr message() const { return itemType_ == RowItemType::Message ? message_ : nullptr; }
    // The item's identity, to tell whether a cell still shows the same item.
    const void* itemIdentity() const;

    MCMessageCollectionData* collection() const { return collection_; }
    void setCollection(MCMessageCollectionData* collection) { collection_ = collection; }
    RowItemData* previousItem() const;
    MCMsgPtr previousMessage() const;
    bool isOutgoing() const;
    bool isKVIMConferenceItem() const;
    // An incoming row of a conference whose speaker changed shows the speaker's picture and name.
    bool showAvatar() const;
    // Both rows are messages of the same writer.
    bool isSameOwner(const RowItemData* other) const;

    MCRowCustomData* customData() const { return customData_.get(); }
    void setCustomData(std::unique_ptr<MCRowCustomData> data) { customData_ = std::move(data); }

    unsigned eventListeningMask = 0;
    RowEditState editState = RowEditState::Off;
    bool forwardable = false;
    bool runningPseudoProgress = false;
    bool shouldUsePseudoProgress = false;
    bool timeDataDirty = false;
    bool contentDataDirty = false;
    bool timeUIDirty = false;
    bool contentUIDirty = false;
    // The height last measured for this row at `cachedHeightWidth`; negative when none. Kept on the row
    // so that it moves with the row and cannot outlive a rebuild.
    double cachedHeight = -1;
    double cachedHeightWidth = -1;

    void setAllDirty() { timeDataDirty = contentDataDirty = timeUIDirty = contentUIDirty = true; }
    // Expires with the row: a cell that still names a row of an earlier build can tell it is gone.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

private:
    QDateTime date_;
    MCMsgPtr message_;
    RowItemType itemType_ = RowItemType::None;
    std::unique_ptr<MCRowCustomData> customData_;
    MCMessageCollectionData* collection_ = nullptr;
    std::shared_ptr<void> lifetime_ = std::make_shared<int>(0);
};

class MCMessageCollectionData {
public:
    static constexpr int kPageSize = 50;

    // Null for a null model.
    static std::unique_ptr<MCMessageCollectionData> create(std::shared_ptr<ConversationModel> model);
    explicit MCMessageCollectionData(std::shared_ptr<ConversationModel> model);
    ~MCMessageCollectionData();

    const std::shared_ptr<ConversationModel>& model() const { return model_; }

    int actualRowsCount() const { return int(rows_.size()); }
    int additionalMessagesCount() const { return showTypingMessage_ ? 1 : 0; }
    int rowCount() const { return actualRowsCount() + additionalMessagesCount(); }
    int messageCount() const { return int(index_.size()) + additionalMessagesCount(); }

    RowItemData* itemDataForRow(int row);
    static QString keyFromMsg(const MCMsg& message);
    int rowIndexOfMessage(const MCMsg* message) const;
    RowItemData* itemDataForMessage(const MCMsg* message);
    int indexOfItemData(const RowItemData* row) const;
    RowItemData* prevItemDataForItemData(const RowItemData* row);
    void enumerateDataItems(const std::function<void(RowItemData& row, int index, bool& stop)>& visit);

    void reloadWithMessages(const QList<MCMsgPtr>& messages);
    void appendMessage(const MCMsgPtr& message);
    MCMsgPtr appendMessage(const MCMsgPtr& message, bool addToModelHistory);
    QList<MCMsgPtr> appendMessagesWithLocalIds(const QList<std::uint64_t>& localIds);
    QList<MCMsgPtr> updateMessagesWithLocalIds(const QList<std::uint64_t>& localIds);
    void moveMessageToTail(const MCMsgPtr& message);
    // The former row of the removed message; kRowNotFound when there are no message rows.
    int deleteMessage(const MCMsg* message);
    void removeAllMessages();
    void deleteBuddyMessages();
    void unloadHistory();

    bool hasEarlierMessages() const;
    void loadEarlierMessages();
    void loadMessagesTillMessage(const MCMsgPtr& message);
    void loadMessagesTillIndex(int index);
    bool hasOwnDateItemForMessageItemAtIndex(int index) const;

    void incrementMessageListeningCount() { ++listeningCount_; }
    void decrementMessageListeningCount() { --listeningCount_; }
    void resetMessageListeningCount() { listeningCount_ = 0; }
    bool isListeningToMessages() const { return listeningCount_ != 0; }

    bool showTypingMessage() const { return showTypingMessage_; }
    void setShowTypingMessage(bool show) { showTypingMessage_ = show; }

private:
    void appendDateRow(const QDateTime& date);
    void appendMessageRow(const MCMsgPtr& message);
    void reindexFrom(int first);

    std::shared_ptr<ConversationModel> model_;
    std::vector<std::unique_ptr<RowItemData>> rows_;
    QHash<std::uint64_t, int> index_;
    int listeningCount_ = 0;
    std::unique_ptr<RowItemData> typingRow_;
    bool showTypingMessage_ = false;
};
