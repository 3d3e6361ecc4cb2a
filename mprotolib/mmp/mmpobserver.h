// The event interface of the KVIM protocol stack. A session raises every event first on its own
// observer (the adapter of its profile, called directly on "mpl") and then on MMPObserver::instance(),
// the forwarder, which hands it to every listener that is not bound to a session, each on its own
// thread. Besides events it holds the hooks through which a session asks its own observer for a
// packet parser and for the usage items of the login packet.
#pragma once

#include "mprotolib/mmp/mmpcontactinfo.h"
#include "mprotolib/mmp/mmpprotocolstatus.h"
#include "mprotolib/mmp/mmprecords.h"
#include "mprotolib/mmp/mmpsessionstate.h"
#include "mprotolib/mmp/mmpxepkinds.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "qmlib/combaselib/observers/imudpmediaconfig.h"
#include "qmlib/combaselib/observers/observerbase.h"
#include "qmlib/combaselib/threads/mtsharedptr.h"

#include <QHash>

namespace MPL {

class MMP;
class MMPInterface;
class MMPParser;
class MMPStream;

using IMIncomingMessagePtr = mt_shared_ptr<IMIncomingMessage, QMMutex>;
using IMIncomingMessageParamsPtr = mt_shared_ptr<IMIncomingMessageParams, QMMutex>;
using QMStringHash = QHash<QString, QString>;

class MMPObserver : public CBL::ObserverBase<MMPObserver> {
public:
    explicit MMPObserver(bool isForwarder = false)
        : CBL::ObserverBase<MMPObserver>(isForwarder, "MMPObserver") {}
    ~MMPObserver() override = default;

    static CBL::ModuleUid moduleUid() { return CBL::ModuleUid("mpl", "MMPObserver"); }

    // Hooks, asked of the session's own observer only.
    virtual MMPParser* userMMPParser(MMP* session);
    virtual void fillGenericStatistic(MMPInterface* session, MMPStream& stream);
    virtual void fillStatisticForEachProfile(MMPInterface* session, MMPStream& stream);
    virtual void appendProgramVersionAndLanguageLPS(MMPInterface* session, MMPStream& stream);
    // The session's state changed (on "mpl", before any event that follows from the change).
    virtual void sessionStateChanged(MMPInterface* session, MMPSessionState state);

    // Session and account.
    virtual void handleLoginSuccess(MMPInterface* s);
    virtual void handleLoginRejected(MMPInterface* s, QString reason);
    virtual void handleLogout(MMPInterface* s, int reason);
    virtual void handleUserInfo(MMPInterface* s, QMStringHash info);
    // The record belongs to the reader and is valid only during the call: only "mpl" listeners read it.
    virtual void handleMailboxIncoming(MMPInterface* s, MMPMail* mail);
    virtual void handleMailboxStatus(MMPInterface* s, int unread);
    // The rows belong to the reader's pool and are valid only during the call.
    virtual void handleWpResult(MMPInterface* s, unsigned int requestId, QList<MMPContactInfo*> results);
    virtual void handleDisconnected(MMPInterface* s, int reason);
    virtual void handleContactListGroups(MMPInterface* s, QList<MMPContactData*> groups);
    virtual void handleContactListPart(MMPInterface* s, MMPContactListPartData part);

    // Messages.
    virtual void handleIncomingMessage(MMPInterface* s, QString from, IMIncomingMessagePtr message);
    virtual void handleMessageAck(MMPInterface* s, unsigned int messageId, unsigned int status);
    // The acknowledgement of a text restored at a restart, by the reference it was sent with.
    virtual void handleRestoredTextAck(MMPInterface* s, quint64 reference, unsigned int status);
    virtual void handleAuthMessage(MMPInterface* s, QString from, IMIncomingMessagePtr message);
    virtual void handleTyping(MMPInterface* s, IMIncomingMessageParamsPtr params);
    virtual void handleTypingConference(MMPInterface* s, QString chat, QString member);
    virtual void handleUserBlogStatus(MMPInterface* s, IMMicropostMessage post);
    virtual void handleUserStatusChange(MMPInterface* s, MMPUserStatusChange change);
    virtual void handleUserExtStatusChange(MMPInterface* s, QString email, QMStringHash values);

    // Calls.
    virtual void handleVoipSession(MMPInterface* s, IMUdpMediaConfig config);
    virtual void handleUdpMedia(MMPInterface* s, IMUdpMediaConfig config);
    virtual void handleUdpMediaAckStatusOk(MMPInterface* s, QByteArray sessionId);
    virtual void handleUdpMediaAckStatusClose(MMPInterface* s, QByteArray sessionId);
    virtual void handleUdpMediaAckStatusDecline(MMPInterface* s, QByteArray sessionId);
    virtual void handleUdpMediaAckSignallingJson(MMPInterface* s, QByteArray sessionId, QByteArray json);

    // Contact list commands and keys.
    virtual void handleMPOPKey(MMPInterface* s, unsigned int sequence, unsigned int status, QString key);
    virtual void handleModifyContactAck(MMPInterface* s, unsigned int sequence, unsigned int status);
    virtual void handleAddContactAck(MMPInterface* s, unsigned int sequence, unsigned int status,
                                     unsigned int contactId, QString text);
    virtual void handleAuthorizeAck(MMPInterface* s, QString from);

    // Conferences.
    virtual void handleMultichatIncomingMessage(MMPInterface* s, IMIncomingMessagePtr message);
    virtual void handleMultichatMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message);
    virtual void handleMemberLeftMultichat(MMPInterface* s, QString chat, IMIncomingMessagePtr message);
    virtual void handleMultichatAddMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message);
    virtual void handleMultichatDestroyed(MMPInterface* s, QString chat);
    virtual void handleMultichatInvite(MMPInterface* s, QString chat, QString title,
                                       IMIncomingMessagePtr message);
    virtual void handleMultichatDelMembers(MMPInterface* s, QString chat, IMIncomingMessagePtr message);
    virtual void handleSomeoneDeleteMeFromMultichat(MMPInterface* s, QString chat,
                                                    IMIncomingMessagePtr message);

    virtual void handleIncomingOfflineMessage(MMPInterface* s, IMIncomingMessagePtr message);
    virtual void handleSMSAck(MMPInterface* s, unsigned int sequence, unsigned int status);
    virtual void handleIncomingSMS(MMPInterface* s, IMIncomingMessageParamsPtr params);
    virtual void handleWakeUp(MMPInterface* s, IMIncomingMessageParamsPtr params);

    // Session state.
    virtual void handleConnectingInfo(MMPInterface* s, unsigned int code, unsigned int a, unsigned int b,
                                      unsigned int c);
    virtual void userStatusChanged(MMPInterface* s, MMPUserStatusData data);
    virtual void protocolStatusChanged(MMPInterface* s, MMPProtocolStatusData data);
    virtual void saveInterface(MMPInterface* s);
};

} // namespace MPL
