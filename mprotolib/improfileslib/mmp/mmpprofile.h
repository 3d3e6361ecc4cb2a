// One KVIM account in the core: login data, own status, the contact tree and the session it drives.
// Made by MMPProfilesFactory; owned by the profiles manager. The session and every change of the tree
// live on "mpl"; requests from other threads post themselves there. The profile never reconnects by
// itself: the app's status control decides (setStatus, applyStatus).
#pragma once

#include "mprotolib/improfileslib/improfile.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpsessioncommands.h"
#include "mprotolib/mmp/mmpsessionstate.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

class IMOperation;

class MMPProfile : public IMProfile<IMMPProfile, MMPContact, MMPProfile> {
public:
    // Builds the session of a new profile (the KVIM adapter registers it; tests install a recorder).
    using SessionMaker = std::function<std::unique_ptr<MMPSessionCommands>(MMPProfile*)>;
    static void setSessionMaker(SessionMaker maker);

    // Card requests go out at most this many per turn, a turn every 20 s.
    static constexpr int kInfoRequestsPerTurn = 5;
    static constexpr int kInfoRequestTurnMs = 20000;
    // A card older than this (seconds) is asked again after a list arrives.
    static constexpr quint32 kCardMaxAgeSeconds = 15033200;
    static constexpr int kOperationLifetimeSeconds = 30;

    // `thread`: the profile's thread, "mpl" when null.
    explicit MMPProfile(IIMProfilesFactory* factory, QMEmbeddedThread* thread = nullptr);
    ~MMPProfile() override;

    // The session; null when no maker was installed.
    MMPSessionCommands* session() const { return session_.get(); }
    // Connection, login and protocol status: on the profile's thread the session's own answers, on any
    // other thread what the session published last, read without waiting for "mpl".
    MPL::MMPSessionState sessionState() const;
    // The session hands over its state here (on "mpl") whenever it changed, before it raises an event.
    void publishSessionState(const MPL::MMPSessionState& state) { publishedState_.store(state); }

    // IIMProfile
    QMString uid() const override;
    QMString password() const override;
    QMString pid() const override;
    ProtocolType type() const override { return ProtocolType(ProtocolType::kMmp); }
    void* userData() const override { return userData_; }
    void setUserData(void* data) override { userData_ = data; }
    bool isConnecting() const override;
    bool isConnected() const override;
    void logout() override;
    void endSession() override;
    long localTimeSkew() const override { return localTimeSkew_.load(); }
    void load() override;
    void save() override;
    IMContactHandle conferencesGroup() override;
    IMContactHandle phonesGroup() override;
    void createTemporaryContact(const QMString& uid) override;
    void createConferenceContact(const QMString& uid, const QMString& participant) override;
    void requestContactInfo(const IMContactHandle& contact, unsigned opid) override;
    void sendMessage(const IMContactHandle& contact, const QMString& text, unsigned opid) override;
    void sendTyping(const IMContactHandle& contact, bool typing) override;
    void addConferenceParticipants(const IMContactHandle& conference, const QMStringList& uids,
                                   unsigned opid) override;
    void sendVoiceRequest(const IMContactHandle& contact, bool video) override;
    void requestCallServers() override;
    void sendWebrtcStatusOk(const IMUdpMediaConfig& config) override;
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& config) override;
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) override;
    StatusList statusList() const override;
    ExtStatusList extStatusList() const override;

    // IMMPProfile
    void setLoginData(const QMString& login, const QMString& password) override;
    QMString email() const override { return uid(); }
    QMString nickname() const override;
    void setNickname(const QMString& nickname) override;
    QMString& micblog() override { return micblog_; }
    QMString statusTitle() const override;
    int unreadMail() const override { return unreadMail_.load(); }
    void setUnreadMail(int count) override { unreadMail_.store(count); }
    void setLocalTimeSkew(long seconds) override { localTimeSkew_.store(seconds); }
    quint32 currentStatus() const override;
    quint32 status() const override;
    void setStoredStatus(quint32 status) override;
    int extStatusIndex(quint32 status) const override;
    quint32 statusFromExtIndex(int index) const override;
    int setStatus(quint32 status, bool invisible, const QMString& title,
                  const QMString& description) override;
    void applyStatus() override;
    MPL::MMPProtocolStatusData protocolStatusData() const override;
    void setProtocolStatusData(const MPL::MMPProtocolStatusData& data) override;
    void setServer(const QMString& host, quint16 port, bool direct) override;
    void sendSms(const QMString& phone, const IMContactHandle& contact, const QMString& text,
                 unsigned opid) override;
    void sendWakeUp(const IMContactHandle& contact, unsigned opid) override;
    void sendBlogUpdate(const QMString& text) override;
    void sendMicropostReply(const QMString& text, quint32 id1, quint32 id2, bool updateStatus,
                            unsigned opid) override;
    void requestContactInfoOnce(const IMContactHandle& contact) override;
    void searchMembers(const MPL::MMPSearchParams& params, unsigned opid) override;
    void requestAuthorization(const QMString& email, const QMString& text, bool invite) override;
    void authContact(const QMString& uid) override;
    void addContact(const QMString& email, const QMString& nickname, const QMString& authText,
                    const IMContactHandle& group, quint32 flags, unsigned opid) override;
    void removeContact(const IMContactHandle& contact, unsigned opid) override;
    void renameContact(const IMContactHandle& contact, const QMString& name, unsigned opid) override;
    void moveContact(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) override;
    void modifyContact(const IMContactHandle& contact, unsigned opid) override;
    void addContactPhone(const IMContactHandle& contact, const QMString& number) override;
    void clearContactPhones(const IMContactHandle& contact) override;
    void addToVisibleList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromVisibleList(const IMContactHandle& contact, unsigned opid) override;
    void addToInvisibleList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromInvisibleList(const IMContactHandle& contact, unsigned opid) override;
    void addToIgnoreList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromIgnoreList(const IMContactHandle& contact, unsigned opid) override;
    void addGroup(const QMString& name, unsigned opid) override;
    void renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) override;
    void removeGroup(const IMContactHandle& group, unsigned opid) override;
    IMContactHandle groupByIndex(int index) const override;
    void requestMultichatParticipants(const IMContactHandle& conference) override;
    void addMultichatMembers(const IMContactHandle& conference, const QMStringList& emails,
                             unsigned opid) override;
    void removeMultichatMembers(const IMContactHandle& conference, const QMList<QMString>& members,
                                unsigned opid) override;
    void requestMPOPKey(unsigned opid) override;
    void uploadOwnPhoto(const QMByteArray& photo) override;
    void setBackgroundPNToken(const QMString& platform, const QMString& token, const QMString& settings,
                              quint32 timeout) override;
    void sendVoiceCallResult(quint32 result, quint32 flags, const QMString& opponent, quint32 duration,
                             bool initiator, bool cancelledBeforeBroken) override;

    // Tree helpers for the KVIM adapter; call them on "mpl", between captureContactList and
    // mergeChangesAndReleaseContactList where they change the tree.

    // A server list begins: the groups lose Confirmed and count what the list names. A contact loses
    // Confirmed at the list's end unless the list named it, and entries find their contacts through the
    // tree and the profile's index of places, so the contacts are not walked here.
    void beginContactList();
    // The first server group (not local) whose groupId is the template's, or a new group appended to the
    // list; copies name, groupId and both flag words, adds Confirmed and Group.
    IMContactHandle findOrCreateGroup(const IMContactHandle& groupTemplate);
    // Places the entry described by `entry` (a template node) into `group`: the same object as before
    // when the address (or the phone uid) is known, else a new contact. Ignores deleted entries.
    IMContactHandle applyContactListEntry(const IMContactHandle& entry, const IMContactHandle& group);
    enum class TreeAction {
        RemoveContactFlags = 2, // `value` off every group and child
        RemoveKvimFlags = 3,    // `value` off every child's server word
        Sweep = 5,              // after a complete list: drop what the list did not name
        CollectStaleCards = 6,  // children whose card is older than kCardMaxAgeSeconds, into `out`
        MarkAllOffline = 8,
    };
    void applyToAllContacts(TreeAction action, quint32 value = 0, IMContactHandleList* out = nullptr);
    // The end of a complete list: with `sweep` what the list did not name goes (Sweep); left-over
    // temporary contacts join the not-in-list group; the merge hash is cleared and the change set
    // reported (mergeChangesAndReleaseContactList); and the contacts whose cards are old are added to
    // `staleCards` as CollectStaleCards adds them (queued for cards when it is null). The sweep and the
    // card check share one walk of the tree.
    void finishContactList(bool sweep, IMContactHandleList* staleCards = nullptr);
    // Every contact, over all groups, whose uid is `uid`; for a bare number also its phone contact, and
    // after those the contacts whose own phones hold the number.
    IMContactHandleList findContactByUid(const QMString& uid) const;
    // A new not-in-list contact (Temporary | Changed) in the not-in-list group; raises the list events
    // and saves 1 ms later. Returns the existing contact instead when the uid is known. Someone on the
    // deny list gets their record back (deniedEntry).
    IMContactHandle makeTemporaryContact(const QMString& uid);
    // The server's record of someone on the deny list. The list leaves these people out, so the record
    // is kept here: a contact made again for one of them (a text after the block closed the chat) takes
    // it back, reads as ignored and can be unblocked under its own number.
    struct DeniedEntry {
        quint32 id = 0;
        quint32 kvimFlags = 0;
        qint32 groupId = 0;
        int groupIndex = 0;
        QMString nickname;
    };
    // The records of a list being received: a complete list replaces what is known of the deny list,
    // a truncated one only adds to it.
    void beginDeniedList();
    void addListedDenied(const QMString& uid, const DeniedEntry& entry);
    void finishDeniedList(bool replace);
    // The contact, just put on the deny list, as it stands; `forgetDenied` takes an address off it.
    void noteDenied(const IMContactHandle& contact);
    void forgetDenied(const QMString& uid);
    std::optional<DeniedEntry> deniedEntry(const QMString& uid) const;
    // A contact taken off the deny list goes back into the server group it names, as the server lists
    // it again; one already in a listed group, or whose group is gone, stays where it is.
    void returnToItsGroup(const IMContactHandle& contact);
    // A new conference contact in the conferences group (an empty name becomes the address); raises
    // MultichatEventsObserver::handleContactListModified.
    IMContactHandle makeConferenceContact(const QMString& address, const QMString& name,
                                          const QMString& sender);
    // Contacts whose group index is above `index` move one down.
    void shiftGroupIndices(int index);
    void removeContactFromItsGroup(const IMContactHandle& contact);
    void queueInfoRequest(const IMContactHandle& contact);
    void processInfoRequestQueue();
    void clearInfoRequestQueue();
    int infoRequestQueueSize() const;
    void checkBirthdaysOfAllContacts();
    // A conference member's card from the stored member cards (an empty card when none is stored). A
    // missing card, or a stored one without names that is older than an hour, is asked for.
    MPL::MMPContactInfo conferenceMemberInfo(const IMContactHandle& conference, const QMString& member);
    // The key under which a member's card is stored.
    static QMString conferenceMemberKey(const QMString& conference, const QMString& member);
    // Uploads the photo stored with the operation with the key; an empty key uploads nothing.
    void completeMPOPKeyRequest(unsigned opid, const QMString& key);
    // A conference address: its domain starts with "chat.".
    static bool isConferenceAddress(const QMString& uid);
    // The owner under which this profile files its operations' keys.
    const void* operationOwner() const { return static_cast<const IIMProfile*>(this); }

    // The stored settings of this login in "profiles.dat", as bytes (tests, the file).
    QMByteArray settingsToBytes() const;
    void settingsFromBytes(const QMByteArray& bytes);

protected:
    IMContactHandle createNotInListGroup() override;

private:
    IMContactHandle localGroup(MMPGroupRole role);
    // A contact that the list `list` did not name loses Confirmed (contact locked).
    static void forgetUnnamed(IIMContact& contact, quint32 list);
    // The sweep takes `uid` out of `group` (locked); a Temporary child is noted for the not-in-list group.
    void sweepOut(IIMContact& group, const QMString& uid, bool temporary);
    // Runs `work` on "mpl": at once when already there, else posted.
    void onMpl(std::function<void()> work);
    // Runs `work` on "mpl" and waits for it.
    void onProfileThreadAndWait(const std::function<void()>& work);
    // Files `opid` under the answer's sequence number with this profile's expiry handling.
    void fileOperation(unsigned opid, quint32 seq, OperationKind kind, const IMContactHandle& contact = {},
                       const IMContactHandle& second = {}, int subKind = 0);
    void requestCard(const IMContactHandle& contact, unsigned opid, int subKind);
    void operationExpired(quint32 kind, unsigned opid, const IMContactHandle& contact);
    // Sends a modify of the contact with `kvimFlags` under `kind`.
    void sendModify(const IMContactHandle& contact, quint32 kvimFlags, const QMString& nickname,
                    OperationKind kind, unsigned opid, const IMContactHandle& group = {});
    void writeSettings();

    static SessionMaker& sessionMaker();

    std::unique_ptr<MMPSessionCommands> session_;
    MPL::MMPPublishedSessionState publishedState_;
    mutable std::recursive_mutex dataMutex_;
    mutable KeptPid keptPid_; // under dataMutex_
    QMString uid_;
    QMString password_;
    QMString nickname_;
    QMString micblog_;
    QMString statusTitle_;
    QMString statusDescription_;
    QMByteArray storedXeps_;
    quint32 storedStatus_ = 0;
    bool invisible_ = false;
    std::atomic<int> unreadMail_{0};
    std::atomic<long> localTimeSkew_{0};
    void* userData_ = nullptr;
    IMContactHandleList infoRequestQueue_;
    // The entries of the list being merged whose cards are old, with that list's number and time.
    IMContactHandleList listCards_;
    quint32 listCardsOf_ = 0;
    quint32 listCardsTime_ = 0;
    platform::ScopedDelayedCall infoRequestCall_;
    std::shared_ptr<bool> alive_;
    // Under dataMutex_.
    QHash<QMString, DeniedEntry> denied_;
    QHash<QMString, DeniedEntry> listDenied_;
};
