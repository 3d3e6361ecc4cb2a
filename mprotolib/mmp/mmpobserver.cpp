/*
 * Supplies the default behaviour of an observer: hooks that do nothing and event methods that pass
 * the call on. A session's own observer overrides what it needs, while the forwarder keeps the
 * bodies below, which hand the event with its arguments to broadcast(). One macro writes all these
 * bodies, so an event differs from the next only in its name and parameters.
 */
#include "mprotolib/mmp/mmpobserver.h"

namespace MPL {

// Null means that this observer offers no parser of its own; a caller has to be ready for that
// answer. The parameter is unnamed because the default does not look at the session.
MMPParser* MMPObserver::userMMPParser(MMP*) {
    return nullptr;
}

// The two statistic hooks are called while the login packet is being written, one before and one
// after the point where device information may be sent. Left empty, they add nothing, so an
// observer that overrides neither still yields a valid call. What an override writes becomes part
// of the packet at that position.
void MMPObserver::fillGenericStatistic(MMPInterface*, MMPStream&) {}
// Does not broadcast, unlike the events below: a state change reaches the observer it is called on
// and goes no further.
void MMPObserver::sessionStateChanged(MMPInterface*, MMPSessionState) {}
void MMPObserver::fillStatisticForEachProfile(MMPInterface*, MMPStream&) {}
// Empty like the other stream hooks: without an override the stream stays as it was passed in.
void MMPObserver::appendProgramVersionAndLanguageLPS(MMPInterface*, MMPStream&) {}

// Every handle method of the forwarder hands the call to each listener that is not bound to a session.
#define MMP_BROADCAST(name, params, ...)                                                                     \
    void MMPObserver::name params {                                                                          \
        broadcast(&MMPObserver::name, __VA_ARGS__);                                                          \
    }

// The handleLogout line, for example, becomes a method taking s and reason whose body calls
// broadcast with its own member pointer, then s and reason. A new event needs a matching
// declaration in the header, and its arguments must be repeated in parameter order after the
// parameter list. Names must not be overloaded, because the plain member pointer would then be
// ambiguous. An override replaces this body, so an observer that handles an event itself does not
// pass it on unless it calls the base method.
MMP_BROADCAST(handleLoginSuccess, (MMPInterface * s), s)
MMP_BROADCAST(handleLoginRejected, (MMPInterface * s, QString reason), s, reason)
MMP_BROADCAST(handleLogout, (MMPInterface * s, int reason), s, reason)
MMP_BROADCAST(handleUserInfo, (MMPInterface * s, QMStringHash info), s, info)
MMP_BROADCAST(handleMailboxIncoming, (MMPInterface * s, MMPMail* mail), s, mail)
MMP_BROADCAST(handleMailboxStatus, (MMPInterface * s, int unread), s, unread)
MMP_BROADCAST(handleWpResult, (MMPInterface * s, unsigned int id, QList<MMPContactInfo*> r), s, id, r)
MMP_BROADCAST(handleDisconnected, (MMPInterface * s, int reason), s, reason)
MMP_BROADCAST(handleContactListGroups, (MMPInterface * s, QList<MMPContactData*> groups), s, groups)
MMP_BROADCAST(handleContactListPart, (MMPInterface * s, MMPContactListPartData part), s, part)
MMP_BROADCAST(handleIncomingMessage, (MMPInterface * s, QString from, IMIncomingMessagePtr m), s, from, m)
MMP_BROADCAST(handleMessageAck, (MMPInterface * s, unsigned int id, unsigned int status), s, id, status)
MMP_BROADCAST(handleRestoredTextAck, (MMPInterface * s, quint64 reference, unsigned int status), s, reference,
              status)
MMP_BROADCAST(handleAuthMessage, (MMPInterface * s, QString from, IMIncomingMessagePtr m), s, from, m)
MMP_BROADCAST(handleTyping, (MMPInterface * s, IMIncomingMessageParamsPtr p), s, p)
MMP_BROADCAST(handleTypingConference, (MMPInterface * s, QString chat, QString member), s, chat, member)
MMP_BROADCAST(handleUserBlogStatus, (MMPInterface * s, IMMicropostMessage post), s, post)
MMP_BROADCAST(handleUserStatusChange, (MMPInterface * s, MMPUserStatusChange change), s, change)
MMP_BROADCAST(handleUserExtStatusChange, (MMPInterface * s, QString email, QMStringHash v), s, email, v)
MMP_BROADCAST(handleVoipSession, (MMPInterface * s, IMUdpMediaConfig config), s, config)
MMP_BROADCAST(handleUdpMedia, (MMPInterface * s, IMUdpMediaConfig config), s, config)
MMP_BROADCAST(handleUdpMediaAckStatusOk, (MMPInterface * s, QByteArray id), s, id)
MMP_BROADCAST(handleUdpMediaAckStatusClose, (MMPInterface * s, QByteArray id), s, id)
MMP_BROADCAST(handleUdpMediaAckStatusDecline, (MMPInterface * s, QByteArray id), s, id)
MMP_BROADCAST(handleUdpMediaAckSignallingJson, (MMPInterface * s, QByteArray id, QByteArray json), s, id,
              json)
MMP_BROADCAST(handleMPOPKey, (MMPInterface * s, unsigned int seq, unsigned int status, QString key), s, seq,
              status, key)
MMP_BROADCAST(handleModifyContactAck, (MMPInterface * s, unsigned int seq, unsigned int status), s, seq,
              status)
MMP_BROADCAST(handleAddContactAck,
              (MMPInterface * s, unsigned int seq, unsigned int status, unsigned int id, QString text), s,
              seq, status, id, text)
MMP_BROADCAST(handleAuthorizeAck, (MMPInterface * s, QString from), s, from)
MMP_BROADCAST(handleMultichatIncomingMessage, (MMPInterface * s, IMIncomingMessagePtr m), s, m)
MMP_BROADCAST(handleMultichatMembers, (MMPInterface * s, QString chat, IMIncomingMessagePtr m), s, chat, m)
MMP_BROADCAST(handleMemberLeftMultichat, (MMPInterface * s, QString chat, IMIncomingMessagePtr m), s, chat, m)
MMP_BROADCAST(handleMultichatAddMembers, (MMPInterface * s, QString chat, IMIncomingMessagePtr m), s, chat, m)
MMP_BROADCAST(handleMultichatDestroyed, (MMPInterface * s, QString chat), s, chat)
MMP_BROADCAST(handleMultichatInvite, (MMPInterface * s, QString chat, QString title, IMIncomingMessagePtr m),
              s, chat, title, m)
MMP_BROADCAST(handleMultichatDelMembers, (MMPInterface * s, QString chat, IMIncomingMessagePtr m), s, chat, m)
MMP_BROADCAST(handleSomeoneDeleteMeFromMultichat, (MMPInterface * s, QString chat, IMIncomingMessagePtr m), s,
              chat, m)
MMP_BROADCAST(handleIncomingOfflineMessage, (MMPInterface * s, IMIncomingMessagePtr m), s, m)
MMP_BROADCAST(handleSMSAck, (MMPInterface * s, unsigned int seq, unsigned int status), s, seq, status)
MMP_BROADCAST(handleIncomingSMS, (MMPInterface * s, IMIncomingMessageParamsPtr p), s, p)
MMP_BROADCAST(handleWakeUp, (MMPInterface * s, IMIncomingMessageParamsPtr p), s, p)
MMP_BROADCAST(handleConnectingInfo,
              (MMPInterface * s, unsigned int code, unsigned int a, unsigned int b, unsigned int c), s, code,
              a, b, c)
MMP_BROADCAST(userStatusChanged, (MMPInterface * s, MMPUserStatusData data), s, data)
MMP_BROADCAST(protocolStatusChanged, (MMPInterface * s, MMPProtocolStatusData data), s, data)
MMP_BROADCAST(saveInterface, (MMPInterface * s), s)

#undef MMP_BROADCAST

} // namespace MPL
