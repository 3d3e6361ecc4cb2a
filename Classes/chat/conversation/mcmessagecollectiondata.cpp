/*
 * Turns a conversation's message history into a flat list of rows and keeps a lookup from a
 * message's local id to its position in that list. Loading older history goes through the model
 * and rebuilds the rows; appending, moving and deleting edit the list in place. Rows and lookup
 * have to change together, because a looked-up position indexes the list without a further bounds
 * check. The typing row stays outside both: it is made on demand and answers for the position just
 * past the last stored row. Rows find their neighbours through a plain pointer back to the
 * collection.
 */
#include "Classes/chat/conversation/mcmessagecollectiondata.h"

#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/history/kvmessagemanager.h"

namespace {

int compareDays(const QDateTime& a, const QDateTime& b) {
    return MCMessagePresentationUtils::compareDayDate(a, b);
}

// Read through the platform clock, as isNotTodayMessage does, so rebuilding and appending judge
// "today" by the same time source.
QDateTime today() {
    return platform::Clock::instance().now();
}

} // namespace

// ---- RowItemData ----

RowItemData::RowItemData(const MCMsgPtr& message) : message_(message), itemType_(RowItemType::Message) {}

RowItemData::RowItemData(const QDateTime& date) : date_(date), itemType_(RowItemType::Date) {}

void RowItemData::changeMessage(const MCMsgPtr& message) {
    message_ = message;
    date_ = QDateTime();
    itemType_ = RowItemType::Message;
}

// The row object itself stays, so pointers to it and its lifetime token remain valid.
// moveMessageToTail relies on this to reuse a date row for another day.
void RowItemData::changeDate(const QDateTime& date) {
    date_ = date;
    message_.reset();
    itemType_ = RowItemType::Date;
}

// A message row is identified by its message object, so it keeps its identity when a rebuild wraps
// the same object in a new row. A date row is identified by its own address and gets a new
// identity with a rebuild.
const void* RowItemData::itemIdentity() const {
    if (itemType_ == RowItemType::Message) {
        return message_.get();
    }
    return itemType_ == RowItemType::Date ? static_cast<const void*>(this) : nullptr;
}

RowItemData* RowItemData::previousItem() const {
    return collection_ ? collection_->prevItemDataForItemData(this) : nullptr;
}

MCMsgPtr RowItemData::previousMessage() const {
    const RowItemData* prev = previousItem();
    return prev ? prev->message() : nullptr;
}

bool RowItemData::isOutgoing() const {
    return itemType_ == RowItemType::Message && message_ && message_->isOutgoing();
}

bool RowItemData::isKVIMConferenceItem() const {
    if (itemType_ != RowItemType::Message || !message_) {
        return false;
    }
    const std::shared_ptr<Buddy> peer = message_->peerBuddy();
    return peer && peer->isKVIMConference();
}

bool RowItemData::showAvatar() const {
    return MCChatCellUICache::showAvatarWithNickNameForItemData(*this);
}

bool RowItemData::isSameOwner(const RowItemData* other) const {
    if (!other) {
        return false;
    }
    const MCMsgPtr a = message();
    const MCMsgPtr b = other->message();
    if (!a || !b) {
        return false;
    }
    // One participant uid is enough to decide: a uid against an empty one means different writers.
    // Peer uids are compared when both messages lack a participant uid.
    if (!a->participantUid().isEmpty() || !b->participantUid().isEmpty()) {
        return a->participantUid() == b->participantUid();
    }
    const std::shared_ptr<Buddy> pa = a->peerBuddy();
    const std::shared_ptr<Buddy> pb = b->peerBuddy();
    const QString ua = pa ? pa->uid() : QString();
    const QString ub = pb ? pb->uid() : QString();
    // Two unknown writers do not count as the same one, although their empty uids would compare
    // equal.
    if (ua.isEmpty() || ub.isEmpty()) {
        return false;
    }
    return ua == ub;
}

// ---- MCMessageCollectionData ----

std::unique_ptr<MCMessageCollectionData>
MCMessageCollectionData::create(std::shared_ptr<ConversationModel> model) {
    // The constructor does not check the model, and the loading and history methods dereference
    // it, so a null one is stopped here.
    if (!model) {
        return nullptr;
    }
    return std::make_unique<MCMessageCollectionData>(std::move(model));
}

MCMessageCollectionData::MCMessageCollectionData(std::shared_ptr<ConversationModel> model)
    : model_(std::move(model)) {}

MCMessageCollectionData::~MCMessageCollectionData() = default;

RowItemData* MCMessageCollectionData::itemDataForRow(int row) {
    if (row >= 0 && row < actualRowsCount()) {
        return rows_[size_t(row)].get();
    }
    // With 5 stored rows, row 5 is the typing row while typing is shown and null otherwise. The
    // row object is kept after its first use and returned again when typing resumes.
    if (row == actualRowsCount() && showTypingMessage_) {
        if (!typingRow_) {
            typingRow_ = std::make_unique<RowItemData>(MCMsg::newTypingServiceMessage(model_->buddy()));
            typingRow_->setCollection(this);
        }
        return typingRow_.get();
    }
    return nullptr;
}

QString MCMessageCollectionData::keyFromMsg(const MCMsg& message) {
    return QString::number(qulonglong(message.localId()));
}

int MCMessageCollectionData::rowIndexOfMessage(const MCMsg* message) const {
    if (!message) {
        return kRowNotFound;
    }
    const auto it = index_.constFind(message->localId());
    return it == index_.cend() ? kRowNotFound : it.value();
}

RowItemData* MCMessageCollectionData::itemDataForMessage(const MCMsg* message) {
    const int row = rowIndexOfMessage(message);
    return row == kRowNotFound ? nullptr : rows_[size_t(row)].get();
}

int MCMessageCollectionData::indexOfItemData(const RowItemData* row) const {
    if (!row) {
        return -1;
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].get() == row) {
            return int(i);
        }
    }
    return -1;
}

// The typing row counts as standing after the last stored row, so its predecessor is that row. The
// first row and a row that is not in this collection both give null.
RowItemData* MCMessageCollectionData::prevItemDataForItemData(const RowItemData* row) {
    if (!row) {
        return nullptr;
    }
    int position = -1;
    if (row == typingRow_.get()) {
        position = actualRowsCount();
    } else if (const MCMsgPtr m = row->message()) {
        // Message rows are found through the index; only date rows need the scan.
        const int indexed = rowIndexOfMessage(m.get());
        // The looked-up position counts only if this very row object stands there; a different row
        // holding a message with the same id falls back to the scan by address.
        position =
            indexed != kRowNotFound && rows_[size_t(indexed)].get() == row ? indexed : indexOfItemData(row);
    } else {
        position = indexOfItemData(row);
    }
    if (position < 1) {
        return nullptr;
    }
    return rows_[size_t(position - 1)].get();
}

// Visits the stored rows in order and leaves out the typing row. Setting stop ends the walk after
// the current visit.
void MCMessageCollectionData::enumerateDataItems(
    const std::function<void(RowItemData& row, int index, bool& stop)>& visit) {
    bool stop = false;
    for (size_t i = 0; i < rows_.size() && !stop; ++i) {
        visit(*rows_[i], int(i), stop);
    }
}

void MCMessageCollectionData::appendDateRow(const QDateTime& date) {
    auto row = std::make_unique<RowItemData>(date);
    row->setCollection(this);
    rows_.push_back(std::move(row));
}

void MCMessageCollectionData::appendMessageRow(const MCMsgPtr& message) {
    auto row = std::make_unique<RowItemData>(message);
    row->setCollection(this);
    // The size before push_back is the position the new row is about to take, so the insert has to
    // come first. An id that is already indexed is redirected to the new row.
    index_.insert(message->localId(), int(rows_.size()));
    rows_.push_back(std::move(row));
}

// Overwrites positions but removes no entries, so the id of a deleted message must be taken out of
// the index separately.
void MCMessageCollectionData::reindexFrom(int first) {
    for (int i = std::max(0, first); i < actualRowsCount(); ++i) {
        if (const MCMsgPtr m = rows_[size_t(i)]->message()) {
            index_.insert(m->localId(), i);
        }
    }
}

// Destroys the stored rows and builds new ones, so row pointers handed out earlier become invalid
// and per-row state such as the edit check is lost.
void MCMessageCollectionData::reloadWithMessages(const QList<MCMsgPtr>& messages) {
    rows_.clear();
    index_.clear();
    // Starting from today leaves out the date row when the list begins with today's messages. Two
    // messages of yesterday and one of today give date, message, message, date, message; a single
    // message of today gives one row.
    QDateTime previousDay = today();
    for (const MCMsgPtr& message : messages) {
        if (!message) {
            continue;
        }
        if (compareDays(message->time(), previousDay) != 0) {
            appendDateRow(message->time());
            previousDay = message->time();
        }
        appendMessageRow(message);
    }
}

// A date row is added when the message falls on a later day than the message in the last row.
// After a message of the 5th, one of the 6th gets a date row and one of the 4th does not. In an
// empty chat the comparison is with today instead.
void MCMessageCollectionData::appendMessage(const MCMsgPtr& message) {
    if (!message) {
        return;
    }
    if (!index_.isEmpty()) {
        const MCMsgPtr last = rows_.back()->message();
        if (last && compareDays(message->time(), last->time()) > 0) {
            appendDateRow(message->time());
        }
    } else if (MCMessagePresentationUtils::isNotTodayMessage(*message)) {
        appendDateRow(message->time());
    }
    appendMessageRow(message);
}

MCMsgPtr MCMessageCollectionData::appendMessage(const MCMsgPtr& message, bool addToModelHistory) {
    MCMsgPtr added = message;
    if (addToModelHistory) {
        added = model_->appendMessageToHistory(message);
    }
    // The row is built from the object the model returned, which need not be the one passed in. A
    // null answer adds no row.
    if (added) {
        appendMessage(added);
    }
    return added;
}

namespace {

// An empty pid switches the conversation filter off. Without a manager or ids the result is empty.
QList<MCMsgPtr> fetchByLocalIds(const QList<std::uint64_t>& ids, const QString& pid) {
    KVMessageManager* manager = ConversationModel::messageManager();
    if (!manager || ids.isEmpty()) {
        return {};
    }
    QList<MCMsgPtr> found;
    for (const MCMsgPtr& m : manager->getByLocalIds(ids)) {
        if (m && (pid.isEmpty() || m->peerBuddyPID() == pid)) {
            found.append(m);
        }
    }
    // The rows are appended in this order, so the messages must run by time; the stable sort keeps
    // the store's order for equal times.
    std::stable_sort(found.begin(), found.end(),
                     [](const MCMsgPtr& a, const MCMsgPtr& b) { return a->time() < b->time(); });
    return found;
}

} // namespace

QList<MCMsgPtr> MCMessageCollectionData::appendMessagesWithLocalIds(const QList<std::uint64_t>& localIds) {
    const QList<MCMsgPtr> fetched = fetchByLocalIds(localIds, model_->buddyPID());
    const QList<MCMsgPtr> added = model_->appendMessagesToHistory(fetched);
    // Rows are added just for the messages the model reports as added, not for everything fetched.
    for (const MCMsgPtr& m : added) {
        appendMessage(m);
    }
    return added;
}

// Changes the model's history and leaves the rows alone; the caller gets the updated messages to
// refresh what shows them.
QList<MCMsgPtr> MCMessageCollectionData::updateMessagesWithLocalIds(const QList<std::uint64_t>& localIds) {
    const QList<MCMsgPtr> fetched = fetchByLocalIds(localIds, {});
    if (fetched.isEmpty()) {
        return {};
    }
    return model_->updateMessagesInHistory(fetched).value_or(QList<MCMsgPtr>());
}

// True when the date row above serves this message alone, so both must go together. In date,
// message, date, message it holds for row 1; in date, message, message it does not, since row 2
// still needs the date.
bool MCMessageCollectionData::hasOwnDateItemForMessageItemAtIndex(int i) const {
    if (i <= 0 || i >= actualRowsCount()) {
        return false;
    }
    if (rows_[size_t(i - 1)]->itemType() != RowItemType::Date) {
        return false;
    }
    if (i == actualRowsCount() - 1) {
        return true;
    }
    return rows_[size_t(i + 1)]->itemType() == RowItemType::Date;
}

// Uses the message's current time to decide whether a date row must precede it at the end. The row
// object is moved, not rebuilt, so its per-row state survives.
void MCMessageCollectionData::moveMessageToTail(const MCMsgPtr& message) {
    const int i = rowIndexOfMessage(message.get());
    if (i == kRowNotFound) {
        return;
    }
    const bool own = hasOwnDateItemForMessageItemAtIndex(i);
    const int shift = own ? -2 : -1;
    const int last = actualRowsCount() - 1;
    if (i == last) {
        // It stays; only its date row is settled.
        bool need = false;
        if (index_.size() == 1) {
            need = MCMessagePresentationUtils::isNotTodayMessage(*message);
        } else {
            // Skips the message's own date row to reach the message above it. In date, message,
            // date, message with i = 3 this is row 1.
            const int before = own ? i - 2 : i - 1;
            const MCMsgPtr prev = before >= 0 ? rows_[size_t(before)]->message() : nullptr;
            need = prev ? compareDays(message->time(), prev->time()) > 0 : true;
        }
        // Adding or dropping the date row shifts the message by one place, so its index entry is
        // rewritten in the same step.
        if (need && !own) {
            auto row = std::make_unique<RowItemData>(message->time());
            row->setCollection(this);
            rows_.insert(rows_.begin() + i, std::move(row));
            index_.insert(message->localId(), i + 1);
        } else if (!need && own) {
            rows_.erase(rows_.begin() + (i - 1));
            index_.insert(message->localId(), i - 1);
        } else if (need && own && compareDays(rows_[size_t(i - 1)]->date(), message->time()) != 0) {
            rows_[size_t(i - 1)]->changeDate(message->time());
        }
        return;
    }
    // Rows behind the message close the gap, by two places if its date row leaves too. In date, A,
    // date, B, moving A takes B from 3 to 1. This runs before the rows move, while j is still the
    // old position.
    for (int j = i + 1; j < actualRowsCount(); ++j) {
        if (const MCMsgPtr m = rows_[size_t(j)]->message()) {
            index_.insert(m->localId(), j + shift);
        }
    }
    // Read before the row is taken out, when the last row is sure to be a different one from the
    // row being moved.
    const MCMsgPtr lastMessage = rows_.back()->message();
    const bool later = lastMessage && compareDays(message->time(), lastMessage->time()) > 0;
    std::unique_ptr<RowItemData> row = std::move(rows_[size_t(i)]);
    if (!own) {
        rows_.erase(rows_.begin() + i);
        if (later) {
            appendDateRow(message->time());
        }
        rows_.push_back(std::move(row));
    } else if (!later) {
        rows_.erase(rows_.begin() + i);
        rows_.erase(rows_.begin() + (i - 1));
        rows_.push_back(std::move(row));
    } else {
        std::unique_ptr<RowItemData> date = std::move(rows_[size_t(i - 1)]);
        date->changeDate(message->time());
        // The higher position goes first; erasing i - 1 before it would shift the row at i. Both
        // slots were emptied by the moves above.
        rows_.erase(rows_.begin() + i);
        rows_.erase(rows_.begin() + (i - 1));
        rows_.push_back(std::move(date));
        rows_.push_back(std::move(row));
    }
    index_.insert(message->localId(), actualRowsCount() - 1);
}

// The answer is the position before removal and does not tell whether a date row went as well. 0
// is also returned for a message that is not indexed and when the chat's only message is removed.
int MCMessageCollectionData::deleteMessage(const MCMsg* message) {
    if (index_.isEmpty()) {
        return kRowNotFound;
    }
    const int i = rowIndexOfMessage(message);
    if (i == kRowNotFound) {
        return 0;
    }
    if (index_.size() == 1) {
        // The chat's only message: its date row goes with it. Another message than this one leaves
        // the rows as they are (it was answered above as not indexed).
        removeAllMessages();
        return 0;
    }
    const bool own = hasOwnDateItemForMessageItemAtIndex(i);
    const bool wasLast = i == actualRowsCount() - 1;
    // The id is read before the row is erased, because that row may hold the last reference to the
    // message.
    index_.remove(message->localId());
    rows_.erase(rows_.begin() + i);
    if (own) {
        rows_.erase(rows_.begin() + (i - 1));
    }
    if (!wasLast) {
        // Starts at the first row that closed the gap, which lies one place higher when the date
        // row above was erased too.
        reindexFrom(own ? i - 1 : i);
    }
    return i;
}

void MCMessageCollectionData::removeAllMessages() {
    rows_.clear();
    index_.clear();
}

void MCMessageCollectionData::deleteBuddyMessages() {
    reloadWithMessages({});
    // The flag is saved and put back so that clearing the history leaves it as it was.
    const bool fresh = model_->isFreshConversation();
    model_->clearHistory();
    model_->setIsFreshConversation(fresh);
}

void MCMessageCollectionData::unloadHistory() {
    model_->unloadHistory();
}

bool MCMessageCollectionData::hasEarlierMessages() const {
    return model_->hasEarlierMessages();
}

// Older messages go in front and shift the rows already there, so the list is rebuilt from the
// model's whole history instead of being patched.
void MCMessageCollectionData::loadEarlierMessages() {
    model_->loadEarlierMessages(kPageSize);
    reloadWithMessages(model_->messageHistory());
}

void MCMessageCollectionData::loadMessagesTillMessage(const MCMsgPtr& message) {
    loadMessagesTillIndex(model_->pageIndexOfMessage(message));
}

void MCMessageCollectionData::loadMessagesTillIndex(int index) {
    const std::optional<QList<MCMsgPtr>> messages = model_->getMessagesFromIndex(index);
    // No answer from the model leaves the rows as they are, while an empty list clears them.
    if (messages) {
        reloadWithMessages(*messages);
    }
}
