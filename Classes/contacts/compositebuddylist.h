// The one contact list over all accounts: the in-list and not-in-list buddies of every attached
// account's BuddyList and an index from contact pid to Buddy. Owned by ProfilesManager. Main thread;
// getBuddyByPid() may also be called from other threads (the index has its own lock).
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>

// Posted (no sender) when an account's list leaves the merged list.
inline const QString kNotificationProfileBuddyListDetached =
    QStringLiteral("kNotificationProfileBuddyListDetached");

class CompositeBuddyList {
public:
    CompositeBuddyList();
    ~CompositeBuddyList();
    CompositeBuddyList(const CompositeBuddyList&) = delete;
    CompositeBuddyList& operator=(const CompositeBuddyList&) = delete;

    void attachBuddyList(BuddyList* list);
    void detachBuddyList(BuddyList* list);
    // `fresh` takes the place of `old`: old's buddies leave, fresh's join (in the list or not, as each
    // is).
    void updateBuddyList(BuddyList* old, BuddyList* fresh);
    QList<BuddyList*> buddyLists() const { return lists_; }

    void addBuddies(const QList<BuddyPtr>& buddies);
    void addNotInListBuddies(const QList<BuddyPtr>& buddies);
    void removeBuddies(const QList<BuddyPtr>& buddies);
    // A Buddy made for a chat before its contact reached a change set is found by its pid at once, as
    // createIndex() finds it: a message for it is stored without waiting for the change set. Any thread.
    void indexBuddyAhead(const BuddyPtr& buddy);

    // In-list buddies of every account, then the not-in-list ones.
    QList<BuddyPtr> buddies() const;
    QList<BuddyPtr> notInListBuddies() const;
    // Null for an empty pid.
    BuddyPtr getBuddyByPid(const QString& pid) const;
    GroupPtr groupForBuddy(const Buddy* buddy) const;
    void createIndex();

private:
    mutable QRecursiveMutex indexLock_;
    QHash<QString, BuddyPtr> index_;
    QList<BuddyPtr> buddies_;
    QList<BuddyPtr> notInList_;
    // Who is in each list, so that a change set of every contact costs one lookup per contact.
    QSet<const Buddy*> inListMembers_;
    QSet<const Buddy*> notInListMembers_;
    QList<BuddyList*> lists_;
};
