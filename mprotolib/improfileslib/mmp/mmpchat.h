// The conference record of a KVIM conference contact: its member addresses in list order, title and
// owner. Lives inside its MMPContact, under the contact's handle lock; changed on "mpl".
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <functional>

namespace MPL {
class MMPContactInfo;
}
class MMPProfile;

class MMPChat {
public:
    QMList<QMString> members() const { return members_; }
    QMString title() const { return title_; }
    void setTitle(const QMString& t) { title_ = t; }
    QMString owner() const { return owner_; }
    void setOwner(const QMString& o) { owner_ = o; }
    bool membersKnown() const { return membersKnown_; }
    void setMembersKnown(bool known) { membersKnown_ = known; }

    // Appends the addresses that are not members yet, in order.
    void addMembers(const QMStringList& members);
    void removeMembers(const QMStringList& members);
    void removeMember(const QMString& member);
    void setMembers(const QMList<QMString>& members) { members_ = members; }
    // A received member event; `actor` made the change.
    void addMembersFromEvent(const QMString& actor, const QMList<QMString>& members);
    void removeMembersFromEvent(const QMString& actor, const QMList<QMString>& members);
    // The members are known and the conference names no owner or `ownUid` as its owner.
    bool canModify(const QMString& ownUid) const;

    // The stored form: members, title, owner, known.
    void write(QMDataStream& out) const;
    void read(QMDataStream& in);

    friend bool operator==(const MMPChat&, const MMPChat&) = default;

private:
    QMList<QMString> members_;
    QMString title_;
    QMString owner_;
    bool membersKnown_ = false;
};
