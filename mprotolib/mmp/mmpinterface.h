// The command interface of one KVIM session, as the KVIM profile drives it. Every operation runs on
// the "mpl" thread. A command that expects an answer returns the sequence number of its packet; the
// answer carries the same number, and the profile files its pending operation under it. Text messages
// and member searches wait in extensions and return the extension's id instead.
#pragma once

#include "mprotolib/mmp/mmpprotocolstatus.h"
#include "mprotolib/mmp/mmpsearchparams.h"
#include "mprotolib/mmp/mmpxepkinds.h"
#include "qmlib/combaselib/observers/imudpmediaconfig.h"
#include "qmlib/combaselib/threads/mtsharedptr.h"
#include "qmlib/combaselib/threads/qmrequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Declared at global scope, outside MPL, and used here only as a template argument of a shared
// pointer taken by reference.
struct IMIncomingMessageParams;

namespace MPL {

class MMPObserver;
class MMPStream;

// Abstract apart from the observer pointer: every command below is pure virtual, so a session
// class must implement all of them before it can be created. MMP is passed where this type is
// expected, as in the parser, which hands its session to the observer hooks.
class MMPInterface : public TSLRequestsManager {
public:
    // Virtual, so a session may be deleted through a pointer to this interface.
    ~MMPInterface() override = default;

    // The session's own observer (its adapter): told of every event first, directly.
    MMPObserver* observer() const { return observer_; }
    // Stores the bare pointer and takes no ownership: this class never deletes the observer. It
    // starts as null and may be set to null again, so users test it first, as MMPParser::sendLogin
    // does. An observer that dies before the session has to be removed here beforehand.
    void setObserver(MMPObserver* observer) { observer_ = observer; }

    // Life and connection.
    virtual void initialize() = 0;
    virtual void release() = 0;
    virtual void connect(const QString& login, const QString& password) = 0;
    // Also called from inside the stack: the parser closes the connection when too many packets
    // pile up while it waits for the contact list.
    virtual void closeConnection() = 0;
    virtual void disconnectSocket() = 0;
    virtual void setServer(const QString& host, int port, bool isServer) = 0;
    virtual void setCredentials(const QString& login, const QString& password) = 0;
    virtual bool connectedToBos() const = 0;
    virtual bool connectedToServer() const = 0;
    virtual bool logging() const = 0;
    virtual bool logined() const = 0;
    virtual bool connectedToHost() const = 0;
    // Read when the server's hello arrives. If it is true, the parser asks for compression and
    // holds the login back until the server accepts or refuses; if false, the login goes out at
    // once. Changing it after the hello therefore has no effect on that handshake.
    virtual bool useCompress() const = 0;
    virtual void setUseCompress(bool on) = 0;
    // While this is true, the login is sent without the device information that otherwise goes
    // with it.
    virtual bool statisticMode() const = 0;
    virtual void setStatisticMode(bool on) = 0;
    // Not const, unlike the queries around it: an implementation may change its state on a call,
    // so do not call it just to look.
    virtual unsigned int uniqueCounter() = 0;

    // Own status and protocol state.
    virtual void setStatus(unsigned int status, bool invisible, const QString& title,
                           const QString& desc) = 0;
    virtual unsigned int status() const = 0;
    virtual bool invisible() const = 0;
    // Gives access to the session's own object through a pointer, whereas userStatusData() further
    // down returns its data by value.
    virtual MMPUserStatus* userStatus() = 0;
    virtual void changeStatus(unsigned int code) = 0;
    virtual unsigned int statusToWireNumber(unsigned int code) const = 0;
    virtual unsigned int statusFromUri(const QString& uri) const = 0;
    virtual void requestProtocolStatus(unsigned int status) = 0;
    virtual void setProtocolStatusData(const MMPProtocolStatusData& data) = 0;
    virtual MMPProtocolStatusData protocolStatusData() const = 0;
    virtual MMPUserStatusData userStatusData() const = 0;
    virtual MMPMicroblogStatusData microblogStatusData() const = 0;

    // Messages.
    // `reference` is the caller's name for the text, saved with it (see MMP::setDeliveredCheck).
    virtual unsigned int sendMessage(const QString& to, const QString& text, quint64 reference = 0) = 0;
    virtual void sendOutgoingTextMessage(MMPOutgoingTextMessage* message) = 0;
    virtual void sendMessageReceived(const mt_shared_ptr<IMIncomingMessageParams, QMMutex>& params) = 0;
    virtual void sendTyping(const QString& to) = 0;
    virtual unsigned int requestAuthorization(const QString& to, const QString& text, bool invite) = 0;
    virtual unsigned int sendWakeUp(const QString& to) = 0;
    virtual unsigned int requestMultichatMembers(const QString& conference) = 0;
    virtual unsigned int addMultichatMembers(const QString& conference, const QStringList& members) = 0;
    virtual unsigned int removeMultichatMembers(const QString& conference, const QStringList& members) = 0;
    virtual unsigned int sendSMS(const QString& phone, const QString& text) = 0;
    virtual unsigned int postMicroblog(const QString& text, unsigned int id1, unsigned int id2,
                                       bool updateStatus) = 0;
    virtual unsigned int changeMicroblogStatus(const QString& text) = 0;
    virtual unsigned int sendMicroblogStatus() = 0;

    // Contact list, account, cards.
    virtual unsigned int modifyGroup(unsigned int id, unsigned int flags, const QString& name) = 0;
    virtual unsigned int addGroup(const QString& name, unsigned int index) = 0;
    virtual unsigned int removeGroup(const QString& name, unsigned int id, unsigned int flags) = 0;
    // The order of the numbers differs from the two methods below: here group, kind, flags; there
    // id, flags, group. All are unsigned int, so the compiler accepts a swapped pair silently.
    virtual unsigned int addContact(const QString& address, const QString& nickname, const QString& authText,
                                    unsigned int group, unsigned int authKind, unsigned int flags) = 0;
    virtual unsigned int removeContact(const QString& address, unsigned int id, unsigned int flags,
                                       unsigned int group, const QString& nickname,
                                       const QString& phones) = 0;
    virtual unsigned int modifyContact(const QString& address, unsigned int id, unsigned int flags,
                                       unsigned int group, const QString& nickname,
                                       const QString& phones) = 0;
    virtual unsigned int addPhoneContact(const QString& name, const QString& phone1, const QString& phone2,
                                         const QString& phone3) = 0;
    virtual unsigned int createConference(const QStringList& members, const QString& name, int addSelf) = 0;
    virtual unsigned int addConference(const QString& address, const QString& name) = 0;
    virtual unsigned int authorize(const QString& address) = 0;
    virtual unsigned int requestAnketa(const QString& address) = 0;
    // The key comes in packet 0x1025; the parser raises handleMPOPKey with that packet's sequence
    // number, its status and the key.
    virtual unsigned int requestMPOPSession() = 0;
    virtual void setBackgroundPNToken(const QString& platform, const QString& token, const QString& settings,
                                      unsigned int timeout) = 0;
    virtual MMPStream* currentPacketStream() = 0;

    // Member search.
    virtual unsigned int searchBuddies(const MMPSearchParams& params) = 0;
    virtual unsigned int searchBuddyByAddress(const QString& address) = 0;
    virtual unsigned int sendBuddySearchRequest(MMPBuddySearchRequest* request) = 0;

    // Calls.
    virtual void requestVoiceSession(const QString& peer) = 0;
    virtual void sendUdpMediaRequest(const IMUdpMediaConfig& config) = 0;
    virtual void sendUdpMediaStatusOk(const IMUdpMediaConfig& config) = 0;
    virtual void sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) = 0;
    virtual void sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) = 0;
    // The last two arguments are both bool and the first two both unsigned int, so a swapped pair
    // compiles without a warning; check the order at the call.
    virtual void sendVoiceSuccess(unsigned int result, unsigned int flags, const QString& opponent,
                                  unsigned int duration, bool initiator, bool cancelledBeforeBroken) = 0;

    // HTTP side requests.
    virtual void unsubscribePush() = 0;
    virtual int uploadPhoto(const QByteArray& photo, const QByteArray& sessionKey) = 0;

    // Extensions.
    virtual void removeXep(MMPProtocolXEPBase* xep) = 0;
    virtual QByteArray xepsToByteArray() const = 0;
    virtual void restoreXeps(const QByteArray& bytes) = 0;

private:
    // Null until setObserver is called, so a session can exist for a while with nobody to tell.
    MMPObserver* observer_ = nullptr;
};

} // namespace MPL
