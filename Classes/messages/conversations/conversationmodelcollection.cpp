/*
 * Keeps one model per chat, in a list that gives the order and in a map that finds a model by pid,
 * and turns message notifications into changes of the right model. A notification is resolved to
 * its message on the posting thread, carried to the main thread, and handed to a handler that
 * finds or creates the chat through addModelForBuddy. Models also come in from stored rows,
 * without the add notifications. Typing is followed in two alternating ways: a subscription waits
 * for the first typing contact, then a repeating timer takes over until nobody types. Closing a
 * chat only hides it, while removing it clears its history and drops the model.
 */
#include "Classes/messages/conversations/conversationmodelcollection.h"

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QPointer>

namespace {

ConversationModelCollection* sharedCollection = nullptr;

// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals. Each member is tested before it is called, so a test can replace one
// lookup and leave the other to the real accounts.
ConversationModelCollection::Directory& directoryOverride() {
    static ConversationModelCollection::Directory directory;
    return directory;
}

} // namespace

ConversationModelCollection* ConversationModelCollection::collection() {
    if (!sharedCollection) {
        sharedCollection = new ConversationModelCollection();
    }
    return sharedCollection;
}

void ConversationModelCollection::resetForTesting() {
    // The pointer is nulled before the destructor runs, so collection() cannot hand out an
    // instance that is being destroyed; the next call builds a fresh one.
    delete std::exchange(sharedCollection, nullptr);
}

void ConversationModelCollection::setDirectoryForTesting(Directory directory) {
    directoryOverride() = std::move(directory);
}

// An override answers before the accounts are looked at, so it works with no ContactAccounts
// present. The result is null for a blank pid and while there are no accounts or no merged list.
std::shared_ptr<Buddy> ConversationModelCollection::buddyForPid(const QString& pid) {
    if (pid.isEmpty()) {
        return nullptr;
    }
    if (const auto& lookup = directoryOverride().buddyForPid) {
        return lookup(pid);
    }
    if (!ContactAccounts::shared()) {
        return nullptr;
    }
    CompositeBuddyList* list = ContactAccounts::shared()->compositeList();
    return list ? list->getBuddyByPid(pid) : nullptr;
}

QStringList ConversationModelCollection::profileUids() {
    if (const auto& uids = directoryOverride().profileUids) {
        return uids();
    }
    QStringList result;
    ContactAccounts* accounts = ContactAccounts::shared();
    if (!accounts) {
        return result;
    }
    for (const AccountPtr& account : accounts->profilesList()) {
        const QString uid = ContactAccount::of(account)->uid();
        // A profile without a uid contributes nothing, so the store is never asked for chats of a
        // blank profile.
        if (!uid.isEmpty()) {
            result.append(uid);
        }
    }
    return result;
}

ConversationModelCollection::ConversationModelCollection() {
    auto& center = platform::NotificationCenter::instance();
    // Messages post on the thread that changes them; the chats are changed on the main thread.
    auto forward = [this](void (ConversationModelCollection::*handler)(const MCMsgPtr&)) {
        // Adapts a member handler to a notification callback. The handler is stored as a member
        // pointer, so the four message subscriptions share one thread hop.
        return [this, handler](const platform::Notification& n) {
            // The strong pointer is taken here, on the posting thread, because the sender is a raw
            // pointer that may dangle by the time the main queue runs. The queued lambda then
            // keeps the message alive.
            const MCMsgPtr message = messageOf(n);
            if (!message) {
                return;
            }
            // On the main thread the handler runs at once, so the model has already changed when
            // this callback returns.
            if (platform::isMainThread()) {
                (this->*handler)(message);
                return;
            }
            // The collection can be deleted between queueing and running; the guard then reads
            // null and the message is dropped.
            QPointer<ConversationModelCollection> guard(this);
            platform::runOnMainQueue([guard, handler, message] {
                if (guard) {
                    (guard.data()->*handler)(message);
                }
            });
        };
    };
    // The callbacks capture this, so their subscriptions are held in a member and released by the
    // destructor.
    messageSubscriptions_.push_back(center.subscribe(kMsgReceivedNotification, nullptr,
                                                     forward(&ConversationModelCollection::onMsgReceived)));
    messageSubscriptions_.push_back(center.subscribe(kMsgDeletedNotification, nullptr,
                                                     forward(&ConversationModelCollection::onMsgDeleted)));
    messageSubscriptions_.push_back(center.subscribe(
        kMsgBecomeDirtyNotification, nullptr, forward(&ConversationModelCollection::onMsgBecomeDirty)));
    messageSubscriptions_.push_back(
        center.subscribe(kMsgTimePropertyChangedNotification, nullptr,
                         forward(&ConversationModelCollection::onMsgTimePropertyChanged)));
    center.observe(kMsgReadNotification, this, [](const platform::Notification&) {
        // The badges follow the unread counters, which announce their own changes.
    });
    center.observe(kProfileRemovedNotification, this, [this](const platform::Notification& n) {
        onProfileRemoved(n.userInfo.value(QStringLiteral("account")).value<AccountPtr>());
    });
    subscribeForBuddyTypingStatusNotification();
}

ConversationModelCollection::~ConversationModelCollection() {
    // Subscriptions go first: their callbacks use this and must not fire into a half-destroyed
    // object.
    messageSubscriptions_.clear();
    typingSubscription_.reset();
    stopTypingTimer();
}

MCMsgPtr ConversationModelCollection::messageOf(const platform::Notification& n) {
    // The subscription runs on the posting thread, while the message that posts is alive.
    auto* message = static_cast<MCMsg*>(const_cast<void*>(n.sender));
    if (!message) {
        return nullptr;
    }
    // Yields null when no shared pointer owns the message, or when the last owner is already gone,
    // as in a post from its destructor. The caller then ignores the notification.
    return message->weak_from_this().lock();
}

QVariantMap ConversationModelCollection::modelInfo(const ConversationModelPtr& model) {
    return {{QStringLiteral("model"), QVariant::fromValue(model)}};
}

ConversationModelPtr ConversationModelCollection::modelForPid(const QString& pid) const {
    if (pid.isEmpty()) {
        return nullptr;
    }
    // An unknown pid gives a default-constructed pointer, which is null, so lookups never create
    // an entry.
    return modelsMap_.value(pid);
}

ConversationModelPtr ConversationModelCollection::modelForBuddy(const std::shared_ptr<Buddy>& buddy) const {
    return modelForBuddy(buddy.get());
}

ConversationModelPtr ConversationModelCollection::modelForBuddy(const Buddy* buddy) const {
    return buddy ? modelForPid(buddy->pid()) : nullptr;
}

// The list and the map must change together. The caller has to check first that the pid is new: a
// second model for it would replace the map entry while the list kept both. The key is the pid at
// this moment, so it has to be set before the call and stay the same afterwards.
void ConversationModelCollection::insertModel(const ConversationModelPtr& model) {
    models_.append(model);
    modelsMap_.insert(model->buddyPID(), model);
}

// Finds the chat or makes it; an existing model comes back without any add notification. Null for
// a null contact or a blank pid, which could not serve as a key.
ConversationModelPtr ConversationModelCollection::addModelForBuddy(const std::shared_ptr<Buddy>& buddy) {
    if (!buddy) {
        return nullptr;
    }
    ConversationModelPtr model = modelForBuddy(buddy);
    if (!model) {
        const QString pid = buddy->pid();
        if (pid.isEmpty()) {
            return nullptr;
        }
        // Its count is unknown until asked for, so a chat made anew for a contact with stored history
        // does not look empty: the store counts it then.
        model = ConversationModel::createWithBuddy(buddy);
        auto& center = platform::NotificationCenter::instance();
        const QVariantMap info = modelInfo(model);
        // Posted before the insertion, so observers still see the old list; after the second post
        // the model can be looked up by pid.
        center.post(kConversationModelWillAddModelNotification, this, info);
        insertModel(model);
        center.post(kConversationModelDidAddModelNotification, this, info);
        ConversationSaver::saveState(true);
    }
    // Does nothing while the subscription is active. It matters after a typing tick that found no
    // chats, which leaves neither timer nor subscription behind.
    if (!models_.isEmpty()) {
        subscribeForBuddyTypingStatusNotification();
    }
    return model;
}

void ConversationModelCollection::closeModelForBuddy(const std::shared_ptr<Buddy>& buddy) {
    if (buddy) {
        closeModelForPid(buddy->pid());
    }
}

// Hides the chat but keeps its model and loaded history, so a later message reuses the same
// object. The helper is told even when no model is loaded for the pid, and the change is posted in
// both cases.
void ConversationModelCollection::closeModelForPid(const QString& pid) {
    if (const ConversationModelPtr model = modelForPid(pid)) {
        model->setIsVisibleInChats(false);
        model->setLeaveOpened(false);
    }
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->setVisibleInChatList(false, pid, true);
    }
    platform::NotificationCenter::instance().post(kConversationModelCollectionDidChangeNotification, this);
}

void ConversationModelCollection::closeAllModels() {
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->closeAllModels(true);
    }
    platform::NotificationCenter::instance().post(kConversationModelCollectionDidChangeNotification, this);
}

void ConversationModelCollection::removeModelForBuddy(const std::shared_ptr<Buddy>& buddy) {
    if (buddy) {
        removeModelForPid(buddy->pid());
    }
}

void ConversationModelCollection::removeModelForPid(const QString& pid) {
    // This local pointer, with the one in the user info, keeps the model alive until the last
    // notification has been delivered, although both containers have let it go by then.
    const ConversationModelPtr model = modelForPid(pid);
    if (!model) {
        return;
    }
    auto& center = platform::NotificationCenter::instance();
    const QVariantMap info = modelInfo(model);
    center.post(kConversationModelWillRemoveModelNotification, this, info);
    // The history is cleared while the model is still registered, so code that runs during the
    // clearing can find the chat by pid.
    model->clearHistory();
    models_.removeAll(model);
    modelsMap_.remove(pid);
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->removeConversationModelMetadataForPid(pid);
    }
    center.post(kConversationModelDidRemoveModelNotification, this, info);
}

void ConversationModelCollection::markAllMessagesAsRead() {
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->resetAllUnreadCounters();
    }
}

void ConversationModelCollection::addModelsFromRows(const QList<KVConversationModel>& rows,
                                                    bool needContact) {
    for (const KVConversationModel& row : rows) {
        // A loaded chat is never replaced by its row, which protects its live state and makes
        // repeated loading harmless. With B loaded, the rows A, A, B and a blank pid add a single
        // model, for A.
        if (row.pid.isEmpty() || modelsMap_.contains(row.pid)) {
            continue;
        }
        if (needContact && !buddyForPid(row.pid)) {
            continue;
        }
        ConversationModelPtr model = ConversationModel::create();
        // A model that cannot be filled is discarded. insertModel takes the key from the model, so
        // filling must have set the pid by now.
        if (ConversationSaver::fillConversationModel(*model, row)) {
            insertModel(model);
        }
    }
}

void ConversationModelCollection::loadFromCoreData() {
    const QStringList uids = profileUids();
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    if (uids.isEmpty() || !store || !store->isOpen()) {
        return;
    }
    // No contact is required here, so a stored chat loads even when its contact cannot be found;
    // addRequierdModelsForPids does require one.
    addModelsFromRows(store->read().conversationsForProfiles(uids), false);
}

void ConversationModelCollection::addRequierdModelsForPids(const QStringList& pids) {
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    if (pids.isEmpty() || !store || !store->isOpen()) {
        return;
    }
    addModelsFromRows(store->read().conversations(pids), true);
    if (!models_.isEmpty()) {
        subscribeForBuddyTypingStatusNotification();
    }
}

// Inactive chats

double ConversationModelCollection::closeInactiveChatsInterval() {
    const QVariantList choice = platform::UserDefaults::standard().value(kCloseInactiveChatsKey).toList();
    // The setting is a list whose first element is a number of seconds. A missing value, or one
    // that is not a list, gives 0, and a negative number is raised to 0; both mean that chats are
    // not closed by age.
    return choice.isEmpty() ? 0 : std::max(0.0, choice.first().toDouble());
}

// Removes no model; it only changes visibility. With an interval of 86400, a chat last active 25
// hours ago is hidden either way. One active an hour ago is shown again if showRecent is set, and
// otherwise left as it is, so a chat closed by hand stays closed.
void ConversationModelCollection::deleteModelsAccordingToUserTimePrefs(bool showRecent) {
    const double interval = closeInactiveChatsInterval();
    const QDateTime now = platform::Clock::instance().now();
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    // The loop runs over a copy, so a change of models_ by the code it calls cannot invalidate the
    // iteration.
    const QList<ConversationModelPtr> models = models_;
    for (const ConversationModelPtr& model : models) {
        if (interval <= 0) {
            if (showRecent) {
                model->setIsVisibleInChats(true);
            }
            continue;
        }
        // A chat loaded from its row knows no append time yet: its newest stored message decides.
        QDateTime last = model->lastHistoryAppendDate();
        // The later of the two times counts. An invalid append time sorts before every valid one,
        // so a loaded message wins over it.
        if (model->isLastMsgLoaded() && model->lastMessageTime() > last) {
            last = model->lastMessageTime();
        }
        // A time before 1971 is treated like no time at all, which covers a zero epoch value. The
        // store is read only then, sparing a query for chats whose time is known.
        if ((!last.isValid() || last.date().year() < 1971) && store && store->isOpen()) {
            if (const auto row = store->read().lastMessage(model->buddyPID())) {
                last = row->time;
            }
        }
        // Seconds become milliseconds here. A chat exactly at the limit still counts as recent,
        // and one with no known time counts as inactive.
        const bool visible = last.isValid() && last.addMSecs(qint64(interval * 1000)) >= now;
        if (visible && !showRecent) {
            continue;
        }
        model->setIsVisibleInChats(visible);
        if (counters) {
            counters->setVisibleInChatList(visible, model->buddyPID(), false);
        }
    }
}

// Typing

void ConversationModelCollection::subscribeForBuddyTypingStatusNotification() {
    // Makes repeated calls harmless, so the code that adds chats can call this without tracking
    // the state.
    if (typingSubscription_.isActive()) {
        return;
    }
    typingSubscription_ = platform::NotificationCenter::instance().subscribe(
        kBuddyTypingStatusChangedNotification, this,
        [this](const platform::Notification&) { startTypingTimerIfAnyBuddyIsTyping(); });
}

void ConversationModelCollection::unsubscribeFromBuddyTypingStatusNotification() {
    typingSubscription_.reset();
}

void ConversationModelCollection::startTypingTimerIfAnyBuddyIsTyping() {
    if (isAnyBuddyTyping()) {
        startTypingTimer();
    }
}

void ConversationModelCollection::startTypingTimer() {
    // While the timer runs, each tick checks for itself who is typing, so the notification is not
    // needed until the ticks end.
    unsubscribeFromBuddyTypingStatusNotification();
    // Adding a chat can subscribe again while the timer is running. A notification that then
    // arrives must not start the wait over, or frequent ones would keep postponing the tick.
    if (typingTimer_.isPending()) {
        return;
    }
    typingTimer_ = platform::Clock::instance().callAfter(kTypingTickMs, this,
                                                         [this] { updateTypingStatusOfChatBuddies(); });
}

void ConversationModelCollection::stopTypingTimer() {
    typingTimer_.cancel();
}

bool ConversationModelCollection::isAnyBuddyTyping() {
    for (const ConversationModelPtr& model : std::as_const(models_)) {
        const std::shared_ptr<Buddy> buddy = model->buddy();
        // A chat whose contact cannot be resolved has a null buddy and counts as not typing.
        if (buddy && buddy->isTyping()) {
            return true;
        }
    }
    return false;
}

// One tick: refreshes the status of each chat's contact, then either arms the next tick or goes
// back to waiting for a notification.
void ConversationModelCollection::updateTypingStatusOfChatBuddies() {
    // With no chats there is nothing to wait for, so the subscription is not restored;
    // addModelForBuddy does that with the next chat.
    if (models_.isEmpty()) {
        stopTypingTimer();
        return;
    }
    const QList<ConversationModelPtr> models = models_;
    for (const ConversationModelPtr& model : models) {
        if (const std::shared_ptr<Buddy> buddy = model->buddy()) {
            buddy->updateCurrentTypingStatus();
        }
    }
    // Asked after the refresh, so a status that the refresh just ended does not cost another tick.
    if (!isAnyBuddyTyping()) {
        stopTypingTimer();
        subscribeForBuddyTypingStatusNotification();
        return;
    }
    // The delayed call fires once, so each tick has to arm its successor.
    typingTimer_ = platform::Clock::instance().callAfter(kTypingTickMs, this,
                                                         [this] { updateTypingStatusOfChatBuddies(); });
}

// Message notifications

void ConversationModelCollection::onMsgReceived(const MCMsgPtr& message) {
    // The first message of a contact creates the chat. A message without a peer contact, or whose
    // contact has a blank pid, is left out.
    const ConversationModelPtr model = addModelForBuddy(message->peerBuddy());
    if (!model) {
        return;
    }
    model->appendMessageToHistory(message);
    // Posted without a sender, unlike the same notification from closeModelForPid, so an observer
    // cannot rely on the sender to recognise it.
    platform::NotificationCenter::instance().post(kConversationModelCollectionDidChangeNotification, nullptr);
}

void ConversationModelCollection::onMsgDeleted(const MCMsgPtr& message) {
    if (const ConversationModelPtr model = addModelForBuddy(message->peerBuddy())) {
        model->deleteMessage(message);
    }
}

void ConversationModelCollection::onMsgBecomeDirty(const MCMsgPtr& message) {
    if (const ConversationModelPtr model = addModelForBuddy(message->peerBuddy())) {
        model->setLeaveOpened(true);
        // Only a request: the model gathers requests for kSaveDelayMs, so ten messages turning
        // dirty together lead to one save step.
        model->scheduleSaveMessagesOperation();
    }
}

void ConversationModelCollection::onMsgTimePropertyChanged(const MCMsgPtr& message) {
    if (const ConversationModelPtr model = addModelForBuddy(message->peerBuddy())) {
        model->setLeaveOpened(true);
        // The history is ordered by time, so a message with a new time may belong in another
        // place.
        model->handleMessageResent(message);
    }
}

void ConversationModelCollection::onProfileRemoved(const std::shared_ptr<OBJCIM_Profile>& removed) {
    const ContactAccount* account = ContactAccount::of(removed);
    // The account or its list may be missing, and then there are no contacts to go through.
    if (!account || !account->buddyList()) {
        return;
    }
    for (const BuddyPtr& buddy : account->buddyList()->allBuddies()) {
        // Contacts without a chat cost only a lookup, since removeModelForPid returns early for
        // them.
        removeModelForBuddy(buddy);
    }
}
