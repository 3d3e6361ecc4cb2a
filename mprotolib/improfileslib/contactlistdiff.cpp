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

// The entries of `from` for which `wanted` holds; `ahead` prepares an entry that is visited soon. When every
// entry is wanted, which is what a reload gives (every listed contact carries Changed), the result shares
// `from` instead of copying it.
template <typename Ahead, typename Wanted>
IMContactHash selectEntries(const IMContactHash& from, Ahead ahead, Wanted wanted) {
    IMContactHash picked;
    bool all = true;
    ContactWalk::forEachAhead(from, ahead, [&](IMContactHash::const_iterator it) {
        if (wanted(it)) {
            if (!all)
                picked.insert(it.key(), it.value());
            return;
        }
        if (!all)
            return;
        // The first entry left out: copy the ones before it, all of them wanted.
        all = false;
        for (auto before = from.cbegin(); before != it; ++before)
            picked.insert(before.key(), before.value());
    });
    return all ? from : picked;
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
        // A contact marked Changed is reported whatever its place, so its flag is read before its
        // place is looked up.
        const IMContactHash added = selectEntries(
            now, [](IMContactHash::const_iterator it) { ContactWalk::prefetchNode(it.value()); },
            [&was](IMContactHash::const_iterator it) {
                if (isChanged(it.value()))
                    return true;
                const auto prior = was.constFind(it.key());
                return prior == was.cend() || prior.value() != it.value();
            });
        const IMContactHash removed = selectEntries(
            was, [](IMContactHash::const_iterator it) { ContactWalk::prefetchKey(it.key()); },
            [&now](IMContactHash::const_iterator it) {
                const auto still = now.constFind(it.key());
                return still == now.cend() || still.value() != it.value();
            });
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
