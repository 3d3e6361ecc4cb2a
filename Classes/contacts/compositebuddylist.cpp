/*
 * Keeps the buddies of the attached lists in two arrays, in-list and not-in-list, each paired with
 * a set of raw pointers for quick membership tests, and maps pids to buddies in an index. A buddy
 * is in at most one array: adding it to one takes it out of the other. Attaching only registers a
 * list and rebuilds the index; the arrays are filled by the add methods, which updateBuddyList()
 * calls itself. One lock guards arrays, sets and index, but not the array of attached lists.
 */
#include "Classes/contacts/compositebuddylist.h"

#include "platform/foundation/notificationcenter.h"

#include <QMutexLocker>

CompositeBuddyList::CompositeBuddyList() = default;
CompositeBuddyList::~CompositeBuddyList() = default;

void CompositeBuddyList::attachBuddyList(BuddyList* list) {
    if (!list || lists_.contains(list))
        return;
    lists_.append(list);
    createIndex();
}

void CompositeBuddyList::updateBuddyList(BuddyList* old, BuddyList* fresh) {
    // Detaching comes first so that passing the same list twice reloads it: the other way round,
    // the attach would be ignored as a duplicate and the detach would then leave the list
    // unregistered.
    detachBuddyList(old);
    attachBuddyList(fresh);
    if (!fresh)
        return;
    QList<BuddyPtr> listed;
    QList<BuddyPtr> strangers;
    for (const BuddyPtr& b : fresh->allBuddies())
        (b->isNotInList() ? strangers : listed).append(b);
    addBuddies(listed);
    addNotInListBuddies(strangers);
}

void CompositeBuddyList::detachBuddyList(BuddyList* list) {
    if (!list || !lists_.contains(list))
        return;
    // Taken from what the list holds now, so a list must be detached while it still has its
    // buddies: one it dropped earlier is not removed from the arrays here.
    QSet<const Buddy*> leaving;
    for (const BuddyPtr& b : list->allBuddies())
        leaving.insert(b.get());
    {
        QMutexLocker lock(&indexLock_);
        auto leavingOne = [&leaving](const BuddyPtr& b) { return leaving.contains(b.get()); };
        buddies_.removeIf(leavingOne);
        notInList_.removeIf(leavingOne);
        inListMembers_.subtract(leaving);
        notInListMembers_.subtract(leaving);
    }
    // Must precede createIndex(), which walks the attached lists and would enter the leaving
    // buddies again. The notification goes last, so observers find the index already rebuilt.
    lists_.removeAll(list);
    createIndex();
    platform::NotificationCenter::instance().post(kNotificationProfileBuddyListDetached);
}

void CompositeBuddyList::addBuddies(const QList<BuddyPtr>& buddies) {
    QMutexLocker lock(&indexLock_);
    // A first list (the stored one at start) fills the index and the members at once, not by doubling.
    if (index_.isEmpty())
        index_.reserve(buddies.size());
    if (inListMembers_.isEmpty())
        inListMembers_.reserve(buddies.size());
    for (const BuddyPtr& b : buddies) {
        if (notInListMembers_.remove(b.get()))
            notInList_.removeAll(b);
        if (!inListMembers_.contains(b.get())) {
            inListMembers_.insert(b.get());
            buddies_.append(b);
        }
        // Runs for members already present too, and replaces whatever the pid led to, such as a
        // Buddy indexed ahead.
        index_.insert(b->pid(), b);
    }
}

void CompositeBuddyList::addNotInListBuddies(const QList<BuddyPtr>& buddies) {
    QMutexLocker lock(&indexLock_);
    for (const BuddyPtr& b : buddies) {
        if (inListMembers_.remove(b.get()))
            buddies_.removeAll(b);
        if (!notInListMembers_.contains(b.get())) {
            notInListMembers_.insert(b.get());
            notInList_.append(b);
        }
        index_.insert(b->pid(), b);
    }
}

void CompositeBuddyList::removeBuddies(const QList<BuddyPtr>& buddies) {
    QMutexLocker lock(&indexLock_);
    for (const BuddyPtr& b : buddies) {
        if (inListMembers_.remove(b.get()))
            buddies_.removeAll(b);
        if (notInListMembers_.remove(b.get()))
            notInList_.removeAll(b);
        const QString pid = b->pid();
        // The pid may lead to another Buddy by now: if B was added after A under the same pid,
        // removing A must leave B findable.
        if (index_.value(pid) == b)
            index_.remove(pid);
    }
}

void CompositeBuddyList::indexBuddyAhead(const BuddyPtr& buddy) {
    if (!buddy)
        return;
    // A pid is made anew at each call (two strings joined), so it is made once here.
    const QString pid = buddy->pid();
    QMutexLocker lock(&indexLock_);
    // An existing entry wins, and neither array is touched.
    if (!index_.contains(pid))
        index_.insert(pid, buddy);
}

QList<BuddyPtr> CompositeBuddyList::buddies() const {
    QMutexLocker lock(&indexLock_);
    return buddies_;
}

QList<BuddyPtr> CompositeBuddyList::notInListBuddies() const {
    QMutexLocker lock(&indexLock_);
    return notInList_;
}

BuddyPtr CompositeBuddyList::getBuddyByPid(const QString& pid) const {
    if (pid.isEmpty())
        return nullptr;
    QMutexLocker lock(&indexLock_);
    return index_.value(pid);
}

GroupPtr CompositeBuddyList::groupForBuddy(const Buddy* buddy) const {
    for (BuddyList* list : lists_)
        for (const GroupPtr& g : list->groupList())
            if (g->containsBuddy(buddy))
                return g;
    return nullptr;
}

void CompositeBuddyList::createIndex() {
    QMutexLocker lock(&indexLock_);
    index_.clear();
    // Order decides who owns a shared pid: a not-in-list buddy replaces an in-list one, and the
    // lists' other buddies only fill gaps.
    for (const BuddyPtr& b : std::as_const(buddies_))
        index_.insert(b->pid(), b);
    for (const BuddyPtr& b : std::as_const(notInList_))
        index_.insert(b->pid(), b);
    // Buddies made for chats before their contact was listed are found too.
    for (BuddyList* list : std::as_const(lists_))
        for (const BuddyPtr& b : list->allBuddies())
            if (!index_.contains(b->pid()))
                index_.insert(b->pid(), b);
}
