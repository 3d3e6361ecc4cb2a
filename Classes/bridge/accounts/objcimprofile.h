// The app's object for one account, the base of the KVIM and UVO kinds. It wraps the account's core
// profile (owned by the core's profiles manager), owns the account's contact list model, keeps the
// account dictionary, a per-account local-state dictionary in the user defaults and the unread counters,
// and answers the screens' connection questions from the core's protocol status record. Secrets (the
// password, web-session cookies) never go to the user defaults: they live in the secret store.
// Main thread.
#pragma once

#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/messages/agents/messageaccount.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

class IIMProfile;
struct IMUdpMediaConfig;
namespace MPL {
class MMPContactInfo;
}

// Four leading fields of either network's protocol status record.
struct AccountProtocolState {
    int state = 0; // 1 online or going online, 0 offline
    bool inProgress = false;
    int lastEvent = 0;
    bool invalidLogin = false;
};

class OBJCIM_Profile : public QObject,
                       public MessageAccount,
                       public std::enable_shared_from_this<OBJCIM_Profile> {
    Q_OBJECT
public:
    // Keys of the local state.
    static const QString kLastLoginDate;
    static const QString kUserStatusTitle;
    static const QString kUserChoosenStatus;
    static const QString kUserSharedOffline;
    static const QString kUserManualOffline;
    static const QString kShouldUnsignFromPush;
    static const QString kPermanentMpopCookie;
    static const QString kMpopCookieSwaLink;
    // Service of the secret store under which account passwords are kept, by "service|login".
    static const QString kPasswordSecretService;
    static const QString kCookieSecretService;

    ~OBJCIM_Profile() override;

    // Pids
    static QString pidFromProfileUid(const QString& profileUid, const QString& contactUid,
                                     const QString& service);
    // profileUidFromPid() and contactUidFromPid() are the contact side's (ContactAccount).
    static QString buildNickNameFromContactInfo(const MPL::MMPContactInfo* card);
    // The number with exactly one leading "+".
    static QString processPhoneNumber(const QString& number);

    // "mmp", "vav"; empty in the base.
    virtual QString pidServiceString() const { return {}; }
    QString pidWithUid(const QString& contactUid) const override;
    QString selfPid() const;

    // Identity and account dictionary
    IIMProfile* cpp_profile() const override { return profile_; }
    IIMProfile* p() const { return profile_; }
    QString loginUid() const override;
    QString loginPassword() const;
    QString uid() const override { return {}; }
    virtual QString service() const { return {}; }
    virtual QString displayId() const { return {}; }
    // The dictionary refreshed with the current login ("screenname") and password ("password").
    QVariantMap details();
    void setDetails(const QVariantMap& details) { details_ = details; }
    bool isAutoconnectEnabled() const;
    bool isKVIM() const override { return service() == QLatin1String("kvim"); }
    bool isUVO() const { return service() == QLatin1String("uvo"); }
    bool isVAV() const { return isUVO(); }
    bool justRegistered() const { return justRegistered_; }
    void setJustRegistered(bool value) { justRegistered_ = value; }
    bool contactListLoaded() const override { return contactListLoaded_; }
    void setContactListLoaded(bool loaded) { contactListLoaded_ = loaded; }
    // Whether load() asked the core to read the stored contact list.
    bool storedListRequested() const { return storedListRequested_; }
    // Waits until the core has read that list into the account's tree (its "loaded" event may still be
    // on the way), at most until `deadline`; false when it was not read by then or never asked for.
    bool waitForStoredList(std::chrono::steady_clock::time_point deadline) const;
    // The buddies were built from the stored list before the core's "loaded" event arrived; that event
    // then has nothing left to do. take...() answers once.
    void setStoredListBuiltAhead() { storedListBuiltAhead_ = true; }
    bool takeStoredListBuiltAhead() { return std::exchange(storedListBuiltAhead_, false); }
    int avatarRequestId() const { return avatarRequestId_.load(); }
    void setAvatarRequestId(int id) { avatarRequestId_.store(id); }
    QString userpicKey() const { return userpicKey_; }
    void setUserpicKey(const QString& key) { userpicKey_ = key; }

    // Connection state
    virtual AccountProtocolState protocolState() const;
    bool isConnecting() const;
    bool isConnected() const override;
    bool isOffline() const;
    bool isSetOfflineByUser() const;
    bool isFailedToConnect() const;
    bool isInvalidLoginOrPassword() const;
    virtual bool connectedToHost() const { return false; }
    virtual void performLogin();
    void disconnectFromServer();
    long localTimeSkew() const override;

    // Persistence
    void save();
    void load(const QVariantMap& details);
    void willDelete();
    // The core profile is about to be destroyed: forget it.
    void releaseCoreProfile();
    // Removes what the account keeps in the secret store (password, cookies).
    void forgetSecrets();

    // Local state
    QString userDefaultsKeyWithPrefix(const QString& prefix) const;
    QVariantMap& localState();
    QVariant localStateObjectForKey(const QString& key);
    void setLocalStateObject(const QVariant& value, const QString& key);
    void removeLocalStateObjectForKey(const QString& key);
    void clearLocalState();
    void saveLocalState();
    QDateTime lastLoginDate() override;
    void setLastLoginDate(const QDateTime& date);
    QString userStatusTitle();
    void setUserStatusTitle(const QString& title);
    int userChoosenStatus();
    void setUserChoosenStatus(int status);
    bool sharedOffline();
    void setSharedOffline(bool value);
    bool manualOffline();
    void setManualOffline(bool value);
    bool shouldUnsignFromPush();
    void setShouldUnsignFromPush(bool value);
    QString permanentMPopCookie() const;
    void setPermanentMPopCookie(const QString& cookie);
    QString mpopCookieSwaLink();
    void setMpopCookieSwaLink(const QString& link);
    void udpateLastLoginDateIfOnline();

    // Contacts and messages
    BuddyList* buddyList() const override { return buddyList_.get(); }
    // Takes the place of the account's list (which goes); not null.
    void setBuddyList(std::unique_ptr<BuddyList> list) {
        if (list)
            buddyList_ = std::move(list);
    }
    void addObjectToBuddyList(const BuddyPtr& buddy) override { buddyList_->addObjectToBuddyList(buddy); }
    void removeObjectFromBuddyList(const Buddy* buddy) { buddyList_->removeObjectFromBuddyList(buddy); }
    // Returns the operation id of the send; 0 when nothing was sent.
    // `reference`: the stored row of the text, kept with it until it is acknowledged (0: none).
    unsigned sendMessage(Buddy* buddy, const QString& text, std::uint64_t reference = 0) override;
    // A file's link: as a text on this network; a network whose file links travel as the file's u-link
    // code sends that code instead when it is known.
    virtual unsigned sendFileLink(Buddy* buddy, const QString& text, const QString& ulinkcode,
                                  std::uint64_t reference = 0) {
        (void)ulinkcode;
        return sendMessage(buddy, text, reference);
    }
    // An SMS to the number through this account; the operation id, 0 when nothing was sent.
    unsigned sendSMS(Buddy*, const QString&, const QString&) override { return 0; }
    void sendTyping(const QString& contactUid, bool typing);
    QString nickNameForConferenceParticipantWithUid(const QString& uid, Buddy* conference) const override;
    QString someNickForParticipant(const QString& uid, Buddy* buddy) const;
    void updateUnreadCounts(const QHash<QString, int>& counts);
    void resetUnreadCountForBuddy(const Buddy* buddy);
    QHash<QString, int> unreadCounts() const { return unreadCounts_; }

    OutgoingMessageQueue* imAgent() const override { return imAgent_.get(); }
    OutgoingMessageQueue* smsAgent() const override { return smsAgent_.get(); }
    OutgoingMessageQueue* fileAgent() const override { return fileAgent_.get(); }
    void setImAgent(std::shared_ptr<OutgoingMessageQueue> agent) override { imAgent_ = std::move(agent); }
    void setSmsAgent(std::shared_ptr<OutgoingMessageQueue> agent) override { smsAgent_ = std::move(agent); }
    void setFileAgent(std::shared_ptr<OutgoingMessageQueue> agent) override { fileAgent_ = std::move(agent); }

    // Filled in by the two kinds.
    virtual void setStatus() {}
    virtual int status() const { return 0; }
    virtual QString statusMessage() const { return {}; }
    // [title, code] and [key, title] pairs offered to the user.
    QList<QPair<QString, int>> statusList() const;
    QList<QPair<QString, QString>> extStatusList() const;
    virtual QString imageForStatus(int) const { return {}; }
    virtual QString statusImage() const { return {}; }
    virtual void setStatusForGlobalStatus(int) {}
    // 0 online, 1 invisible, 2 offline.
    int getGlobalStatusForLocalStatus() const override { return 2; }
    virtual void setStatusIfNeeded() {}
    virtual void setCurrentUserChoosenStatus() {}
    // Hands a status to the core: KVIM (status, invisible, title), UVO (status, invisible, message).
    virtual void applyChosenStatus(int, bool, const QString&) {}
    virtual void setUid(const QString& login, const QString& password);
    virtual unsigned searchMembersByParams(const QVariantMap&) { return 0xFFFFFFFFu; }
    // Asks the network for the contact's card.
    virtual void requestAnketa(Buddy* buddy);
    virtual void createTemporaryContact(const QString&) {}
    virtual void handleDeliveredOpid(unsigned) {}
    virtual void enterBackground() {}
    virtual void enterForeground() {}
    virtual void unsignFromServerPush() {}
    virtual void prepareTerminate() {}
    void sendWebrtcCallRequest(Buddy* buddy, bool video);
    void sendWebrtcStatusOk(const IMUdpMediaConfig& config);
    // Asks the account's server for the STUN and relay servers of calls (KVIM; elsewhere nothing).
    void requestCallServers();
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& config);
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json);

protected:
    OBJCIM_Profile();
    // A core operation that expires after 30 s, for a request whose answer names it.
    static unsigned newOpid();
    static IMContactHandle groupHandle(Group* group);
    // The core contact of a Buddy of this account; null when the account has none for it.
    IMContactHandle contactOfBuddy(const Buddy* buddy) const;
    // Attaches the core profile and makes this object its user data.
    void attachProfile(IIMProfile* profile);
    QString secretAccount() const;

private:
    void applicationWillResignActive();

    IIMProfile* profile_ = nullptr;
    std::unique_ptr<BuddyList> buddyList_;
    std::shared_ptr<OutgoingMessageQueue> imAgent_;
    std::shared_ptr<OutgoingMessageQueue> smsAgent_;
    std::shared_ptr<OutgoingMessageQueue> fileAgent_;
    QVariantMap details_;
    bool localStateLoaded_ = false;
    QVariantMap localState_;
    QHash<QString, int> unreadCounts_;
    std::atomic<int> avatarRequestId_{0};
    QString userpicKey_;
    bool contactListLoaded_ = false;
    bool storedListRequested_ = false;
    std::shared_future<void> storedListRead_;
    bool storedListBuiltAhead_ = false;
    bool justRegistered_ = false;
};
