/*
 * Carries out the wanted states attached to a session and saves and restores them as bytes. The
 * performed flag drives the flow: a setter clears it, the session reaching online hands the state
 * over through the protocol interface, and markReached or markPerformed sets it again and tells
 * the observers. While the flag is set, later status changes of the session are ignored, so
 * nothing is sent twice.
 */
#include "mprotolib/mmp/mmpxep.h"

#include "mprotolib/mmp/mmpinterface.h"
#include "mprotolib/mmp/mmpxepkinds.h"
#include "qmlib/combaselib/threads/qmtimer.h"

#include <QIODevice>

namespace MPL {

namespace {
constexpr int kReleaseDelayMs = 500;

// Saving and loading must use the same stream version; pinning it keeps saved bytes readable
// whichever Qt version the program is built with.
QDataStream& prepared(QDataStream& s) {
    s.setVersion(QDataStream::Qt_4_8);
    return s;
}
} // namespace

MMPProtocolXEPBase::~MMPProtocolXEPBase() {
    // A release by another route cancels the waiting shot, whose callback would otherwise use a
    // destroyed object.
    delete pendingRelease_;
    if (protocolInterface_)
        protocolInterface_->removeXep(this);
}

unsigned int MMPProtocolXEPBase::initProtocolInterface(MMPInterface* session) {
    protocolInterface_ = session;
    // The id changes only when there is a session to supply one; a null session detaches and keeps
    // the old id.
    if (session)
        common().id = session->uniqueCounter();
    return common().id;
}

unsigned int MMPProtocolXEPBase::clearProtocolInterface() {
    // With the pointer cleared, the destructor no longer calls removeXep on the session.
    protocolInterface_ = nullptr;
    return common().id;
}

void MMPProtocolXEPBase::delayedRelease() {
    // A second call while one is pending neither adds a shot nor restarts the 500 ms.
    if (pendingRelease_)
        return;
    // The shot belongs to the session: when the session goes first, it never fires.
    pendingRelease_ = QMSingleShot::create(
        [this] {
            // Cleared first because release() runs the destructor, which would otherwise delete
            // the shot while its callback is still running.
            pendingRelease_ = nullptr;
            release();
        },
        kReleaseDelayMs, &pendingRelease_, protocolInterface_);
}

QByteArray MMPProtocolXEPBase::toByteArray() const {
    QByteArray kind;
    {
        QDataStream k(&kind, QIODevice::WriteOnly);
        writeKind(prepared(k));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The kind's level goes in as one length-prefixed byte array, so the common level can be read
    // without knowing the kind's fields.
    prepared(out) << common().performed << common().id << kind;
    return bytes;
}

bool MMPProtocolXEPBase::fromByteArray(const QByteArray& bytes) {
    QDataStream in(bytes);
    bool performed = false;
    unsigned int id = 0;
    QByteArray kind;
    prepared(in) >> performed >> id >> kind;
    if (in.status() != QDataStream::Ok)
        return false;
    QDataStream k(kind);
    readKind(prepared(k));
    if (k.status() != QDataStream::Ok)
        return false;
    // Assigned only after both levels have read without error, so this method leaves performed and
    // id alone when it returns false.
    common().performed = performed;
    common().id = id;
    return true;
}

MMPProtocolXEPFactory::MMPProtocolXEPFactory() {
    // The key is compared with the saved name, so a changed name() would leave earlier saved
    // messages without a creator.
    creators_.append({MMPOutgoingTextMessage::name(), [] { return new MMPOutgoingTextMessage(); }});
}

MMPProtocolXEPBase* MMPProtocolXEPFactory::create(const QString& xepName) const {
    for (const auto& c : creators_) {
        if (c.first == xepName)
            return c.second();
    }
    return nullptr;
}

// --- kinds --------------------------------------------------------------------------------------------

void MMPUserStatus::setStatus(unsigned int status) {
    data_.status = status;
    // Observers hear only of the step from performed to pending; a further change while pending
    // replaces the status silently.
    if (!data_.performed)
        return;
    data_.performed = false;
    // The copy gives every observer in the round the same value, even if one of them calls
    // setStatus meanwhile.
    const MMPUserStatusData copy = data_;
    notify([&copy](MMPUserStatusObserver* o) { o->userStatusStartPerforming(copy); });
}

void MMPUserStatus::markReached() {
    data_.performed = true;
    const MMPUserStatusData copy = data_;
    notify([&copy](MMPUserStatusObserver* o) { o->userStatusReached(copy); });
}

void MMPUserStatus::currentMmpProtocolStatusReached(MMPProtocolStatusData status) {
    if (data_.performed)
        return;
    // Reaching offline while a status is pending replaces it with 0 and counts as reached.
    // setStatus raises no event here, since performed is already false, so observers get just the
    // reached call.
    if (status.status == 0) {
        setStatus(0);
        markReached();
    } else if (status.status == 1 && protocolInterface()) {
        protocolInterface()->changeStatus(data_.status);
        // changeStatus may have marked the status reached already; the second check avoids telling
        // observers twice.
        if (!data_.performed)
            markReached();
    }
}

void MMPMicroblogStatus::setStatus(const QString& text) {
    // Empty or unchanged text is ignored, so it cannot make a performed text pending again.
    if (text.isEmpty() || text == data_.text)
        return;
    data_.text = text;
    data_.performed = false;
}

void MMPMicroblogStatus::markReached() {
    data_.performed = true;
    const MMPMicroblogStatusData copy = data_;
    notify([&copy](MMPMicroblogStatusObserver* o) { o->microblogStatusReached(copy); });
}

void MMPMicroblogStatus::currentMmpProtocolStatusReached(MMPProtocolStatusData status) {
    // Unlike the other kinds, this one is not marked reached after the call; it stays pending
    // until markReached is called, and is sent again at the next online status.
    if (status.status == 1 && !data_.performed && protocolInterface())
        protocolInterface()->sendMicroblogStatus();
}

void MMPOutgoingTextMessage::setMessage(const QString& to, const QString& text) {
    data_.to = to;
    data_.text = text;
    // There is no comparison with the old message: setting the same text again makes a performed
    // message pending once more.
    if (!data_.performed)
        return;
    data_.performed = false;
    const MMPOutgoingTextMessageData copy = data_;
    notify([&copy](MMPOutgoingTextMessageObserver* o) { o->outgoingTextMessageStartPerforming(copy); });
}

void MMPOutgoingTextMessage::markReached() {
    data_.performed = true;
    const MMPOutgoingTextMessageData copy = data_;
    notify([&copy](MMPOutgoingTextMessageObserver* o) { o->outgoingTextMessageReached(copy); });
}

void MMPOutgoingTextMessage::currentMmpProtocolStatusReached(MMPProtocolStatusData status) {
    if (status.status != 1 || data_.performed || !protocolInterface())
        return;
    // The extension must outlive this call, because data_ is read right after it; delayedRelease
    // lets a release asked for during the send happen later. Reached means handed to the session,
    // as no result is examined.
    protocolInterface()->sendOutgoingTextMessage(this);
    if (!data_.performed)
        markReached();
}

void MMPBuddySearchRequest::setParams(const MMPSearchParams& params) {
    data_.params = params;
    // Remembered before the flag is cleared, so that a reset is announced only for a search that
    // had been performed.
    const bool had = data_.performed;
    data_.performed = false;
    if (!had)
        return;
    const MMPBuddySearchRequestData copy = data_;
    notify([&copy](MMPBuddySearchRequestObserver* o) { o->buddySearchRequestReset(copy); });
}

void MMPBuddySearchRequest::markPerformed() {
    data_.performed = true;
    const MMPBuddySearchRequestData copy = data_;
    notify([&copy](MMPBuddySearchRequestObserver* o) { o->buddySearchRequestPerformed(copy); });
}

void MMPBuddySearchRequest::currentMmpProtocolStatusReached(MMPProtocolStatusData status) {
    if (status.status != 1 || data_.performed || !protocolInterface())
        return;
    protocolInterface()->sendBuddySearchRequest(this);
    // Performed means the request was handed over, whether or not results have arrived.
    if (!data_.performed)
        markPerformed();
}

QByteArray MMPSearchParams::toBytes() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The order and the qint32 widths are the saved format; fromBytes must read the same fields in
    // the same sequence.
    prepared(out) << address << nickname << firstName << lastName << qint32(sex) << qint32(countryId)
                  << qint32(cityId) << qint32(extra1) << qint32(extra2) << qint32(zodiac) << qint32(ageFrom)
                  << qint32(ageTo) << onlineOnly << secondFlag;
    return bytes;
}

bool MMPSearchParams::fromBytes(const QByteArray& bytes) {
    QDataStream in(bytes);
    qint32 s = 0, co = 0, ci = 0, e1 = 0, e2 = 0, z = 0, af = 0, at = 0;
    // Reading into a temporary leaves this object untouched when the bytes run short.
    MMPSearchParams r;
    prepared(in) >> r.address >> r.nickname >> r.firstName >> r.lastName >> s >> co >> ci >> e1 >> e2 >> z >>
        af >> at >> r.onlineOnly >> r.secondFlag;
    if (in.status() != QDataStream::Ok)
        return false;
    r.sex = MMPSearchSex(s);
    r.countryId = co;
    r.cityId = ci;
    r.extra1 = e1;
    r.extra2 = e2;
    r.zodiac = z;
    r.ageFrom = af;
    r.ageTo = at;
    *this = r;
    return true;
}

} // namespace MPL
