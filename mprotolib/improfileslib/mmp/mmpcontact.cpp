#include "mprotolib/improfileslib/mmp/mmpcontact.h"

#include "mprotolib/improfileslib/mmp/mmpprofile.h"

#include <QDataStream>

MMPContact::MMPContact(MMPProfile* profile) : IMContact(profile) {
    clear();
}

MMPContact::MMPContact(const MMPContact& other) = default;

MMPContact::~MMPContact() = default;

QMString MMPContact::firstPhone(const QMString& phones) {
    return phones.section(QLatin1Char(','), 0, 0).trimmed();
}

QMString MMPContact::phoneUid(const QMString& phones) {
    return QStringLiteral("%1@phone").arg(firstPhone(phones));
}

QMString MMPContact::uid() const {
    switch (role_) {
    case MMPGroupRole::NotInList:
        return QStringLiteral("group_notinlist");
    case MMPGroupRole::Conferences:
        return QStringLiteral("group_conferences");
    case MMPGroupRole::Phones:
        return QStringLiteral("group_phones");
    case MMPGroupRole::None:
        break;
    }
    if (hasFlag(ContactFlags::Group))
        return QStringLiteral("group_%1").arg(groupId_);
    return email_;
}

bool MMPContact::isGroup() const {
    return isLocalGroup();
}

void MMPContact::clear() {
    removeFlags(ContactFlags::Group);
    groupId_ = 0;
    kvimFlags_ = 0;
    serverKvimFlags_ = 0;
    id_ = id1_ = id2_ = time_ = comSupport_ = 0;
    setOffline();
    setBlogStatus({});
    setField18({});
    setLatitude(0);
    setLongitude(0);
    typingSince_ = 0;
    addFlags(ContactFlags::Changed);
}

void MMPContact::setStatus(quint32 status) {
    if (status != status_)
        addFlags(ContactFlags::Changed);
    if (status_ == 0 && status != 0)
        addFlags(ContactFlags::CameOnline);
    else
        removeFlags(ContactFlags::CameOnline);
    status_ = status;
    if (status == 0)
        typingSince_ = 0;
}

void MMPContact::setOffline() {
    setStatus(0);
    setStatusUri({});
    setStatusTitle({});
    setStatusDesc({});
    voice_ = false;
    video_ = false;
}

void MMPContact::setGroupIndex(int index) {
    kvimFlags_ = (kvimFlags_ & ~quint32(KvimFlags::GroupIndexMask)) |
                 (quint32(index & 0xFF) << KvimFlags::kGroupIndexShift);
}

MMPChat* MMPContact::chat() {
    if (!chat_)
        chat_ = std::make_shared<MMPChat>();
    return chat_.get();
}

namespace {

// A list brings mostly what the node already holds: keeping the node's own copy of an equal value
// spares freeing it and taking the new one.
template <typename T>
void keepOrTake(T& mine, const T& theirs) {
    if (!(mine == theirs))
        mine = theirs;
}

template <typename T>
bool same(const T& a, const T& b) {
    return a == b && a.isNull() == b.isNull();
}

} // namespace

void MMPContact::assignListFields(const MMPContact& other) {
    id_ = other.id_;
    keepOrTake(email_, other.email_);
    groupId_ = other.groupId_;
    if (displayName_ != other.displayName_)
        setDisplayName(other.displayName_);
    kvimFlags_ = other.kvimFlags_;
    serverKvimFlags_ = other.serverKvimFlags_;
    setStatus(other.status_);
    id1_ = other.id1_;
    id2_ = other.id2_;
    time_ = other.time_;
    comSupport_ = other.comSupport_;
    keepOrTake(phones_, other.phones_);
    if (extras_ != other.extras_) {
        const MMPContactExtras& theirs = other.extras();
        const MMPContactExtras& mine = extras();
        if (same(mine.anketaPhones, theirs.anketaPhones)) {
            // The list names every other field: the entry's record is taken as it is.
            extras_ = other.extras_;
        } else {
            if (!(mine.statusUri == theirs.statusUri))
                setStatusUri(theirs.statusUri);
            if (!(mine.statusTitle == theirs.statusTitle))
                setStatusTitle(theirs.statusTitle);
            if (!(mine.statusDesc == theirs.statusDesc))
                setStatusDesc(theirs.statusDesc);
            if (!(mine.userAgent == theirs.userAgent))
                setUserAgent(theirs.userAgent);
            if (!(mine.blogStatus == theirs.blogStatus))
                setBlogStatus(theirs.blogStatus);
            if (!(mine.field18 == theirs.field18))
                setField18(theirs.field18);
            setLatitude(theirs.latitude);
            setLongitude(theirs.longitude);
        }
    }
    voice_ = other.voice_;
    video_ = other.video_;
}

void MMPContact::shareExtras(QSharedDataPointer<MMPContactExtras>& record) {
    if (record == extras_)
        return;
    // Read through constData: the pointers' own operators would copy a shared record first.
    const MMPContactExtras* theirs = record.constData();
    const MMPContactExtras* mine = extras_.constData();
    if (theirs && mine && theirs->sameAs(*mine))
        extras_ = record;
    else
        record = extras_;
}

bool MMPContactExtras::sameAs(const MMPContactExtras& other) const {
    return same(anketaPhones, other.anketaPhones) && same(statusUri, other.statusUri) &&
           same(statusTitle, other.statusTitle) && same(statusDesc, other.statusDesc) &&
           same(userAgent, other.userAgent) && same(blogStatus, other.blogStatus) &&
           same(field18, other.field18) && latitude == other.latitude && longitude == other.longitude;
}

IMContactHandle MMPContact::createEmptyContact() const {
    return IMContactHandle::make<MMPContact>(profile_);
}

void MMPContact::serialize(QMExtDataStream& stream) {
    IMContactBase::serialize(stream);
    serializeTemplateLevel(stream);
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        QMExtDataStream& s = level.stream();
        serializeChildren(s);
        unsigned char role = static_cast<unsigned char>(role_);
        s.serialize(role);
        s.serialize(email_);
        s.serialize(groupId_);
        s.serialize(kvimFlags_);
        s.serialize(serverKvimFlags_);
        s.serialize(id_);
        s.serialize(id1_);
        s.serialize(id2_);
        s.serialize(time_);
        s.serialize(comSupport_);
        s.serialize(mmpFlags_);
        s.serialize(phones_);
        QMString anketaPhones = this->anketaPhones();
        QMString userAgent = this->userAgent();
        QMString blogStatus = this->blogStatus();
        QMByteArray field18 = this->field18();
        s.serialize(anketaPhones);
        s.serialize(userAgent);
        s.serialize(blogStatus);
        s.serialize(field18);
        if (!s.isWriting()) {
            setAnketaPhones(anketaPhones);
            setUserAgent(userAgent);
            setBlogStatus(blogStatus);
            setField18(field18);
        }
        s.serialize(unicodeName_);
        s.serialize(sex_);
        QMByteArray chatBytes;
        if (s.isWriting() && chat_) {
            QDataStream out(&chatBytes, QIODevice::WriteOnly);
            out.setVersion(kQMDataStreamVersion);
            chat_->write(out);
        }
        s.serialize(chatBytes);
        if (!s.isWriting()) {
            role_ = role <= static_cast<unsigned char>(MMPGroupRole::Phones) ? static_cast<MMPGroupRole>(role)
                                                                             : MMPGroupRole::None;
            if (!chatBytes.isEmpty()) {
                QDataStream in(chatBytes);
                in.setVersion(kQMDataStreamVersion);
                chat()->read(in);
            }
        }
    }
    if (!stream.isWriting())
        forgetSessionState();
}

bool MMPContact::readStoredForm(StoredFields& object) {
    if (!readStoredTemplateLevels(object))
        return false;
    StoredFields level = object.level();
    if (!level.ok() || !readStoredChildren(level))
        return false;
    quint8 role = 0;
    level.read(role);
    level.read(email_);
    level.read(groupId_);
    level.read(kvimFlags_);
    level.read(serverKvimFlags_);
    level.read(id_);
    level.read(id1_);
    level.read(id2_);
    level.read(time_);
    level.read(comSupport_);
    level.read(mmpFlags_);
    level.read(phones_);
    QMString anketaPhones;
    QMString userAgent;
    QMString blogStatus;
    QMByteArray field18;
    level.read(anketaPhones);
    level.read(userAgent);
    level.read(blogStatus);
    level.read(field18);
    level.read(unicodeName_);
    level.read(sex_);
    QMByteArray chatBytes;
    level.read(chatBytes);
    if (!level.ok())
        return false;
    setAnketaPhones(anketaPhones);
    setUserAgent(userAgent);
    setBlogStatus(blogStatus);
    setField18(field18);
    role_ = role <= static_cast<quint8>(MMPGroupRole::Phones) ? static_cast<MMPGroupRole>(role)
                                                              : MMPGroupRole::None;
    if (!chatBytes.isEmpty()) {
        QDataStream in(chatBytes);
        in.setVersion(kQMDataStreamVersion);
        chat()->read(in);
    }
    forgetSessionState();
    return true;
}

const MMPContactExtras& MMPContact::extras() const {
    static const MMPContactExtras kNone;
    const MMPContactExtras* mine = extras_.constData();
    return mine ? *mine : kNone;
}

void MMPContact::forgetSessionState() {
    // Presence and queued card requests belong to a session, not to the file.
    removeFlags(ContactFlags::InfoQueued | ContactFlags::InfoRequested);
    setOffline();
    addFlags(ContactFlags::Changed);
}
