#include "mprotolib/improfileslib/contactlistdiff.h"

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/imcontactbase.h"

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

// The entries of `from` whose `take` mark is set, in one hash; all of them share `from` itself.
IMContactHash pick(const IMContactHash& from, const std::vector<bool>& take, qsizetype count) {
    if (count == from.size())
        return from;
    IMContactHash picked;
    if (count == 0)
        return picked;
    picked.reserve(count);
    size_t i = 0;
    for (auto it = from.cbegin(); it != from.cend(); ++it, ++i) {
        if (take[i])
            picked.insert(it.key(), it.value());
    }
    return picked;
}

// The children of `now` that are new, moved in or marked changed since `was`. After a list that is
// usually every child, so the group's own hash is passed on instead of being built again.
IMContactHash addedChildren(const IMContactHash& was, const IMContactHash& now) {
    const bool untouched = was.isSharedWith(now);
    std::vector<bool> take;
    take.reserve(size_t(now.size()));
    qsizetype count = 0;
    forEachChild(now, [&](const QMString& uid, const IMContactHandle& child) {
        bool added = false;
        if (untouched) {
            added = isChanged(child);
        } else {
            const auto prior = was.constFind(uid);
            added = prior == was.cend() || prior.value() != child || isChanged(child);
        }
        take.push_back(added);
        count += added;
    });
    return pick(now, take, count);
}

// The children of `was` that are gone from `now` or are another object there.
IMContactHash removedChildren(const IMContactHash& was, const IMContactHash& now) {
    if (was.isSharedWith(now))
        return {};
    std::vector<bool> take;
    take.reserve(size_t(was.size()));
    qsizetype count = 0;
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        const auto still = now.constFind(it.key());
        const bool removed = still == now.cend() || still.value() != it.value();
        take.push_back(removed);
        count += removed;
    }
    return pick(was, take, count);
}

// The children of `now` that are new, moved in or marked changed since the record began. A group
// whose children were all seen marked changed (and left alone since) gives them all at once.
IMContactHash addedSinceRecord(const IMContactHash& now, const IMContactBase::Record& record,
                               bool allChanged) {
    if (allChanged)
        return now;
    std::vector<bool> take;
    take.reserve(size_t(now.size()));
    qsizetype count = 0;
    forEachChild(now, [&](const QMString& uid, const IMContactHandle& child) {
        const bool changed = isChanged(child) || record.cameInAs(child, uid);
        take.push_back(changed);
        count += changed;
    });
    if (count == now.size())
        return now;
    // The record names the few that came in or were replaced.
    IMContactHash added = pick(now, take, count);
    for (auto it = record.held.cbegin(); it != record.held.cend(); ++it) {
        const auto child = now.constFind(it.key());
        if (child != now.cend() && child.value() != it.value())
            added.insert(child.key(), child.value());
    }
    return added;
}

// The children held at the start of the record that are gone from `now` or are another object there:
// all that the record holds, unless some hold their start child again.
IMContactHash removedSinceRecord(const IMContactHash& now, const IMContactBase::Record& record) {
    if (record.restored == 0)
        return record.held;
    IMContactHash removed;
    for (auto it = record.held.cbegin(); it != record.held.cend(); ++it) {
        if (now.value(it.key()) != it.value())
            removed.insert(it.key(), it.value());
    }
    return removed;
}

} // namespace

ContactListChangeSet takeRecordedChanges(const IMContactHandleList& before,
                                         const IMContactHandleList& after) {
    ContactListChangeSet changes;
    const QSet<IMContactHandle> beforeGroups(before.cbegin(), before.cend());
    QSet<IMContactHandle> afterGroups;
    afterGroups.reserve(after.size());

    for (const IMContactHandle& group : after) {
        afterGroups.insert(group);
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!beforeGroups.contains(group)) {
            changes.addedGroups.append(group);
            if (g && !g->base()->children().isEmpty())
                changes.addedContacts.insert(group, g->base()->children());
            continue;
        }
        if (!g)
            continue;
        const bool allChanged = g->base()->allChildrenChanged();
        const IMContactBase::Record record = g->base()->stopRecording();
        const IMContactHash& now = g->base()->children();
        IMContactHash added;
        IMContactHash removed;
        if (record.start) {
            added = allChanged ? now : addedChildren(*record.start, now);
            removed = removedChildren(*record.start, now);
        } else {
            added = addedSinceRecord(now, record, allChanged);
            removed = removedSinceRecord(now, record);
        }
        if (!added.isEmpty())
            changes.addedContacts.insert(group, added);
        if (!removed.isEmpty())
            changes.removedContacts.insert(group, removed);
    }

    for (const IMContactHandle& group : before) {
        if (afterGroups.contains(group))
            continue;
        changes.removedGroups.append(group);
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g)
            continue;
        const IMContactHash was = g->base()->stopRecording().childrenAtStart(g->base()->children());
        if (!was.isEmpty())
            changes.removedContacts.insert(group, was);
    }
    return changes;
}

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
