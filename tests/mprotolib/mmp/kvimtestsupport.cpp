/*
 * Plays the server's end of a loopback connection with hand-built packets and turns a session's
 * callbacks into text lines that tests can compare. Peer gathers the client's bytes in a buffer,
 * cuts them into Sent records and hands them out in arrival order, while Recorder logs events and
 * copies their data. greet and logIn drive a Session and a Peer together through a fixed exchange,
 * so their steps cannot be reordered. Compression affects what the peer writes; what it reads is
 * parsed as plain packets.
 */
#include "kvimtestsupport.h"

#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kvimtest {

using tivra::test::waitUntil;

// Five filled words and six zero words make a 44-byte little-endian header. The sequence number
// lands at offset 8, the type at 12 and the body length at 16, the offsets readAvailable uses in
// the other direction.
QByteArray packet(quint32 type, const QByteArray& body, quint32 seq) {
    Body h;
    h.ul(0xDEADBEEF).ul(0x00010018).ul(seq).ul(type).ul(quint32(body.size()));
    for (int i = 0; i < 6; ++i)
        h.ul(0);
    return h.bytes() + body;
}

// With fewer than four bytes left this returns 0 and does not advance, so a short body looks like
// a real zero; check left() where the difference matters.
quint32 Reader::ul() {
    if (left() < 4)
        return 0;
    const quint32 v = qFromLittleEndian<quint32>(b_.constData() + pos_);
    pos_ += 4;
    return v;
}

QByteArray Reader::lps() {
    const quint32 n = ul();
    return take(int(n));
}

// The length prefix counts bytes, not characters: 6 bytes give 3 UTF-16 units, and an odd last
// byte is dropped by the division.
QString Reader::lps16() {
    const QByteArray b = lps();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
}

QByteArray Reader::take(int n) {
    // Asking for 10 bytes with 3 left returns those 3 and leaves the position at the end.
    n = std::min(n, left());
    const QByteArray out = b_.mid(pos_, n);
    pos_ += n;
    return out;
}

// Holds one zlib stream for the whole connection. Later output refers back to earlier data, so the
// results of run must reach the client completely and in the order they were made.
struct Peer::Deflater {
    z_stream z{};
    Deflater() { deflateInit(&z, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&z); }
    QByteArray run(const QByteArray& in) {
        // deflate is called once, so the buffer must hold the entire result; the extra 256 bytes
        // leave room for zlib's header, block framing and flush marker when the input is tiny or
        // does not compress.
        QByteArray out(int(in.size()) + 256, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        // A sync flush pushes out all pending data up to a byte boundary, so the client can unpack
        // this packet without waiting for the next one, and the stream stays open.
        deflate(&z, Z_SYNC_FLUSH);
        // avail_out is the unused tail: 100 input bytes get a 356-byte buffer, and if 300 remain
        // unused, 56 are kept.
        out.resize(out.size() - int(z.avail_out));
        return out;
    }
};

Peer::Peer() {
    // Port 0 lets the system choose a free port, which port() then reports, so tests do not
    // collide on a fixed number.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        QTcpSocket* s = server_.nextPendingConnection();
        // socket_ is not reset after a disconnect, so a reconnecting client is also turned away
        // here and the peer stays tied to its first connection.
        if (socket_) {
            s->close();
            return;
        }
        socket_ = s;
        QObject::connect(s, &QTcpSocket::readyRead, [this] { readAvailable(); });
        // The flag stays set, so a later waitDisconnected still sees a disconnect that has already
        // happened.
        QObject::connect(s, &QTcpSocket::disconnected, [this] { disconnected_ = true; });
    });
}

bool Peer::waitConnected(int ms) {
    return waitUntil([this] { return socket_ != nullptr; }, ms);
}

// TCP may deliver half a packet or several at once, so bytes are collected first and the loop
// takes out as many whole packets as there are.
void Peer::readAvailable() {
    buffer_ += socket_->readAll();
    while (buffer_.size() >= 44) {
        const quint32 len = qFromLittleEndian<quint32>(buffer_.constData() + 16);
        // The body has not fully arrived; the header stays in the buffer and is parsed again on
        // the next read.
        if (buffer_.size() < qsizetype(44 + len))
            break;
        Sent s;
        s.seq = qFromLittleEndian<quint32>(buffer_.constData() + 8);
        s.type = qFromLittleEndian<quint32>(buffer_.constData() + 12);
        s.body = buffer_.mid(44, len);
        received_.append(s);
        // A 10-byte body removes 54 bytes here, and whatever follows becomes the start of the next
        // packet.
        buffer_.remove(0, 44 + len);
    }
}

// Takes the oldest unread packet whatever its type, so a mismatch still uses it up and the next
// call looks at the one after. On a timeout the returned Sent is empty, with seq 0.
Sent Peer::expect(quint32 type, int ms) {
    const bool got = waitUntil([this] { return !received_.isEmpty(); }, ms);
    if (!got) {
        ADD_FAILURE() << "no packet, expected 0x" << std::hex << type;
        return {};
    }
    Sent s = received_.takeFirst();
    EXPECT_EQ(s.type, type) << std::hex << "got 0x" << s.type << " expected 0x" << type;
    return s;
}

QList<Sent> Peer::pending() {
    QList<Sent> out = received_;
    received_.clear();
    return out;
}

bool Peer::nothingPending(int ms) {
    // The condition never holds, so the wait is meant to run its full time and give a late packet
    // the chance to arrive. Packets queued earlier count as pending too.
    waitUntil([] { return false; }, ms);
    return received_.isEmpty();
}

void Peer::write(const QByteArray& bytes) {
    if (!socket_)
        return;
    // Compression comes before splitting, so the one-byte mode below cuts up the compressed stream
    // rather than compressing single bytes.
    const QByteArray out = deflater_ ? deflater_->run(bytes) : bytes;
    if (!oneBytePerWrite) {
        socket_->write(out);
        socket_->flush();
        return;
    }
    for (char c : out) {
        socket_->write(&c, 1);
        socket_->flush();
        // Waiting after each byte keeps the bytes from piling up in the socket's buffer and
        // leaving together.
        socket_->waitForBytesWritten(100);
    }
}

void Peer::send(quint32 type, const QByteArray& body, quint32 seq) {
    write(packet(type, body, seq));
}

void Peer::sendRaw(const QByteArray& bytes) {
    write(bytes);
}

void Peer::startCompression() {
    // A second call begins a new stream with its own zlib header, dropping the old history.
    deflater_ = std::make_shared<Deflater>();
}

void Peer::sendPlainThenCompressed(const QByteArray& plain, const QByteArray& compressed) {
    const QByteArray bytes = plain + deflater_->run(compressed);
    // With deflater_ emptied, write sends the prepared bytes as they are; otherwise the plain part
    // would be compressed and the other part compressed twice. The same stream is put back
    // afterwards, so its history continues.
    const std::shared_ptr<Deflater> keep = std::move(deflater_);
    write(bytes);
    deflater_ = keep;
}

void Peer::closeConnection() {
    if (socket_)
        socket_->disconnectFromHost();
}

bool Peer::waitDisconnected(int ms) {
    return waitUntil([this] { return disconnected_; }, ms);
}

// Matches by prefix, so a short one can catch more than one event: "mail" counts both "mail ..."
// and "mailbox ..." lines.
int Recorder::count(const QString& prefix) const {
    int n = 0;
    for (const QString& l : log)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

void Recorder::handleUserInfo(MPL::MMPInterface*, MPL::QMStringHash h) {
    lastHash = h;
    log << QString("userInfo %1").arg(h.size());
}

void Recorder::handleMailboxIncoming(MPL::MMPInterface*, MPL::MMPMail* m) {
    // The two-string arg call fills %2 and %3 in one pass, so a marker inside the sender is not
    // replaced by the subject.
    log << QString("mail %1 %2 %3 %4").arg(m->unreadCount).arg(m->sender, m->subject).arg(m->tail.size());
}

// Copies the records by value, so that cards stays usable whatever later happens to the objects
// behind the pointers. A new result replaces the previous one.
void Recorder::handleWpResult(MPL::MMPInterface*, unsigned int id, QList<MPL::MMPContactInfo*> rows) {
    cards.clear();
    for (const MPL::MMPContactInfo* r : rows)
        cards.append(*r);
    log << QString("wp %1 %2").arg(id).arg(rows.size());
}

void Recorder::handleContactListGroups(MPL::MMPInterface*, QList<MPL::MMPContactData*> g) {
    groups.clear();
    for (const MPL::MMPContactData* d : g)
        groups.append(*d);
    log << QString("groups %1").arg(g.size());
}

// "part 1 1" means one contact in a complete list. Truncation is not part of the line and has to
// be checked through lastPartTruncated.
void Recorder::handleContactListPart(MPL::MMPInterface*, MPL::MMPContactListPartData p) {
    contacts.clear();
    for (const MPL::MMPContactData* d : p.contacts)
        contacts.append(*d);
    lastPartTruncated = p.truncated;
    log << QString("part %1 %2").arg(p.contacts.size()).arg(p.complete);
}

namespace {
// Gives "conf chat|sender|text"; an empty field keeps its bar, as in "left chat||hello".
QString messageLine(const char* what, const MPL::IMIncomingMessagePtr& m) {
    MPL::IMIncomingMessagePtr::SafeAccessAs<> r(m);
    return QString("%1 %2|%3|%4").arg(what, r->from, r->sender, r->text);
}
QString paramsLine(const char* what, const MPL::IMIncomingMessageParamsPtr& p) {
    MPL::IMIncomingMessageParamsPtr::SafeAccessAs<> r(p);
    return QString("%1 %2|%3|%4").arg(what, r->sender, r->chatSender, r->text);
}
} // namespace

void Recorder::handleIncomingMessage(MPL::MMPInterface*, QString from, MPL::IMIncomingMessagePtr m) {
    // The pointer is kept so that a test can later look at fields missing from the line, such as
    // the archive id or the receipt.
    messages.append(m);
    MPL::IMIncomingMessagePtr::SafeAccessAs<> r(m);
    log << "message " + from + "|" + r->text;
}

void Recorder::handleAuthMessage(MPL::MMPInterface*, QString from, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    MPL::IMIncomingMessagePtr::SafeAccessAs<> r(m);
    log << "auth " + from + "|" + r->nickname + "|" + r->text;
}

void Recorder::handleTyping(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) {
    params.append(p);
    log << paramsLine("typing", p);
}

void Recorder::handleUserStatusChange(MPL::MMPInterface*, MPL::MMPUserStatusChange c) {
    statuses.append(c);
    log << QString("status %1 %2").arg(c.email).arg(c.status);
}

void Recorder::handleUserExtStatusChange(MPL::MMPInterface*, QString email, MPL::QMStringHash v) {
    // Shares lastHash with handleUserInfo, so whichever event came last is the one to be seen
    // there.
    lastHash = v;
    log << "extStatus " + email;
}

void Recorder::handleVoipSession(MPL::MMPInterface*, IMUdpMediaConfig c) {
    // Session records and offers go into the same list, so calls.last() is the newest of either
    // kind.
    calls.append(c);
    log << "voip " + c.peer;
}

void Recorder::handleUdpMedia(MPL::MMPInterface*, IMUdpMediaConfig c) {
    calls.append(c);
    log << QString("udpMedia %1 %2").arg(c.peer).arg(c.requestNumber);
}

void Recorder::handleUdpMediaAckStatusOk(MPL::MMPInterface*, QByteArray id) {
    log << "callOk " + QString::fromLatin1(id);
}

void Recorder::handleUdpMediaAckStatusClose(MPL::MMPInterface*, QByteArray id) {
    log << "callClose " + QString::fromLatin1(id);
}

void Recorder::handleUdpMediaAckStatusDecline(MPL::MMPInterface*, QByteArray id) {
    log << "callDecline " + QString::fromLatin1(id);
}

void Recorder::handleUdpMediaAckSignallingJson(MPL::MMPInterface*, QByteArray id, QByteArray json) {
    callBytes.append(json);
    log << "callJson " + QString::fromLatin1(id);
}

void Recorder::handleMPOPKey(MPL::MMPInterface*, unsigned int seq, unsigned int s, QString key) {
    log << QString("mpop %1 %2 %3").arg(seq).arg(s).arg(key);
}

void Recorder::handleModifyContactAck(MPL::MMPInterface*, unsigned int seq, unsigned int s) {
    log << QString("modifyAck %1 %2").arg(seq).arg(s);
}

void Recorder::handleAddContactAck(MPL::MMPInterface*, unsigned int seq, unsigned int s, unsigned int id,
                                   QString text) {
    log << QString("addAck %1 %2 %3 %4").arg(seq).arg(s).arg(id).arg(text);
}

void Recorder::handleMultichatIncomingMessage(MPL::MMPInterface*, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("conf", m);
}

void Recorder::handleMultichatMembers(MPL::MMPInterface*, QString, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("members", m);
}

void Recorder::handleMemberLeftMultichat(MPL::MMPInterface*, QString, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("left", m);
}

void Recorder::handleMultichatAddMembers(MPL::MMPInterface*, QString, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("added", m);
}

void Recorder::handleMultichatInvite(MPL::MMPInterface*, QString chat, QString title,
                                     MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << "invite " + chat + "|" + title;
}

void Recorder::handleMultichatDelMembers(MPL::MMPInterface*, QString, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("removed", m);
}

void Recorder::handleSomeoneDeleteMeFromMultichat(MPL::MMPInterface*, QString chat,
                                                  MPL::IMIncomingMessagePtr) {
    log << "removedMe " + chat;
}

void Recorder::handleIncomingOfflineMessage(MPL::MMPInterface*, MPL::IMIncomingMessagePtr m) {
    messages.append(m);
    log << messageLine("offline", m);
}

void Recorder::handleSMSAck(MPL::MMPInterface*, unsigned int seq, unsigned int s) {
    log << QString("smsAck %1 %2").arg(seq).arg(s);
}

void Recorder::handleIncomingSMS(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) {
    params.append(p);
    log << paramsLine("sms", p);
}

void Recorder::handleWakeUp(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) {
    params.append(p);
    log << paramsLine("wakeUp", p);
}

// Adds no log line; tests poll lastStatus instead.
void Recorder::protocolStatusChanged(MPL::MMPInterface*, MPL::MMPProtocolStatusData d) {
    lastStatus = d;
}

Session::Session() {
    // The address of rec is handed over, so a Session must not be copied or moved once built.
    mmp = static_cast<MPL::MMP*>(MPL::createInterfaceForObserver(MPL::moduleFactories(), &rec));
}

Session::~Session() {
    // The destructor body runs before rec is destroyed, so callbacks made during release still
    // find a live recorder.
    if (mmp)
        mmp->release();
}

Sent greet(Session& session, Peer& peer) {
    session.mmp->setServer(QStringLiteral("127.0.0.1"), peer.port(), true);
    // Going online comes after the server is set, because this is the step that makes the session
    // connect.
    session.mmp->setStatus(1, false, {}, {});
    if (!peer.waitConnected()) {
        ADD_FAILURE() << "the session did not connect";
        return {};
    }
    const Sent hello = peer.expect(0x1001);
    peer.send(0x1002, Body().ul(60), hello.seq);
    return peer.expect(0x1089);
}

// Credentials and the compression wish are set before greet starts the connection. Each answer
// repeats the sequence number of the request it belongs to.
void logIn(Session& session, Peer& peer, const QByteArray& list) {
    session.mmp->setCredentials(QStringLiteral("user@example.test"), QStringLiteral("secret"));
    session.mmp->setUseCompress(true);
    const Sent compress = greet(session, peer);
    peer.send(0x1088, {}, compress.seq);
    peer.expect(0x1090);
    const Sent login = peer.expect(0x1078);
    peer.send(0x1004, {}, login.seq);
    peer.expect(0x1022);
    // Without a list the session is left logged in but still waiting for one, so a test can send
    // its own.
    if (!list.isEmpty())
        peer.send(0x1037, list);
}

Sent logInThenAskLogout(Session& session, Peer& peer) {
    logIn(session, peer, contactList({"G"}, {}));
    // "part 0 1" is the empty but complete contact list; waiting for it makes sure login is over
    // before going offline.
    EXPECT_TRUE(waitUntil([&] { return session.rec.has("part 0 1"); }));
    session.mmp->setStatus(0, false, {}, {});
    return peer.expect(0x1013);
}

QByteArray contactList(const QStringList& groups,
                       const QList<std::tuple<QString, QString, quint32, quint32>>& contacts) {
    Body b;
    // The two strings describe the fields, u for a number and s for a length-prefixed string: "us"
    // is a group's flags and name, and "uussuussssus" the twelve fields written per contact below.
    // Contacts have no count and run to the end of the body.
    b.ul(0).ul(quint32(groups.size())).lps("us").lps("uussuussssus");
    for (const QString& g : groups)
        b.ul(0x200).lps16(g);
    for (const auto& [address, nick, group, status] : contacts) {
        // The 0x200 flag goes with a UTF-16 nickname. The order of the fields has to follow the
        // mask exactly, or the reader takes lengths from the wrong place.
        b.ul(0x200).ul(group).lps8(address).lps16(nick).ul(0).ul(status).lps("").lps("").lps16("").lps16("");
        b.ul(0).lps("");
    }
    return b;
}

} // namespace kvimtest
