/*
 * Pulls the whole chat list afresh from the source's callback at each change instead of tracking
 * single additions and removals. setObjects() starts a recalculation only when the list it gets
 * differs from the last; setShouldRecalculate() asks for one even when the chats are the same and
 * only their values changed. The search text acts as a filter predicate held by the base class.
 */
#include "Classes/contactlist/listmodel/chatlistcontroller.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "platform/foundation/notificationcenter.h"

namespace {
const QStringList kModelSetNotifications = {
    QStringLiteral("ConversationModelDidAddModelNotification"),
    QStringLiteral("ConversationModelDidRemoveModelNotification"),
    QStringLiteral("com.jeq.yav.conversationmodelcollectiondidchange"),
    QStringLiteral("conversationModelDidAppendMessageToHistory"),
    QStringLiteral("conversationModelDidClearHistory"),
};
} // namespace

ChatListController::ChatListController(ChatListSource source, QObject* parent)
    : ListController(parent), source_(std::move(source)) {
    setForceNextUpdate(true);
    // Under the hold, the setup calls below only mark a recalculation as due.
    setHoldRecalculations(true);
    setObjects(prepareModelSet());
    // Descending: a chat from 12:00 comes before one from 10:00, and a chat with no valid time
    // comes last.
    addSortDescriptor({QStringLiteral("lastMessageTime"), false, ListComparison::Default});

    auto& center = platform::NotificationCenter::instance();
    center.observe(kBuddyPresenceChangedNotification, this,
                   [this](const platform::Notification&) { setShouldRecalculate(true); });
    center.observe(kProfileStatusChangedNotification, this,
                   [this](const platform::Notification&) { setShouldRecalculate(true); });
    for (const QString& name : kModelSetNotifications)
        center.observe(name, this, [this](const platform::Notification&) { onModelsChange(); });
    center.observe(kUpdateUnreadMessageCountsNotification, this,
                   [this](const platform::Notification&) { onUnreadCountChange(); });

    setHoldRecalculations(false);
    setShouldRecalculate(true);
}

ChatListController::~ChatListController() {
    // The callbacks use source_, which is already destroyed when the base destructor removes its
    // observers.
    platform::NotificationCenter::instance().removeObserver(this);
}

QList<ListObjectPtr> ChatListController::prepareModelSet() const {
    return source_.models ? source_.models() : QList<ListObjectPtr>();
}

void ChatListController::setShouldRecalculate(bool should) {
    // Must come before the base call: without a hold, a changed list clears the flag that the base
    // call sets.
    setObjects(prepareModelSet());
    ListController::setShouldRecalculate(should);
}

void ChatListController::setSearchKey(const QString& key) {
    if (key == searchKey_)
        return;
    // Rebuilt from the old key, so it must run before searchKey_ changes. Going from "an" to "ann"
    // drops the "an" test first; otherwise both would filter.
    if (!searchKey_.isEmpty() && source_.searchPredicate)
        removeFilterPredicate(source_.searchPredicate(searchKey_));
    searchKey_ = key;
    if (!key.isEmpty() && source_.searchPredicate)
        addFilterPredicate(source_.searchPredicate(key));
}

void ChatListController::onModelsChange() {
    setObjects(prepareModelSet());
}

void ChatListController::onUnreadCountChange() {
    setObjects(prepareModelSet());
    setShouldRecalculate(true);
}
