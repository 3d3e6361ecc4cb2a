/*
 * A Buddy answers for one contact by joining three sources: the info map the app fills, the
 * profile card, and the core contact, which is reached through a scoped access on its handle. The
 * factory functions find the Buddy in the contact's app-object slot or make one and hand it to its
 * account's buddy list. Protocol-specific answers come from trying the contact or its account as
 * one protocol's interface and then the other's. Name, uid, pid, kind and presence are cached, so
 * the updating methods must clear what they make stale. Typing state has a lock of its own, and
 * its changes are announced on the main queue.
 */
#include "Classes/contacts/buddy.h"

#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/countryinfo.h"
#include "Classes/uikit/utils/utils.h"

#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/contacts/group.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/peertext.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpchat.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpflags.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/mmp/mmpprotocolstatus.h"
#include "mprotolib/vav/vavrecords.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QMutexLocker>
#include <optional>

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

namespace {

// The core profile of the contact's account while the core's profiles manager, which owns it, still
// lists it; null once the account has been removed. A row of a list or a chat can hold a contact past
// that, when its profile is gone: the contact itself is never asked whether it lives.
IIMProfile* listedProfile(const IIMContact* contact) {
    IIMProfile* profile = contact ? contact->profile() : nullptr;
    return profile && IMProfilesManager::sharedInstance()->hasProfile(profile) ? profile : nullptr;
}

} // namespace

// A null uid leaves "yavId" out of the info map. For a Buddy whose contact gives no access, uid()
// has no other source, so such a Buddy has a null uid until the key is added.
Buddy::Buddy(const QString& uid, const IMContactHandle& contact) : contact_(contact) {
    if (uid.isNull())
        return;
    info_.insert(QStringLiteral("yavId"), uid);
}

Buddy::~Buddy() = default;

// Looks in the slot without creating anything. A group's object answers null from asBuddy(), so a
// group node gives null here too. shared_from_this() needs the Buddy to be owned by a shared
// pointer already, which initBuddyForContact() sees to.
BuddyPtr Buddy::onlyBuddyForContact(const IMContactHandle& contact) {
    ContactAppObject* object = ContactAppObject::of(contact);
    Buddy* buddy = object ? object->asBuddy() : nullptr;
    return buddy ? buddy->shared_from_this() : nullptr;
}

BuddyPtr Buddy::buddyForContact(const IMContactHandle& contact) {
    if (contact.isNull())
        return nullptr;
    if (BuddyPtr existing = onlyBuddyForContact(contact))
        return existing;
    return initBuddyForContact(contact);
}

// Makes the Buddy of a contact that has none. An occupied slot gives null, not the object in it,
// so a caller that wants either goes through buddyForContact(). The access stays open from the
// test of the slot until it is filled.
BuddyPtr Buddy::initBuddyForContact(const IMContactHandle& contact, IndexAhead index) {
    if (contact.isNull())
        return nullptr;
    Access c(&contact);
    if (!c || c->appObject())
        return nullptr;
    ContactAccounts* accounts = ContactAccounts::shared();
    if (!accounts)
        return nullptr;
    // The shared pointer is kept in a local because ContactAccount::of() returns a plain pointer
    // into it; asking on a temporary would let the account go while that pointer is in use. The
    // other methods that look up an account keep `held` for the same reason.
    const AccountPtr held = accounts->profileForIIMProfile(c->profile());
    ContactAccount* account = ContactAccount::of(held);
    if (!account)
        return nullptr;
    auto buddy = std::make_shared<Buddy>(c->uid(), contact);
    // The list takes its share of the Buddy before the slot gets the plain pointer, since the slot
    // itself keeps nothing alive.
    account->addObjectToBuddyList(buddy);
    c->setAppObject(buddy.get());
    // Its messages may reach the store before its contact reaches a change set.
    if (index == IndexAhead::Yes)
        accounts->compositeList()->indexBuddyAhead(buddy);
    return buddy;
}

IIMProfile* Buddy::pim() const {
    Access c(&contact_);
    return listedProfile(c.object());
}

// Null both when the account has been removed and when it speaks the other protocol, so one test
// of the result covers both cases for the callers. pwim() is its counterpart.
IMMPProfile* Buddy::pmmp() const {
    return dynamic_cast<IMMPProfile*>(pim());
}

IWIMProfile* Buddy::pwim() const {
    return dynamic_cast<IWIMProfile*>(pim());
}

// The protocol is told by comparing the account's factory with the core's own. After the account
// is removed both isKVIM() and isVAV() are false, so neither may be read as the opposite of the
// other.
bool Buddy::isKVIM() const {
    IIMProfile* p = pim();
    return p && p->factory() == IMProfilesManager::sharedInstance()->mmpFactory();
}

bool Buddy::isVAV() const {
    IIMProfile* p = pim();
    return p && p->factory() == IMProfilesManager::sharedInstance()->vavFactory();
}

// The contact's uid is preferred over the "yavId" given at construction. Only a non-null result
// stops the lookup: as long as none is found, the next call asks again.
QString Buddy::uid() const {
    if (uid_.isNull()) {
        Access c(&contact_);
        uid_ = c ? c->uid() : info_.value(QStringLiteral("yavId")).toString();
    }
    return uid_;
}

QString Buddy::pid() const {
    Access c(&contact_);
    if (!c)
        return info_.value(QStringLiteral("pid")).toString();
    IIMProfile* account = listedProfile(c.object());
    if (!account) // the account was removed: the pid it had
        return pid_.isEmpty() ? info_.value(QStringLiteral("pid")).toString() : pid_;
    // A contact's pid joins its account's pid and its uid into a new string at each call, and the
    // contact list asks for thousands of them. The joined string is kept under the contact's lock and
    // checked against both parts, which may change, at each call.
    const QString accountPid = account->pid();
    // With account pid "12" and uid "ab" the cached text must be "12|ab": 2 + 1 + 2 = 5
    // characters. The length is compared first, which keeps at() within the string and stops the
    // two parts from matching with something extra between them.
    const QString uid = c->uid();
    const bool joined = pid_.size() == accountPid.size() + 1 + uid.size() && pid_.startsWith(accountPid) &&
                        pid_.at(accountPid.size()) == QLatin1Char('|') && pid_.endsWith(uid);
    if (!joined)
        pid_ = c->pid();
    return pid_;
}

AccountPtr Buddy::profile() const {
    IIMProfile* p = pim();
    ContactAccounts* accounts = ContactAccounts::shared();
    if (!p || !accounts)
        return nullptr;
    return accounts->profileForIIMProfile(p);
}

// Equality goes by the info maps and not by the contact handles: the same non-empty "pid" entry is
// enough, otherwise the whole maps must agree. The entry is read from the map directly, so the
// value cached by pid() plays no part.
bool Buddy::isEqualToBuddy(const Buddy* other) const {
    if (!other)
        return false;
    if (other == this)
        return true;
    const QString a = info_.value(QStringLiteral("pid")).toString();
    if (!a.isEmpty() && a == other->info_.value(QStringLiteral("pid")).toString())
        return true;
    return info_ == other->info_;
}

QString Buddy::description() const {
    // uid and name go in through one two-argument arg() call, which replaces both places in a
    // single pass; chained calls would expand a "%3" that happened to stand in the uid.
    return QStringLiteral("[0x%1] uid[%2], displayName[%3]")
        .arg(quintptr(this), 8, 16, QLatin1Char('0'))
        .arg(uid(), displayName());
}

// Merges: keys missing from `info` keep their old values. The display name is made from these
// values, so its cache goes first. The cached kind stays, so a new "service" or "userType" counts
// only after resetState() once a kind has been found.
void Buddy::updateInfo(const QVariantMap& info) {
    displayNameCache_.clear();
    for (auto it = info.begin(); it != info.end(); ++it)
        info_.insert(it.key(), it.value());
}

namespace {
// One function for all buddies, returned by reference so that setOnlineSound() can replace it. An
// empty function means no sound, and callers test for that before the call.
std::function<void()>& onlineSound() {
    static std::function<void()> play;
    return play;
}
} // namespace

void Buddy::setOnlineSound(std::function<void()> play) {
    onlineSound() = std::move(play);
}

// The new info is merged first, then the sound is played if the contact carries the came-online
// flag, and the cached state is dropped before the post, so a listener that calls state() gets a
// fresh answer. An empty map still resets the state and posts.
void Buddy::updateInfoAndNotifyPresenceChange(const QVariantMap& info) {
    if (!info.isEmpty())
        updateInfo(info);
    if (onlineSound() && becameOnline())
        onlineSound()();
    // A presence change makes the cached presence stale.
    state_ = 0;
    platform::NotificationCenter::instance().post(kBuddyPresenceChangedNotification, this);
}

// Changes are applied as they come: there is nothing to hold back.
void Buddy::lockChanges() {}

void Buddy::unlockChanges() {}

// The shared empty map lets callers take a reference without asking whether a card exists. A
// reference must not be kept across updateProfile(), which replaces the card it points into.
const QVariantMap& Buddy::card() const {
    static const QVariantMap none;
    return card_ ? card_->card : none;
}

void Buddy::updateBasicInfo() {
    displayNameCache_.clear();
}

// A card with content decides alone, even if its nickname is empty; the "friendly" entry serves
// only while there is no such card.
QString Buddy::nickName() const {
    if (!card().isEmpty())
        return card().value(QStringLiteral("nickname")).toString();
    return info_.value(QStringLiteral("friendly")).toString();
}

// The request goes to the account's protocol under an operation id, and the local name changes at
// once without waiting for the outcome. True therefore means that the rename was handed over, not
// that it succeeded. False means no contact, or no listed account of either protocol.
bool Buddy::updateNickName(const QString& name) {
    if (contact_.isNull())
        return false;
    const unsigned opid = IMProfilesManager::operationsManagerInstance()->createOperation(30);
    if (IMMPProfile* kvim = pmmp())
        kvim->renameContact(contact_, name, opid);
    else if (IWIMProfile* uvo = pwim())
        uvo->renameBuddy(contact_, name, opid);
    else
        return false;
    setNickName(name);
    return true;
}

// The duplicate test compares exact text with the trimmed list from phoneNumbers(), so the same
// number written with other separators counts as new. Only accounts that give an IMMPProfile take
// the request.
void Buddy::addContactPhoneNumber(const QString& number) {
    if (!isSupportPhoneNumbers() || number.trimmed().isEmpty() || phoneNumbers().contains(number))
        return;
    IMMPProfile* kvim = pmmp();
    if (!kvim || contact_.isNull())
        return;
    kvim->addContactPhone(contact_, number);
}

void Buddy::clearPhoneNumbes() {
    if (IMMPProfile* kvim = pmmp(); kvim && !contact_.isNull())
        kvim->clearContactPhones(contact_);
}

// Writes the Buddy's numbers into the core contact and then asks the account to send the changed
// contact. The order matters, because modifyContact() is given only the handle and not the
// numbers.
void Buddy::sync() {
    IMMPProfile* kvim = pmmp();
    if (!kvim || contact_.isNull())
        return;
    const QString phones = allNumbers();
    {
        // The inner block ends the contact's access before modifyContact() is called, so the
        // account is not entered with it still open.
        IMContactHandle handle = contact_;
        IMContactHandle::SafeAccessAs<MMPContact> c(&handle);
        if (!c)
            return;
        c->setPhones(phones);
    }
    kvim->modifyContact(contact_, IMProfilesManager::operationsManagerInstance()->createOperation(30));
}

void Buddy::setNickName(const QString& nick) {
    updateInfo({{QStringLiteral("friendly"), nick}});
}

// The first non-empty source wins: the "friendly" entry, the core contact's name, the address book
// name, the uid. The result is cached, so a change of the core contact's name shows only after
// updateBasicInfo(), updateInfo() or updateProfile() has cleared the cache.
QString Buddy::displayName() const {
    if (!displayNameCache_.isNull())
        return displayNameCache_;
    QString name = info_.value(QStringLiteral("friendly")).toString();
    if (name.isEmpty()) {
        Access c(&contact_);
        if (c)
            name = c->displayName();
    }
    if (name.isEmpty())
        name = info_.value(QStringLiteral("abContactName")).toString();
    if (name.isEmpty())
        name = uid();
    // A name is shown beside other text everywhere: its direction overrides must not reorder it.
    displayNameCache_ = name.isNull() ? QString(QLatin1String("")) : uikit::text::withoutBidiOverrides(name);
    return displayNameCache_;
}

namespace {
// Kept like the online sound: one function for all buddies. While it is empty, updateProfile()
// leaves the place out.
std::function<QString(int)>& placeNames() {
    static std::function<QString(int)> names;
    return names;
}
} // namespace

void Buddy::setPlaceNames(std::function<QString(int placeId)> names) {
    placeNames() = std::move(names);
}

// Builds the whole new card aside and puts it in place at the end. Each derived text, age, zodiac
// and place, stays empty when its source value is missing or out of range, and nothing is carried
// over from the previous card.
void Buddy::updateProfile(const QVariantMap& card) {
    auto made = std::make_unique<Card>();
    made->card = card;
    displayNameCache_.clear();
    const QDate birthday =
        QDate::fromString(card.value(QStringLiteral("birthday")).toString(), QStringLiteral("yyyy-MM-dd"));
    if (birthday.isValid()) {
        const QDate today = platform::Clock::instance().now().date();
        // The difference of the years is one too many until this year's birthday has come. Born 10
        // June 1990 and today 9 June 2020: 30, less one, is 29. For 29 February, addYears() gives
        // 28 February in a common year, so the age steps up on that day.
        int years = today.year() - birthday.year();
        if (today < birthday.addYears(years))
            --years;
        // A birthday in the future gives a negative number, which would turn into a huge one in
        // the unsigned argument.
        if (years >= 0)
            made->age = formatAge(unsigned(years));
    }
    bool ok = false;
    const int sign = card.value(QStringLiteral("zodiac")).toInt(&ok);
    static const char* signs[] = {"Aries", "Taurus",  "Gemini",      "Cancer",    "Leo",      "Virgo",
                                  "Libra", "Scorpio", "Sagittarius", "Capricorn", "Aquarius", "Pisces"};
    // The card counts signs from 1 and the table from 0: 1 is Aries and 12 is Pisces. The range
    // test keeps the index inside the table.
    if (ok && sign >= 1 && sign <= 12)
        made->zodiac = uikit::loc(QLatin1String(signs[sign - 1]));
    const int place = card.value(QStringLiteral("cityId")).toInt(&ok);
    if (ok && placeNames())
        made->place = placeNames()(place);
    card_ = std::move(made);
}

// Collects raw texts from whichever source fits, then trims them and drops blanks and repeats
// while keeping the order. "100, 200,,100" ends as "100" and "200". Without a contact the numbers
// come from the info map, otherwise from the core contact.
QStringList Buddy::phoneNumbers() const {
    QStringList collected;
    auto split = [&collected](const QString& joined) {
        for (const QString& n : joined.split(QLatin1Char(',')))
            collected << n;
    };
    if (contact_.isNull()) {
        for (const QVariant& v : info_.value(QStringLiteral("abPhones")).toList())
            collected << v.toString();
        collected << info_.value(QStringLiteral("smsNumber")).toString();
    } else {
        IMContactHandle handle = contact_;
        IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
        // The contact is tried as one protocol's type and, failing that, as the other's. A
        // conference adds no numbers.
        if (uvo) {
            collected << uvo->smsNumber() << uvo->phoneNumber() << uvo->workNumber();
            split(uvo->anketaPhones());
        } else {
            IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
            if (kvim && !kvim->hasFlag(ContactFlags::Conference)) {
                split(kvim->phones());
                split(kvim->anketaPhones());
            }
        }
    }
    // Blank entries are skipped: an empty phone text is no phone.
    QStringList numbers;
    for (const QString& n : std::as_const(collected)) {
        const QString t = n.trimmed();
        if (!t.isEmpty() && !numbers.contains(t))
            numbers << t;
    }
    return numbers;
}

// Unlike phoneNumbers(), this reads only the info map and keeps each number's details. Entries
// that are not maps are passed over, and the SMS number stands in only when "abPhones" has no
// entries at all.
QList<Phone> Buddy::phoneList() const {
    QList<Phone> phones;
    const QVariantList entries = info_.value(QStringLiteral("abPhones")).toList();
    for (const QVariant& e : entries)
        if (e.typeId() == QMetaType::QVariantMap)
            phones << Phone::fromBuddyInfoAbPhone(e.toMap());
    const QString sms = info_.value(QStringLiteral("smsNumber")).toString();
    if (entries.isEmpty() && !sms.trimmed().isEmpty())
        phones << Phone::fromBuddySmsPhone(sms);
    return phones;
}

bool Buddy::isContactContainsPhoneNumber(const QString& number) const {
    return isSupportPhoneNumbers() && phoneNumbers().contains(number);
}

QString Buddy::smsNumber() const {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
    // A contact of another kind gives an empty but non-null string, so isNull() does not tell the
    // two cases apart.
    return uvo ? QString(uvo->smsNumber()) : QString(QLatin1String(""));
}

// The card may hold the literal word "unknown" for a field. It is turned into a null string here
// so that it is not shown as if it were a value.
QString Buddy::cardText(const QString& key) const {
    if (card().isEmpty() || key.isEmpty())
        return {};
    const QString value = card().value(key).toString();
    return value == QLatin1String("unknown") ? QString() : value;
}

QString Buddy::country() const {
    const QString code = countryCode();
    return code.isEmpty() ? QString() : CountryInfoHelper::getCountryNameByCountryCode(code);
}

QString Buddy::homeAddress(const QString& key) const {
    const QVariantList addresses = card().value(QStringLiteral("homeAddress")).toList();
    if (addresses.isEmpty())
        return {};
    // Only the first address of the card is read, whichever key is asked for.
    const QString value = addresses.first().toMap().value(key).toString();
    return value == QLatin1String("unknown") ? QString() : value;
}

QString Buddy::gender() const {
    const QString g = cardText(QStringLiteral("gender"));
    // Brings the card's spelling to one form: "FEMALE" and "female" both give "Female".
    return g.isEmpty() ? QString() : g.left(1).toUpper() + g.mid(1).toLower();
}

// Picks one of three word forms by the last two digits. 10 to 19 take form 3 whatever their last
// digit, so 11 and 111 do not follow 1. Otherwise a last digit of 1 takes form 1, 2 to 4 take form
// 2, and 0 and 5 to 9 take form 3: 21 gives 1, 23 gives 2, 25 gives 3.
QString Buddy::formatAge(unsigned years) {
    const unsigned r = years % 100, d = r % 10;
    const int suffix = (r >= 10 && r <= 19) || d == 0 || d >= 5 ? 3 : d == 1 ? 1 : 2;
    return QStringLiteral("%1 %2").arg(years).arg(uikit::loc(QStringLiteral("_age_suffix_%1").arg(suffix)));
}

// Reads two different keys: "birthday", as a date, a date with time or a yyyy-MM-dd text, and only
// when that gives nothing "birthdate", a count of seconds. An invalid date comes back when neither
// can be read.
QDate Buddy::birthDate() const {
    // A plain calendar date: read in no time zone, so it is the same day everywhere.
    const QVariant birthday = card().value(QStringLiteral("birthday"));
    if (birthday.typeId() == QMetaType::QDate)
        return birthday.toDate();
    if (birthday.typeId() == QMetaType::QDateTime)
        return birthday.toDateTime().date();
    if (const QDate d = QDate::fromString(birthday.toString(), QStringLiteral("yyyy-MM-dd")); d.isValid())
        return d;
    bool ok = false;
    const qint64 seconds = card().value(QStringLiteral("birthdate")).toString().toLongLong(&ok);
    // The seconds are turned into a date in UTC, so the local zone cannot move it: 86400 is 2
    // January 1970 everywhere.
    if (ok)
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
    return {};
}

QString Buddy::zodiacForDate(const QDate& date) {
    if (!date.isValid())
        return {};
    // Month and day become one number that sorts like the calendar: 21 March is 321 and 5 November
    // is 1105. Capricorn crosses the new year and so needs two open ends. The order of the tests
    // matters after that: "up to 219" means Aquarius only because 120 and below is already taken,
    // and what remains, 220 to 320, is Pisces.
    const int md = date.month() * 100 + date.day();
    const char* sign = md >= 321 && md <= 420     ? "Aries"
                       : md >= 421 && md <= 520   ? "Taurus"
                       : md >= 521 && md <= 621   ? "Gemini"
                       : md >= 622 && md <= 722   ? "Cancer"
                       : md >= 723 && md <= 823   ? "Leo"
                       : md >= 824 && md <= 922   ? "Virgo"
                       : md >= 923 && md <= 1023  ? "Libra"
                       : md >= 1024 && md <= 1122 ? "Scorpio"
                       : md >= 1123 && md <= 1221 ? "Sagittarius"
                       : md >= 1222 || md <= 120  ? "Capricorn"
                       : md <= 219                ? "Aquarius"
                                                  : "Pisces"; // 20 February included
    return uikit::loc(QLatin1String(sign));
}

QString Buddy::zodiacWithDate() const {
    return zodiacForDate(birthDate());
}

// Works from the "birthdate" seconds alone and ignores "birthday". Text that is not a whole number
// gives a null string.
QString Buddy::ageLabelWithDate() const {
    // A number of seconds, given as a number or as its text.
    bool ok = false;
    const QVariant raw = card().value(QStringLiteral("birthdate"));
    const qint64 seconds = raw.toString().trimmed().toLongLong(&ok);
    if (!ok || raw.toString().trimmed().isEmpty())
        return {};
    const QDate born = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).date();
    const QDate today = platform::Clock::instance().now().date();
    int years = today.year() - born.year();
    if (today < born.addYears(years))
        --years;
    // A birth date in the future is shown as age 0 here, while updateProfile() leaves its age
    // empty in that case.
    return formatAge(unsigned(std::max(0, years)));
}

// The order is the order of preference: address book, validated address, pending address, the
// card's list, the single "email" field. `add` trims each one and skips blanks and exact repeats;
// addresses that differ in letter case both stay.
QStringList Buddy::emailList() const {
    QStringList out;
    auto add = [&out](const QString& e) {
        if (!e.trimmed().isEmpty() && !out.contains(e.trimmed()))
            out << e.trimmed();
    };
    // The address book's person of the contact first: a phone contact has no card.
    for (const QString& e :
         ABManager::bookPersonEmails(info_.value(QStringLiteral("abContactName")).toString()))
        add(e);
    if (card().isEmpty())
        return out;
    add(card().value(QStringLiteral("validatedEmail")).toString());
    add(card().value(QStringLiteral("pendingEmail")).toString());
    // An element of "emails" may be a map with the address under "addr" or the plain address
    // itself.
    for (const QVariant& v : card().value(QStringLiteral("emails")).toList())
        add(v.typeId() == QMetaType::QVariantMap ? v.toMap().value(QStringLiteral("addr")).toString()
                                                 : v.toString());
    add(card().value(QStringLiteral("email")).toString());
    return out;
}

// Finds the kind once and caches it. 0 means not known and is also the empty mark of the cache, so
// an unresolved kind is worked out again at the next call. The account's protocol decides first,
// then the "service" entry, then "userType".
int Buddy::type() {
    if (type_ != 0)
        return type_;
    if (contact_.isNull()) {
        info_.insert(QStringLiteral("userType"), QStringLiteral("uvo"));
        return 0;
    }
    // Only the factory pointer is taken out of the access block; the comparisons and the writes to
    // the info map happen after the access has ended.
    IIMProfilesFactory* factory = nullptr;
    {
        Access c(&contact_);
        IIMProfile* account = listedProfile(c.object());
        factory = account ? account->factory() : nullptr;
    }
    IMProfilesManager* core = IMProfilesManager::sharedInstance();
    if (factory && factory == core->mmpFactory()) {
        type_ = KindKvim;
        return type_;
    }
    if (!factory || factory != core->vavFactory()) {
        info_.insert(QStringLiteral("userType"), QStringLiteral("uvo"));
        return 0;
    }
    static const QHash<QString, int> services = {{QStringLiteral("facebook"), KindFacebook},
                                                 {QStringLiteral("gtalk"), KindGtalk},
                                                 {QStringLiteral("pelnovo"), KindPelnovo},
                                                 {QStringLiteral("vkontakte"), KindVkontakte}};
    // A service found in the table beats "userType". A missing or unlisted service gives 0 and
    // leaves the decision to the user type below.
    const int byService = services.value(info_.value(QStringLiteral("service")).toString(), 0);
    if (byService) {
        type_ = byService;
        return type_;
    }
    QString userType = info_.value(QStringLiteral("userType")).toString();
    if (userType.isEmpty()) {
        userType = QStringLiteral("uvo");
        info_.insert(QStringLiteral("userType"), userType);
    }
    int kind = 0;
    if (userType == QLatin1String("uvo"))
        kind = KindUvo;
    else if (userType == QLatin1String("kvim"))
        kind = KindKvim;
    else if (userType == QLatin1String("sms"))
        kind = KindSms;
    else if (userType == QLatin1String("yav"))
        kind = KindYav;
    else if (userType == QLatin1String("interop")) {
        // An interop contact is told by the shape of its uid, and the suffix is tested before the
        // plus sign: "+100#ext" is external, "+100" is SMS, anything else is KindYav. Swapping the
        // tests would change the first case.
        const QString u = uid();
        kind = u.endsWith(QLatin1String("#ext")) ? KindExternal
               : u.startsWith(QLatin1Char('+'))  ? KindSms
                                                 : KindYav;
    }
    type_ = kind;
    return kind;
}

bool Buddy::phoneContact() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::Phone) && !c->hasFlag(ContactFlags::Group);
}

bool Buddy::isKVIMConference() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::Conference);
}

bool Buddy::temporary() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::Temporary);
}

bool Buddy::temporaryOrAuthNeeded() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::Temporary | ContactFlags::AuthRequest);
}

bool Buddy::isNotInList() const {
    return temporary();
}

// A contact that gives no access counts as offline. The authorization flags are looked at before
// any presence, so they decide even when the core reports the contact online.
bool Buddy::isOffline() const {
    Access c(&contact_);
    if (!c)
        return true;
    if (c->hasFlag(ContactFlags::Temporary | ContactFlags::AwaitingAuth))
        return true;
    if (c->hasFlag(ContactFlags::Phone)) {
        // A phone-book contact is reachable exactly while its account is.
        IIMProfile* account = listedProfile(c.object());
        if (auto* kvim = dynamic_cast<IMMPProfile*>(account)) {
            const MPL::MMPProtocolStatusData status = kvim->protocolStatusData();
            // Reachable means that the account has reached status 1 and is not in the middle of a
            // change. A phone contact without a listed account of either protocol falls through to
            // the core's own answer.
            return !(status.status == 1 && !status.performing);
        }
        if (auto* uvo = dynamic_cast<IWIMProfile*>(account)) {
            const MPL::VAVProtocolStatusData status = uvo->protocolStatusData();
            return !(status.state == 1 && !status.inProgress);
        }
    }
    return c->isOffline();
}

// Caches the presence until resetState() or a presence change clears it. Phone contacts and
// conferences count as online here without a look at the account; without a contact the answer is
// 0 and is not cached.
int Buddy::state() {
    if (state_ != 0)
        return state_;
    if (phoneContact() || isKVIMConference()) {
        state_ = StateOnline;
        return state_;
    }
    if (contact_.isNull())
        return 0;
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    // The account's connection is checked before the contact's own state, so whatever the contact
    // last reported does not show while its account is disconnected.
    if (!account || !account->isConnected()) {
        state_ = StateOffline;
        return state_;
    }
    // The state text by exact comparison; any other text counts as online.
    static const QHash<QString, int> states = {
        {QStringLiteral("unknown"), StateUnknown}, {QStringLiteral("offline"), StateOffline},
        {QStringLiteral("online"), StateOnline},   {QStringLiteral("away"), StateAway},
        {QStringLiteral("mobile"), StateMobile},   {QStringLiteral("idle"), StateIdle},
        {QStringLiteral("na"), StateNa},           {QStringLiteral("occupied"), StateOccupied},
        {QStringLiteral("dnd"), StateOccupied}};
    // isOffline() overrules the state text. A text missing from the table, such as the "invisible"
    // or "chat" that getRawStateString() can return, becomes StateOnline.
    state_ = isOffline() ? StateOffline : states.value(getRawStateString(), StateOnline);
    return state_;
}

void Buddy::resetState() {
    type_ = 0;
    state_ = 0;
}

namespace {
// Each thread has its own depth and remembered answer, so a snapshot on one thread does not affect
// another and needs no lock.
thread_local int accountsSnapshotDepth = 0;
thread_local std::optional<bool> accountsSnapshotOffline;
} // namespace

// While a snapshot lives, allAccountsAreOffline() goes through the accounts once and repeats its
// answer, which keeps every comparison of one sort on the same rule. Snapshots may nest: only the
// end of the outermost forgets the answer. Keep one no longer than the work it covers, since
// account changes are not seen meanwhile.
Buddy::AccountsSnapshot::AccountsSnapshot() {
    ++accountsSnapshotDepth;
}

Buddy::AccountsSnapshot::~AccountsSnapshot() {
    if (--accountsSnapshotDepth == 0)
        accountsSnapshotOffline.reset();
}

// Global status 2 is the one that counts as offline, and a single account with another status
// settles the matter. With no accounts at all the answer is true. Outside a snapshot nothing is
// remembered.
bool Buddy::allAccountsAreOffline() {
    if (accountsSnapshotDepth > 0 && accountsSnapshotOffline)
        return *accountsSnapshotOffline;
    bool offline = true;
    if (ContactAccounts* accounts = ContactAccounts::shared()) {
        for (const AccountPtr& a : accounts->profilesList()) {
            if (ContactAccount::of(a)->getGlobalStatusForLocalStatus() != 2) {
                offline = false;
                break;
            }
        }
    }
    if (accountsSnapshotDepth > 0)
        accountsSnapshotOffline = offline;
    return offline;
}

bool Buddy::accountIsOnline() const {
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    return account && account->getGlobalStatusForLocalStatus() != 2;
}

// Smaller ranks come first: 1 online, 2 conference, 3 offline or without access, 4 the Temporary
// and AuthRequest test, 5 phone contact. The first test that holds wins, so a phone contact is 5
// whatever its other flags, and a conference is 2 whatever its presence.
int Buddy::sortOrderGeneric() {
    // One look under the contact's lock answers all but a phone-book entry's presence, which asks its
    // account: a list reads this for every contact.
    bool phoneBook = false;
    {
        Access c(&contact_);
        if (!c)
            return 3;
        if (c->hasFlag(ContactFlags::Phone) && !c->hasFlag(ContactFlags::Group))
            return 5;
        if (c->hasFlag(ContactFlags::Conference))
            return 2;
        if (c->hasFlag(ContactFlags::Temporary | ContactFlags::AuthRequest))
            return 4;
        if (c->hasFlag(ContactFlags::Temporary | ContactFlags::AwaitingAuth))
            return 3;
        // The flag can still be set here when the contact also has the Group flag, as the earlier
        // test lets that pair through. Its presence is asked for after the block, when this access
        // has ended.
        phoneBook = c->hasFlag(ContactFlags::Phone);
        if (!phoneBook)
            return c->isOffline() ? 3 : 1;
    }
    return isOffline() ? 3 : 1;
}

// With all accounts offline, presence no longer separates contacts, so there is no offline rank
// and the later ones move up: a phone contact is 4 here instead of 5.
int Buddy::sortOrderAllAccountsAreOffline() {
    if (phoneContact())
        return 4;
    if (isKVIMConference())
        return 2;
    if (temporaryOrAuthNeeded())
        return 3;
    return 1;
}

int Buddy::sortOrder() {
    return allAccountsAreOffline() ? sortOrderAllAccountsAreOffline() : sortOrderGeneric();
}

// Created on first use, as many buddies may never see typing. Callers must hold typingLock_, which
// this method does not take itself.
Buddy::Typing& Buddy::typing() {
    if (!typing_)
        typing_ = std::make_unique<Typing>();
    return *typing_;
}

// For one-to-one chats; a conference keeps a list of participants instead. Repeating the current
// value leaves the start time alone, so the timeout counts from the first signal, but the
// notification goes out either way.
void Buddy::setTyping(bool typing) {
    {
        QMutexLocker lock(&typingLock_);
        // A missing record reads as "not typing", so setting false on a Buddy without one creates
        // nothing.
        if (typing != (typing_ && typing_->active)) {
            Typing& t = this->typing();
            t.active = typing;
            t.start = typing ? platform::Clock::instance().now() : QDateTime();
        }
    }
    notifyAboutTypingStatusChanged();
}

bool Buddy::isTyping() {
    QMutexLocker lock(&typingLock_);
    if (!typing_)
        return false;
    // A conference counts as typing while it has any participant listed; its `active` flag is not
    // looked at. The contact's access is opened here inside the typing lock, so code must not wait
    // for the typing lock while it holds that access.
    if (isKVIMConference())
        return !typing_->participants.isEmpty();
    return typing_->active;
}

QStringList Buddy::typingParticipants() {
    QMutexLocker lock(&typingLock_);
    return typing_ ? typing_->participants : QStringList();
}

// A participant is listed once. A further signal renews the time stamp only if `replaceIfExist` is
// set; otherwise the timeout runs on from the earlier stamp. The joined text is marked stale in
// every case.
void Buddy::addTypingParticipantUid(const QString& uid, bool replaceIfExist) {
    {
        QMutexLocker lock(&typingLock_);
        Typing& t = typing();
        const QDateTime now = platform::Clock::instance().now();
        if (!t.participants.contains(uid)) {
            t.participants.append(uid);
            t.stamps.insert(uid, now);
        } else if (replaceIfExist) {
            t.stamps.insert(uid, now);
        }
        t.textValid = false;
    }
    notifyAboutTypingStatusChanged();
}

void Buddy::removeTypingParticipantUid(const QString& uid) {
    {
        QMutexLocker lock(&typingLock_);
        if (typing_ && typing_->participants.removeAll(uid) > 0) {
            typing_->stamps.remove(uid);
            typing_->textValid = false;
        }
    }
    notifyAboutTypingStatusChanged();
}

// Drops typing that has timed out. Nothing in this method schedules itself, so an old signal lasts
// until some caller runs it again.
void Buddy::updateCurrentTypingStatus() {
    {
        QMutexLocker lock(&typingLock_);
        if (typing_) {
            Typing& t = *typing_;
            const QDateTime now = platform::Clock::instance().now();
            if (isKVIMConference()) {
                bool removed = false;
                // Goes from the end to the start, because removeAt() shifts the later elements and
                // would make a forward loop skip one.
                for (int i = int(t.participants.size()) - 1; i >= 0; --i) {
                    const QString uid = t.participants.at(i);
                    if (t.stamps.value(uid).msecsTo(now) > qint64(kTypingTimeoutSeconds * 1000)) {
                        t.participants.removeAt(i);
                        t.stamps.remove(uid);
                        removed = true;
                    }
                }
                if (removed)
                    t.textValid = false;
            } else {
                // Judged afresh from the start time, and exactly kTypingTimeoutSeconds still
                // counts as typing. setTyping(false) leaves an invalid start, so a chat that was
                // stopped stays stopped here.
                t.active = t.start.isValid() && t.start.msecsTo(now) <= qint64(kTypingTimeoutSeconds * 1000);
            }
        }
    }
    notifyAboutTypingStatusChanged();
}

// An arrived message means its writer has finished. In a conference only the participants named in
// the messages are removed; the others go on typing.
void Buddy::updateTypingStatusForNewMessages(const QList<QVariantMap>& infos) {
    if (!isKVIMConference()) {
        setTyping(false);
        return;
    }
    for (const QVariantMap& info : infos) {
        const QString participant = info.value(QStringLiteral("participant_uid")).toString();
        if (!participant.isEmpty())
            removeTypingParticipantUid(participant);
    }
}

// The joined names are kept until the list of participants changes. A changed nickname alone does
// not mark the text stale, so it shows only after the next change of the list.
QString Buddy::typingParticipantsAsString() {
    QMutexLocker lock(&typingLock_);
    if (!typing_)
        return {};
    Typing& t = *typing_;
    if (!t.textValid) {
        const AccountPtr held = profile();
        const ContactAccount* account = ContactAccount::of(held);
        QString text;
        for (const QString& uid : std::as_const(t.participants)) {
            QString nick = account ? account->nickNameForConferenceParticipantWithUid(uid, this) : QString();
            // A participant without a known nickname is shown by uid, so the text never leaves a
            // listed participant out: "100" and a nick "Ann" give "100, Ann".
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + (nick.isEmpty() ? uid : nick);
        }
        t.text = text;
        t.textValid = true;
    }
    return t.text;
}

// The queued task holds only a weak pointer, so it does not prolong the Buddy's life, and it posts
// nothing if the Buddy has gone by then. The plain pointer serves as the sender and is used only
// while `alive` holds the object.
void Buddy::notifyAboutTypingStatusChanged() {
    std::weak_ptr<Buddy> weak = weak_from_this();
    const Buddy* sender = this;
    platform::runOnMainQueue([weak, sender] {
        if (BuddyPtr alive = weak.lock())
            platform::NotificationCenter::instance().post(kBuddyTypingStatusChangedNotification, sender);
    });
}

// ---------------------------------------------------------------------------------------------------
// Values for the list models

bool Buddy::supportsVoice() const {
    // The flags and presence can each rule voice out before the contact's own voice() is asked.
    // isKVIM() opens the contact's access a second time while this one is held, so nested access
    // on one thread has to work.
    Access c(&contact_);
    if (!c || c->isOffline() || c->hasFlag(ContactFlags::AwaitingAuth))
        return false;
    if (c->hasFlag(ContactFlags::Conference) && isKVIM())
        return false;
    return c->voice();
}

// The conference and phone flags come before the real group, so such contacts appear under a
// common localized heading even when they belong to a group. A contact with neither flag nor group
// gives a null name.
QString Buddy::groupName() const {
    bool conference = false, phone = false;
    {
        Access c(&contact_);
        if (c) {
            conference = c->hasFlag(ContactFlags::Conference);
            phone = c->hasFlag(ContactFlags::Phone);
        }
    }
    if (conference)
        return uikit::loc(QStringLiteral("groups.conferences"));
    if (phone)
        return uikit::loc(QStringLiteral("groups.phonesGroup"));
    return group_ ? group_->displayName() : QString();
}

// Ranks a search hit, best first: 1 the name starts with the key, 2 the uid does, 3 the key stands
// somewhere inside either, 4 it is in neither. An empty key gives 0 for everyone, which leaves the
// order to other criteria. Letter case is ignored.
int Buddy::sortOrderForSearchKey(const QString& key) const {
    if (key.isEmpty())
        return 0;
    const QString name = displayName();
    if (name.isNull() || name.startsWith(key, Qt::CaseInsensitive))
        return 1;
    const QString id = uid();
    if (id.isNull() || id.startsWith(key, Qt::CaseInsensitive))
        return 2;
    if (!name.contains(key, Qt::CaseInsensitive) && !id.contains(key, Qt::CaseInsensitive))
        return 4;
    return 3;
}

FilterPredicate Buddy::searchPredicateForSearchKey(const QString& key) {
    const QString format = QStringLiteral("uid CONTAINS[c] \"%1\" || displayName CONTAINS[c] \"%1\" || "
                                          "phoneNumbers CONTAINS \"%1\"")
                               .arg(key);
    // The function receives its values in the order of the key list, so index 0 is the uid, 1 the
    // display name and 2 the numbers. The names are ones valueForKey() answers. A phone number has
    // to equal the key as a whole, while uid and name may merely contain it.
    return {format,
            {QStringLiteral("uid"), QStringLiteral("displayName"), QStringLiteral("phoneNumbers")},
            [key](const QVariantList& v) {
                return v.value(0).toString().contains(key, Qt::CaseInsensitive) ||
                       v.value(1).toString().contains(key, Qt::CaseInsensitive) ||
                       v.value(2).toStringList().contains(key);
            }};
}

// Leaves out kinds 5 and 6, the same two that permitBlock() refuses.
FilterPredicate Buddy::nonPhoneTypePredicate() {
    return {QStringLiteral("not type == 5 AND not type == 6"),
            {QStringLiteral("type")},
            [](const QVariantList& v) {
                const int kind = v.value(0).toInt();
                return kind != 5 && kind != 6;
            }};
}

// Gives the list models their values by name, for sorting, grouping and filtering. An unknown key
// yields an invalid QVariant and no error, so a key renamed here must be renamed in the predicates
// and models that use it.
QVariant Buddy::valueForKey(const QString& key) {
    static const QString searchRank = QStringLiteral("searchRank:");
    if (key == QLatin1String("sortOrder"))
        return sortOrder();
    if (key == QLatin1String("displayName"))
        return displayName();
    if (key == QLatin1String("groupName"))
        return groupName();
    if (key == QLatin1String("isOnline"))
        return isOnline();
    if (key == QLatin1String("isKVIMConference"))
        return isKVIMConference();
    if (key == QLatin1String("phoneContact"))
        return phoneContact();
    if (key == QLatin1String("supportsVoice"))
        return supportsVoice();
    if (key == QLatin1String("uid"))
        return uid();
    if (key == QLatin1String("phoneNumbers"))
        return phoneNumbers();
    if (key == QLatin1String("type"))
        return type();
    // The account's address as a number, good for comparing or grouping only: the shared pointer
    // is not kept, so the number must not be turned back into a pointer.
    if (key == QLatin1String("profile"))
        return QVariant::fromValue(quintptr(profile().get()));
    // The key carries its argument: "searchRank:an" ranks this Buddy for the search text "an".
    if (key.startsWith(searchRank))
        return sortOrderForSearchKey(key.mid(searchRank.size()));
    return {};
}

bool Buddy::notAuthorized() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::Temporary);
}

bool Buddy::authRequestPending() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::AuthRequest | ContactFlags::AddedUser);
}

// A contact that is one of the user's own accounts cannot be called, and this holds for every
// account in the list, not just the one the contact belongs to.
bool Buddy::canExecuteCall() const {
    if (isOffline())
        return false;
    if (ContactAccounts* accounts = ContactAccounts::shared())
        for (const AccountPtr& a : accounts->profilesList())
            if (ContactAccount::of(a)->loginUid() == uid())
                return false;
    return true;
}

QString Buddy::getStateString() const {
    return uikit::loc(getRawStateString());
}

// The answer lives in a flag of the core contact and not in the Buddy. canModifyConference() also
// needs this flag, so a conference cannot be modified until its members have been received.
bool Buddy::multichatParticipantsUpdated() const {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    return kvim && kvim->hasFlag(ContactFlags::Conference) && kvim->hasMmpFlag(MmpFlags::MembersReceived);
}

void Buddy::setMultichatParticipantsUpdated(bool updated) {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    if (!kvim || !kvim->hasFlag(ContactFlags::Conference))
        return;
    if (updated)
        kvim->addMmpFlags(MmpFlags::MembersReceived);
    else
        kvim->removeMmpFlags(MmpFlags::MembersReceived);
}

QStringList Buddy::chatParticipants() const {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    if (!kvim || !kvim->hasFlag(ContactFlags::Conference) || !kvim->chat())
        return {};
    return kvim->chat()->members();
}

// Needs everything at once: a conference whose members have arrived, from which the user was not
// removed, and a chat that lets this account's login modify it. chat() may be null, so it is
// tested before it is used.
bool Buddy::canModifyConference() const {
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    return account && kvim && kvim->hasFlag(ContactFlags::Conference) &&
           kvim->hasMmpFlag(MmpFlags::MembersReceived) &&
           !kvim->hasMmpFlag(MmpFlags::RemovedFromConference) && kvim->chat() &&
           kvim->chat()->canModify(account->loginUid());
}

bool Buddy::isRemovedFromConference() const {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    return kvim && kvim->hasFlag(ContactFlags::Conference) &&
           kvim->hasMmpFlag(MmpFlags::RemovedFromConference);
}

// Sets a flag on the core contact. While it stands, canModifyConference() is false whatever rights
// the chat grants.
void Buddy::markRemovedFromConference() {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    if (kvim && kvim->hasFlag(ContactFlags::Conference))
        kvim->addMmpFlags(MmpFlags::RemovedFromConference);
}

QList<GroupPtr> Buddy::groupList() const {
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    BuddyList* list = account ? account->buddyList() : nullptr;
    return list ? list->buddyGroupList(this) : QList<GroupPtr>();
}

// Two places can say that a contact is blocked: the session's "blocked" list, searched first by
// exact uid, and the flags of the core contact. One of them is enough.
bool Buddy::isBuddyBlocked() const {
    if (const auto& session = uikit::SessionHooks::shared().session) {
        const QString own = uid();
        for (const QVariant& blocked : session->buddiesInfo().value(QStringLiteral("blocked")).toList())
            if (blocked.typeId() == QMetaType::QString && blocked.toString() == own)
                return true;
    }
    IMContactHandle handle = contact_;
    {
        IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
        // A contact of this type is answered by its Ignored flag alone; the other protocol's type
        // is tried only after this access has ended.
        if (kvim)
            return kvim->kvimFlags() & KvimFlags::Ignored;
    }
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
    return uvo && (uvo->blocked() || uvo->ignored());
}

// Blocking needs a permission from the contact's first group, so a contact that is in no group
// cannot be blocked.
bool Buddy::permitBlock() {
    const int kind = type();
    if (kind == 5 || kind == 6)
        return false;
    const QList<GroupPtr> groups = groupList();
    return !groups.isEmpty() && groups.first()->isGroupPermissionsAllows(QStringLiteral("changeBuddyAttrs"));
}

bool Buddy::isMyBuddy() const {
    return !contact_.isNull() && !temporary() && !isNotInList();
}

// The session's user name must match exactly, while account logins are compared without regard to
// letter case. An empty user name is skipped, or it would match a contact with an empty uid.
bool Buddy::isOwner() const {
    const QString own = uid();
    if (const auto& session = uikit::SessionHooks::shared().session)
        if (const QString user = session->userName(); !user.isEmpty() && user == own)
            return true;
    ContactAccounts* accounts = ContactAccounts::shared();
    if (!accounts)
        return false;
    for (const AccountPtr& account : accounts->profilesList())
        if (account && ContactAccount::of(account)->loginUid().compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives an untranslated word that both state() and the localized texts build on. Without a
// connected account the contact is not asked at all. One protocol supplies the word itself, the
// other a number that is looked up.
QString Buddy::getRawStateString() const {
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    if (!account || !account->isConnected())
        return QStringLiteral("offline");
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
    if (uvo)
        return uvo->state();
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    if (!kvim)
        return QStringLiteral("offline");
    static const char* plain[] = {"offline", "online", "away", "dnd", "invisible", "chat"};
    // The number is the index into the table: 2 is "away". It is unsigned, so the upper bound is
    // the only check needed, and a number past the table, such as 7, reads as "online".
    const quint32 status = kvim->status();
    return status <= 5 ? QLatin1String(plain[status]) : QStringLiteral("online");
}

// A contact with the authorization flags shows that request first, even if it is a phone contact.
// A phone contact shows its numbers, since it has no presence text of its own.
QString Buddy::statusTitle() const {
    {
        Access c(&contact_);
        if (c && c->hasFlag(ContactFlags::Temporary | ContactFlags::AwaitingAuth))
            return uikit::loc(QStringLiteral("status.authorization.reply"));
    }
    if (phoneContact())
        return phonesStroke();
    return uikit::loc(getRawStateString());
}

Buddy::PresentationName Buddy::getPresentationName() const {
    const QString name = displayName();
    const int blank = int(name.indexOf(QLatin1Char(' ')));
    // Splits at the first blank only: "A B C" gives first "A" and last "B C". A name that starts
    // with a blank has an empty first part, and trimmed() removes the gap this would leave in the
    // full name.
    if (blank >= 0) {
        const QString first = name.left(blank), last = name.mid(blank + 1);
        return {first, last, QStringLiteral("%1 %2").arg(first, last).trimmed()};
    }
    static const QString uin = QStringLiteral("@uin.uvo");
    if (name.endsWith(uin)) {
        const QString first = name.left(name.size() - uin.size());
        return {first, QString(), first.trimmed()};
    }
    return {name, QString(), name.trimmed()};
}

// ---------------------------------------------------------------------------------------------------
// Kind, capabilities and the user's own records

bool Buddy::isKVIMPhone() const {
    return isKVIM() && phoneContact();
}

bool Buddy::isUVOPhone() const {
    return isVAV() && phoneContact();
}

// The sign differs by protocol: on one side it is the suffix of the uid, on the other the user
// type that the contact reports.
bool Buddy::isInterop() const {
    if (isKVIM())
        return uid().endsWith(QLatin1String("@uin.uvo"));
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IWIMContact> uvo(&handle);
    return uvo && uvo->userType() == QLatin1String("interop");
}

QString Buddy::service() const {
    const AccountPtr held = profile();
    const ContactAccount* account = ContactAccount::of(held);
    const bool kvim = account && account->isKVIM();
    // An interop contact belongs to the service opposite to that of its account, so the two facts
    // are compared for being different: a KVIM account with an interop contact gives "uvo", and
    // the other account with one gives "kvim".
    return (kvim != isInterop()) ? QStringLiteral("kvim") : QStringLiteral("uvo");
}

bool Buddy::becameOnline() const {
    Access c(&contact_);
    return c && c->hasFlag(ContactFlags::CameOnline);
}

bool Buddy::supportsVideo() const {
    Access c(&contact_);
    // Both isOffline() and isKVIM() open the contact's access again while it is held here.
    // isOffline() also asks the account for a phone contact, which supportsVoice() does not.
    if (!c || isOffline() || c->hasFlag(ContactFlags::AwaitingAuth) ||
        (c->hasFlag(ContactFlags::Conference) && isKVIM()))
        return false;
    return c->video();
}

QString Buddy::micropost() const {
    IMContactHandle handle = contact_;
    IMContactHandle::SafeAccessAs<IMMPContact> kvim(&handle);
    return kvim ? QString(kvim->blogStatus()) : QString(QLatin1String(""));
}

QString Buddy::lastEnteredTextInChat() const {
    Access c(&contact_);
    return c ? QString(c->lastEnteredTextToChat()) : QString();
}

// The text is stored in the core contact, so it does not depend on this Buddy staying alive.
// Without access to the contact the text is dropped silently.
void Buddy::setLastEnteredTextInChat(const QString& text) {
    Access c(&contact_);
    if (c)
        c->setLastEnteredTextToChat(text);
}

// Reads the stored list at each call, so there is no cache here to clear when the list changes.
bool Buddy::didAddMe() const {
    return platform::UserDefaults::standard()
        .value(QStringLiteral("authRequests"))
        .toStringList()
        .contains(uid());
}

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString kBuddyPresenceChangedNotification = QStringLiteral("buddyPresenceChanged");
const QString kBuddyTypingStatusChangedNotification = QStringLiteral("onBuddyTypingStatusChanged");

// Accepts null and answers false, so callers need not test the Buddy first.
bool isBuddyDomainKorvel(const Buddy* buddy) {
    return buddy && uikit::Utils::isDomainKorvel(buddy->uid());
}
