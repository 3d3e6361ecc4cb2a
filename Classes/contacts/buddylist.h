// The contact list of one account: every Buddy of its contacts (the owning references), its groups and
// the user's own groups, the stand-alone buddies made by uid, and the application of the core's change
// sets to all of them and to the merged list. Owned by the account object. Main thread.
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/group.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>

class CompositeBuddyList;

// What the two section builders give: one title and the members of each section, and whether each section
// is shown (all of them at first).
struct SectionsViewInfo {
    SectionsViewInfo(const QStringList& titles, const QList<QList<BuddyPtr>>& data)
        : sectionsTitle(titles), sectionsData(data), sectionsVisibility(data.size(), true) {}
    QStringList sectionsTitle;
    QList<QList<BuddyPtr>> sectionsData;
    QList<bool> sectionsVisibility;
};

class BuddyList {
public:
    BuddyList() = default;
    ~BuddyList();
    BuddyList(const BuddyList&) = delete;
    BuddyList& operator=(const BuddyList&) = delete;

    QList<BuddyPtr> allBuddies() const { return allBuddies_; }
    QList<GroupPtr> groupList() const { return groupList_; }
    QList<GroupPtr> userGroupList() const { return userGroupList_; }
    void reset();

    QList<GroupPtr> buddyGroupList(const Buddy* buddy) const;
    bool isBuddyInMyBuddyList(const Buddy* buddy) const;
    GroupPtr groupByName(const QString& name) const;

    // A Buddy made by uid alone (no core contact), made on demand when `create`.
    BuddyPtr getBuddy(const QString& uid, bool create);
    bool removeBuddy(const QString& uid);
    // The Buddy of this account's contact `uid`, whether from the tree or made by uid; never makes one.
    BuddyPtr buddyForUid(const QString& uid) const;

    void addObjectToBuddyList(const BuddyPtr& buddy);
    void removeObjectFromBuddyList(const Buddy* buddy);

    // Applies one change set of the account's tree: new groups get a Group, contacts that arrived or
    // moved join their group (a moved contact keeps its Buddy), contacts that left their account lose
    // their Buddy and the app-object slot is cleared. The merged list follows.
    void applyContactListChanges(CompositeBuddyList* composite, const IMContactHandleList& addedGroups,
                                 const IMChildrenByUid& addedContacts, const IMChildrenByUid& removedContacts,
                                 const IMContactHandleList& removedGroups);
    // Builds groups and members from the account's current tree (after its list was loaded).
    void buildFromTree(CompositeBuddyList* composite, IIMProfile* profile);

    // Filters of buddy arrays: filter 1 keeps those online or better (presence 4 and up); any other
    // filter has no predicate, and keeps everyone.
    using BuddyPredicate = std::function<bool(Buddy&)>;
    static BuddyPredicate computePredicateByFilter(int filter);
    static bool isAvailableState(int state) { return state > Buddy::StateOffline; }
    static bool isAvailableBuddy(Buddy& buddy) { return isAvailableState(buddy.state()); }
    static void filterBuddies(int filter, QList<BuddyPtr>& buddies);
    // By display name, ascending, case-insensitively in the interface's collation.
    static void sortBuddies(QList<BuddyPtr>& buddies);
    // One section per group with members left after the filter, titled with the group's name.
    static SectionsViewInfo sectionsInfoForGroups(const QList<GroupPtr>& groups, int filter);
    // Alphabetical sections of the filtered, sorted buddies: one per first letter (upper-cased), then "#"
    // for names that start with anything else; a buddy without a name is in none.
    static SectionsViewInfo buddiesWithSections(int filter, const QList<BuddyPtr>& buddies);

private:
    GroupPtr groupOf(const IMContactHandle& node);
    void forget(CompositeBuddyList* composite, const BuddyPtr& buddy);

    QHash<QString, BuddyPtr> uniqueBuddyObjects_;
    QList<BuddyPtr> allBuddies_;
    QList<GroupPtr> groupList_;
    QList<GroupPtr> userGroupList_;
};
