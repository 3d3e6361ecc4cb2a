// One UVO account in the core: login data, own status, privacy mode and mood, own info, the contact
// tree with its permit flags, and the web IM session that it drives through its adapter. Made by the
// UVO factory; the tree and the session live on the profile's thread ("mpl"), which the session calls
// are posted to. Accessors may be called from any thread.
#pragma once

#include "mprotolib/improfileslib/improfile.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavcontact.h"

#include <QSet>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class IMOperation;
class QMEmbeddedThread;

namespace MPL {
class VAVInterface;
class VAVProtocol;
struct VAVContactData;
struct VAVSettings;
class VAVTransport;
} // namespace MPL

// Kinds of a contact-list edit, kept as the operation's kind.
enum class VAVEditKind : quint32 {
    RenameGroup = 1,
    AddGroup = 2,
    RemoveGroup = 3,
    AddBuddy = 4,
    RemoveBuddy = 5,
    RenameBuddy = 6,
    MoveBuddy = 7,
    SetAllowed = 8,
    ClearAllowed = 9,
    SetBlocked = 10,
    ClearBlocked = 11,
    SetIgnored = 12,
    ClearIgnored = 13
};

class VAVProfile final : public IMProfile<IWIMProfile, VAVContact, VAVProfile> {
public:
    // A listed buddy is an SMS contact (flag 0x10) when its user type is "sms", or when it is no buddy
    // ("nonBuddy" 1) and has an SMS number.
    static bool isSmsContact(const MPL::VAVContactData& record);
    // A contact's card is asked for again once it is older than this (just under 174 days); the app's
    // own network's users ("yav") never.
    static constexpr qint64 kCardMaxAgeSeconds = 15033200;
    static bool isCardStale(qint64 cardTime, qint64 now, const QString& userType);
    // Preference names of the stored settings (group = name, key = the account's uid).
    static inline const QString kSaved = QStringLiteral("vav.status.saved");
    static inline const QString kStatus = QStringLiteral("vav.status.status");
    static inline const QString kPrivateMode = QStringLiteral("vav.status.privateMode");
    static inline const QString kInvisible = QStringLiteral("vav.status.invisible");
    static inline const QString kStatusMsg = QStringLiteral("vav.status.statusMsg");
    static inline const QString kTimeSkew = QStringLiteral("vav.localTimeSkew");
    static inline const QString kStatistics = QStringLiteral("vav.statistics.data");
    static inline const QString kCurrentA = QStringLiteral("vav.currentA");
    static inline const QString kCurrentSessionKey = QStringLiteral("vav.currentSessionKey");
    static inline const QString kProtocolInterface = QStringLiteral("vav.protocolInterface");
    static inline const QString kObjStream = QStringLiteral("vav.objstream");
    static inline const QString kPhoneLoginData = QStringLiteral("vav.phoneLoginData");
    // 1: another account may take this one's place, 2: not; absent: as the phone sign-in said.
    static inline const QString kCanReplaceAccount = QStringLiteral("vav.canReplaceAccount");
    static inline const QString kMyInfo = QStringLiteral("vav.myInfo");
    static inline const QString kSocialNetworks = QStringLiteral("vav.socialNetworksInfo");
    static inline const QString kDenyLists = QStringLiteral("vav.denyLists");
    static inline const QString kSessionId = QStringLiteral("vav.session.yavsid");
    static constexpr int kInfoBatch = 5;
    static constexpr int kInfoIntervalMs = 20000;

    // `transport` (tests) replaces the HTTP client; `thread` is the profile's thread ("mpl" when null).
    explicit VAVProfile(IIMProfilesFactory* factory, QMEmbeddedThread* thread = nullptr,
                        std::function<std::unique_ptr<MPL::VAVTransport>()> transport = {});
    ~VAVProfile() override;

    // IIMProfile
    QMString uid() const override;
    QMString password() const override;
    QMString pid() const override;
    ProtocolType type() const override { return ProtocolType(ProtocolType::kVav); }
    void* userData() const override { return userData_.load(); }
    void setUserData(void* data) override { userData_.store(data); }
    bool isConnecting() const override;
    bool isConnected() const override;
    void logout() override;
    void endSession() override;
    long localTimeSkew() const override;
    void load() override;
    void save() override;
    IMContactHandle conferencesGroup() override { return {}; }
    IMContactHandle phonesGroup() override { return {}; }
    void createTemporaryContact(const QMString& uid) override;
    void createConferenceContact(const QMString& uid, const QMString& participant) override;
    void requestContactInfo(const IMContactHandle& contact, unsigned opid) override;
    void sendMessage(const IMContactHandle& contact, const QMString& text, unsigned opid) override;
    void sendTyping(const IMContactHandle& contact, bool typing) override;
    void addConferenceParticipants(const IMContactHandle&, const QMStringList&, unsigned) override {}
    void sendVoiceRequest(const IMContactHandle& contact, bool video) override;
    void sendWebrtcStatusOk(const IMUdpMediaConfig& config) override;
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& config) override;
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) override;
    StatusList statusList() const override;
    ExtStatusList extStatusList() const override;

    // IWIMProfile
    StatusList privateModeList() const override;
    int state() const override;
    int status() const override;
    bool realInvisible() const override;
    QMString statusMsg() const override;
    QMString nickname() const override { return myInfo().displayId; }
    QMString firstName() const override { return myInfo().firstName; }
    QMString lastName() const override { return myInfo().lastName; }
    int birthday() const override { return myInfo().birthDate; }
    QMString authToken() const override;
    QMString sessionKey() const override;
    void setLoginData(const QMString& login, const QMString& password) override;
    void setMobile(bool mobile) override;
    void setDeviceId(const QMString& id) override;
    IMContactHandle groupByName(const QMString& name) const override;
    int setStatus(int status, bool invisible, const QMString& text) override;
    void applyStatus() override;
    void setPrivateMode(int mode) override;
    int privateMode() const override;
    void requestAuthorization(const QMString& yavId, const QMString& message) override;
    void authContact(const QMString& yavId, bool accept) override;
    void searchMembers(const MPL::VAVSearchParams& params, unsigned opid) override;
    void setLocalTimeSkew(long seconds) override;
    void renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) override;
    void addGroup(const QMString& name, unsigned opid) override;
    void removeGroup(const IMContactHandle& group, unsigned opid) override;
    void addBuddy(const QMString& yavId, const IMContactHandle& group, const QMString& message,
                  unsigned opid) override;
    void renameBuddy(const IMContactHandle& contact, const QMString& name, unsigned opid) override;
    void removeBuddy(const IMContactHandle& contact, unsigned opid) override;
    void moveBuddy(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) override;
    void sendFileMessage(const IMContactHandle& contact, const QMString& code, unsigned opid) override;
    void sendSms(const QMString& address, const IMContactHandle& contact, const QMString& text,
                 unsigned opid) override;
    void addToAllowList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromAllowList(const IMContactHandle& contact, unsigned opid) override;
    void addToBlockList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromBlockList(const IMContactHandle& contact, unsigned opid) override;
    void addToIgnoreList(const IMContactHandle& contact, unsigned opid) override;
    void removeFromIgnoreList(const IMContactHandle& contact, unsigned opid) override;
    MPL::VAVMyInfo myInfo() const override;
    void applyPhoneLogin(const MPL::VAVPhoneLoginData& login) override;
    bool phoneAutoCreated() const override;
    void setPhoneAutoCreated(bool autoCreated) override;
    void phoneSessionCredentials(QMByteArray& a, QMByteArray& sessionKey) const override;
    void currentSessionCredentials(QMString& a, QMString& sessionKey) const override;
    bool canReplaceAccount() const override;
    void setCanReplaceAccount(bool canReplace) override;
    int startClientLogin() override;
    void acceptAuthorization(const IMContactHandle& contact, unsigned opid) override;
    void declineAuthorization(const IMContactHandle& contact, unsigned opid) override;
    MPL::VAVProtocolStatusData protocolStatusData() const override;
    MPL::VAVUserStatusData userStatusData() const override;
    void sendSessionParam() override;
    bool assignedForPush() const override;
    QMString avatarImageUrl() const override;
    void setMoodStatus(const QMString& mood) override;
    QMString moodStatus() const override;
    void setMoodTitle(const QMString& title) override;
    QMString moodTitle() const override;
    void addFeatures(unsigned bits) override;
    void removeFeatures(unsigned bits) override;
    unsigned features() const override;
    void uploadAvatar(const QMByteArray& image, unsigned opid) override;
    void changeName(const QMString& name, unsigned opid) override;
    std::optional<MPL::VAVSocialNetworkInfo> socialNetworkInfo(const QMString& name) const override;
    void setServiceCredentials(const QMString& name, unsigned opid) override;
    void setServiceConnection(const QMString& name, bool connected, unsigned opid) override;
    void setServiceAttributes(const QMString& name, bool autoLogin, unsigned opid) override;
    void applySocialNetworks(const MPL::VAVSocialNetworksList& list);
    void updateMyInfo(const QMString& friendlyName, unsigned opid) override {
        changeName(friendlyName, opid);
    }
    void setMyInfoText(const QMString& text) override;
    QMByteArray socialNetworkWebLogin(const MPL::VAVSocialNetworkInfo& info) const override;

    // The stored object state: flags, then token, key, own info and mood.
    void serialize(QMExtDataStream& stream) override;

    // ---- Used by the adapter, on the profile's thread -------------------------------------------------
    MPL::VAVInterface* session() const;
    QMEmbeddedThread* thread() const { return profileThread(); }
    // Raises the logged-in events once per change.
    void setConnected(bool connected);
    bool connectedFlag() const { return connected_.load(); }
    // An answer's own info: the nickname, and the names and birth date it gives; nothing is saved.
    void applyMyInfo(const MPL::VAVMyInfo& info);
    // The server's own-info record (at session start and when it changes): the names as above, the
    // other fields it names, and the own avatar's address; nothing is saved.
    void applyOwnInfoEvent(const MPL::VAVMyInfo& info);
    // The live session's token and key become the ones web logins are signed with.
    void takeSessionCredentials();
    // Merges a whole buddy list into the tree: kept contacts keep their objects, dropped ones go,
    // renamed groups keep their nodes; reports the change once and saves 1500 ms later.
    void mergeContactList(const QList<MPL::VAVContactData>& groups);
    void applyPresence(const MPL::VAVContactData& buddy);
    // Every contact offline with its mood cleared (after a disconnection).
    void setAllContactsOffline();
    // Every contact back in the state the server last gave it (once the session is restored).
    void restoreAllContactsState();
    // Every contact marked changed, so that the next change set carries it again (while the connection
    // is being restored, and when the clock skew changes); no state changes.
    void markAllContactsChanged();
    // A contact in the not-in-list group for a sender no group holds; the existing one otherwise.
    IMContactHandle addTemporaryContact(const QMString& yavId);
    IMContactHandle findContactByPhoneNumber(const QMString& number) const;
    bool isAllowed(const QMString& yavId) const;
    bool isBlocked(const QMString& yavId) const;
    bool isIgnored(const QMString& yavId) const;
    void setAllowed(const QMString& yavId, bool on);
    void setBlocked(const QMString& yavId, bool on);
    void setIgnored(const QMString& yavId, bool on);
    // The server's lists replace the stored flags.
    void applyPermitDenyLists(const QStringList& ignores, const QStringList& allows,
                              const QStringList& blocks);
    // Contacts whose card is older than a day are asked for, kInfoBatch every kInfoIntervalMs.
    void processInfoRequestQueue();
    void clearInfoRequestQueue();
    int infoQueueSize() const;

    // Operation expiry callbacks (the registry's thread).
    void contactListOperationExpired(IMOperation* operation);
    void messageAckExpired(IMOperation* operation);
    void smsAckExpired(IMOperation* operation);
    void authorizationOperationExpired(IMOperation* operation);

protected:
    void resetContactTyping(const IMContactHandle& contact) override;
    // The not-in-list group: a group node named "Not in list", found again by LocalGroup alone (an
    // older stored one has no name).
    IMContactHandle createNotInListGroup() override;

private:
    // Every contact of every group, each under its lock.
    void forEachContact(const std::function<void(VAVContact&)>& action);
    // Runs `call` with the session on the profile's thread, after what was posted before; never once
    // the profile is gone.
    void post(std::function<void(MPL::VAVInterface*)> call);
    // Files `opid` under this profile and the request number, with its expiry callback.
    void bindOperation(unsigned opid, int number, void (VAVProfile::*expired)(IMOperation*), quint32 kind);
    void sendEdit(VAVEditKind kind, unsigned opid, const IMContactHandle& contact,
                  const IMContactHandle& second, const QMString& name,
                  std::function<void(MPL::VAVInterface*, int)> request);
    void permitEdit(VAVEditKind kind, const IMContactHandle& contact, unsigned opid);
    void sendText(const IMContactHandle& contact, const QMString& text, unsigned flags, unsigned opid);
    IMContactHandle findGroupById(int groupId) const;
    IMContactHandle findOrCreateGroup(const MPL::VAVContactData& record);
    void applyContactListEntry(const IMContactHandle& group, const MPL::VAVContactData& record,
                               const QString& extType);
    void applyBuddyFields(VAVContact* c, const MPL::VAVContactData& record, VAVStateReason reason);
    void scheduleInfoRequests();
    static int readGroupId(const IMContactHandle& group);
    QMString storedKey() const;

    mutable std::mutex dataLock_;
    mutable KeptPid keptPid_; // under dataLock_
    QMString uid_;
    QMString password_;
    QMString deviceId_;
    QMString statusMsg_;
    QMString moodStatus_;
    QMString moodTitle_;
    QMString avatarImageUrl_;
    long localTimeSkew_ = 0;
    QMByteArray currentA_;
    QMByteArray currentSessionKey_;
    bool mobile_ = false;
    std::atomic<void*> userData_{nullptr};
    int state_ = 0;
    int privateMode_ = 0;
    bool invisible_ = false;
    std::atomic<bool> connected_{false};
    MPL::VAVPhoneLoginData phoneLogin_;
    bool canReplaceAccount_ = false;
    MPL::VAVMyInfo myInfo_;
    MPL::VAVSocialNetworksList socialNetworks_;
    QHash<QString, quint8> permits_; // yavId -> bits: 1 allowed, 2 blocked, 4 ignored
    std::deque<IMContactHandle> infoQueue_;
    platform::ScopedDelayedCall infoCall_;
    platform::ScopedDelayedCall generalGroupCall_;
    std::unique_ptr<MPL::VAVProtocol> adapter_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
