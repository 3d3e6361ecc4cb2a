// The app side's single owner of every account. Its start-up brings the core up (threads, the two
// network stacks, the platform values, every handler node that turns core events into app calls), then
// rebuilds one account object for each stored account dictionary, keeps them in order with the merged
// contact list of all of them, and removes accounts completely: logged out, their secrets and local
// state gone, their push registration withdrawn. While it lives it is the models' ContactAccounts. Main
// thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/compositebuddylist.h"
#include "platform/foundation/secretstore.h"

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <memory>

class IIMProfile;
class KVPushUnsignManager;
namespace MPL {
class VAVPhoneLoginData;
}

class ProfilesManager : public QObject, public ContactAccounts {
    Q_OBJECT
public:
    // Start-up settings; set before the first shared().
    struct Options {
        bool disableLoad = false; // load no stored account and connect nothing
        bool autoConnect = true;  // connect the stored accounts at the end of start-up
        // The stored accounts are made before the secret store has read their passwords (it may wait
        // for the keyring meanwhile); takeStoredPasswords() gives them. Nothing connects them before.
        bool deferStoredPasswords = false;
    };
    static void setOptions(const Options& options);

    // The one manager, made on first use (main thread).
    static ProfilesManager* shared();
    static bool exists();
    // Ends the manager (tests, a restart of the bridge): accounts are saved and dropped, core profiles
    // removed; the next shared() starts again from the stored accounts.
    static void release();
    // Starts reading the stored accounts' passwords on the secret store's worker, so that making the
    // accounts at start-up takes them without waiting (any thread; before the first shared()).
    static void prefetchStoredPasswords();
    // Gives the stored accounts made without their passwords (deferStoredPasswords) what the secret
    // store read, waiting for its answer if need be. Once; later calls do nothing.
    void takeStoredPasswords();

    // Keys of an account dictionary.
    static const QString kScreenName;
    static const QString kPassword;
    static const QString kService;
    static const QString kAutoconnect;
    static const QString kOldScreenName;

    static QString pidWithProfile(const OBJCIM_Profile* account, const QString& contactUid);
    static QString zelvoUrlForEmail(const QString& email);
    // Where the social network's pages are, from "[profiles] zelvo": "https://" and the host, or the
    // value itself when it is an origin with its scheme (plain http only to this machine).
    static QString zelvoOrigin();
    QList<BuddyPtr> authRequestPendingBuddies() const;

    const QList<AccountPtr>& profilesList() const override { return profiles_; }
    int profilesCount() const { return int(profiles_.size()); }
    AccountPtr profileAtIndex(int index) const;
    QList<AccountPtr> mailProfiles() const;
    bool profileExist(const OBJCIM_Profile* account) const;
    AccountPtr profileForUid(const QString& uid, const QString& service = {}) const override;
    // The account of a core profile, listed or waiting in the push-unsign queue.
    AccountPtr profileForIIMProfile(const IIMProfile* profile) const override;
    BuddyPtr buddyWithPid(const QString& pid) const override;
    BuddyPtr buddyWithUid(const QString& uid, const QString& service) const;
    bool allContactListsLoaded() const;
    // Lists the account's contacts from its loaded tree: its buddies, groups and merged-list entries,
    // then says so (the core's "loaded" event, or a screen that cannot wait for it).
    void contactListLoadedFromStorage(const AccountPtr& account);
    // Builds now, on the calling (main) thread, the buddies of each account whose stored list the core
    // has been asked to read and whose "loaded" event has not been handled yet, so that a screen shown
    // next can list them at once. Waits at most `waitMs` for the reads queued on the core's thread;
    // false when they were not done by then (their events build the lists as they arrive).
    bool buildStoredContactListsNow(int waitMs);
    CompositeBuddyList* compositeList() const override { return compositeList_.get(); }
    KVPushUnsignManager* unsignManager() const { return unsignManager_.get(); }

    // Makes and lists the account of a dictionary; null for an unknown service or a refused login.
    AccountPtr initProfile(const QVariantMap& details, bool fromStorage = false);
    AccountPtr initProfileWithLoad(const QVariantMap& details, bool fromStorage = false);
    // Stores the dictionary (its password into the secret store, never into the defaults).
    void saveOrUpdateProfile(QVariantMap details);
    void modifyProfile(const QVariantMap& details);
    AccountPtr appendVAVProfileFromPhoneNumberResponse(int statusCode, const MPL::VAVPhoneLoginData& login);
    void unlinkProfile(const AccountPtr& account);
    void disconnectAndDestroyProfile(const AccountPtr& account);
    void disconnectAndDestroyProfile(const QVariantMap& details);
    // The full removal: logged out, unlisted, its dictionary and secrets gone once the push registration
    // is withdrawn (at once without a push token); the core profile goes when nothing uses it any more.
    void doRemoveProfile(const AccountPtr& account);
    void removeAndDestroyProfile(const AccountPtr& account);
    void setProfileOffline(const AccountPtr& account);
    void cancelProfileOffline(const AccountPtr& account);
    // The unsign queue is done with an account: its dictionary leaves "accountsToDel", its secrets and
    // (unless it is listed again) its core profile go.
    void finishRemoval(const AccountPtr& account);

    void connectAll();
    void disconnectAll();
    void setStatusForAllProfiles();
    void setAllProfilesToGlobalStatus(int global);

    void onNetworkStatusChange(bool reachable);

private:
    ProfilesManager();
    ~ProfilesManager() override;
    void startUp();
    // Destroys a core profile on its own thread (waiting for it when `wait`); with `forgetFiles` what the
    // core stored of the account goes too.
    static void destroyCoreProfile(IIMProfile* core, bool wait, bool forgetFiles);
    // Ends, with their files, the core profiles of removals that finished (see finishRemoval).
    void destroyLeavingCores(bool wait);
    void scheduleLeavingCores();
    static void forgetCoreFiles(const QString& uid, const QString& pid, bool uvo);
    static platform::SecretResult readStoredPassword(const QString& service, const QString& login);
    static void writePassword(const QString& service, const QString& login, const QString& password);

    // A stored account whose password the secret store is still reading.
    struct PendingPassword {
        std::weak_ptr<OBJCIM_Profile> account;
        QString service;
        QString login;
    };

    QList<AccountPtr> profiles_;
    QList<PendingPassword> pendingPasswords_;
    bool deferringPasswords_ = false; // while start-up makes the stored accounts
    std::unique_ptr<CompositeBuddyList> compositeList_;
    std::unique_ptr<KVPushUnsignManager> unsignManager_;
    // Core profiles of finished removals, ended at the next turn of the main loop after the last removal
    // under way has told its observers, or with the manager.
    QList<IIMProfile*> leavingCores_;
    // Removals posting their notifications: their observers read the account's contacts, which read
    // the core profile, and some serve the main loop while they wait for another thread.
    int removalsUnderWay_ = 0;
    Options options_;
    bool wasReachable_ = true;
};
