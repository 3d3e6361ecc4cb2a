// The change set between a captured contact tree and the current one, as ContactListChanger carries
// it, told from a snapshot of the tree or from the record its groups kept. Groups and contacts are compared
// by object, so a group renamed or a contact reloaded in place is no change, and a contact that moved is
// listed in both maps with the same object. Pure function; call it with the tree locked.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"

// The tree as it stood when a change was opened: each group and a copy of its children at that time.
struct ContactListSnapshot {
    IMContactHandleList groups;
    QMList<IMContactHash> children;
};

struct ContactListChangeSet {
    IMContactHandleList addedGroups;
    IMChildrenByUid addedContacts;   // new, moved in, or carrying ContactFlags::Changed
    IMChildrenByUid removedContacts; // gone, or moved out
    IMContactHandleList removedGroups;

    bool isEmpty() const {
        return addedGroups.isEmpty() && addedContacts.isEmpty() && removedContacts.isEmpty() &&
               removedGroups.isEmpty();
    }
};

// Takes each group's children under the group's lock.
ContactListSnapshot snapshotContactTree(const IMContactHandleList& groups);
ContactListChangeSet diffContactTrees(const ContactListSnapshot& before, const ContactListSnapshot& after);

// The same change set from the groups' records (IMContactBase::startRecording) instead of a snapshot:
// `before` the groups when their records began, `after` the groups now. Ends those records; locks each
// group, then its children.
ContactListChangeSet takeRecordedChanges(const IMContactHandleList& before, const IMContactHandleList& after);
