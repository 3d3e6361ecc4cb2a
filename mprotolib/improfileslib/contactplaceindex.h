// Where a profile's tree last had each uid: uid -> the group node that held it. A merge of a server list
// asks it for the group to look in when an entry's contact is not in the group the entry names, instead
// of filling a hash of every contact for each list. It is a hint, kept by the merge and never trusted on
// its own: the group it names is looked up among the profile's groups and asked for the uid, and a miss
// falls back to a search of the tree. It holds no node, so it never keeps one alive, and it is never
// dereferenced. Owned by its profile; used under the profile's tree lock.
#pragma once

#include "qmlib/qm/qmtypes.h"

class IIMContact;

class ContactPlaceIndex {
public:
    // `uid` is now held by `group`.
    void place(const QMString& uid, const IIMContact* group) { places_.insert(Key(uid), group); }
    // The entry of `uid`, added (null) when the index does not know the uid: a merge reads where the uid
    // was and writes where it goes with one lookup. Valid until the index changes.
    const IIMContact*& slot(const QMString& uid) { return places_[Key(uid)]; }
    // `group` no longer holds `uid`; an entry naming another group stays.
    void forget(const QMString& uid, const IIMContact* group);
    void clear() { places_.clear(); }
    qsizetype size() const { return places_.size(); }
    bool isEmpty() const { return places_.isEmpty(); }
    void reserve(qsizetype size) { places_.reserve(size); }

private:
    // A uid is kept as its hash alone: an entry is small, and probing it reads no text (each uid's text
    // lies in its own contact's cold memory). Two uids of one hash share an entry, which then names the
    // group of the one placed last: for the other the hint is wrong, which the check of every hint
    // catches, and forget leaves an entry that names another group.
    struct Key {
        explicit Key(const QMString& uid);
        size_t hash;
        friend bool operator==(Key a, Key b) { return a.hash == b.hash; }
        friend size_t qHash(Key key, size_t) { return key.hash; }
    };
    QMHash<Key, const IIMContact*> places_;
};
