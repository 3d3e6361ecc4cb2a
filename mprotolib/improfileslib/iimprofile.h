// One account of either network, as the app and the other core parts see it, and the per-protocol
// factory that makes profiles. A profile's tree and session live on "mpl"; operations that talk to the
// network post themselves there. Events carry a plain IIMProfile* to name the account: the profiles
// manager owns every profile.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/protocoltype.h"
#include "mprotolib/improfileslib/statext.h"

class IIMProfilesFactory;
struct IMUdpMediaConfig;

using StatusList = QMList<QMPair<QMString, int>>;         // (title, status code)
using ExtStatusList = QMList<QMPair<QMString, QMString>>; // (title, status number in decimal)

class IIMProfile {
public:
    virtual ~IIMProfile() = default;

    // Identity
    virtual QMString uid() const = 0;      // the login
    virtual QMString password() const = 0; // in memory only, never stored by the core
    virtual QMString pid() const = 0;      // "login|protocol"
    virtual ProtocolType type() const = 0;
    virtual IIMProfilesFactory* factory() const = 0;
    virtual void* userData() const = 0; // the app's account object
    virtual void setUserData(void* data) = 0;

    // Profile flags (ProfileFlags)
    virtual bool hasFlag(quint32 mask) const = 0;
    virtual void addFlags(quint32 flags) = 0;
    virtual void removeFlags(quint32 flags) = 0;

    // Session
    virtual bool isConnecting() const = 0;
    virtual bool isConnected() const = 0;
    virtual void logout() = 0;
    // Posts the session's end (KVIM: push unsubscription; UVO: end of session) to "mpl".
    virtual void endSession() = 0;
    virtual long localTimeSkew() const = 0;
    virtual StatExt& statExt() = 0;

    // Settings and the stored contact list
    virtual void load() = 0; // raises GenericObserver::contactListLoadedFromStorage once done
    virtual void save() = 0;
    virtual void forceSaveContactList() = 0;

    // Contact tree
    virtual IMContactHandle createContact() = 0; // a new empty node of this network, in no list
    virtual IMContactHandle contactByUid(const QMString& uid) const = 0; // creates nothing
    virtual IMContactHandleList groupsList() const = 0;                  // the groups, in order
    virtual IMContactHandleList currentGroupsList() const = 0; // the snapshot while a change is open
    virtual bool contactExist(const IMContactHandle& contact) const = 0;
    virtual bool groupExist(const IMContactHandle& group) const = 0;
    virtual IMContactHandle groupForContact(const IMContactHandle& contact) const = 0;
    virtual IMContactHandle notInListGroup() = 0;
    virtual IMContactHandle conferencesGroup() = 0; // UVO: always empty
    virtual IMContactHandle phonesGroup() = 0;      // UVO: always empty
    // Makes sure a contact exists for `uid` on the profile's thread: an existing one is announced again,
    // a new one becomes a not-in-list contact; both raise GenericObserver::handleSingleContactAdded.
    virtual void createTemporaryContact(const QMString& uid) = 0;
    // KVIM: a conference address becomes a conference contact; any other uid as createTemporaryContact.
    virtual void createConferenceContact(const QMString& uid, const QMString& participant) = 0;
    virtual void requestContactInfo(const IMContactHandle& contact, unsigned opid) = 0;

    // Messages and calls
    virtual void sendMessage(const IMContactHandle& contact, const QMString& text, unsigned opid) = 0;
    virtual void sendTyping(const IMContactHandle& contact, bool typing) = 0;
    virtual void addConferenceParticipants(const IMContactHandle& conference, const QMStringList& uids,
                                           unsigned opid) = 0;
    virtual void sendVoiceRequest(const IMContactHandle& contact, bool video) = 0;
    // Asks the account's server for the STUN and relay servers of calls (a session record naming no
    // peer, which offers nothing to anyone); networks whose servers name them otherwise do nothing.
    virtual void requestCallServers() {}
    virtual void sendWebrtcStatusOk(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcStatusDecline(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) = 0;

    // Status lists offered to the user
    virtual StatusList statusList() const = 0;
    virtual ExtStatusList extStatusList() const = 0;

protected:
    IIMProfile() = default;
};

// Makes the profiles of one protocol. Owned by the profiles manager.
class IIMProfilesFactory {
public:
    virtual ~IIMProfilesFactory() = default;
    virtual QMString protocolName() const = 0; // "mmp" or "vav"
    virtual IIMProfile* createProfile() = 0;
    // The factory's avatar downloader (opaque here), or null while none was made.
    virtual void* avatarDownloader() = 0;
};
