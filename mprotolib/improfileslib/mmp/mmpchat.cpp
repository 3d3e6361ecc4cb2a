#include "mprotolib/improfileslib/mmp/mmpchat.h"

#include <QDataStream>

void MMPChat::addMembers(const QMStringList& members) {
    for (const QMString& member : members) {
        if (!member.isEmpty() && !members_.contains(member))
            members_.append(member);
    }
}

void MMPChat::removeMembers(const QMStringList& members) {
    for (const QMString& member : members)
        members_.removeAll(member);
}

void MMPChat::removeMember(const QMString& member) {
    members_.removeAll(member);
}

void MMPChat::addMembersFromEvent(const QMString& actor, const QMList<QMString>& members) {
    // Whoever added the members is one too.
    if (!actor.isEmpty())
        addMembers(QMStringList{actor});
    addMembers(QMStringList(members));
}

void MMPChat::removeMembersFromEvent(const QMString&, const QMList<QMString>& members) {
    removeMembers(QMStringList(members));
}

bool MMPChat::canModify(const QMString& ownUid) const {
    return membersKnown_ && (owner_.isEmpty() || owner_ == ownUid);
}

void MMPChat::write(QMDataStream& out) const {
    out << members_ << title_ << owner_ << membersKnown_;
}

void MMPChat::read(QMDataStream& in) {
    in >> members_ >> title_ >> owner_ >> membersKnown_;
}
