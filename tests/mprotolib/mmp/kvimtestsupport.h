// Helpers of the KVIM protocol tests: bodies written by hand (independently of the client's writers),
// a loopback peer that speaks packets, and an observer that records what a session reports. Everything
// lives on the test's main thread, which the session uses as its protocol thread.
#pragma once

#include "mprotolib/mmp/mmpobserver.h"
#include "mprotolib/mmp/mmpsession.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <functional>
#include <memory>

namespace kvimtest {

// A packet body: UL, LPS (UTF-8/Latin-1 bytes), LPS16 (UTF-16LE) and raw bytes.
class Body {
public:
    Body& ul(quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        bytes_.append(b, 4);
        return *this;
    }
    Body& lps(const QByteArray& s) { return ul(quint32(s.size())).raw(s); }
    Body& lps(const char* s) { return lps(QByteArray(s)); }
    Body& lps8(const QString& s) { return lps(s.toUtf8()); }
    Body& lps16(const QString& s) {
        QByteArray b;
        for (QChar c : s) {
            char u[2];
            qToLittleEndian<quint16>(c.unicode(), u);
            b.append(u, 2);
        }
        return lps(b);
    }
    Body& raw(const QByteArray& b) {
        bytes_.append(b);
        return *this;
    }
    Body& block(const Body& b) { return lps(b.bytes()); }
    const QByteArray& bytes() const { return bytes_; }
    operator QByteArray() const { return bytes_; }

private:
    QByteArray bytes_;
};

QByteArray packet(quint32 type, const QByteArray& body = {}, quint32 seq = 0);

// A packet the client sent.
struct Sent {
    quint32 seq = 0;
    quint32 type = 0;
    QByteArray body;
};

// Reads a received body field by field.
class Reader {
public:
    explicit Reader(QByteArray b) : b_(std::move(b)) {}
    quint32 ul();
    QByteArray lps();
    QString lps16();
    QByteArray take(int n);
    int left() const { return int(b_.size() - pos_); }

private:
    QByteArray b_;
    qsizetype pos_ = 0;
};

// One loopback server. The first connection is kept; its bytes are cut into packets as they arrive.
class Peer {
public:
    Peer();
    quint16 port() const { return server_.serverPort(); }
    bool waitConnected(int ms = 5000);
    // The next packet the client sent, waited for; a packet of another type fails the test.
    Sent expect(quint32 type, int ms = 5000);
    // Everything sent so far that was not taken with expect.
    QList<Sent> pending();
    bool nothingPending(int ms = 200);
    void send(quint32 type, const QByteArray& body = {}, quint32 seq = 0);
    void sendRaw(const QByteArray& bytes);
    // From now on every byte goes through one zlib stream, flushed after each write.
    void startCompression();
    // Plain bytes, then bytes through the zlib stream, in one write (compression must be started).
    void sendPlainThenCompressed(const QByteArray& plain, const QByteArray& compressed);
    void closeConnection();
    bool waitDisconnected(int ms = 5000);
    QTcpSocket* socket() const { return socket_; }
    // Writes every following byte on its own.
    bool oneBytePerWrite = false;

private:
    void readAvailable();
    void write(const QByteArray& bytes);

    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
    QList<Sent> received_;
    struct Deflater;
    std::shared_ptr<Deflater> deflater_;
    bool disconnected_ = false;
};

// The session's own observer: records every event as a line, keeps the last records.
class Recorder : public MPL::MMPObserver {
public:
    QStringList log;
    QList<MPL::MMPContactData> groups;
    QList<MPL::MMPContactData> contacts;
    bool lastPartTruncated = false;
    QList<MPL::IMIncomingMessagePtr> messages;
    QList<MPL::IMIncomingMessageParamsPtr> params;
    QList<MPL::MMPUserStatusChange> statuses;
    QList<MPL::MMPContactInfo> cards;
    QList<IMUdpMediaConfig> calls;
    QList<QByteArray> callBytes;
    MPL::QMStringHash lastHash;
    MPL::MMPProtocolStatusData lastStatus;

    bool has(const QString& line) const { return log.contains(line); }
    int count(const QString& prefix) const;

    void handleLoginSuccess(MPL::MMPInterface*) override { log << "loginSuccess"; }
    void handleLoginRejected(MPL::MMPInterface*, QString r) override { log << "loginRejected " + r; }
    void handleLogout(MPL::MMPInterface*, int r) override { log << QString("logout %1").arg(r); }
    void handleUserInfo(MPL::MMPInterface*, MPL::QMStringHash h) override;
    void handleMailboxStatus(MPL::MMPInterface*, int n) override { log << QString("mailbox %1").arg(n); }
    void handleMailboxIncoming(MPL::MMPInterface*, MPL::MMPMail* m) override;
    void handleWpResult(MPL::MMPInterface*, unsigned int id, QList<MPL::MMPContactInfo*> rows) override;
    void handleDisconnected(MPL::MMPInterface*, int r) override { log << QString("disconnected %1").arg(r); }
    void handleContactListGroups(MPL::MMPInterface*, QList<MPL::MMPContactData*> g) override;
    void handleContactListPart(MPL::MMPInterface*, MPL::MMPContactListPartData p) override;
    void handleIncomingMessage(MPL::MMPInterface*, QString from, MPL::IMIncomingMessagePtr m) override;
    // The saved settings as they were when the acknowledgement was reported: what a kill then leaves.
    void handleMessageAck(MPL::MMPInterface*, unsigned int id, unsigned int s) override {
        log << QString("ack %1 %2").arg(id).arg(s);
        savedAtAck = lastSaved;
    }
    void handleRestoredTextAck(MPL::MMPInterface*, quint64 reference, unsigned int s) override {
        log << QString("restoredAck %1 %2").arg(reference).arg(s);
    }
    void handleAuthMessage(MPL::MMPInterface*, QString from, MPL::IMIncomingMessagePtr m) override;
    void handleTyping(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) override;
    void handleTypingConference(MPL::MMPInterface*, QString chat, QString member) override {
        log << "typingConference " + chat + " " + member;
    }
    void handleUserStatusChange(MPL::MMPInterface*, MPL::MMPUserStatusChange c) override;
    void handleUserExtStatusChange(MPL::MMPInterface*, QString email, MPL::QMStringHash v) override;
    void handleUserBlogStatus(MPL::MMPInterface*, IMMicropostMessage p) override { log << "blog " + p.text; }
    void handleVoipSession(MPL::MMPInterface*, IMUdpMediaConfig c) override;
    void handleUdpMedia(MPL::MMPInterface*, IMUdpMediaConfig c) override;
    void handleUdpMediaAckStatusOk(MPL::MMPInterface*, QByteArray id) override;
    void handleUdpMediaAckStatusClose(MPL::MMPInterface*, QByteArray id) override;
    void handleUdpMediaAckStatusDecline(MPL::MMPInterface*, QByteArray id) override;
    void handleUdpMediaAckSignallingJson(MPL::MMPInterface*, QByteArray id, QByteArray json) override;
    void handleMPOPKey(MPL::MMPInterface*, unsigned int seq, unsigned int s, QString key) override;
    void handleModifyContactAck(MPL::MMPInterface*, unsigned int seq, unsigned int s) override;
    void handleAddContactAck(MPL::MMPInterface*, unsigned int seq, unsigned int s, unsigned int id,
                             QString text) override;
    void handleAuthorizeAck(MPL::MMPInterface*, QString from) override { log << "authorized " + from; }
    void handleMultichatIncomingMessage(MPL::MMPInterface*, MPL::IMIncomingMessagePtr m) override;
    void handleMultichatMembers(MPL::MMPInterface*, QString chat, MPL::IMIncomingMessagePtr m) override;
    void handleMemberLeftMultichat(MPL::MMPInterface*, QString chat, MPL::IMIncomingMessagePtr m) override;
    void handleMultichatAddMembers(MPL::MMPInterface*, QString chat, MPL::IMIncomingMessagePtr m) override;
    void handleMultichatDestroyed(MPL::MMPInterface*, QString chat) override { log << "destroyed " + chat; }
    void handleMultichatInvite(MPL::MMPInterface*, QString chat, QString title,
                               MPL::IMIncomingMessagePtr m) override;
    void handleMultichatDelMembers(MPL::MMPInterface*, QString chat, MPL::IMIncomingMessagePtr m) override;
    void handleSomeoneDeleteMeFromMultichat(MPL::MMPInterface*, QString chat,
                                            MPL::IMIncomingMessagePtr m) override;
    void handleIncomingOfflineMessage(MPL::MMPInterface*, MPL::IMIncomingMessagePtr m) override;
    void handleSMSAck(MPL::MMPInterface*, unsigned int seq, unsigned int s) override;
    void handleIncomingSMS(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) override;
    void handleWakeUp(MPL::MMPInterface*, MPL::IMIncomingMessageParamsPtr p) override;
    void handleConnectingInfo(MPL::MMPInterface*, unsigned int code, unsigned int, unsigned int,
                              unsigned int) override {
        log << QString("info %1").arg(code);
    }
    void protocolStatusChanged(MPL::MMPInterface*, MPL::MMPProtocolStatusData d) override;
    // With `countSaved` set, each save also notes how many extensions the saved settings hold.
    void saveInterface(MPL::MMPInterface* s) override {
        log << (countSaved ? QString("save %1").arg(static_cast<MPL::MMP*>(s)->xeps().size()) : "save");
        lastSaved = static_cast<MPL::MMP*>(s)->xepsToByteArray();
    }
    bool countSaved = false;
    QByteArray lastSaved;
    QByteArray savedAtAck;
};

// A session bound to a recorder, on the calling (main) thread.
struct Session {
    Session();
    ~Session();
    Recorder rec;
    MPL::MMP* mmp = nullptr;
};

// Connects `session` straight to `peer` (no address stage), going online, and answers its hello with a
// 60 s ping period: the compression question that follows.
Sent greet(Session& session, Peer& peer);

// Connects `session` straight to `peer` (no address stage) and runs hello, compression refusal and
// login up to the list. With `list` the peer then sends that contact list body.
void logIn(Session& session, Peer& peer, const QByteArray& list = {});

// Logs `session` in with a one-group list and asks it to go offline: the logout request the peer got,
// not yet answered.
Sent logInThenAskLogout(Session& session, Peer& peer);

// A contact list body: groups (name) then contacts (address, nickname, group, status), with the masks the
// server sends.
QByteArray contactList(const QStringList& groups,
                       const QList<std::tuple<QString, QString, quint32, quint32>>& contacts);

} // namespace kvimtest
