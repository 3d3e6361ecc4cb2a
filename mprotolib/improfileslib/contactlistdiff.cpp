#include "mprotolib/improfileslib/contactlistdiff.h"

#include "mprotolib/improfileslib/iimcontact.h"

#include <QSet>
#include <vector>

ContactListSnapshot snapshotContactTree(const IMContactHandleList& groups) {
    ContactListSnapshot snapshot;
    snapshot.groups = groups;
    snapshot.children.reserve(groups.size());
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        snapshot.children.append(g ? g->contactsHash() : IMContactHash());
    }
    return snapshot;
}

namespace {

bool isChanged(const IMContactHandle& contact) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    return c && c->hasFlag(ContactFlags::Changed);
}

// The children of `now` that are new, moved in or marked changed since `was`. After a list that is
// usually every child: the group's own hash is then shared instead of built again.
IMContactHash addedChildren(const IMContactHash& was, const IMContactHash& now) {
    const bool untouched = was.isSharedWith(now);
    std::vector<bool> take;
    take.reserve(size_t(now.size()));
    qsizetype count = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        bool added = false;
        if (untouched) {
            added = isChanged(it.value());
        } else {
            const auto prior = was.constFind(it.key());
            added = prior == was.cend() || prior.value() != it.value() || isChanged(it.value());
        }
        take.push_back(added);
        count += added;
    }
    if (count == now.size())
        return now;
    IMContactHash added;
    if (count == 0)
        return added;
    added.reserve(count);
    size_t i = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it, ++i) {
        if (take[i])
            added.insert(it.key(), it.value());
    }
    return added;
}

// The children of `was` that are gone from `now` or are another object there.
IMContactHash removedChildren(const IMContactHash& was, const IMContactHash& now) {
    IMContactHash removed;
    if (was.isSharedWith(now))
        return removed;
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        const auto still = now.constFind(it.key());
        if (still == now.cend() || still.value() != it.value())
            removed.insert(it.key(), it.value());
    }
    return removed;
}

} // namespace

ContactListChangeSet diffContactTrees(const ContactListSnapshot& before, const ContactListSnapshot& after) {
    ContactListChangeSet changes;
    QHash<IMContactHandle, qsizetype> beforeIndex;
    beforeIndex.reserve(before.groups.size());
    for (qsizetype i = 0; i < before.groups.size(); ++i)
        beforeIndex.insert(before.groups.at(i), i);
    QSet<IMContactHandle> afterGroups;
    afterGroups.reserve(after.groups.size());

    for (qsizetype i = 0; i < after.groups.size(); ++i) {
        const IMContactHandle& group = after.groups.at(i);
        afterGroups.insert(group);
        const IMContactHash& now = after.children.at(i);
        const auto old = beforeIndex.constFind(group);
        if (old == beforeIndex.cend()) {
            changes.addedGroups.append(group);
            if (!now.isEmpty())
                changes.addedContacts.insert(group, now);
            continue;
        }
        const IMContactHash& was = before.children.at(old.value());
        const IMContactHash added = addedChildren(was, now);
        const IMContactHash removed = removedChildren(was, now);
        if (!added.isEmpty())
            changes.addedContacts.insert(group, added);
        if (!removed.isEmpty())
            changes.removedContacts.insert(group, removed);
    }

    for (qsizetype i = 0; i < before.groups.size(); ++i) {
        const IMContactHandle& group = before.groups.at(i);
        if (afterGroups.contains(group))
            continue;
        changes.removedGroups.append(group);
        if (!before.children.at(i).isEmpty())
            changes.removedContacts.insert(group, before.children.at(i));
    }
    return changes;
}
