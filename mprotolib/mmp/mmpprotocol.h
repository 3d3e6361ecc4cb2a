// The adapter between one KVIM session and its profile. The profile's session maker builds it; it
// creates the session and keeps it for its whole life, answers the profile's commands by calling the
// session, and, as the session's own observer, hears every event of it first (directly, on "mpl"),
// turning each into changes of the profile and its contacts and into the profile-library and app-facing
// events. Lives and runs on "mpl".
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/mmp/mmpsessioncommands.h"
#include "mprotolib/mmp/mmpobserver.h"

// Both classes live in the global namespace, so they are declared before MPL opens. Declared
// inside it, the same names would make two new, unrelated classes, and the pointers here would no
// longer match the profile's real type.
class MMPProfile;
class MMPContact;

namespace MPL {

// The two bases face opposite ways: commands go down from the profile to the session, events come
// up from the session to the profile. What joins them is the sequence number. A request returns
// it, an operation is registered under it, and the answer's handler finds that operation again by
// the same number. Handlers change the profile first and tell the app-facing observers afterwards,
// so a receiver that looks at a contact sees the new state.
class MMPProtocol : public MMPObserver, public MMPSessionCommands {
public:
    // The profile must not be null and must stay alive while session events can still arrive,
    // because the handlers use it without a check.
    explicit MMPProtocol(MMPProfile* profile);
    ~MMPProtocol() override;

    // Makes every new KVIM profile drive a real session through an adapter.
    static void install();

    // Hands out the bare pointer: the caller gets neither a lock nor ownership, and the pointer is
    // null until the session has been created.
    MMPInterface* interface() const { return interface_; }
    MMPProfile* profile() const { return profile_; }

    // MMPSessionCommands.
    void setCredentials(const QMString& login, const QMString& password) override;
    void setServer(const QMString& host, quint16 port, bool direct) override;
    void changeStatus(quint32 status, const QMString& title, const QMString& description) override;
    bool connectedToHost() const override;
    bool isConnecting() const override;
    MMPProtocolStatusData protocolStatusData() const override;
    void setProtocolStatusData(const MMPProtocolStatusData& data) override;
    void logout() override;
    void unsubscribePush() override;
    void setBackgroundPNToken(const QMString& platform, const QMString& token, const QMString& settings,
                              quint32 timeout) override;
    QMByteArray xepsToByteArray() const override;
    void restoreXeps(const QMByteArray& bytes) override;
    quint32 sendMessage(const QMString& to, const QMString& text, quint64 reference = 0) override;
    void sendTyping(const QMString& to) override;
    quint32 sendSMS(const QMString& phone, const QMString& text) override;
    quint32 sendWakeUp(const QMString& to) override;
    quint32 requestAuthorization(const QMString& to, const QMString& text, bool invite) override;
    quint32 authorize(const QMString& address) override;
    quint32 postMicroblog(const QMString& text, quint32 id1, quint32 id2, bool updateStatus) override;
    quint32 changeMicroblogStatus(const QMString& text) override;
    // Adding a group, a contact or a conference is answered by the same event,
    // handleAddContactAck(). It tells them apart by the kind stored on the operation, so a caller
    // must register the returned number together with the right kind.
    quint32 addGroup(const QMString& name, quint32 index) override;
    // Changes and removals of groups and contacts share handleModifyContactAck() in the same way.
    // The profile's own lists change when that answer reports success, not when the command is
    // sent.
    quint32 modifyGroup(quint32 id, quint32 flags, const QMString& name) override;
    quint32 removeGroup(const QMString& name, quint32 id, quint32 flags) override;
    quint32 addContact(const QMString& address, const QMString& nickname, const QMString& authText,
                       quint32 group, quint32 authKind, quint32 flags) override;
    quint32 addPhoneContact(const QMString& name, const QMString& phone1, const QMString& phone2,
                            const QMString& phone3) override;
    quint32 modifyContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                          const QMString& nickname, const QMString& phones) override;
    quint32 removeContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                          const QMString& nickname, const QMString& phones) override;
    quint32 createConference(const QMStringList& members, const QMString& name, int addSelf) override;
    quint32 addConference(const QMString& address, const QMString& name) override;
    quint32 requestMultichatMembers(const QMString& conference) override;
    quint32 addMultichatMembers(const QMString& conference, const QMStringList& members) override;
    quint32 removeMultichatMembers(const QMString& conference, const QMStringList& members) override;
    // The returned number is the key under which the answer is awaited, and handleWpResult()
    // receives it as its request id. Zero means there is no request to wait for, so no operation
    // should be registered for it.
    quint32 requestAnketa(const QMString& address) override;
    quint32 searchBuddies(const MMPSearchParams& params) override;
    // The key arrives later through handleMPOPKey(), matched by the returned number. One kind of
    // operation there is a photo upload waiting for its key; the others just report the key to the
    // observers.
    quint32 requestMPOPSession() override;
    quint32 uploadPhoto(const QMByteArray& photo, const QMByteArray& sessionKey) override;
    void requestVoiceSession(const QMString& peer) override;
    void sendUdpMediaStatusOk(const IMUdpMediaConfig& config) override;
    void sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) override;
    void sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) override;
    void sendVoiceSuccess(quint32 result, quint32 flags, const QMString& opponent, quint32 duration,
                          bool initiator, bool cancelledBeforeBroken) override;

    // Hooks.
    void sessionStateChanged(MMPInterface* s, MMPSessionState state) override;
    void fillGenericStatistic(MMPInterface* s, MMPStream& stream) override;
    void fillStatisticForEachProfile(MMPInterface* s, MMPStream& stream) override;

    // Session events.
    void handleLoginSuccess(MMPInterface* s) override;
    void handleLoginRejected(MMPInterface* s, QString reason) override;
    void handleLogout(MMPInterface* s, int reason) override;
    void handleUserInfo(MMPInterface* s, QMStringHash info) override;
    void handleMailboxIncoming(MMPInterface* s, MMPMail* mail) override;
    void handleMailboxStatus(MMPInterface* s, int unread) override;
    void handleDisconnected(MMPInterface* s, int reason) override;
    void handleConnectingInfo(MMPInterface* s, unsigned int code, unsigned int a, unsigned int b,
                              unsigned int c) override;
    void userStatusChanged(MMPInterface* s, MMPUserStatusData data) override;
    void protocolStatusChanged(MMPInterface* s, MMPProtocolStatusData data) override;
    void saveInterface(MMPInterface* s) override;

    // Messages.
    void handleIncomingMessage(MMPInterface* s, QString from, IMIncomingMessagePtr message) override;
    void handleIncomingOfflineMessage(MMPInterface* s, IMIncomingMessagePtr message) override;
    void handleMessageAck(MMPInterface* s, unsigned int messageId, unsigned int status) override;
    void handleRestoredTextAck(MMPInterface* s, quint64 reference, unsigned int status) override;
    void handleTyping(MMPInterface* s, IMIncomingMessageParamsPtr params) override;
    void handleTypingConference(MMPInterface* s, QString chat, QString member) override;
    void handleSMSAck(MMPInterface* s, unsigned int sequence, unsigned int status) override;
    void handleIncomingSMS(MMPInterface* s, IMIncomingMessageParamsPtr params) override;
    void handleWakeUp(MMPInterface* s, IMIncomingMessageParamsPtr params) override;

    // Presence and calls.
    void handleUserStatusChange(MMPInterface* s, MMPUserStatusChange change) override;
    void handleUserExtStatusChange(MMPInterface* s, QString email, QMStringHash values) override;
    void handleUserBlogStatus(MMPInterface* s, IMMicropostMessage post) override;
    void handleVoipSession(MMPInterface* s, IMUdpMediaConfig config) override;
    void handleUdpMedia(MMPInterface* s, IMUdpMediaConfig config) override;
    void handleUdpMediaAckStatusOk(MMPInterface* s, QByteArray sessionId) override;
    void handleUdpMediaAckStatusClose(MMPInterface* s, QByteArray sessionId) override;
    void handleUdpMediaAckStatusDecline(MMPInterface* s, QByteArray sessionId) override;
    void handleUdpMediaAckSignallingJson(MMPInterface* s, QByteArray sessionId, QByteArray json) override;

    // Contact list, cards and keys.
    void handleContactListGroups(MMPInterface* s, QList<MMPContactData*> groups) override;
    // May be called several times for one list. Entries are applied as they come, while removal of
    // what the list did not name waits for the part marked complete.
    void handleContactListPart(MMPInterface* s, MMPContactListPartData part) override;
    void handleAuthMessage(MMPInterface* s, QString from, IMIncomingMessagePtr message) override;
    // A non-empty text is an address whose contact gets the number directly, with no operation
    // involved. With an empty text the sequence number must lead to a registered operation, or the
    // answer is dropped.
    void handleAddContactAck(MMPInterface* s, unsigned int sequence, unsigned int status,
                             unsigned int contactId, QString text) override;
    // Status 0 is success here and in handleAddContactAck(), unlike handleMPOPKey(), where success
    // is 1.
    void handleModifyContactAck(MMPInterface* s, unsigned int sequence, unsigned int status) override;
    void handleAuthorizeAck(MMPInterface* s, QString email) override;
    void handleMPOPKey(MMPInterface* s, unsigned int sequence, unsigned int status, QString key) override;
    // The rows stay the caller's: what is needed from them is copied into contacts, result objects
    // or stored bytes before the call returns.
    void handleWpResult(MMPInterface* s, unsigned int requestId, QList<MMPContactInfo*> results) override;

    // Conferences.
    void handleMultichatMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message) override;
    void handleMultichatIncomingMessage(MMPInterface* s, IMIncomingMessagePtr message) override;
    void handleMemberLeftMultichat(MMPInterface* s, QString chat, IMIncomingMessagePtr message) override;
    void handleMultichatAddMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message) override;
    void handleMultichatDelMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message) override;
    // Unlike the membership events, this one is passed on for a contact of any kind with that
    // address, without asking for the conference mark.
    void handleMultichatDestroyed(MMPInterface* s, QString chat) override;
    void handleMultichatInvite(MMPInterface* s, QString chat, QString title,
                               IMIncomingMessagePtr message) override;
    void handleSomeoneDeleteMeFromMultichat(MMPInterface* s, QString chat,
                                            IMIncomingMessagePtr message) override;

    // The conference of a conference message: found (named from the subject when it has no name of its
    // own), or made when the address is unknown. Empty when the address belongs to an ordinary contact.
    IMContactHandle conferenceForMessage(const IMIncomingMessagePtr& message);

private:
    // The contact of this profile with the address that carries the conference mark, or empty.
    IMContactHandle conference(const QString& address) const;
    // Whether the list names this account's own address (in any case).
    bool listsOwnAddress(const QList<QString>& members) const;
    // Turns a session's sequence number into the id of the operation waiting under it. Callers
    // take 0 as "nobody waits for this" and leave without touching the profile or sending an
    // event.
    unsigned operationForKey(quint32 key) const;
    void finishListWithoutSweep();

    // Set by the constructor and used by the handlers without a null check.
    MMPProfile* profile_;
    // Starts null so that an adapter without a session can be recognised. Handlers run on the
    // session's own calls, so they use it directly.
    MMPInterface* interface_ = nullptr;
    // The list being received may not be swept (the body ended inside a record).
    bool listTruncated_ = false;
};

} // namespace MPL
