// An account as its contacts see it, and the accounts as the contact and message models reach them. The
// bridge's account object implements ContactAccount, and ProfilesManager installs itself as the
// ContactAccounts while it lives, so that the models below the bridge need neither. Main thread.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

class Buddy;
class BuddyList;
class CompositeBuddyList;
class IIMProfile;
class OBJCIM_Profile;

// The bridge's account object. The models hand it on (Buddy::profile(), notifications) and reach its
// contact side through ContactAccount::of().
using AccountPtr = std::shared_ptr<OBJCIM_Profile>;
Q_DECLARE_METATYPE(AccountPtr)

class ContactAccount {
public:
    // The account and contact parts of a contact pid ("login|protocol|uid"); empty for a text with fewer
    // than two parts. A contact uid may itself hold a bar: everything after the second one belongs to it.
    static QString profileUidFromPid(const QString& pid);
    static QString contactUidFromPid(const QString& pid);

    // The contact side of an account object; null for null.
    static ContactAccount* of(const AccountPtr& account);
    // How an account object is seen as its contact side: only the bridge knows the account object's type,
    // so its constructor sets this before the account can be asked for.
    using AccountView = ContactAccount* (*)(const AccountPtr& account);
    static void setAccountView(AccountView view);

    virtual QString uid() const = 0;
    virtual QString loginUid() const = 0;
    virtual bool isKVIM() const = 0;
    virtual bool isConnected() const = 0;
    // 0 online, 1 invisible, 2 offline.
    virtual int getGlobalStatusForLocalStatus() const = 0;
    virtual QString nickNameForConferenceParticipantWithUid(const QString& uid, Buddy* conference) const = 0;
    // The account's contact list; not null.
    virtual BuddyList* buddyList() const = 0;
    virtual void addObjectToBuddyList(const std::shared_ptr<Buddy>& buddy) = 0;

protected:
    ~ContactAccount() = default;
};

class ContactAccounts {
public:
    // The accounts while they exist (ProfilesManager), else null.
    static ContactAccounts* shared();
    static void setShared(ContactAccounts* accounts);

    virtual const QList<AccountPtr>& profilesList() const = 0;
    virtual AccountPtr profileForIIMProfile(const IIMProfile* profile) const = 0;
    virtual AccountPtr profileForUid(const QString& uid, const QString& service = {}) const = 0;
    virtual std::shared_ptr<Buddy> buddyWithPid(const QString& pid) const = 0;
    // The merged contact list of all accounts; not null.
    virtual CompositeBuddyList* compositeList() const = 0;

protected:
    // Leaves the models without accounts when it is the one they use.
    ~ContactAccounts();
};
