// The event interfaces through which the profiles and the two protocol adapters tell the app side what
// happened: incoming messages and acknowledgements, typing, microposts, presence, contact lists,
// profile cards, status changes and call set-up; and the records those events carry. They are raised
// on the core threads ("mpl") and received by the app's handlers on the main thread (observerbase.h).
// Module "improfileslib"; each class's name is its own.
#pragma once

#include "qmlib/combaselib/observers/imudpmediaconfig.h"
#include "qmlib/combaselib/observers/messagereceipt.h"
#include "qmlib/combaselib/observers/observerbase.h"
#include "qmlib/combaselib/threads/mtsharedptr.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class IIMProfile;
class IIMContact;
class VAVContactInfo;
namespace MPL {
class VAVIncomingMessage;
}

// One incoming message, shared by every listener through its handle; read and completed under
// SafeAccessAs. The web IM kind (MPL::VAVIncomingMessage) sets fromWebIM.
class IMIncomingMessage {
public:
    IMIncomingMessage() = default;
    IMIncomingMessage(const IMIncomingMessage&) = default;
    IMIncomingMessage& operator=(const IMIncomingMessage&) = default;
    virtual ~IMIncomingMessage() = default;

    QString text; // the text; for an SMS the SMS text; for an authorization request its text
    bool authRequest = false;
    unsigned int date = 0; // server time, seconds since 1970; 0: the receiver uses the arrival time
    QString dateText;      // server time as "EEE, dd MMM yyyy HH:mm:ss ZZZ" (offline messages)
    bool fromWebIM = false;
    QString sender;         // who wrote it: a conference participant, or the requester
    QString nickname;       // name sent with an authorization request
    QString xml;            // XML part of an offline message (conference participants)
    QList<QString> members; // conference member addresses
    QString archiveId = QStringLiteral("");
    QString subject; // conference title, or subject of an offline message
    QString from;    // where it came from: the conference, or the phone number of an SMS
    bool multichat = false;
    bool sms = false;
    bool offline = false;
    int multichatType = 0;
    bool addedNotice = false; // web IM: the peer added the user to its list
    // Set when the server keeps the message until it is confirmed as stored (copies share it).
    MessageReceiptPtr receipt;
};

namespace MPL {
// The KVIM kind of an incoming message; adds nothing.
class MMPIncomingMessage : public IMIncomingMessage {};
} // namespace MPL

// A short status post of a contact or of the user.
struct IMMicropostMessage {
    QString author;
    QString text;
    unsigned int flags = 0; // bit 0: the user's own current post / shown; bit 2: shown
    unsigned int micropostId1 = 0;
    unsigned int micropostId2 = 0;
    unsigned int time = 0; // seconds since 1970
};

using IMContactHandle = mt_shared_ptr<IIMContact, QMMutex>;
using IMMessageHandle = mt_shared_ptr<IMIncomingMessage, QMMutex>;
using IMContactHandleList = QList<IMContactHandle>;
using IMChildrenByUid = QMap<IMContactHandle, QHash<QString, IMContactHandle>>;
// The web IM offline message travels immutable and shared; each listener reads the same copy.
using VAVIncomingMessagePtr = std::shared_ptr<const MPL::VAVIncomingMessage>;

class IncomingMessageObserver : public CBL::ObserverBase<IncomingMessageObserver> {
    CBL_OBSERVER(IncomingMessageObserver, "improfileslib")
    using Self = IncomingMessageObserver;

    virtual void handleIncomingMessage(IMContactHandle contact, IMMessageHandle message) {
        broadcast(&Self::handleIncomingMessage, contact, message);
    }
    virtual void handleIncomingOfflineMessage(IMContactHandle contact, IMMessageHandle message) {
        broadcast(&Self::handleIncomingOfflineMessage, contact, message);
    }
    // participant: the conference member who sent the wake-up, empty when a person sent it directly.
    virtual void handleIncomingWakeUp(IMContactHandle contact, QString participant) {
        broadcast(&Self::handleIncomingWakeUp, contact, participant);
    }
    virtual void handleVAVIncomingOfflineMessage(IMContactHandle contact, VAVIncomingMessagePtr message) {
        broadcast(&Self::handleVAVIncomingOfflineMessage, contact, message);
    }
    virtual void handleAuthMessage(IIMProfile* profile, IMContactHandle contact, QString requester,
                                   QString sender, IMMessageHandle message) {
        broadcast(&Self::handleAuthMessage, profile, contact, requester, sender, message);
    }
    // status: 0 delivered, 0x8001 the conference does not exist, other values failed.
    virtual void handleMessageAck(IIMProfile* profile, unsigned int opid, unsigned int status) {
        broadcast(&Self::handleMessageAck, profile, opid, status);
    }
    // The acknowledgement of a text sent again after a restart, which no operation links to its row any
    // more: `reference` is the row the text was sent with.
    virtual void handleRestoredMessageAck(IIMProfile* profile, quint64 reference, unsigned int status) {
        broadcast(&Self::handleRestoredMessageAck, profile, reference, status);
    }
    virtual void handleSMSAck(IIMProfile* profile, unsigned int opid, unsigned int status) {
        broadcast(&Self::handleSMSAck, profile, opid, status);
    }
    virtual void handleTyping(IMContactHandle contact, bool typing) {
        broadcast(&Self::handleTyping, contact, typing);
    }
    virtual void handleTypingConference(IMContactHandle contact, bool typing, QString participant) {
        broadcast(&Self::handleTypingConference, contact, typing, participant);
    }
    virtual void handleMicropost(IMContactHandle contact, IMMicropostMessage post) {
        broadcast(&Self::handleMicropost, contact, post);
    }
};

class PresenceObserver : public CBL::ObserverBase<PresenceObserver> {
    CBL_OBSERVER(PresenceObserver, "improfileslib")
    using Self = PresenceObserver;

    virtual void connectionError(IIMProfile* profile, int error) {
        broadcast(&Self::connectionError, profile, error);
    }
    virtual void profileDisconnected(IIMProfile* profile, int reason) {
        broadcast(&Self::profileDisconnected, profile, reason);
    }
    virtual void handlePresence(IMContactHandle contact) { broadcast(&Self::handlePresence, contact); }
    virtual void handleLocation(IMContactHandle contact) { broadcast(&Self::handleLocation, contact); }
};

class ContactListLoadedObserver : public CBL::ObserverBase<ContactListLoadedObserver> {
    CBL_OBSERVER(ContactListLoadedObserver, "improfileslib")
    using Self = ContactListLoadedObserver;

    virtual void handleContactListLoaded(IIMProfile* profile, IMContactHandleList contacts) {
        broadcast(&Self::handleContactListLoaded, profile, contacts);
    }
    // groups: the profile's current groups.
    virtual void handleContactListChanged(IIMProfile* profile, IMContactHandleList groups) {
        broadcast(&Self::handleContactListChanged, profile, groups);
    }
    virtual void handleContactAddedToTemporaryList(IIMProfile* profile, IMContactHandle contact) {
        broadcast(&Self::handleContactAddedToTemporaryList, profile, contact);
    }
    virtual void handleContactRemovedFromTemporaryList(IIMProfile* profile, IMContactHandle contact) {
        broadcast(&Self::handleContactRemovedFromTemporaryList, profile, contact);
    }
};

class ContactListChanger : public CBL::ObserverBase<ContactListChanger> {
    CBL_OBSERVER(ContactListChanger, "improfileslib")
    using Self = ContactListChanger;

    // after/before: each group's children by uid after and before the change.
    virtual void handleChanges(IIMProfile* profile, IMContactHandleList added, IMChildrenByUid after,
                               IMChildrenByUid before, IMContactHandleList removed) {
        broadcast(&Self::handleChanges, profile, added, after, before, removed);
    }
};

class StatusReachibilityObserver : public CBL::ObserverBase<StatusReachibilityObserver> {
    CBL_OBSERVER(StatusReachibilityObserver, "improfileslib")
    using Self = StatusReachibilityObserver;

    virtual void handleProtocolStatusChanged(IIMProfile* profile) {
        broadcast(&Self::handleProtocolStatusChanged, profile);
    }
    virtual void handleUserStatusChanged(IIMProfile* profile) {
        broadcast(&Self::handleUserStatusChanged, profile);
    }
};

class UpdateAnketaObserver : public CBL::ObserverBase<UpdateAnketaObserver> {
    CBL_OBSERVER(UpdateAnketaObserver, "improfileslib")
    using Self = UpdateAnketaObserver;

    // value: taken from the pending card request; handed back to the contact when it reads the card.
    virtual void handleAnketaUpdated(IMContactHandle contact, unsigned int value) {
        broadcast(&Self::handleAnketaUpdated, contact, value);
    }
    virtual void handleSearchMembers(IIMProfile* profile, QList<VAVContactInfo*> results, unsigned int opid) {
        broadcast(&Self::handleSearchMembers, profile, results, opid);
    }
};

class VoIPSessionObserver : public CBL::ObserverBase<VoIPSessionObserver> {
    CBL_OBSERVER(VoIPSessionObserver, "improfileslib")
    using Self = VoIPSessionObserver;

    virtual void handleVoipSession(IMUdpMediaConfig config) { broadcast(&Self::handleVoipSession, config); }
};

class UdpMediaObserver : public CBL::ObserverBase<UdpMediaObserver> {
    CBL_OBSERVER(UdpMediaObserver, "improfileslib")
    using Self = UdpMediaObserver;

    virtual void handleUdpMedia(IIMProfile* profile, IMUdpMediaConfig config) {
        broadcast(&Self::handleUdpMedia, profile, config);
    }
};

class UdpMediaAckObserver : public CBL::ObserverBase<UdpMediaAckObserver> {
    CBL_OBSERVER(UdpMediaAckObserver, "improfileslib")
    using Self = UdpMediaAckObserver;

    virtual void handleUdpMediaAckStatusOk(QByteArray sessionId) {
        broadcast(&Self::handleUdpMediaAckStatusOk, sessionId);
    }
    virtual void handleUdpMediaAckStatusClose(QByteArray sessionId) {
        broadcast(&Self::handleUdpMediaAckStatusClose, sessionId);
    }
    virtual void handleUdpMediaAckStatusDecline(QByteArray sessionId) {
        broadcast(&Self::handleUdpMediaAckStatusDecline, sessionId);
    }
    virtual void handleUdpMediaAckSignallingJson(QByteArray sessionId, QByteArray json) {
        broadcast(&Self::handleUdpMediaAckSignallingJson, sessionId, json);
    }
};
