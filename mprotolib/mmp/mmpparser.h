// The reader of every packet a KVIM session receives. The session hands it each complete packet on
// the "mpl" thread; it drops packets with a wrong magic, holds everything that arrives between the
// login acknowledgement and the contact list (so messages and statuses always meet a complete list),
// and otherwise calls the reader of the packet's type. Readers decode the body and raise the session's
// events; a few call back into the session (login flow, logout, capabilities). Every reader is
// virtual, so an observer may supply a parser that replaces single readers.
#pragma once

#include "mprotolib/mmp/mmpframing.h"
#include "mprotolib/mmp/mmpobserver.h"
#include "mprotolib/mmp/mmprecords.h"
#include "mprotolib/mmp/mmpstream.h"

#include <QHash>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace MPL {

class MMP;

// A pool of reusable records: objects handed out for one packet return to it afterwards.
template <typename T>
class MMPRecordPool {
public:
    T* take() {
        if (idle_.empty())
            idle_.push_back(std::make_unique<T>());
        std::unique_ptr<T> r = std::move(idle_.back());
        idle_.pop_back();
        r->reset();
        inUse_.push_back(std::move(r));
        return inUse_.back().get();
    }
    // Hands the records back, emptied. Only a few stay for the next packets: the contact list takes a
    // record for each of its thousands of contacts once, and as many idle ones would stay for good.
    void clear() {
        for (auto& r : inUse_) {
            if (idle_.size() >= kKeptIdle)
                break;
            r->reset();
            idle_.push_back(std::move(r));
        }
        inUse_.clear();
    }
    int idleCount() const { return int(idle_.size()); }

    static constexpr std::size_t kKeptIdle = 64;

private:
    std::vector<std::unique_ptr<T>> inUse_;
    std::vector<std::unique_ptr<T>> idle_;
};

class MMPParser {
public:
    // Packets kept while waiting for the contact list; a server that sends more is broken or hostile.
    static constexpr int kMaxHeldPackets = 10000;
    static constexpr qsizetype kMaxHeldBytes = 32 * 1024 * 1024;

    explicit MMPParser(MMP* session);
    virtual ~MMPParser();

    void dispatch(const mmppacketfifo& packet);
    bool holding() const { return holding_; }
    void setHolding(bool holding);
    int heldCount() const { return int(held_.size()); }
    // The body of the packet being handled, for observers called during a reader; null otherwise.
    MMPStream* body() const { return body_; }
    const mmppacketfifo* currentPacket() const { return current_; }

    // Shared with the status readers: a key/value block; "geo-point" items joined by ";".
    static QMStringHash readKeyValueBlock(QMBytesStream& stream);
    static QList<QString> readStringList(const QByteArray& bytes);
    // Offline message bodies: raw for "charset=CP-1251", else Base64-decoded. True for raw.
    static bool decodeMimeBody(const QByteArray& body, const QList<QByteArray>& contentType, QByteArray& out);

protected:
    virtual void ignorePacket() {}
    virtual void sendLogin();
    virtual void parseHelloAck();
    virtual void parseCompressionAccepted();
    virtual void parseCompressionRefused();
    virtual void parseContactList();
    virtual void parseCapabilityList();
    virtual void parseAnketaInfo();
    virtual void parseLoginRejected();
    virtual void parseLogout(std::uint32_t reason);
    virtual void parseLoginAck();
    virtual void parseUserInfo();
    virtual void parseNewMail();
    virtual void parseMailboxStatus();
    virtual void parseUserStatus();
    virtual void parseUserExtStatus();
    virtual void parseVoiceSessionAnswer();
    virtual void parseUdpMedia();
    virtual void parseUdpMediaAck();
    virtual void parseModifyContactAck();
    virtual void parseAddContactAck();
    virtual void parseAuthorizeAck();
    virtual void parseMessage();
    virtual void parseMessageStatus();
    virtual void parseMicroblog();
    virtual void parseNameList();
    virtual void parseMPOPKey();
    virtual void parseOfflineMessage();
    virtual void parseSMSAck();
    virtual void parseAuthRequest(const IMIncomingMessageParamsPtr& params);
    virtual void routeSpecialMessage(const IMIncomingMessageParamsPtr& params,
                                     const QByteArray& multichatBlock);
    virtual void parsePlainMessage(const IMIncomingMessageParamsPtr& params);
    virtual void parseMultichatMessage(const IMIncomingMessageParamsPtr& params, const QByteArray& block);

public:
    // The logout reader is also reached when the push unsubscription finished.
    void logout(std::uint32_t reason) { parseLogout(reason); }

protected:
    MMP* session() const { return session_; }
    MMPStream& in() { return *body_; }
    // The id to report for an answer: the key of the pending operation sent under the header's
    // sequence number, or that number itself.
    std::uint32_t answerId() const;

private:
    void runReader(std::uint32_t type);
    void replayHeld();

    MMP* session_;
    const mmppacketfifo* current_ = nullptr;
    MMPStream* body_ = nullptr;
    bool holding_ = false;
    std::deque<mmppacketfifo> held_;
    qsizetype heldBytes_ = 0;
    MMPRecordPool<MMPContactData> contactPool_;
    MMPRecordPool<MMPContactInfo> infoPool_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace MPL
