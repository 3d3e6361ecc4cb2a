/*
 * Keeps one account's contacts and groups in step with the core contact tree and cuts them into
 * titled sections for display. A whole tree enters through buildFromTree(), which passes it on as
 * a change set made of additions only; applyContactListChanges() updates the groups, the Buddies'
 * group pointers and the merged list. Buddies of core contacts are held in allBuddies_, while
 * those made from a bare uid live apart in uniqueBuddyObjects_. The section builders change
 * neither: they filter and sort copies.
 */
#include "Classes/contacts/buddylist.h"

#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/contactaccount.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

BuddyList::~BuddyList() {
    // The core contacts outlive this list only while their profile does; their slots must not point at
    // objects that are gone.
    for (const BuddyPtr& b : std::as_const(allBuddies_))
        if (!b->cim().isNull() && ContactAppObject::of(b->cim()) == b.get())
            ContactAppObject::set(b->cim(), nullptr);
    for (const GroupPtr& g : std::as_const(groupList_))
        if (!g->ict().isNull() && ContactAppObject::of(g->ict()) == g.get())
            ContactAppObject::set(g->ict(), nullptr);
}

void BuddyList::reset() {
    groupList_.clear();
    allBuddies_.clear();
    uniqueBuddyObjects_.clear();
}

QList<GroupPtr> BuddyList::buddyGroupList(const Buddy* buddy) const {
    QList<GroupPtr> groups;
    for (const GroupPtr& g : groupList_)
        if (g->containsBuddy(buddy))
            groups << g;
    return groups;
}

// A contact whose single group is the recent one does not count, nor does one in no group. Recent
// plus one other group gives two entries, so the flag is not looked at.
bool BuddyList::isBuddyInMyBuddyList(const Buddy* buddy) const {
    const QList<GroupPtr> groups = buddyGroupList(buddy);
    if (groups.isEmpty())
        return false;
    return groups.size() >= 2 || !groups.first()->isRecent();
}

GroupPtr BuddyList::groupByName(const QString& name) const {
    for (const GroupPtr& g : groupList_)
        if (g->displayName() == name)
            return g;
    return nullptr;
}

// A Buddy made here has no core contact and goes only into uniqueBuddyObjects_, so a later call
// with the same uid returns the same object.
BuddyPtr BuddyList::getBuddy(const QString& uid, bool create) {
    if (BuddyPtr b = uniqueBuddyObjects_.value(uid))
        return b;
    if (!create)
        return nullptr;
    auto b = std::make_shared<Buddy>(uid, IMContactHandle());
    uniqueBuddyObjects_.insert(uid, b);
    return b;
}

// Touches only the Buddies made by uid; those of core contacts leave through forget(). True means
// the uid was not null, not that an entry existed.
bool BuddyList::removeBuddy(const QString& uid) {
    if (uid.isNull())
        return false;
    uniqueBuddyObjects_.remove(uid);
    return true;
}

// A Buddy with a core contact wins over one that getBuddy() made for the same uid.
BuddyPtr BuddyList::buddyForUid(const QString& uid) const {
    for (const BuddyPtr& b : allBuddies_)
        if (b->uid() == uid)
            return b;
    return uniqueBuddyObjects_.value(uid);
}

// Does not look for an earlier entry, so the caller adds a Buddy once.
void BuddyList::addObjectToBuddyList(const BuddyPtr& buddy) {
    if (buddy)
        allBuddies_.append(buddy);
}

void BuddyList::removeObjectFromBuddyList(const Buddy* buddy) {
    allBuddies_.removeIf([buddy](const BuddyPtr& b) { return b.get() == buddy; });
}

// The same node can come here twice in one change set, as an added group and as the key of added
// contacts; the search keeps it listed once. Service groups stay out of userGroupList_.
GroupPtr BuddyList::groupOf(const IMContactHandle& node) {
    GroupPtr g = Group::groupForContact(node);
    if (!g)
        return nullptr;
    bool known = false;
    for (const GroupPtr& existing : std::as_const(groupList_))
        known = known || existing == g;
    if (!known) {
        groupList_.append(g);
        if (!g->isServiceGroup())
            userGroupList_.append(g);
    }
    return g;
}

// The buddy is still read after allBuddies_ drops it, so the caller must pass a pointer it holds
// itself, not a reference to an element of that list.
void BuddyList::forget(CompositeBuddyList* composite, const BuddyPtr& buddy) {
    if (composite)
        composite->removeBuddies({buddy});
    removeObjectFromBuddyList(buddy.get());
    if (!buddy->cim().isNull() && ContactAppObject::of(buddy->cim()) == buddy.get())
        ContactAppObject::set(buddy->cim(), nullptr);
}

void BuddyList::applyContactListChanges(CompositeBuddyList* composite, const IMContactHandleList& addedGroups,
                                        const IMChildrenByUid& addedContacts,
                                        const IMChildrenByUid& removedContacts,
                                        const IMContactHandleList& removedGroups) {
    for (const IMContactHandle& node : addedGroups)
        groupOf(node);

    // Removals first: a contact that moved is listed as removed from its old group and added to the new
    // one, with the same core contact, so its Buddy (and chat) stays.
    QSet<const Buddy*> readded;
    // Collected before anything is removed. For a contact moved from group A to B, the loop below
    // takes it out of A but skips forget(), and the additions then find the same Buddy for B.
    if (!removedContacts.isEmpty())
        for (auto it = addedContacts.begin(); it != addedContacts.end(); ++it)
            for (const IMContactHandle& child : it.value())
                if (BuddyPtr b = Buddy::onlyBuddyForContact(child))
                    readded.insert(b.get());

    for (auto it = removedContacts.begin(); it != removedContacts.end(); ++it) {
        GroupPtr g = Group::onlyGroupForContact(it.key());
        for (const IMContactHandle& child : it.value()) {
            BuddyPtr b = Buddy::onlyBuddyForContact(child);
            if (!b)
                continue;
            if (g) {
                g->removeBuddy(b.get());
                // The pointer may already name another group the contact is in; only one to the
                // group being left is cleared.
                if (b->group() == g.get())
                    b->setGroup(nullptr);
            }
            if (!readded.contains(b.get()))
                forget(composite, b);
        }
    }

    // A Buddy made here joins the merged list below, which indexes it: it need not be indexed ahead
    // (each index entry makes its pid, two strings joined).
    const Buddy::IndexAhead indexAhead =
        composite && ContactAccounts::shared() && composite == ContactAccounts::shared()->compositeList()
            ? Buddy::IndexAhead::No
            : Buddy::IndexAhead::Yes;
    QList<BuddyPtr> inList;
    QList<BuddyPtr> notInList;
    for (auto it = addedContacts.begin(); it != addedContacts.end(); ++it) {
        GroupPtr g = groupOf(it.key());
        // Asked once a group: it reads the group's node under its lock. A contact without a group, or in
        // the not-in-list group, is a stranger; conferences and phone contacts are listed.
        QList<BuddyPtr>& listed = g && !g->isNotInListGroup() ? inList : notInList;
        for (const IMContactHandle& child : it.value()) {
            BuddyPtr b = Buddy::onlyBuddyForContact(child);
            const bool made = !b;
            if (made)
                b = Buddy::initBuddyForContact(child, indexAhead);
            if (!b)
                continue;
            // A Buddy that was kept may hold a kind and presence from before the change; dropping
            // them first makes the next type() or state() compute them anew.
            b->resetState();
            if (g) {
                if (made)
                    g->addNewBuddy(b);
                else
                    g->addBuddy(b);
                b->setGroup(g.get());
            }
            listed << b;
        }
    }
    if (composite) {
        composite->addBuddies(inList);
        composite->addNotInListBuddies(notInList);
    }

    // Groups go last because the removals above still find them through their nodes' slots; with a
    // slot emptied earlier, members would keep a pointer to the group.
    for (const IMContactHandle& node : removedGroups) {
        GroupPtr g = Group::onlyGroupForContact(node);
        if (!g)
            continue;
        groupList_.removeAll(g);
        userGroupList_.removeAll(g);
        ContactAppObject::set(node, nullptr);
    }
}

// Contacts that already have a Buddy keep it, so a repeated build makes no second one.
void BuddyList::buildFromTree(CompositeBuddyList* composite, IIMProfile* profile) {
    if (!profile)
        return;
    IMChildrenByUid children;
    const IMContactHandleList groups = profile->groupsList();
    for (const IMContactHandle& g : groups) {
        Access node(&g);
        if (node)
            children.insert(g, node->contactsHash());
    }
    applyContactListChanges(composite, groups, children, {}, {});
}

// Filter 1 keeps states from StateOnline (4) up: StateIdle (7) stays, StateOffline (3) goes. Other
// values give an empty predicate, meaning no filtering.
BuddyList::BuddyPredicate BuddyList::computePredicateByFilter(int filter) {
    if (filter != 1) {
        return {};
    }
    return [](Buddy& buddy) { return buddy.state() >= Buddy::StateOnline; };
}

void BuddyList::filterBuddies(int filter, QList<BuddyPtr>& buddies) {
    const BuddyPredicate keep = computePredicateByFilter(filter);
    if (!keep) {
        return;
    }
    buddies.removeIf([&keep](const BuddyPtr& buddy) { return !buddy || !keep(*buddy); });
}

// Entries must not be null. Names that differ only in case compare equal and keep their incoming
// order.
void BuddyList::sortBuddies(QList<BuddyPtr>& buddies) {
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(buddies.begin(), buddies.end(), [&collator](const BuddyPtr& a, const BuddyPtr& b) {
        return collator.compare(a->displayName(), b->displayName()) < 0;
    });
}

// Members keep their group's order, and a group left empty by the filter gets no section. Titles
// and data grow together, so equal indexes belong together.
SectionsViewInfo BuddyList::sectionsInfoForGroups(const QList<GroupPtr>& groups, int filter) {
    QStringList titles;
    QList<QList<BuddyPtr>> data;
    for (const GroupPtr& group : groups) {
        if (!group) {
            continue;
        }
        QList<BuddyPtr> members = group->buddies();
        filterBuddies(filter, members);
        if (members.isEmpty()) {
            continue;
        }
        titles << group->displayName();
        data << members;
    }
    return SectionsViewInfo(titles, data);
}

// Sections by first letter: "анна", "Аня", "Борис" and "7up" give "А" with two names, "Б" with
// one, and "#" with "7up".
SectionsViewInfo BuddyList::buddiesWithSections(int filter, const QList<BuddyPtr>& buddies) {
    QList<BuddyPtr> sorted = buddies;
    // Needed even before filtering, since filterBuddies() leaves nulls in place when there is no
    // predicate.
    sorted.removeAll(nullptr);
    filterBuddies(filter, sorted);
    sortBuddies(sorted);
    QStringList titles;
    QList<QList<BuddyPtr>> data;
    titles.reserve(30);
    data.reserve(30);
    QList<BuddyPtr> other;
    for (const BuddyPtr& buddy : sorted) {
        const QString name = buddy->displayName();
        // A contact without a name appears in no section; at(0) below relies on this check.
        if (name.isEmpty()) {
            continue;
        }
        const QString first = name.left(1).toUpper();
        if (!first.at(0).isLetter()) {
            other << buddy;
            continue;
        }
        // Only the last title is compared, so this depends on the sort having put equal initials
        // side by side.
        if (titles.isEmpty() || titles.last() != first) {
            titles << first;
            data << QList<BuddyPtr>();
        }
        data.last() << buddy;
    }
    if (!other.isEmpty()) {
        titles << QStringLiteral("#");
        data << other;
    }
    return SectionsViewInfo(titles, data);
}
