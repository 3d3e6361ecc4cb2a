// One contact of one account as the app sees it: a KVIM contact, a UVO contact, a KVIM conference or a
// phone contact. The contact's real state lives in the core contact, which "mpl" changes; a Buddy reads
// it through its handle under the contact's lock and caches what is costly (uid, kind, presence number,
// display name). Exactly one Buddy exists per core contact; it sits in the contact's app-object slot and
// is owned by its account's BuddyList. Main thread, except pid() and uid(), which lock the contact.
#pragma once

#include "Classes/contacts/appobject.h"
#include "Classes/contacts/listmodel/listobject.h"
#include "Classes/contacts/phone.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class Group;
class IIMProfile;
class IMMPProfile;
class IWIMProfile;
class OBJCIM_Profile;

// Posted on the calling thread when a contact's presence or info changed (sender: the Buddy).
extern const QString kBuddyPresenceChangedNotification;
// Posted on the main queue when typing state changed (sender: the Buddy).
extern const QString kBuddyTypingStatusChangedNotification;

class Buddy : public ContactAppObject, public ListObject, public std::enable_shared_from_this<Buddy> {
public:
    // Contact kinds (type()); 0: none found.
    enum Kind : int {
        KindNone = 0,
        KindUvo = 1,
        KindFacebook = 2,
        KindYav = 3,
        KindGtalk = 4,
        KindSms = 5,
        KindExternal = 6,
        KindKvim = 8,
        KindPelnovo = 9,
        KindVkontakte = 10,
    };
    // Presence numbers (state()); 0: not computed yet.
    enum State : int {
        StateNone = 0,
        StateUnknown = 2,
        StateOffline = 3,
        StateOnline = 4,
        StateAway = 5,
        StateMobile = 6,
        StateIdle = 7,
        StateNa = 8,
        StateOccupied = 9,
    };
    static constexpr double kTypingTimeoutSeconds = 10.0;

    // A contact without a core contact (phone-book entries, lookups by uid).
    Buddy(const QString& uid, const IMContactHandle& contact);
    ~Buddy() override;
    Buddy(const Buddy&) = delete;
    Buddy& operator=(const Buddy&) = delete;

    Buddy* asBuddy() override { return this; }

    // The Buddy of a core contact, made (and handed to its account's list) when it has none. Null for
    // an empty handle or a contact whose profile has no account object.
    static std::shared_ptr<Buddy> buddyForContact(const IMContactHandle& contact);
    // The Buddy already attached to the contact, or null; never makes one.
    static std::shared_ptr<Buddy> onlyBuddyForContact(const IMContactHandle& contact);
    // Whether a Buddy made for a contact is indexed in the merged list at once, so that other threads
    // find it by its pid before its contact reaches a change set. Not: the caller adds it to the merged
    // list itself before it returns, which indexes it anyway.
    enum class IndexAhead { Yes, No };
    // Makes the Buddy of a contact that has none; null when it already has one or has no account.
    static std::shared_ptr<Buddy> initBuddyForContact(const IMContactHandle& contact,
                                                      IndexAhead index = IndexAhead::Yes);

    // Identity
    IMContactHandle cim() const { return contact_; }
    IIMProfile* pim() const;
    IMMPProfile* pmmp() const;
    IWIMProfile* pwim() const;
    bool isKVIM() const;
    bool isVAV() const;
    QString uid() const;
    QString pid() const;
    // The account of the contact's profile (null without a core contact or account).
    std::shared_ptr<OBJCIM_Profile> profile() const;
    bool isEqualToBuddy(const Buddy* other) const;
    QString description() const;

    // The info dictionary ("yavId", "friendly", "userType", "service", "statusMsg", "abContactName",
    // "abPhones", "smsNumber", "buddyIcon", "pid", "latitude", "longitude").
    const QVariantMap& buddyInfo() const { return info_; }
    // The info for an owner that edits it in place (the web session's own user); the display name is
    // read anew from it.
    QVariantMap& editableBuddyInfo() {
        displayNameCache_.clear();
        return info_;
    }
    void updateInfo(const QVariantMap& info);
    // Also plays the contact-online sound when the contact has just come online.
    void updateInfoAndNotifyPresenceChange(const QVariantMap& info);
    // What plays the contact-online sound (the app's sound manager); none: silence.
    static void setOnlineSound(std::function<void()> play);
    void updatePartialInfoAndNotifyPresenceChange(const QVariantMap& info) {
        updateInfoAndNotifyPresenceChange(info);
    }
    void lockChanges() override;
    void unlockChanges() override;

    // The values the list models sort, group and filter by: "sortOrder", "displayName", "groupName",
    // "isOnline", "isKVIMConference", "phoneContact", "supportsVoice", "uid", "phoneNumbers", "profile"
    // (the account's address as a number) and "searchRank:TEXT" (sortOrderForSearchKey(TEXT)).
    QVariant valueForKey(const QString& key) override;
    // Drops the cached display name after the core contact's nickname changed.
    void updateBasicInfo();

    // Names and card
    QString displayName() const;
    QString nickName() const;
    void setNickName(const QString& nick);
    QVariantMap buddyProfile() const { return card(); }
    void updateProfile(const QVariantMap& card);
    // The contact's phone numbers, read from the core contact each time, first occurrence kept and no
    // empty entries: a UVO contact's SMS, phone and work numbers and card phones; a KVIM contact's own
    // phones and card phones. A contact without a core contact has its address-book numbers.
    QStringList phoneNumbers() const;
    // The contact's phones from its info: one per "abPhones" entry, else one for a "smsNumber".
    QList<Phone> phoneList() const;
    bool isSupportPhoneNumbers() const { return !isKVIMConference(); }
    bool isContactContainsPhoneNumber(const QString& number) const;
    // The non-empty numbers joined by ",".
    QString allNumbers() const { return phoneNumbers().join(QLatin1Char(',')); }
    QString smsNumber() const;
    // Renames the contact on the server through its account and shows the name at once; false when
    // the contact has no account to rename it through.
    bool updateNickName(const QString& name);
    // KVIM: adds a number to the contact's phones (sent to the server with the contact); nothing for an
    // empty or known number, a conference, or another network, which keeps no added numbers.
    void addContactPhoneNumber(const QString& number);
    // KVIM: empties the contact's phones.
    void clearPhoneNumbes();
    // KVIM: the contact's numbers as the app lists them become its phones, sent to the server.
    void sync();

    // The profile card. A value "unknown" counts as absent; absent values are null strings.
    QString cardText(const QString& key) const;
    QString firstName() const { return cardText(QStringLiteral("firstName")); }
    QString lastName() const { return cardText(QStringLiteral("lastName")); }
    QString aboutMe() const { return cardText(QStringLiteral("aboutMe")); }
    QString webSite() const { return cardText(QStringLiteral("website1")); }
    QString city() const { return homeAddress(QStringLiteral("city")); }
    QString addressState() const { return homeAddress(QStringLiteral("state")); }
    QString countryCode() const { return homeAddress(QStringLiteral("country")); }
    // The name of the home address's country, in Russian; empty without a country.
    QString country() const;
    // Capitalised; null when absent.
    QString gender() const;
    // Set by updateProfile(): the age from "birthday", the sign from "zodiac" (1..12).
    QString ageString() const { return card_ ? card_->age : QString(); }
    QString zodiac() const { return card_ ? card_->zodiac : QString(); }
    // Set by updateProfile(): the name of the card's "cityId" place; null without one, or when the
    // app has not installed its places (setPlaceNames).
    QString placeString() const { return card_ ? card_->place : QString(); }
    // The place names by id come from the places table of the profile screens, which the app installs.
    static void setPlaceNames(std::function<QString(int placeId)> names);
    // "21 год", "34 года", "111 лет".
    static QString formatAge(unsigned years);
    // The sign of the card's birth date ("birthday", else the seconds of "birthdate"); null without one.
    QString zodiacWithDate() const;
    static QString zodiacForDate(const QDate& date);
    // The full years since the card's "birthdate" (seconds, as a number or a text) with the year word.
    QString ageLabelWithDate() const;
    // The card's addresses, each once.
    QStringList emailList() const;

    // Kind, presence, sort rank
    int type();
    int state();
    // Drops the cached kind and presence (a presence change, a disconnection).
    void resetState();
    bool isOffline() const;
    bool isOnline() const { return !isOffline(); }
    bool notAuthorized() const;
    bool isKVIMPhone() const;
    bool isUVOPhone() const;
    bool isPhone() const { return isKVIMPhone() || isUVOPhone(); }
    // A contact of the other network reached through this account's gateway.
    bool isInterop() const;
    // "kvim" or "uvo": the account's network, the other one for an interop contact.
    QString service() const;
    bool becameOnline() const;
    bool supportsVideo() const;
    // The KVIM contact's micropost; empty for other networks.
    QString micropost() const;
    // The unsent text of the contact's chat, kept in the core contact.
    QString lastEnteredTextInChat() const;
    void setLastEnteredTextInChat(const QString& text);
    // Whether the contact's authorization request is still pending ("authRequests").
    bool didAddMe() const;
    bool authRequestPending() const;
    bool canExecuteCall() const;
    // "offline" while the account is not connected, else the contact's state text.
    QString getRawStateString() const;
    // The same, as the user reads it.
    QString getStateString() const;
    // What the list shows under the name: a request to authorize, the phone numbers, or the status.
    QString statusTitle() const;
    // The contact's numbers joined by ", " (empty without numbers).
    QString phonesStroke() const { return phoneNumbers().join(QStringLiteral(", ")); }
    struct PresentationName {
        QString first;
        QString last; // may be null
        QString full;
    };
    PresentationName getPresentationName() const;
    bool supportsVoice() const;
    // The title of the section the contact is listed in.
    QString groupName() const;
    bool phoneContact() const;
    bool isKVIMConference() const;
    // Conferences: whether the member list has arrived (set by the chat once it asked and heard), the
    // members' addresses in their stored order (empty for anything else), and whether the user may add
    // or remove members.
    bool multichatParticipantsUpdated() const;
    void setMultichatParticipantsUpdated(bool updated);
    QStringList chatParticipants() const;
    bool canModifyConference() const;
    // A conference the user was taken out of (and not asked back into since); the server's refusal of a
    // text there says so too (markRemovedFromConference).
    bool isRemovedFromConference() const;
    void markRemovedFromConference();
    // The groups of the contact's account that list it.
    QList<std::shared_ptr<Group>> groupList() const;
    // The web IM session's "blocked" list holds the contact, or the account's deny list does (KVIM: its
    // ignore mark; UVO: blocked or ignored).
    bool isBuddyBlocked() const;
    // Whether the contact may be put on the deny list: never a phone or SMS entry, else as the first of
    // its groups allows ("changeBuddyAttrs"); not at all while it is in none.
    bool permitBlock();
    // Listed in the user's own list (not a temporary or not-in-list entry).
    bool isMyBuddy() const;
    // The contact is the user the web IM session is signed in as, or one of the user's own logins.
    bool isOwner() const;
    bool temporary() const;
    bool temporaryOrAuthNeeded() const;
    bool isNotInList() const;
    int sortOrder();
    int sortOrderGeneric();
    int sortOrderAllAccountsAreOffline();
    // Whether every account is offline. While an AccountsSnapshot lives on the calling thread, the
    // accounts are asked once and the answer is kept: a list reads it for each of its contacts, and
    // each read asks every account's session on its own thread.
    static bool allAccountsAreOffline();
    class AccountsSnapshot {
    public:
        AccountsSnapshot();
        ~AccountsSnapshot();
        AccountsSnapshot(const AccountsSnapshot&) = delete;
        AccountsSnapshot& operator=(const AccountsSnapshot&) = delete;
    };
    bool accountIsOnline() const;

    // Search: lower ranks are better matches of `key`.
    int sortOrderForSearchKey(const QString& key) const;
    static FilterPredicate searchPredicateForSearchKey(const QString& key);
    // Everything but SMS and extension-number entries (kinds 5 and 6).
    static FilterPredicate nonPhoneTypePredicate();

    // Group the contact is listed in (set by its BuddyList).
    Group* group() const { return group_; }
    void setGroup(Group* group) { group_ = group; }

    // Typing
    void setTyping(bool typing);
    bool isTyping();
    QStringList typingParticipants();
    void addTypingParticipantUid(const QString& uid, bool replaceIfExist);
    void removeTypingParticipantUid(const QString& uid);
    void updateCurrentTypingStatus();
    void updateTypingStatusForNewMessages(const QList<QVariantMap>& infos);
    QString typingParticipantsAsString();
    void notifyAboutTypingStatusChanged();

private:
    friend class BuddyList;

    QString homeAddress(const QString& key) const;
    QDate birthDate() const;
    // The profile card, empty until one arrives.
    const QVariantMap& card() const;

    // Most contacts never show a card or type: what those need is made on first use, so that each of
    // the thousands of listed contacts carries only a pointer for it.
    struct Card {
        QVariantMap card;
        QString age;
        QString zodiac;
        QString place;
    };
    struct Typing {
        bool active = false;
        QDateTime start;
        QStringList participants;
        QHash<QString, QDateTime> stamps;
        QString text;
        bool textValid = false;
    };
    // Made under typingLock_.
    Typing& typing();

    QVariantMap info_;
    std::unique_ptr<Card> card_;
    int state_ = 0;
    int type_ = 0;
    IMContactHandle contact_;
    mutable QString uid_;
    mutable QString pid_; // under the contact's lock
    mutable QString displayNameCache_;
    Group* group_ = nullptr;

    QRecursiveMutex typingLock_;
    std::unique_ptr<Typing> typing_;
};

using BuddyPtr = std::shared_ptr<Buddy>;

// Whether the contact's uid is on one of the mail domains; no contact is on none.
bool isBuddyDomainKorvel(const Buddy* buddy);
Q_DECLARE_METATYPE(BuddyPtr)
