// The KVIM account interface on top of IIMProfile, as the app's account object, the KVIM adapter and the
// screens use it. Requests post their work to "mpl" and return at once; their outcomes come back as
// events (MMPCLOperationsObserver, MMPProfileNotifies, GenericObserver...) carrying the operation id.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/mmp/mmpprotocolstatus.h"

namespace MPL {
struct MMPSearchParams;
}

class IMMPProfile : public IIMProfile {
public:
    // Account data
    virtual void setLoginData(const QMString& login, const QMString& password) = 0;
    virtual QMString email() const = 0;
    virtual QMString nickname() const = 0;
    virtual void setNickname(const QMString& nickname) = 0;
    // The local micro-blog text, writable in place (on "mpl").
    virtual QMString& micblog() = 0;
    virtual QMString statusTitle() const = 0;
    virtual int unreadMail() const = 0;
    virtual void setUnreadMail(int count) = 0;
    virtual void setLocalTimeSkew(long seconds) = 0;

    // Status
    virtual quint32 currentStatus() const = 0; // the status last asked for
    virtual quint32 status() const = 0;        // 0 while not connected
    virtual void setStoredStatus(quint32 status) = 0;
    // Status code -> extended status number (6..53), 0 when none.
    virtual int extStatusIndex(quint32 status) const = 0;
    // Extended status index -> KVIM status number, 0 for anything else.
    virtual quint32 statusFromExtIndex(int index) const = 0;
    // 0 when it starts a connection, 2 when it takes a connected account offline, else 1. Never call it
    // on "mpl".
    virtual int setStatus(quint32 status, bool invisible, const QMString& title,
                          const QMString& description) = 0;
    // Sends the stored status again (after a reconnection).
    virtual void applyStatus() = 0;
    virtual MPL::MMPProtocolStatusData protocolStatusData() const = 0;
    virtual void setProtocolStatusData(const MPL::MMPProtocolStatusData& data) = 0;
    // `direct` skips the redirect.
    virtual void setServer(const QMString& host, quint16 port, bool direct) = 0;

    // Messages
    virtual void sendSms(const QMString& phone, const IMContactHandle& contact, const QMString& text,
                         unsigned opid) = 0;
    virtual void sendWakeUp(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void sendBlogUpdate(const QMString& text) = 0;
    virtual void sendMicropostReply(const QMString& text, quint32 id1, quint32 id2, bool updateStatus,
                                    unsigned opid) = 0;

    // Cards and search
    virtual void requestContactInfoOnce(const IMContactHandle& contact) = 0;
    virtual void searchMembers(const MPL::MMPSearchParams& params, unsigned opid) = 0;

    // Authorization
    virtual void requestAuthorization(const QMString& email, const QMString& text, bool invite) = 0;
    virtual void authContact(const QMString& uid) = 0;

    // Contact list; each reports through the matching MMPCLOperationsObserver event.
    virtual void addContact(const QMString& email, const QMString& nickname, const QMString& authText,
                            const IMContactHandle& group, quint32 flags, unsigned opid) = 0;
    virtual void removeContact(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void renameContact(const IMContactHandle& contact, const QMString& name, unsigned opid) = 0;
    virtual void moveContact(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) = 0;
    // Sends the contact's current fields (id, flags, group, name, phones, address).
    virtual void modifyContact(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addContactPhone(const IMContactHandle& contact, const QMString& number) = 0;
    virtual void clearContactPhones(const IMContactHandle& contact) = 0;
    virtual void addToVisibleList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromVisibleList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addToInvisibleList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromInvisibleList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addToIgnoreList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void removeFromIgnoreList(const IMContactHandle& contact, unsigned opid) = 0;
    virtual void addGroup(const QMString& name, unsigned opid) = 0;
    virtual void renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) = 0;
    virtual void removeGroup(const IMContactHandle& group, unsigned opid) = 0;
    // The server group whose position number is `index`, or an empty handle.
    virtual IMContactHandle groupByIndex(int index) const = 0;

    // Conferences
    virtual void requestMultichatParticipants(const IMContactHandle& conference) = 0;
    virtual void addMultichatMembers(const IMContactHandle& conference, const QMStringList& emails,
                                     unsigned opid) = 0;
    virtual void removeMultichatMembers(const IMContactHandle& conference, const QMList<QMString>& members,
                                        unsigned opid) = 0;

    // Web keys, push, calls
    // The key arrives as RequestMPOPSessionKeyObserver::handleMPOPSessionKey, empty on expiry.
    virtual void requestMPOPKey(unsigned opid) = 0;
    // Uploads the profile's own photo once a web key for it has arrived.
    virtual void uploadOwnPhoto(const QMByteArray& photo) = 0;
    virtual void setBackgroundPNToken(const QMString& platform, const QMString& token,
                                      const QMString& settings, quint32 timeout) = 0;
    virtual void sendVoiceCallResult(quint32 result, quint32 flags, const QMString& opponent,
                                     quint32 duration, bool initiator, bool cancelledBeforeBroken) = 0;
};
