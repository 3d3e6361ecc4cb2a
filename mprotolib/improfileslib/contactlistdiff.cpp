#include "mprotolib/improfileslib/contactlistdiff.h"

#include "mprotolib/improfileslib/iimcontact.h"

#include <QSet>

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

} // namespace

ContactListChangeSet diffContactTrees(const ContactListSnapshot& before, const ContactListSnapshot& after) {
    ContactListChangeSet changes;
    QHash<IMContactHandle, qsizetype> beforeIndex;
    for (qsizetype i = 0; i < before.groups.size(); ++i)
        beforeIndex.insert(before.groups.at(i), i);
    QSet<IMContactHandle> afterGroups;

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
        IMContactHash added;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            const auto prior = was.constFind(it.key());
            if (prior == was.cend() || prior.value() != it.value() || isChanged(it.value()))
                added.insert(it.key(), it.value());
        }
        IMContactHash removed;
        for (auto it = was.cbegin(); it != was.cend(); ++it) {
            const auto still = now.constFind(it.key());
            if (still == now.cend() || still.value() != it.value())
                removed.insert(it.key(), it.value());
        }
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
