/*
 * Turns received packets into session calls and observer events. dispatch() sets the current
 * packet and a stream over its body, then runReader() picks the reader by type. The hello leads to
 * the login, directly or after compression is settled; an accepted login starts a holding phase in
 * which other packets are queued until the contact list has been read, and then they are replayed
 * in order. Readers take fields strictly in wire order from the shared body stream, so a read that
 * is skipped or added shifts all that follow.
 */
#include "mprotolib/mmp/mmpparser.h"

#include "mprotolib/mmp/mmpsession.h"
#include "mprotolib/mmp/mmpstatuscodes.h"
#include "mprotolib/mmp/mmpstrings.h"
#include "qmlib/combaselib/system/qmhash.h"
#include "qmlib/combaselib/threads/qmtimer.h"

#include <algorithm>

namespace MPL {

namespace {

// These two types are named because dispatch() treats them apart from the rest; runReader()
// repeats their numbers in its switch, so change both together.
constexpr std::uint32_t kHelloAck = 0x1002;
constexpr std::uint32_t kContactList = 0x1037;

} // namespace

// --- reading helpers ----------------------------------------------------------------------------------

namespace mmpread {

QString lps(QMBytesStream& s) {
    QString out;
    s.readLPSUtf8(out);
    return out;
}

QString lps16(QMBytesStream& s) {
    QString out;
    s.readLPSUtf16(out);
    return out;
}

QString lps1251(QMBytesStream& s) {
    QString out;
    s.readLPSCp1251(out);
    return out;
}

QByteArray lpsb(QMBytesStream& s) {
    QByteArray out;
    s.readLPSBytes(out);
    return out;
}

// Whether a whole UL or LPS is left: a short body leaves its record truncated.
bool fitsUL(const QMBytesStream& s) {
    return s.length() >= 4;
}

bool fitsLPS(const QMBytesStream& s) {
    if (s.length() < 4)
        return false;
    // The length is read from a copy, so the caller's position does not move. With 10 bytes left,
    // a prefix of 6 fits (6 <= 10 - 4) and 7 does not.
    QMBytesStream probe(s);
    return probe.readUL() <= quint32(s.length() - 4);
}

} // namespace mmpread

using namespace mmpread;

MMPParser::MMPParser(MMP* session) : session_(session) {}

MMPParser::~MMPParser() {
    *alive_ = false;
}

void MMPParser::setHolding(bool holding) {
    holding_ = holding;
}

std::uint32_t MMPParser::answerId() const {
    // Zero outside a dispatch, when there is no packet whose number could be translated.
    return current_ ? session_->answerKey(current_->seq) : 0;
}

void MMPParser::dispatch(const mmppacketfifo& packet) {
    if (packet.magic != kMMPMagic)
        return;
    // Replaying runs dispatch() again, so the outer packet and body are remembered and put back
    // after the reader.
    const mmppacketfifo* previousPacket = current_;
    MMPStream* previousBody = body_;
    MMPStream body(packet);
    current_ = &packet;
    body_ = &body;

    // A hello begins a new handshake. Packets held for an earlier login belong to a finished
    // exchange and are dropped, and the hello itself is read at once instead of being queued.
    if (packet.type == kHelloAck) {
        holding_ = false;
        held_.clear();
        heldBytes_ = 0;
    }
    bool replay = false;
    if (holding_ && packet.type != kContactList) {
        // The header is counted too, so a flood of packets with empty bodies also reaches the byte
        // limit.
        heldBytes_ += packet.bodyBytes.size() + kMMPHeaderSize;
        if (int(held_.size()) >= kMaxHeldPackets || heldBytes_ > kMaxHeldBytes) {
            // A server that never sends its list but keeps sending is not one to wait for.
            held_.clear();
            heldBytes_ = 0;
            holding_ = false;
            session_->closeConnection();
        } else {
            // The packet belongs to the caller, which may reuse its record after the return; the
            // queue needs storage of its own.
            held_.push_back(packet.copy());
        }
    } else {
        // Decided before the reader runs, since the reader can change holding_. The second test
        // below then skips the replay if holding was ended meanwhile.
        replay = holding_ && packet.type == kContactList;
        runReader(packet.type);
    }
    current_ = previousPacket;
    body_ = previousBody;
    if (replay && holding_)
        replayHeld();
}

void MMPParser::replayHeld() {
    // Cleared first, or dispatch() would put each replayed packet straight back into the queue.
    holding_ = false;
    std::weak_ptr<bool> alive = alive_;
    // The count is fixed up front. If a replayed packet starts holding again, the packets after it
    // go to the back of the queue, and the loop still ends; a replayed hello empties the queue,
    // which the second condition catches.
    const std::size_t count = held_.size();
    for (std::size_t i = 0; i < count && !held_.empty(); ++i) {
        // The packet leaves the queue, and its size leaves the total, before it is dispatched, so
        // the bookkeeping is right even if dispatching clears or refills the queue.
        const mmppacketfifo copy = std::move(held_.front());
        held_.pop_front();
        heldBytes_ -= copy.bodyBytes.size() + kMMPHeaderSize;
        dispatch(copy);
        // Handlers run by dispatch() may destroy the parser. The weak pointer is a local, so it
        // can be asked before held_ is read again.
        if (!alive.lock())
            return;
    }
}

void MMPParser::runReader(std::uint32_t type) {
    switch (type) {
    case 0x1002:
        return parseHelloAck();
    case 0x1004:
        return parseLoginAck();
    case 0x1005:
        return parseLoginRejected();
    case 0x1009:
        return parseMessage();
    case 0x100F:
        return parseUserStatus();
    case 0x1012:
        return parseMessageStatus();
    case 0x1013:
        // Zero tells parseLogout() to take the reason from the body.
        return parseLogout(0);
    case 0x1015:
        return parseUserInfo();
    case 0x101A:
        return parseAddContactAck();
    case 0x101C:
        return parseModifyContactAck();
    case 0x101D:
        return parseOfflineMessage();
    case 0x1021:
        return parseAuthorizeAck();
    case 0x1025:
        return parseMPOPKey();
    case 0x1028:
        return parseAnketaInfo();
    case 0x1033:
        return parseMailboxStatus();
    case 0x1037:
        return parseContactList();
    case 0x1040:
        return parseSMSAck();
    case 0x1048:
        return parseNewMail();
    case 0x1054:
        return parseCapabilityList();
    case 0x1059:
        return parseUdpMedia();
    case 0x1060:
        return parseUdpMediaAck();
    case 0x1063:
        return parseMicroblog();
    case 0x1077:
        return parseUserExtStatus();
    case 0x1087:
        return parseCompressionAccepted();
    case 0x1088:
        return parseCompressionRefused();
    case 0x1091:
        return parseNameList();
    case 0x1098:
        return parseVoiceSessionAnswer();
    default:
        // Types without a reader end here, so an unknown packet does not stop the stream.
        return ignorePacket();
    }
}

// --- session and account ------------------------------------------------------------------------------

void MMPParser::parseHelloAck() {
    session_->setPingInterval(in().readUL());
    session_->startPing();
    if (session_->useCompress()) {
        // The login waits for the server's answer, 0x1087 or 0x1088. The flag lets those two
        // readers ignore an answer that was not asked for, or a second one, which would otherwise
        // send the login twice.
        session_->setCompressionRequested(true);
        MMPStream* p = session_->createPacket(0x1089);
        p->writeUL(0);
        session_->sendPacket(p);
        return;
    }
    sendLogin();
}

void MMPParser::parseCompressionAccepted() {
    if (!session_->compressionRequested())
        return;
    session_->setCompressionRequested(false);
    // Inflating starts before the login is sent, so that the server's reply to it is already read
    // as compressed data.
    session_->startInflate();
    sendLogin();
}

void MMPParser::parseCompressionRefused() {
    if (!session_->compressionRequested())
        return;
    session_->setCompressionRequested(false);
    sendLogin();
}

void MMPParser::sendLogin() {
    // The order of the writes into this packet is the order of its fields: name, digest, client
    // block, then what the two observer hooks add.
    MMPStream* p = session_->createPacket(0x1078);
    p->writeLPS(session_->loginName());
    // Always the digest: the clear password never goes on the wire, not even for the usage account.
    p->writeLPSBytes(qmMd5(session_->password().toLatin1()));
    session_->appendClientBlock(*p);
    MMPObserver* own = session_->observer();
    if (own)
        own->fillGenericStatistic(session_, *p);
    if (!session_->statisticMode())
        session_->sendDeviceInfo();
    if (own)
        own->fillStatisticForEachProfile(session_, *p);
    session_->sendPacket(p);
}

void MMPParser::parseLoginAck() {
    session_->raiseConnectingInfo(unsigned(MMPConnectingInfo::LoginAccepted));
    session_->loginAccepted();
    // From here dispatch() queues everything but the contact list and a new hello, so events about
    // contacts do not come before the contacts themselves. It is set before the event is raised,
    // so it already applies while listeners run.
    holding_ = true;
    session_->raise(&MMPObserver::handleLoginSuccess);
}

void MMPParser::parseLoginRejected() {
    session_->loginRejected(lps(in()));
}

void MMPParser::parseLogout(std::uint32_t reason) {
    // A caller with a known reason passes it and the body is left alone; zero means read it,
    // provided a packet is being dispatched.
    if (reason == 0 && body_)
        reason = in().readUL();
    session_->serverLogout(reason);
}

void MMPParser::parseUserInfo() {
    QMStringHash info;
    while (in().length() >= 4) {
        const int before = in().length();
        const QString key = lps(in());
        const QString value = lps16(in());
        info.insert(key, value);
        // A pair that took no bytes would be read again forever, so the loop gives up when the
        // length has not changed.
        if (in().length() == before)
            break;
    }
    session_->raise(&MMPObserver::handleUserInfo, info);
}

void MMPParser::parseMailboxStatus() {
    session_->raise(&MMPObserver::handleMailboxStatus, int(in().readUL()));
}

void MMPParser::parseNewMail() {
    MMPMail mail;
    mail.unreadCount = in().readUL();
    mail.sender = lps(in());
    mail.subject = lps(in());
    mail.tail = in().data();
    // The record lives on this stack frame, so the pointer is good only while the event is being
    // raised.
    session_->raise(&MMPObserver::handleMailboxIncoming, &mail);
}

void MMPParser::parseMPOPKey() {
    const std::uint32_t status = in().readUL();
    const QString key = lps(in());
    session_->raise(&MMPObserver::handleMPOPKey, unsigned(current_->seq), unsigned(status), key);
}

void MMPParser::parseCapabilityList() {
    while (in().length() >= 4) {
        const QString name = lps(in());
        // An empty name ends the list, whether the server sent it or the name could not be read.
        if (name.isEmpty())
            break;
        // The value is not used but has to be read to reach the next name.
        lps(in());
        if (name == QLatin1String("geo-list"))
            session_->resendStatus();
    }
}

void MMPParser::parseNameList() {
    // The names mean nothing to this client; read them by the data that is there, not by the count.
    in().readUL();
    const std::uint32_t count = in().readUL();
    for (std::uint32_t i = 0; i < count && fitsLPS(in()); ++i)
        lps(in());
}

// --- contact list -------------------------------------------------------------------------------------

namespace {

// Reads one field of a contact-list record by its mask letter. Returns false when the record ran out
// of bytes.
bool readMaskField(QMBytesStream& s, QChar letter, std::uint32_t* number, QByteArray* raw) {
    // A u field takes 4 bytes, an s field 4 bytes of length plus its text. For the mask "us", a
    // number and the text "abc" use 4 + 4 + 3 = 11 bytes.
    if (letter == QLatin1Char('u')) {
        if (!fitsUL(s))
            return false;
        *number = s.readUL();
        return true;
    }
    if (letter == QLatin1Char('s')) {
        if (!fitsLPS(s))
            return false;
        *raw = lpsb(s);
        return true;
    }
    // Other letters take no bytes and leave both outputs untouched, so the record goes on with the
    // next letter.
    return true;
}

QString decodeText(const QByteArray& raw, bool utf16) {
    if (!utf16)
        return QString::fromUtf8(raw);
    // The size is halved because UTF-16 units are two bytes; an odd last byte is ignored, so 5
    // bytes give 2 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
}

QByteArray withLength(const QByteArray& raw) {
    // Puts back the 4-byte length that reading the field removed, because readKeyValueBlock()
    // expects to read it first.
    QMBytesStream s(int(raw.size()) + 4);
    s.writeLPSBytes(raw);
    return s.data();
}

} // namespace

void MMPParser::parseContactList() {
    session_->raiseConnectingInfo(unsigned(MMPConnectingInfo::ParsingList));
    session_->startSearchDelay();
    const std::uint32_t result = in().readUL();
    // The lists below hold bare pointers to records taken from this pool; it is emptied here and
    // again after the events have been raised.
    contactPool_.clear();
    QList<MMPContactData*> groups;
    QList<MMPContactData*> contacts;
    bool truncated = false;

    // An error answer carries no list. Reporting it as an empty, complete one would remove every contact
    // (and with them their stored history), so the tree is kept and only the way to online goes on.
    if (result == 0) {
        const std::uint32_t count = in().readUL();
        session_->setGroupCount(count);
        const QString groupMask = lps(in());
        const QString contactMask = lps(in());
        // Group numbers live in 8 bits of the contact flags; more groups than that cannot be meant.
        const std::uint32_t groupLimit = std::min<std::uint32_t>(count, 1024);
        for (std::uint32_t g = 0; g < groupLimit; ++g) {
            // With an empty mask groups take no bytes, so the end of the data says nothing about
            // them and is not tested.
            if (!groupMask.isEmpty() && in().atEnd()) {
                truncated = true;
                break;
            }
            MMPContactData* group = contactPool_.take();
            group->isGroup = true;
            for (int pos = 0; pos < groupMask.size() && !truncated; ++pos) {
                std::uint32_t n = 0;
                QByteArray raw;
                if (!readMaskField(in(), groupMask.at(pos), &n, &raw)) {
                    truncated = true;
                    break;
                }
                // A value is used only if both its position and its letter match; otherwise it is
                // read and dropped. The flags have to come first because they choose the encoding
                // of the name.
                if (pos == 0 && groupMask.at(pos) == QLatin1Char('u')) {
                    group->flags = n;
                    group->groupIndex = g;
                } else if (pos == 1 && groupMask.at(pos) == QLatin1Char('s')) {
                    group->nickname = decodeText(raw, group->flags & kMMPUnicodeName);
                }
            }
            if (truncated)
                break;
            // The group number is its place in the list, counted with deleted groups. If the
            // second of three is deleted, 0 and 2 remain, which are the numbers contacts refer to.
            if (!(group->flags & kMMPGroupDeleted))
                groups.append(group);
        }
        // Contacts start right after the last group. If groups were left unread their position is
        // unknown, so the contact loop is not entered.
        if (count > groupLimit)
            truncated = true;

        std::uint32_t contactId = 20;
        while (!truncated && in().length() >= 4) {
            const int before = in().length();
            MMPContactData* c = contactPool_.take();
            // Ids count upward from 20 by place in the list. A contact that is dropped below still
            // uses one, so the ids of those after it do not shift.
            c->contactId = contactId++;
            for (int pos = 0; pos < contactMask.size(); ++pos) {
                const QChar letter = contactMask.at(pos);
                std::uint32_t n = 0;
                QByteArray raw;
                // The record that ran out is dropped; the contacts finished before it are still
                // reported, with the list marked as truncated.
                if (!readMaskField(in(), letter, &n, &raw)) {
                    truncated = true;
                    break;
                }
                const bool u = letter == QLatin1Char('u');
                const bool s = letter == QLatin1Char('s');
                // The meaning of a field is its position in the mask. Positions without a case,
                // such as 16 and 17, were read above to step over them and are not stored.
                switch (pos) {
                case 0:
                    if (u) {
                        c->flags = n;
                        c->unicodeNickname = n & kMMPUnicodeName;
                    }
                    break;
                case 1:
                    if (u)
                        c->groupIndex = n;
                    break;
                case 2:
                    if (s)
                        c->email = QString::fromUtf8(raw);
                    break;
                case 3:
                    if (s)
                        c->nickname = decodeText(raw, c->flags & kMMPUnicodeName);
                    break;
                case 4:
                    if (u)
                        c->serverFlags = n;
                    break;
                case 5:
                    if (u) {
                        // The low 24 bits are the status and the top bit is invisibility:
                        // 0x80000001 gives status 1 with the invisible bit set.
                        c->status = n & 0xFFFFFFu;
                        c->invisibleBit = n & 0x80000000u;
                    }
                    break;
                case 6:
                    if (s)
                        c->phones = QString::fromUtf8(raw);
                    break;
                case 7:
                    if (s) {
                        c->statusUri = QString::fromUtf8(raw).toLower();
                        if (!c->statusUri.isEmpty()) {
                            // A URI overrides the number from position 5. It is cleared first, so
                            // the old number does not remain if the lookup sets nothing.
                            c->status = 0;
                            statusFromUri(c->statusUri, c->status);
                        }
                    }
                    break;
                case 8:
                    if (s)
                        c->statusTitle = decodeText(raw, true);
                    break;
                case 9:
                    if (s)
                        c->statusDesc = decodeText(raw, true);
                    break;
                case 10:
                    if (u)
                        c->features = n;
                    break;
                case 11:
                    if (s)
                        c->userAgent = QString::fromUtf8(raw);
                    break;
                case 12:
                    if (u)
                        c->value12 = n;
                    break;
                case 13:
                    if (u)
                        c->value13 = n;
                    break;
                case 14:
                    if (u)
                        c->value14 = n;
                    break;
                case 15:
                    if (s)
                        c->blogStatus = decodeText(raw, true);
                    break;
                case 18:
                    if (s) {
                        const QByteArray block = withLength(raw);
                        QMBytesStream kv(block);
                        const QString geo = readKeyValueBlock(kv).value(QStringLiteral("geo-point"));
                        const QStringList parts = geo.split(QLatin1Char(';'));
                        // The two coordinates arrive joined by a semicolon; with fewer than two
                        // parts the position stays unset.
                        if (!geo.isEmpty() && parts.size() >= 2) {
                            c->latitude = parts.at(0).toDouble();
                            c->longitude = parts.at(1).toDouble();
                        }
                    }
                    break;
                default:
                    break;
                }
            }
            if (truncated)
                break;
            if (c->flags & kMMPPhoneContact) {
                // Works on a local copy, so the record keeps its full list of numbers. The address
                // is made before the call capability is computed, which takes it as an input.
                QString phones = c->phones;
                c->email = takeBeforeFirstComma(phones) + QStringLiteral("@phone");
            }
            const MMPCallCapability cap = callCapability(c->status, c->features, c->email);
            c->voice = cap.voice;
            c->video = cap.video;
            // Phone contacts and conferences live in local groups whatever group number they carry, so a
            // deleted or unknown group does not drop them.
            bool listed = c->flags & (kMMPPhoneContact | kMMPConference);
            // Deleted groups are not in this list, so an ordinary contact that points to one is
            // left out.
            for (const MMPContactData* g : std::as_const(groups))
                listed = listed || g->groupIndex == c->groupIndex;
            if (listed)
                contacts.append(c);
            // Guards against a contact mask that consumes nothing, for which the loop would never
            // end.
            if (in().length() == before)
                break;
        }

        session_->raise(&MMPObserver::handleContactListGroups, groups);
        MMPContactListPartData part;
        part.groupCount = std::uint32_t(groups.size());
        part.contacts = contacts;
        // The whole list goes out as one part, hence complete even when cut short; truncated tells
        // a receiver that missing contacts are not proof of removal.
        part.complete = true;
        part.truncated = truncated;
        session_->raise(&MMPObserver::handleContactListPart, part);
    }
    contactPool_.clear();

    // The delayed call may run after the parser is gone, so it captures the weak pointer and the
    // session instead of this.
    std::weak_ptr<bool> alive = alive_;
    MMP* session = session_;
    QMSingleShot::create(
        [alive, session] {
            if (alive.lock())
                session->raiseConnectingInfo(unsigned(MMPConnectingInfo::Reset));
        },
        5, nullptr, session_);
    session_->raiseConnectingInfo(unsigned(MMPConnectingInfo::ListReceived));
    session_->completeStatusOnContactList();
}

QMStringHash MMPParser::readKeyValueBlock(QMBytesStream& s) {
    QMStringHash values;
    const std::uint32_t length = s.readUL();
    // A zero length means an empty block with no count behind it. Otherwise the length is not used
    // further: the count and the bytes left end the loop.
    if (length == 0)
        return values;
    const std::uint32_t count = s.readUL();
    // Every entry starts with a number: fewer than four bytes left can hold none.
    for (std::uint32_t i = 0; i < count && fitsUL(s); ++i) {
        s.readUL();
        const QString key = lps(s);
        // This value is a nested list of texts, not one text. With 16 bytes announced, "55.7" and
        // "37.6" use 4 + 4 each, left goes 16, 8, 0, and the result is "55.7;37.6" once the last
        // semicolon is cut.
        if (key == QLatin1String("geo-point")) {
            std::uint32_t left = s.readUL();
            QString value;
            while (left > 0 && fitsUL(s)) {
                const QByteArray item = lpsb(s);
                value += QString::fromUtf8(item) + QLatin1Char(';');
                const std::uint64_t used = 4 + std::uint64_t(item.size());
                // An item larger than the announced rest sets it to zero, because an unsigned
                // subtraction would wrap to a huge value and keep the loop reading.
                left = used >= left ? 0 : left - std::uint32_t(used);
            }
            value.chop(1);
            values.insert(key, value);
        } else {
            values.insert(key, lps(s));
        }
    }
    return values;
}

QList<QString> MMPParser::readStringList(const QByteArray& bytes) {
    QMBytesStream s(bytes);
    QList<QString> list;
    const std::uint32_t count = s.readUL();
    // The count comes from the data, so the bytes left are tested as well: a count of 1000 with
    // two whole texts yields two entries.
    for (std::uint32_t i = 0; i < count && fitsLPS(s); ++i)
        list.append(lps(s));
    return list;
}

} // namespace MPL
