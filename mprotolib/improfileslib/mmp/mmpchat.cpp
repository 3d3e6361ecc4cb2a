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
    // The members as the stream writes a list (a count, then each), but not read by the stream's own list
    // reader, which reserves room for the stored count first: a damaged count asked for gigabytes.
    members_.clear();
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QMString member;
        in >> member;
        if (in.status() != QDataStream::Ok) {
            members_.clear();
            break;
        }
        members_.append(member);
    }
    in >> title_ >> owner_ >> membersKnown_;
}
