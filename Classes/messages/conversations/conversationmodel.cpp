/*
 * Holds one chat's loaded messages in memory, sorted oldest first, together with its
 * stored-message count, its last message and its search and save helpers. Earlier messages enter
 * through loadEarlierMessages and new ones through appendMessagesToHistory; both skip local ids
 * that are already loaded and sort again. The last message is read on a background queue and
 * handed back on the main queue, where a generation number discards results that have been
 * overtaken. The count is optional: while it is unknown, the store is asked, and a failed read
 * does not turn it into zero. Code that changes the oldest loaded message must also reset the
 * cached answer about earlier ones.
 */
#include "Classes/messages/conversations/conversationmodel.h"

#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/queues.h"

#include <QSet>
#include <algorithm>
#include <mutex>

namespace {

// Replaces the engine's store and the shared message manager while `set` is true. The lock is
// needed because store() is called from the fetch queue as well as by the model's own methods.
struct StoreOverride {
    std::mutex lock;
    bool set = false;
    std::shared_ptr<MessageDatabase> store;
    KVMessageManager* manager = nullptr;
};

StoreOverride& storeOverride() {
    static StoreOverride value;
    return value;
}

// The last-message fetches run here, never on the main thread.
platform::OperationQueue& fetchQueue() {
    // Created on first use and not deleted, so static destruction at exit does not tear the queue
    // down.
    static auto* queue = new platform::OperationQueue(QStringLiteral("conversationModelThread"), 2);
    return *queue;
}

// Used both on the fetch queue and directly on a caller's thread, so it touches no model. The
// shared pointer keeps the store alive for the length of the read; a blank pid or a closed store
// gives no row.
std::optional<KVMessage> newestStoredRow(const QString& pid) {
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    if (pid.trimmed().isEmpty() || !store || !store->isOpen()) {
        return std::nullopt;
    }
    return store->read().lastMessage(pid);
}

// Folds letter case and strips accents, so that "Ёлка" is found by "елк" and "José" by "jose".
QString searchForm(const QString& text) {
    // Decomposition splits "é" into "e" and a combining accent, and the loop then drops the
    // accent. In the same way "й" becomes "и", so those two letters find each other. Both the key
    // and the searched text must pass through this function, or they will not compare equal.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing) {
            result.append(c);
        }
    }
    return result.toCaseFolded();
}

} // namespace

ConversationModel::ConversationModel() {
    // The year 970: a valid date that sorts before any real message time, so comparisons need no
    // special case for "nothing appended yet".
    lastHistoryAppendDate_ = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-1000);
}

ConversationModel::~ConversationModel() = default;

// A model must be owned by a shared pointer: the background fetch, the delayed save and
// clearHistory take weak or shared pointers from the object itself.
std::shared_ptr<ConversationModel> ConversationModel::create() {
    return std::shared_ptr<ConversationModel>(new ConversationModel());
}

// A null contact gives a model with an empty pid, for which the store lookups here return nothing
// and the count stays unknown.
std::shared_ptr<ConversationModel> ConversationModel::createWithBuddy(const std::shared_ptr<Buddy>& buddy) {
    std::shared_ptr<ConversationModel> model = create();
    model->buddy_ = buddy;
    if (buddy) {
        model->buddyPID_ = buddy->pid();
    }
    return model;
}

// Passing two nulls removes the override. When just one is given, the other reads as null and does
// not fall back to the engine's.
void ConversationModel::setStoreForTesting(std::shared_ptr<MessageDatabase> store,
                                           KVMessageManager* manager) {
    StoreOverride& o = storeOverride();
    std::lock_guard lock(o.lock);
    o.set = store != nullptr || manager != nullptr;
    o.store = std::move(store);
    o.manager = manager;
}

std::shared_ptr<MessageDatabase> ConversationModel::store() {
    StoreOverride& o = storeOverride();
    {
        // The lock covers only the override, and is released before the engine is asked.
        std::lock_guard lock(o.lock);
        if (o.set) {
            return o.store;
        }
    }
    KVMessageEngine* engine = KVMessageEngine::shared();
    return engine ? engine->store() : nullptr;
}

KVMessageManager* ConversationModel::messageManager() {
    StoreOverride& o = storeOverride();
    {
        std::lock_guard lock(o.lock);
        if (o.set) {
            return o.manager;
        }
    }
    return KVMessageManager::shared();
}

// The contact is looked up by pid on first need and then kept. A failed lookup is not remembered,
// so the next call tries again.
std::shared_ptr<Buddy> ConversationModel::buddy() {
    if (!buddy_ && !buddyPID_.isEmpty()) {
        buddy_ = ConversationModelCollection::buddyForPid(buddyPID_);
    }
    return buddy_;
}

// Changes the contact object only; store reads, counts and removals go on using the pid the model
// already has.
void ConversationModel::setBuddy(const std::shared_ptr<Buddy>& buddy) {
    buddy_ = buddy;
}

// History

const QList<MCMsgPtr>& ConversationModel::messageHistory() {
    loadMessageHistoryIfNeeded();
    return history_;
}

void ConversationModel::loadMessageHistoryIfNeeded() {
    if (!isFreshConversation_) {
        loadHistory();
    }
}

// Fetches no messages: it marks the history as opened and announces it, while pages come in
// through loadEarlierMessages. The flag is set before the post, so an observer that asks for
// messageHistory() does not start this again.
void ConversationModel::loadHistory() {
    if (isFreshConversation_) {
        return;
    }
    isFreshConversation_ = true;
    platform::NotificationCenter::instance().post(kConversationModelDidLoadHistoryNotification, this);
}

// Frees the loaded messages only. The count, the unread number and the last message stay, so the
// chat list can still show the chat.
void ConversationModel::unloadHistory() {
    earlierLookup_.reset();
    history_.clear();
    isFreshConversation_ = false;
    shownOnScreen_ = false;
}

// Relies on the history being sorted oldest first. With 120 loaded and `keep` 50, the first 70 go
// and 70 is returned; a negative `keep` counts as 0. The stored count is untouched because the
// rows remain in the store.
int ConversationModel::dropOldestLoaded(int keep) {
    const qsizetype extra = history_.size() - std::max(0, keep);
    if (extra <= 0) {
        return 0;
    }
    history_.remove(0, extra);
    earlierLookup_.reset();
    return int(extra);
}

// Equal times are ordered by local id, so messages of the same moment keep one fixed order however
// they were loaded. Neither pointer may be null.
bool ConversationModel::messageLessThan(const MCMsgPtr& a, const MCMsgPtr& b) {
    const QDateTime ta = a->time();
    const QDateTime tb = b->time();
    if (ta != tb) {
        return ta < tb;
    }
    return a->localId() < b->localId();
}

void ConversationModel::sortMessageHistory() {
    std::stable_sort(history_.begin(), history_.end(), messageLessThan);
}

void ConversationModel::handleMessageResent(const MCMsgPtr&) {
    sortMessageHistory();
}

// Loads up to `limit` messages older than the oldest loaded one and returns how many were really
// added, which can be fewer than the store returned.
int ConversationModel::loadEarlierMessages(std::uint32_t limit) {
    KVMessageManager* manager = messageManager();
    if (!manager || limit == 0) {
        return 0;
    }
    // With nothing loaded, the invalid date and id 0 are passed on, which asks for the chat's
    // newest page.
    QDateTime before;
    std::uint64_t localId = 0;
    if (!history_.isEmpty()) {
        before = history_.first()->time();
        localId = history_.first()->localId();
    }
    const int loadedBefore = int(history_.size());
    earlierLookup_.reset();
    QList<MCMsgPtr> page = manager->getMessagesBefore(before, localId, int(limit), buddyPID_);
    // A page may hold a message that is already loaded (one appended meanwhile with an older time).
    QSet<std::uint64_t> loaded;
    for (const MCMsgPtr& m : std::as_const(history_)) {
        loaded.insert(m->localId());
    }
    // Taken before duplicates are removed: whether the page was short depends on what the store
    // returned, not on what is left of it.
    const qsizetype returned = page.size();
    page.removeIf([&loaded](const MCMsgPtr& m) { return !m || loaded.contains(m->localId()); });
    // A short page reached the chat's first item: everything is loaded, so the count is exact. A full
    // page only proves a lower bound; an unknown count is left to the store's count.
    const auto loadedNow = std::uint32_t(loadedBefore + page.size());
    // With 20 loaded and a limit of 50, a page of 30 new messages sets the count to exactly 50. A
    // full page of 50 proves at least 70, so a known 60 rises to 70 while a known 200 stays.
    if (returned < qsizetype(limit)) {
        imCount_ = loadedNow;
    } else if (imCount_ && *imCount_ < loadedNow) {
        imCount_ = loadedNow;
    }
    if (!page.isEmpty()) {
        history_ += page;
        sortMessageHistory();
    }
    return int(page.size());
}

// Index 0 is answered even for an empty history, with an empty list; any other index outside the
// history gives no value.
std::optional<QList<MCMsgPtr>> ConversationModel::getMessagesFromIndex(int index) const {
    if (index == 0) {
        return history_;
    }
    if (index < 0 || index >= int(history_.size())) {
        return std::nullopt;
    }
    return history_.mid(index);
}

// Starts the page ten messages above the wanted one: index 25 gives 15, and indexes up to 10 give
// 0. A message that is not found (-1) also gives 0. The search compares pointers, so another
// wrapper of the same row is not found.
int ConversationModel::pageIndexOfMessage(const MCMsgPtr& message) const {
    const qsizetype index = history_.indexOf(message);
    return index > 10 ? int(index - 10) : 0;
}

// Returns the messages that were really new to the loaded history, in the order they were given.
// Nulls and ids already loaded are skipped.
QList<MCMsgPtr> ConversationModel::appendMessagesToHistory(const QList<MCMsgPtr>& messages) {
    loadMessageHistoryIfNeeded();
    QSet<std::uint64_t> loaded;
    for (const MCMsgPtr& m : std::as_const(history_)) {
        loaded.insert(m->localId());
    }
    QList<MCMsgPtr> appended;
    for (const MCMsgPtr& m : messages) {
        if (m && !loaded.contains(m->localId())) {
            // Recorded at once, so an id given twice in the same call is added once.
            loaded.insert(m->localId());
            appended.append(m);
        }
    }
    if (!appended.isEmpty()) {
        history_ += appended;
        sortMessageHistory();
        earlierLookup_.reset();
        // A chat that is not on screen keeps only its newest page in memory. The returned list may
        // therefore hold messages that were trimmed away again here.
        if (!shownOnScreen_) {
            dropOldestLoaded(int(kPageSize));
        }
    }
    // Read after sorting and trimming, so this is the newest loaded time even if the appended
    // messages were older.
    lastHistoryAppendDate_ = history_.isEmpty() ? QDateTime() : history_.last()->time();
    if (inputState_) {
        inputState_->lastVisibleRow.reset();
        inputState_->keepsLastVisibleRow = true;
    }
    addToImCount(std::uint32_t(appended.size()));
    isVisibleInChats_ = true;
    // Already listed: nothing to save or announce for every message of an open chat.
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    if (counters && !counters->isVisibleInChats(buddyPID_)) {
        counters->setVisibleInChatList(true, buddyPID_, false);
    }
    isDirty_ = true;
    // The next access to the history runs loadHistory again and posts its notification; the
    // messages already loaded stay.
    isFreshConversation_ = false;
    return appended;
}

MCMsgPtr ConversationModel::appendMessageToHistory(const MCMsgPtr& message) {
    const QList<MCMsgPtr> appended = appendMessagesToHistory({message});
    return appended.isEmpty() ? nullptr : appended.first();
}

// Gives no value for empty input, the input itself when none of it is loaded, and otherwise just
// the messages that are loaded.
std::optional<QList<MCMsgPtr>> ConversationModel::updateMessagesInHistory(const QList<MCMsgPtr>& messages) {
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    loadMessageHistoryIfNeeded();
    QHash<std::uint64_t, MCMsgPtr> loaded;
    for (const MCMsgPtr& m : std::as_const(history_)) {
        loaded.insert(m->localId(), m);
    }
    QList<MCMsgPtr> selection;
    for (const MCMsgPtr& m : messages) {
        if (m && loaded.contains(m->localId())) {
            selection.append(m);
        }
    }
    if (selection.isEmpty()) {
        return messages;
    }
    for (const MCMsgPtr& fresh : std::as_const(selection)) {
        const MCMsgPtr& mine = loaded[fresh->localId()];
        // The loaded object stays and takes over the new row, so whoever already holds that object
        // sees the change. The sort below is needed because the new row may carry another time.
        if (mine != fresh) {
            mine->setInnerMessage(fresh->row());
        }
    }
    sortMessageHistory();
    return selection;
}

void ConversationModel::deleteMessage(const MCMsgPtr& message) {
    // clearHistory sets this flag while it removes messages one by one; a removal that leads back
    // here must not change the count or the list a second time.
    if (inDeleteAll_ || !message) {
        return;
    }
    if (imCount_ && *imCount_ > 0) {
        --*imCount_;
    }
    if (KVMessageManager* manager = messageManager()) {
        manager->removeMessage(message->localId());
    }
    earlierLookup_.reset();
    // Matched by local id, so the caller may pass another wrapper of the same row.
    history_.removeIf([&message](const MCMsgPtr& m) { return m->localId() == message->localId(); });
    scheduleSaveMessagesOperation();
    if (history_.isEmpty()) {
        isFreshConversation_ = true;
    }
    // The chat list must not keep showing a deleted text: the chat's newest remaining message is fetched.
    if (lastMsg_ && lastMsg_->localId() == message->localId()) {
        lastMsg_.reset();
        startLastMsgLoad();
    }
}

void ConversationModel::clearHistory() {
    if (inDeleteAll_) {
        return;
    }
    inDeleteAll_ = true;
    // The list is emptied first and the removal walks a local copy, so nothing can alter the list
    // being walked.
    const QList<MCMsgPtr> old = std::exchange(history_, {});
    unreadCount_ = 0;
    lastHistoryAppendDate_ = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-1000);
    isDirty_ = false;
    isFreshConversation_ = true;
    inputState_.reset();
    const std::shared_ptr<Buddy> peer = buddy();
    // The notification is posted without a sender; the shared pointer in its info names the model
    // and keeps it alive while observers run.
    QVariantMap userInfo{{QStringLiteral("model"), QVariant::fromValue(shared_from_this())}};
    if (peer) {
        userInfo.insert(QStringLiteral("yavId"), peer->buddyInfo().value(QStringLiteral("yavId")));
    }
    for (const MCMsgPtr& m : old) {
        m->remove();
    }
    if (KVMessageManager* manager = messageManager()) {
        manager->removeHistoryForPid(buddyPID_);
    }
    inDeleteAll_ = false;
    imCount_ = 0;
    earlierLookup_.reset();
    // Nothing is left to show in the chat list; a fetch still running must not bring the old text back.
    const bool hadLast = lastMsg_ != nullptr;
    lastMsg_.reset();
    lastMessageDirty_ = false;
    ++lastMsgLoadGeneration_;
    platform::NotificationCenter::instance().post(kConversationModelDidClearHistoryNotification, nullptr,
                                                  userInfo);
    if (hadLast) {
        platform::NotificationCenter::instance().post(kConversationModelDidLoadLastMessageNotification, this);
    }
}

// Last message

MCMsgPtr ConversationModel::lastMsg() {
    // Returns null while the first fetch is running; the notification tells when to ask again.
    // Since startLastMsgLoad clears the flag, a chat with nothing stored is not fetched on every
    // call.
    if (!lastMsg_ && lastMessageDirty_) {
        startLastMsgLoad();
    }
    return lastMsg_;
}

void ConversationModel::startLastMsgLoad() {
    lastMessageDirty_ = false;
    // Each start takes a new number. If fetch 5 is still running when fetch 6 starts, the result
    // of 5 no longer matches and is dropped, whichever finishes first.
    const std::uint64_t generation = ++lastMsgLoadGeneration_;
    const std::weak_ptr<ConversationModel> weak = weak_from_this();
    const QString pid = buddyPID_;
    // The job carries the pid by value and only a weak pointer, so the background thread never
    // touches the model and a model released meanwhile is simply skipped.
    fetchQueue().add([weak, pid, generation] {
        std::optional<KVMessage> row = newestStoredRow(pid);
        platform::runOnMainQueue([weak, row = std::move(row), generation] {
            const std::shared_ptr<ConversationModel> self = weak.lock();
            // A last message set while the fetch ran wins over the fetched row.
            if (!self || self->lastMsgLoadGeneration_ != generation || self->lastMsg_) {
                return;
            }
            // With nothing stored the notification still tells the list that the fetch is done.
            if (row) {
                self->lastMsg_ = MCMsg::wrap(*row);
            }
            platform::NotificationCenter::instance().post(kConversationModelDidLoadLastMessageNotification,
                                                          self.get());
        });
    });
}

void ConversationModel::setLastMsg(const MCMsgPtr& message) {
    lastMsg_ = message;
    // Setting null leaves the flag alone, so it does not by itself cause a new fetch.
    if (message) {
        lastMessageDirty_ = false;
    }
}

// Reads what is loaded and, unlike lastMsg(), starts no fetch.
QString ConversationModel::lastMessage() const {
    return lastMsg_ ? lastMsg_->text() : QString(QLatin1String(""));
}

QString ConversationModel::lastMessagePreviewText() const {
    return lastMsg_ ? lastMsg_->previewText() : QString(QLatin1String(""));
}

// Types not listed have no icon and give a null string.
QString ConversationModel::previewIconForType(std::int32_t type) {
    switch (type) {
    case 500:
        return QStringLiteral("photo_icon_small");
    case 501:
        return QStringLiteral("video_icon_small");
    case 600:
        return QStringLiteral("location_icon_small");
    case 701:
        return QStringLiteral("alarmclock_icon_small");
    case 702:
    case 707:
        return QStringLiteral("user_add_icon");
    case 703:
    case 704:
        return QStringLiteral("user_remove_icon");
    case 708:
        return QStringLiteral("micropost_icon_dialog");
    default:
        return {};
    }
}

QString ConversationModel::lastMessagePreviewIcon() const {
    return lastMsg_ ? previewIconForType(lastMsg_->type()) : QString();
}

// A chat without a loaded last message, or with an invalid time, counts as 1970 and so orders as
// older than any dated chat.
QDateTime ConversationModel::lastMessageTime() const {
    return lastMsg_ && lastMsg_->time().isValid() ? lastMsg_->time()
                                                  : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

// Reads the store on the caller's thread and waits for it, unlike lastMsg(); no model's state
// changes.
MCMsgPtr ConversationModel::loadLastMsgForPid(const QString& pid) {
    const std::optional<KVMessage> row = newestStoredRow(pid);
    return row ? MCMsg::wrap(*row) : nullptr;
}

// Counters

void ConversationModel::refreshImCountFromStore() {
    const std::shared_ptr<MessageDatabase> db = store();
    if (!db || !db->isOpen() || buddyPID_.isEmpty()) {
        return;
    }
    const MessageDatabase::Reader reader = db->read();
    const int count = reader.count(buddyPID_);
    // A failed read tells nothing: the count stays as it was rather than becoming 0.
    if (reader.status() == StoreStatus::Ok) {
        imCount_ = std::uint32_t(std::max(0, count));
    }
}

// Counted from the store once, then kept up to date by appends, loads and deletions. If the count
// cannot be read, this returns 0 but the count stays unknown, so the next call tries again.
std::uint32_t ConversationModel::imCount() {
    if (!imCount_) {
        refreshImCountFromStore();
    }
    return imCount_.value_or(0);
}

void ConversationModel::addToImCount(std::uint32_t added) {
    // An unknown count stays unknown: starting it at `added` would pass off the new messages as
    // the whole chat.
    if (imCount_) {
        *imCount_ += added;
    }
}

// With a known count this is a comparison: 50 loaded of 120 means there are more. Otherwise the
// store is asked for a single row before the oldest loaded one.
bool ConversationModel::hasEarlierMessages() {
    const std::uint64_t oldest = history_.isEmpty() ? 0 : history_.first()->localId();
    if (imCount_) {
        return *imCount_ != 0 && std::uint32_t(history_.size()) < *imCount_;
    }
    // The cached answer holds only for the oldest message it was asked for; another oldest id asks
    // the store again.
    if (earlierLookup_ && earlierLookup_->first == oldest) {
        return earlierLookup_->second;
    }
    const std::shared_ptr<MessageDatabase> db = store();
    if (!db || !db->isOpen() || buddyPID_.isEmpty()) {
        return false;
    }
    const MessageDatabase::Reader reader = db->read();
    const QDateTime before = history_.isEmpty() ? QDateTime() : history_.first()->time();
    const bool found = !reader.pageBefore(buddyPID_, before, oldest, 1).isEmpty();
    // A failed read is not cached, so the next call asks again.
    if (reader.status() != StoreStatus::Ok) {
        return false;
    }
    earlierLookup_ = std::pair(oldest, found);
    return found;
}

bool ConversationModel::isEmpty() {
    if (imCount_.value_or(0) != 0) {
        return false;
    }
    // A zero or unknown count proves nothing: the store decides, and one item of the chat is enough to
    // look for, so a long chat is not counted whole for it.
    const std::shared_ptr<MessageDatabase> db = store();
    if (!db || !db->isOpen() || buddyPID_.isEmpty()) {
        // Without a store, only a known zero counts as empty; an unknown count does not.
        return imCount_ && *imCount_ == 0;
    }
    const MessageDatabase::Reader reader = db->read();
    const bool stored = reader.lastMessage(buddyPID_).has_value();
    // A failed read must not make a chat look empty, so the answer is no.
    if (reader.status() != StoreStatus::Ok) {
        return false;
    }
    if (!stored) {
        imCount_ = 0;
        return true;
    }
    if (imCount_) {
        imCount_.reset(); // a wrong zero: counted again when next asked
    }
    return false;
}

// Search

bool ConversationModel::matchesSearchKey(const QString& key, const QString& displayName, const QString& uid,
                                         const QStringList& numbers) {
    // Key and fields are folded the same way before comparing. Numbers match anywhere inside but
    // keep their punctuation: "234" finds "+1234" but not "12-34".
    const QString k = searchForm(key);
    const QString name = searchForm(displayName);
    const QString id = searchForm(uid);
    if (name.startsWith(k) || id.startsWith(k) || name.contains(k) || id.contains(k)) {
        return true;
    }
    return std::any_of(numbers.cbegin(), numbers.cend(),
                       [&k](const QString& n) { return searchForm(n).contains(k); });
}

bool ConversationModel::matchesSearchKey(const QString& key) {
    const std::shared_ptr<Buddy> peer = buddy();
    if (!peer) {
        return false;
    }
    return matchesSearchKey(key, peer->displayName(), peer->uid(), peer->phoneNumbers());
}

// Saving

void ConversationModel::scheduleSaveMessagesOperation() {
    // The work hops to the main queue, where the flag is tested and set. Requests that arrive
    // while a save is already waiting are dropped, so a burst of deletions leads to one save.
    const std::weak_ptr<ConversationModel> weak = weak_from_this();
    platform::runOnMainQueue([weak] {
        const std::shared_ptr<ConversationModel> self = weak.lock();
        if (!self || self->isSaveOperationTriggered_) {
            return;
        }
        self->isDirty_ = true;
        self->isSaveOperationTriggered_ = true;
        self->saveCall_ = platform::Clock::instance().callAfter(
            kSaveDelayMs, self.get(), [raw = self.get()] { raw->internalScheduleSaveMessagesOperation(); });
    });
}

void ConversationModel::internalScheduleSaveMessagesOperation() {
    // Cleared before anything else: while it is set, the rescheduling below would be ignored.
    isSaveOperationTriggered_ = false;
    if (isSaving_) {
        scheduleSaveMessagesOperation();
        return;
    }
    saveMessagesHistoryIfNeeded();
}

void ConversationModel::saveMessagesHistoryIfNeeded() {
    // Every message is stored by the message store; the step only marks that a save ran.
    struct Saving {
        // The destructor lowers the flag on every way out of the function.
        std::atomic<bool>& flag;
        ~Saving() { flag = false; }
    } saving{isSaving_};
    isSaving_ = true;
    ++saveSteps_;
}

// Copies the state as it stands and starts no fetch or count; an unknown count stays unknown in
// the copy.
ConversationModelSnapshot ConversationModel::snapshot() const {
    ConversationModelSnapshot s;
    s.buddyPID = buddyPID_;
    s.inputState = inputState_;
    s.lastMsgLoaded = isLastMsgLoaded();
    s.lastMessage = lastMessage();
    s.unreadCount = unreadCount_;
    s.imCount = imCount_;
    s.isVisibleInChats = isVisibleInChats_;
    return s;
}

QVariant ConversationModel::valueForKey(const QString& key) {
    // Answered before the contact is looked up, so a chat whose contact is missing can still be
    // ordered by time. The other keys give an empty value without a contact.
    if (key == kChatKeyLastMessageTime) {
        // The list orders by it: a chat whose last message is not loaded yet fetches it now, and its
        // arrival orders the list again.
        lastMsg();
        return lastMessageTime();
    }
    const std::shared_ptr<Buddy> peer = buddy();
    if (!peer) {
        return {};
    }
    if (key == kChatKeyDisplayName) {
        return peer->displayName();
    }
    if (key == kChatKeyUid) {
        return peer->uid();
    }
    if (key == kChatKeyAllNumbers) {
        return peer->phoneNumbers();
    }
    return {};
}

FilterPredicate ConversationModel::searchPredicateForKey(const QString& key) {
    FilterPredicate predicate;
    predicate.format = QStringLiteral("chat search: ") + key;
    predicate.keys = {kChatKeyDisplayName, kChatKeyUid, kChatKeyAllNumbers};
    // The key is captured by value, so the predicate can outlive the call. The values must arrive
    // in the order of `keys`; the size check keeps the indexing below within range.
    predicate.test = [key](const QVariantList& values) {
        return values.size() == 3 &&
               matchesSearchKey(key, values[0].toString(), values[1].toString(), values[2].toStringList());
    };
    return predicate;
}
