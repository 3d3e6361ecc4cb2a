// What a contact answers without its network: names and search ranks, the profile card's age, sign
// and addresses, the three vocabularies of mood statuses, its pid, and the connection stage texts.
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/connectioninfohandler.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/uikit/utils/utils.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/hostile/hostileserver.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a contact with an empty core handle, so its answers come from the two maps given here.
// The card is applied only when it holds something; with the default argument updateProfile is not
// called at all, which is how the tests get a contact without a profile card.
std::shared_ptr<Buddy> contact(const QString& uid, const QString& name, const QVariantMap& card = {}) {
    auto b = std::make_shared<Buddy>(uid, IMContactHandle());
    b->updateInfo({{QStringLiteral("friendly"), name}});
    if (!card.isEmpty())
        b->updateProfile(card);
    return b;
}

} // namespace

TEST(BuddyNames, PresentationNameAndSearchRank) {
    // The split is at the first space: the first word is the first name and everything after it,
    // here two words, is the last name.
    const auto three =
        contact(QStringLiteral("a"), QStringLiteral("Анна Мария Петрова"))->getPresentationName();
    EXPECT_EQ(three.first, QStringLiteral("Анна"));
    EXPECT_EQ(three.last, QStringLiteral("Мария Петрова"));
    EXPECT_EQ(three.full, QStringLiteral("Анна Мария Петрова"));
    // For this uid-like name the part before the "@" serves as the first name. The last name has
    // to be null, which is stricter than empty: an empty but non-null string would fail here.
    const auto interop = contact(QStringLiteral("b"), QStringLiteral("12345@uin.uvo"))->getPresentationName();
    EXPECT_EQ(interop.first, QStringLiteral("12345"));
    EXPECT_TRUE(interop.last.isNull());

    // One contact and the rank expected for the key "ann". The ranks run from 1 for a name that
    // starts with the key, through 2 for a uid that starts with it and 3 for a name that holds it
    // further in, to 4 for no match. The uids x1 and x2 keep the uid from matching where the name
    // is being tested.
    struct Case {
        const char* uid;
        const char* name;
        int rank;
    };
    for (const Case& c :
         {Case{"x1", "Anna", 1}, Case{"annette", "Bob", 2}, Case{"x2", "Joanna", 3}, Case{"bob", "Bob", 4}}) {
        EXPECT_EQ(contact(QLatin1String(c.uid), QLatin1String(c.name))
                      ->sortOrderForSearchKey(QStringLiteral("ann")),
                  c.rank)
            << c.name;
    }
    // An empty key gives 0, a value outside the 1 to 4 that a real key yields, so an empty search
    // gives this contact no "no match" rank.
    EXPECT_EQ(contact(QStringLiteral("bob"), QStringLiteral("Bob"))->sortOrderForSearchKey({}), 0);

    // The search predicate: uid or name without case, or one whole number.
    const FilterPredicate p = Buddy::searchPredicateForSearchKey(QStringLiteral("ANN"));
    // The tested values are the uid, the name and the list of numbers, in that order. "Joanna"
    // holds the key in lower case and inside the word, and both are accepted.
    EXPECT_TRUE(p.test({QStringLiteral("x"), QStringLiteral("Joanna"), QStringList()}));
    // The number "ANNX" begins with the key but is not equal to it. Numbers match as a whole, so a
    // part of one finds nothing.
    EXPECT_FALSE(p.test({QStringLiteral("x"), QStringLiteral("Bob"), QStringList{QStringLiteral("ANNX")}}));
    EXPECT_TRUE(Buddy::searchPredicateForSearchKey(QStringLiteral("+7916"))
                    .test({QStringLiteral("x"), QStringLiteral("y"), QStringList{QStringLiteral("+7916")}}));
}

// A name with direction overrides ("U+202E evil U+202C .exe" reads "live.exe") is shown without them,
// in every row, title and notification that shows the name.
TEST(BuddyNames, ANamesDirectionOverridesAreNotShown) {
    // Both the override U+202E and the U+202C that closes it have to go, which leaves "evil" and
    // ".exe" in the order they are stored.
    const auto evil = contact(QStringLiteral("e"), QString::fromUtf16(u"\u202Eevil\u202C.exe"));
    EXPECT_EQ(evil->displayName(), QStringLiteral("evil.exe"));
    EXPECT_EQ(evil->getPresentationName().full, QStringLiteral("evil.exe"));
    // Right-to-left letters and paired embeddings stay.
    const QString hebrew = QString::fromUtf16(u"\u202Bשלום\u202C Cohen");
    // The closing U+202C is the same character as in the name above, yet here it stays because it
    // closes an embedding and not an override. Dropping every U+202C would leave the embedding
    // open and fail this check.
    EXPECT_EQ(contact(QStringLiteral("h"), hebrew)->displayName(), hebrew);
}

TEST(BuddyCard, AgeSignAndAddresses) {
    // Every age below is counted from this fixed noon of 1 June 2026, so the expected texts do not
    // change with the day the test is run.
    platform::FakeClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    platform::Clock::setInstance(&clock);
    // The installed clock is a local object, so the pointer to it must be taken back before it
    // dies. Being declared after the clock, this guard is destroyed first, also when a failed
    // ASSERT leaves the test early.
    struct Restore {
        ~Restore() { platform::Clock::setInstance(nullptr); }
    } restore;
    // The word follows the Russian plural rule: 1 at the end takes "год", 2 to 4 take "года", the
    // rest "лет", except that endings 11 to 14 take "лет". So 101 goes with 1, while 111 goes with
    // 11: the last two digits have to be looked at, not just the last one.
    for (const auto& [years, text] :
         std::initializer_list<std::pair<unsigned, const char*>>{{1, "1 год"},
                                                                 {21, "21 год"},
                                                                 {101, "101 год"},
                                                                 {2, "2 года"},
                                                                 {34, "34 года"},
                                                                 {0, "0 лет"},
                                                                 {11, "11 лет"},
                                                                 {14, "14 лет"},
                                                                 {25, "25 лет"},
                                                                 {111, "111 лет"}}) {
        EXPECT_EQ(Buddy::formatAge(years), QString::fromUtf8(text)) << years;
    }
    // The dates sit on both sides of the borders, where an off-by-one would show: 20 and 21
    // January, 19 and 20 February, 20 and 21 March. 31 December and 20 January must give the same
    // sign, which spans the turn of the year.
    for (const auto& [date, sign] :
         std::initializer_list<std::pair<const char*, const char*>>{{"1990-03-21", "Овен"},
                                                                    {"1990-12-31", "Козерог"},
                                                                    {"1990-01-20", "Козерог"},
                                                                    {"1990-01-21", "Водолей"},
                                                                    {"1990-02-19", "Водолей"},
                                                                    {"1990-02-20", "Рыбы"},
                                                                    {"1990-03-20", "Рыбы"}}) {
        auto b = contact(QStringLiteral("u"), QStringLiteral("U"),
                         {{QStringLiteral("birthday"), QLatin1String(date)}});
        EXPECT_EQ(b->zodiacWithDate(), QString::fromUtf8(sign)) << date;
    }

    // 1990-04-12 as seconds, given as a number and as a text: the same full years.
    const qint64 seconds = QDateTime(QDate(1990, 4, 12), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // In 2026 the 12 April birthday is already past on 1 June, so the age is the plain difference,
    // 2026 - 1990 = 36. This key holds seconds, unlike "birthday", which holds a date as text.
    for (const QVariant& v : {QVariant(seconds), QVariant(QString::number(seconds))}) {
        auto b = contact(QStringLiteral("u"), QStringLiteral("U"), {{QStringLiteral("birthdate"), v}});
        EXPECT_EQ(b->ageLabelWithDate(), QStringLiteral("36 лет"));
        EXPECT_EQ(b->zodiacWithDate(), QStringLiteral("Овен"));
    }
    // Without a birth date the label is null and not an age of zero years.
    EXPECT_TRUE(contact(QStringLiteral("u"), QStringLiteral("U"))->ageLabelWithDate().isNull());

    // One card with competing and partly unusable values: a zodiac number that disagrees with the
    // birthday, a country given as "unknown", the same address under two keys, and a list that
    // mixes maps, a plain text and an empty one.
    auto b = contact(QStringLiteral("u"), QStringLiteral("U"),
                     {{QStringLiteral("birthday"), QStringLiteral("2000-06-02")},
                      {QStringLiteral("zodiac"), 12},
                      {QStringLiteral("gender"), QStringLiteral("female")},
                      {QStringLiteral("homeAddress"),
                       QVariantList{QVariantMap{{QStringLiteral("city"), QStringLiteral("Москва")},
                                                {QStringLiteral("country"), QStringLiteral("unknown")}}}},
                      {QStringLiteral("email"), QStringLiteral("a@example.test")},
                      {QStringLiteral("validatedEmail"), QStringLiteral("a@example.test")},
                      {QStringLiteral("emails"),
                       QVariantList{QVariantMap{{QStringLiteral("addr"), QStringLiteral("b@example.test")}},
                                    QStringLiteral("c@example.test"), QString()}}});
    EXPECT_EQ(b->ageString(), QStringLiteral("25 лет")); // the birthday is tomorrow
    EXPECT_TRUE(b->placeString().isNull());              // no "cityId"
    {
        // The place of "cityId" is named by the installed places, known or not; without them nothing.
        Buddy::setPlaceNames([](int id) { return id == 25 ? QStringLiteral("Москва") : QString(); });
        // The function that names places is shared by all contacts. Clearing it at the end of this
        // block keeps it from leaking into other tests and sets up the check after the block,
        // where the same id has no name any more.
        struct Forget {
            ~Forget() { Buddy::setPlaceNames({}); }
        } forget;
        EXPECT_EQ(contact("u", "U", {{QStringLiteral("cityId"), 25}})->placeString(),
                  QStringLiteral("Москва"));
        // The id may come as a text too: "25" has to find the same place as the number 25.
        EXPECT_EQ(contact("u", "U", {{QStringLiteral("cityId"), QStringLiteral("25")}})->placeString(),
                  QStringLiteral("Москва"));
        // The installed function answers an id it does not know with a null string, and that null
        // reaches the caller unchanged, with no placeholder text.
        EXPECT_TRUE(contact("u", "U", {{QStringLiteral("cityId"), 7}})->placeString().isNull());
        EXPECT_TRUE(
            contact("u", "U", {{QStringLiteral("cityId"), QStringLiteral("x")}})->placeString().isNull());
    }
    // The same card as in the first check of the block, now that the guard has removed the
    // function: the id alone gives no text.
    EXPECT_TRUE(contact("u", "U", {{QStringLiteral("cityId"), 25}})->placeString().isNull());
    // The number 12 from the card wins over the birthday: 2 June would be Gemini, while the
    // expected sign is Pisces.
    EXPECT_EQ(b->zodiac(), QStringLiteral("Рыбы"));
    EXPECT_EQ(b->gender(), QStringLiteral("Female"));
    // The city comes from "homeAddress", whereas placeString() stayed null for this same card
    // because it needs "cityId". The two do not stand in for each other.
    EXPECT_EQ(b->city(), QStringLiteral("Москва"));
    // "unknown" counts as no country, so it must not reach the caller as if it were a code.
    EXPECT_TRUE(b->countryCode().isNull());
    // The list starts with the card's own address, listed once although "email" and
    // "validatedEmail" both hold it. Then come the entries of "emails" in their order, read from
    // "addr" in a map or taken as plain text; the empty entry is dropped.
    EXPECT_EQ(b->emailList(), (QStringList{"a@example.test", "b@example.test", "c@example.test"}));
    // A card's nickname wins over the one set by the user, but not the shown name.
    b->updateProfile({{QStringLiteral("nickname"), QStringLiteral("card")}});
    EXPECT_EQ(b->nickName(), QStringLiteral("card"));
    EXPECT_EQ(b->displayName(), QStringLiteral("U"));
}

TEST(StatusIds, ThreeVocabulariesAgree) {
    // A round trip through the status name for each index from 6 to 53. A gap or a double entry in
    // either direction of the mapping would bring back another index.
    for (int i = 6; i <= 53; ++i)
        EXPECT_EQ(BuddyImage::statusIndexWithStatusId(BuddyImage::kvimStatusNameWithVavStatusId(i)), i);
    EXPECT_EQ(BuddyImage::statusIndexWithMoodId(QStringLiteral("0uvomood64")), 7);
    EXPECT_EQ(BuddyImage::statusIndexWithMoodId(QStringLiteral("0uvomood13")), 36);
    // "0uvomood0" and "0uvomood00" are two different moods, 10 and 30. The ids have to be compared
    // as whole texts; reading the tail as a number would make them one.
    EXPECT_EQ(BuddyImage::statusIndexWithMoodId(QStringLiteral("0uvomood0")), 10);
    EXPECT_EQ(BuddyImage::statusIndexWithMoodId(QStringLiteral("0uvomood00")), 30);
    EXPECT_EQ(BuddyImage::kvimStatusIdWithMoodId(QStringLiteral("0uvomood72")), QStringLiteral("status_34"));
    // 5 and 54 lie just outside the range of the loop above, one on each side, and have no mood
    // id.
    EXPECT_EQ(BuddyImage::moodIdWithStatus(5), QString());
    EXPECT_EQ(BuddyImage::moodIdWithStatus(54), QString());
    // An index of 0 is the answer for a status name outside the known ones, so callers can tell it
    // from the indexes 6 to 53.
    EXPECT_EQ(BuddyImage::statusIndexWithStatusId(QStringLiteral("status_1")), 0);
    EXPECT_EQ(BuddyImage::kvimStatusIdWithMoodId(QStringLiteral("nope")), QString());
}

TEST(StatusIds, TheLargeXStatusPictureOfAKvimContact) {
    QTemporaryDir dir;
    // The storage directory is set before the first profile is created, so whatever the profiles
    // keep goes to the temporary folder.
    IMProfilesManager::setStorageDirectory(dir.path());
    IIMProfile* profile = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
    ASSERT_TRUE(profile);
    // The contact's status and status address, with the picture name expected for them; an empty
    // name means that no picture is shown.
    struct Case {
        quint32 status;
        const char* uri;
        const char* picture;
    };
    // A picture needs both a known number in "status_N" and a fitting status. The number is padded
    // to two digits, so "status_7" gives "TivraX07". Words, an unknown number, another prefix, or
    // the same "status_7" with status 1 give nothing.
    for (const Case& c :
         {Case{4, "status_7", "TivraX07"}, Case{4, "status_53", "TivraX53"}, Case{4, "status_online", ""},
          Case{4, "status_dnd", ""}, Case{4, "status_chat", ""}, Case{4, "status_99", ""},
          Case{4, "status_x", ""}, Case{4, "mood_7", ""}, Case{1, "status_7", ""}}) {
        IMContactHandle handle = profile->createContact();
        {
            // The access object lives just for this block, so it is gone before the functions
            // under test reach for the same contact.
            IMContactHandle::SafeAccessAs<MMPContact> m(&handle);
            m->setUid(QStringLiteral("ann@example.test"));
            m->setStatus(c.status);
            m->setStatusUri(QLatin1String(c.uri));
        }
        const auto ann = std::make_shared<Buddy>(QStringLiteral("ann@example.test"), handle);
        EXPECT_EQ(BuddyImage::stateImageNameForBuddy(*ann), QLatin1String(c.picture)) << c.uri;
        // The expression !*c.picture is true for an empty expected name. The image therefore has
        // to be null exactly where no name is expected, which also proves that each expected name
        // has a picture that loads.
        EXPECT_EQ(BuddyImage::stateImageForBuddy(*ann).isNull(), !*c.picture) << c.uri;
    }
    // Without a core contact there is nothing to show.
    EXPECT_TRUE(
        BuddyImage::stateImageNameForBuddy(*std::make_shared<Buddy>(QStringLiteral("x"), IMContactHandle()))
            .isEmpty());
    // The profile manager is one object for the whole program, so the profiles made here are
    // cleared before its storage directory is reset, or later tests would find them.
    IMProfilesManager::instance()->clear();
    IMProfilesManager::setStorageDirectory({});
}

TEST(BuddyIdentity, ThePidFollowsTheAccountsLoginAndTheContactsUid) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    // The "vav" factory is registered before createProfile is asked for that protocol in the loop
    // below. The other tests here create "mmp" profiles without such a step.
    registerVavProfilesFactory();
    for (const char* protocol : {"mmp", "vav"}) {
        IIMProfile* profile = IMProfilesManager::instance()->createProfile(QLatin1String(protocol));
        ASSERT_TRUE(profile) << protocol;
        // The two protocols set the login through different interfaces, so the profile is cast to
        // each in turn. For a profile that is neither, nothing is set, and the pid checks below
        // would then fail.
        auto login = [&](const QString& l) {
            if (auto* m = dynamic_cast<IMMPProfile*>(profile))
                m->setLoginData(l, QStringLiteral("pw"));
            else if (auto* w = dynamic_cast<IWIMProfile*>(profile))
                w->setLoginData(l, QStringLiteral("pw"));
        };
        login(QStringLiteral("me@example.test"));
        IMContactHandle handle = profile->createContact();
        IMContactHandle::SafeAccessAs<IIMContact>(&handle)->setUid(QStringLiteral("ann@example.test"));
        const auto ann = std::make_shared<Buddy>(QStringLiteral("ann@example.test"), handle);
        const QString tag = QLatin1Char('|') + QLatin1String(protocol) + QLatin1Char('|');
        EXPECT_EQ(ann->pid(), QStringLiteral("me@example.test") + tag + QStringLiteral("ann@example.test"));
        EXPECT_EQ(ann->pid(), IMContactHandle::SafeAccessAs<IIMContact>(&handle)->pid());

        // A new login of the account and a new uid of the contact both reach the pid at once.
        login(QStringLiteral("other@example.test"));
        EXPECT_EQ(ann->pid(),
                  QStringLiteral("other@example.test") + tag + QStringLiteral("ann@example.test"));
        IMContactHandle::SafeAccessAs<IIMContact>(&handle)->setUid(QStringLiteral("bo@example.test"));
        // The Buddy was built with ann's uid, yet the pid now names bo. The uid in it is read from
        // the core contact, not from the one given to the constructor.
        EXPECT_EQ(ann->pid(), QStringLiteral("other@example.test") + tag + QStringLiteral("bo@example.test"));
        // Parts that join to the same length and ends are still told apart.
        login(QStringLiteral("other@example.tesx"));
        EXPECT_EQ(ann->pid(), QStringLiteral("other@example.tesx") + tag + QStringLiteral("bo@example.test"));
    }
    IMProfilesManager::instance()->clear();
    IMProfilesManager::setStorageDirectory({});
}

TEST(BuddyPresence, TheOnlineSoundPlaysOnlyForAContactThatJustCameOnline) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    IIMProfile* profile = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
    ASSERT_TRUE(profile);
    int played = 0;
    // The sound callback is shared by all contacts and holds a reference to the local counter. It
    // must be replaced before this test returns, or a later presence change would write to a
    // variable that is gone.
    Buddy::setOnlineSound([&] { ++played; });
    IMContactHandle handle = profile->createContact();
    IMContactHandle::SafeAccessAs<MMPContact>(&handle)->setUid(QStringLiteral("ann@example.test"));
    const auto ann = std::make_shared<Buddy>(QStringLiteral("ann@example.test"), handle);
    // An update without the flag is silent, so the sound does not come from the call itself.
    ann->updateInfoAndNotifyPresenceChange({});
    EXPECT_EQ(played, 0);
    // The flag is set on the core contact, not passed with the info, and it is there before the
    // update that should play the sound.
    IMContactHandle::SafeAccessAs<MMPContact>(&handle)->addFlags(ContactFlags::CameOnline);
    ann->updateInfoAndNotifyPresenceChange({{QStringLiteral("state"), QStringLiteral("online")}});
    EXPECT_EQ(played, 1);
    // Without a contact behind it, nothing plays.
    std::make_shared<Buddy>(QStringLiteral("x"), IMContactHandle())->updateInfoAndNotifyPresenceChange({});
    EXPECT_EQ(played, 1);
    Buddy::setOnlineSound({});
    IMProfilesManager::instance()->clear();
    IMProfilesManager::setStorageDirectory({});
}

TEST(Avatars, AskingForAnIconNotAtHandQueuesItsDownloadOnce) {
    platform::FakeClockScope fake;
    // With downloads refused, and the fake clock left where it is, the address stays in the queue
    // and can be counted; no connection is attempted.
    BuddyImage::setDownloadsAllowed([] { return false; });
    const QString url = QStringLiteral("https://127.0.0.1:9/asked");
    auto ann = std::make_shared<Buddy>(QStringLiteral("asked"), IMContactHandle());
    ann->updateInfo({{QStringLiteral("buddyIcon"), url}});
    // The caller gets the default avatar at once, in the size asked for, while the real icon waits
    // in the queue. The second request in another size must not add the address again, since one
    // download serves both.
    EXPECT_EQ(BuddyImage::imageForBuddy(*ann, 45), BuddyImage::defaultAvatar(45));
    EXPECT_EQ(BuddyImage::imageForBuddy(*ann, 90), BuddyImage::defaultAvatar(90));
    EXPECT_EQ(BuddyImage::queuedUrls().count(url), 1);
    // A contact no one owns, or one with the default avatar, asks for nothing.
    Buddy loose(QStringLiteral("loose"), IMContactHandle());
    // This contact is a plain local object with no shared_ptr holding it, unlike the one above.
    // Its icon address is just as good, so the missing owner is what keeps it out of the queue.
    loose.updateInfo({{QStringLiteral("buddyIcon"), QStringLiteral("https://127.0.0.1:9/loose")}});
    BuddyImage::imageForBuddy(loose, 45);
    EXPECT_FALSE(BuddyImage::isURLInQueue(QStringLiteral("https://127.0.0.1:9/loose")));
    // The permission is shared state as well and is put back, so that the refusal does not carry
    // over to the next test.
    BuddyImage::setDownloadsAllowed({});
}

TEST(ConnectionStages, TextsOfTheStages) {
    // The counts are joined to the stage name as "3 from 10". The last case below has counts too,
    // 5 and 9, but gets the bare name, so counts that are not zero are not enough to have them
    // shown.
    EXPECT_EQ(ConnectionInfoHandler::stageText(QStringLiteral("receiving cl"), 7, 3, 10),
              QStringLiteral("receiving cl: 3 from 10"));
    EXPECT_EQ(ConnectionInfoHandler::stageText(QString(), 2, 0, 0), QString());
    EXPECT_EQ(ConnectionInfoHandler::stageText(QStringLiteral("end"), 2, 0, 0), QStringLiteral("end"));
    EXPECT_EQ(ConnectionInfoHandler::stageText(QStringLiteral("logined"), 0, 5, 9),
              QStringLiteral("logined"));
}

TEST(Phones, UsableNumbersAndDialling) {
    const Phone sms = Phone::fromBuddySmsPhone(QStringLiteral("+7 (916) 123-45-67"));
    // A number that comes from the SMS field is stripped down to the plus and the digits.
    EXPECT_EQ(sms.usableNumber(), QStringLiteral("+79161234567"));
    EXPECT_EQ(sms.telUrl(), QStringLiteral("tel:+79161234567"));
    // A phone made from the already stripped number compares equal, so the brackets and dashes of
    // the first one leave no difference behind.
    EXPECT_EQ(sms, Phone::fromTypeAndNumber(QStringLiteral("home"), QStringLiteral("+79161234567")));
    const Phone book = Phone::fromTypeAndNumber(QStringLiteral("work"), QStringLiteral("8 800 (555) 35 35"));
    // A number given with a type keeps its spaces and brackets, in contrast to the SMS one above.
    EXPECT_EQ(book.usableNumber(), QStringLiteral("8 800 (555) 35 35"));
    // Only dial characters reach the address, whatever the number holds.
    EXPECT_EQ(Phone::fromTypeAndNumber({}, QStringLiteral("123?x=1&cmd=/etc")).telUrl(),
              QStringLiteral("tel:1231"));
    // With no dial character left the address is empty as a whole and not a bare "tel:". In the
    // number above, 123 and the later 1 were left, hence 1231.
    EXPECT_EQ(Phone::fromTypeAndNumber({}, QStringLiteral("call me")).telUrl(), QString());

    auto b = std::make_shared<Buddy>(QStringLiteral("u"), IMContactHandle());
    b->updateInfo({{QStringLiteral("abPhones"),
                    QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("mobile")},
                                             {QStringLiteral("number"), QStringLiteral("8 916 000")},
                                             {QStringLiteral("rawNumber"), QStringLiteral("79160000")}}}},
                   {QStringLiteral("smsNumber"), QStringLiteral("+1")}});
    // The SMS number "+1" adds no second entry: the list holds the one phone from "abPhones".
    ASSERT_EQ(b->phoneList().size(), 1);
    // Where both forms are given, "rawNumber" is the one to dial and "number" the one to show.
    EXPECT_EQ(b->phoneList().first().usableNumber(), QStringLiteral("79160000"));
    EXPECT_EQ(b->phoneList().first().displayNumber(), QStringLiteral("8 916 000"));
}

TEST(Avatars, QueueOfTheNewestEightAndNoLocalFiles) {
    platform::FakeClockScope fake;
    bool allowed = false;
    BuddyImage::setDownloadsAllowed([&] { return allowed; });
    QList<std::shared_ptr<Buddy>> people;
    // Ten contacts, each with an address of its own, are two more than the queue holds.
    for (int i = 0; i < 10; ++i) {
        people << std::make_shared<Buddy>(QStringLiteral("u%1").arg(i), IMContactHandle());
        BuddyImage::queueDownload(people.last(), QStringLiteral("https://pics.example.test/%1").arg(i));
    }
    // Asking again for the address queued last must not give it a second place, or the oldest
    // entry would be /3 instead of /2.
    BuddyImage::queueDownload(people.last(), QStringLiteral("https://pics.example.test/9"));
    const QStringList queued = BuddyImage::queuedUrls();
    // The newest comes first: /9 down to /2, with /0 and /1 pushed out as the oldest.
    ASSERT_EQ(queued.size(), 8);
    EXPECT_EQ(queued.first(), QStringLiteral("https://pics.example.test/9"));
    EXPECT_EQ(queued.last(), QStringLiteral("https://pics.example.test/2"));
    // Not connected: the queue waits.
    fake.clock.advance(BuddyImage::kFetchDelayMs);
    // The delay has run out while downloads are still refused. The entries have to stay for a
    // later attempt and not be dropped.
    EXPECT_EQ(BuddyImage::queuedUrls().size(), 8);

    // A local file is never read, and an address that is no https is not fetched.
    auto local = std::make_shared<Buddy>(QStringLiteral("l"), IMContactHandle());
    local->updateInfo({{QStringLiteral("buddyIcon"), QStringLiteral("file:///etc/passwd")}});
    EXPECT_EQ(BuddyImage::imageForBuddy(*local, 45), BuddyImage::defaultAvatar(45));
    BuddyImage::queueDownload(local, QStringLiteral("file:///etc/passwd"));
    // The address was offered twice, by asking for the picture and by queueing it directly, and
    // neither way let it in.
    EXPECT_FALSE(BuddyImage::isURLInQueue(QStringLiteral("file:///etc/passwd")));
    // The refused address does not stay in the contact's info either: the default avatar's name
    // stands in its place.
    EXPECT_EQ(local->buddyInfo().value(QStringLiteral("buddyIcon")).toString(), kDefaultAvatarIcon);

    // An arrived icon is the contact's picture from then on.
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    int announced = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(kBuddyIconChangedNotification, &context,
                                                     [&](const platform::Notification&) { ++announced; });
    // The arrival is handed over directly, without a server: the contact, the address it was asked
    // from and the bytes of a real PNG.
    BuddyImage::onIconDownloaded(people[3], QStringLiteral("https://pics.example.test/3"), png, false);
    EXPECT_EQ(announced, 1);
    // Asked for at 4 pixels, the side of the picture itself, so the colour of a single pixel can
    // be compared without scaling in between.
    EXPECT_EQ(BuddyImage::imageForBuddy(*people[3], 4).pixelColor(1, 1), QColor(Qt::red));
    BuddyImage::setDownloadsAllowed({});
}

TEST(Avatars, AnIconIsTakenOnlyAsABoundedPictureAndAnEndlessOneIsCut) {
    testnet::hostile::HostileServer server;
    ASSERT_TRUE(server.listen());
    QImage blue(6, 6, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    using Mode = testnet::hostile::HostileServer::Mode;
    // Each path gives one outcome: a proper picture, a drawing that is a valid answer but not
    // accepted as an icon, and a body that does not end within the cap.
    server.answer(QStringLiteral("/png"), {Mode::Body, 200, "image/png", png});
    server.answer(QStringLiteral("/svg"),
                  {Mode::Body, 200, "image/svg+xml", testnet::hostile::HostileServer::svgPicture()});
    server.answer(QStringLiteral("/endless"), {Mode::Endless, 200, "image/png", {}, 256LL * 1024 * 1024});
    platform::FakeClockScope fake;
    BuddyImage::setDownloadsAllowed([] { return true; });
    QList<std::shared_ptr<Buddy>> people;
    for (const char* path : {"/png", "/svg", "/endless"}) {
        people << std::make_shared<Buddy>(QString::fromLatin1(path), IMContactHandle());
        BuddyImage::queueDownload(people.last(), server.origin() + QLatin1String(path));
    }
    // The fetch delay runs on the fake clock, so it has to be moved by hand before the queue
    // starts. The transfers themselves take real time, which is why a real wait follows.
    fake.clock.advance(BuddyImage::kFetchDelayMs);
    // Reads the outcome of a download. These contacts start with no "buddyIcon"; a finished
    // download writes its address there and a refused one the default avatar's name. Any text
    // therefore means that the contact is done, whichever way it went.
    const auto icon = [](const std::shared_ptr<Buddy>& b) {
        return b->buddyInfo().value(QStringLiteral("buddyIcon")).toString();
    };
    // All three must be done before anything is compared, since a check made earlier would find an
    // empty value. If they are not done in 20 seconds, the test stops here.
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] {
            return std::all_of(people.begin(), people.end(),
                               [&](const auto& b) { return !icon(b).isEmpty(); });
        },
        20000));
    EXPECT_EQ(icon(people[0]), server.origin() + QStringLiteral("/png"));
    EXPECT_EQ(BuddyImage::imageForBuddy(*people[0], 6).pixelColor(2, 2), QColor(Qt::blue));
    // A drawing or a body past the cap leaves the default picture, and the endless body stops near the cap.
    EXPECT_EQ(icon(people[1]), kDefaultAvatarIcon);
    EXPECT_EQ(icon(people[2]), kDefaultAvatarIcon);
    // Besides the cap, the loopback connection's socket buffers hold some megabytes of what was sent.
    EXPECT_LT(server.bodyBytesSent(), BuddyImage::kMaxIconBytes + 32LL * 1024 * 1024);
    BuddyImage::setDownloadsAllowed({});
}

namespace {

// Gives the shown names in list order, so one comparison checks both who is in a section and how
// its members are sorted.
QStringList namesOf(const QList<BuddyPtr>& buddies) {
    QStringList names;
    for (const BuddyPtr& b : buddies)
        names << b->displayName();
    return names;
}

} // namespace

// Sections of a list: alphabetical ones by first letter with "#" last and nameless buddies left out, one
// per group with members, and the filters (1 keeps those online or better, anything else keeps all).
TEST(BuddyNames, AContactIsOnTheMailDomainsByItsUid) {
    const QStringList domains = uikit::Utils::mailDomains();
    // The next check takes the first domain, which an empty list does not have, so the test must
    // stop here in that case.
    ASSERT_FALSE(domains.isEmpty());
    // The domain entry is put straight after "ann" with no separator, so it has to match as the
    // end of the uid.
    EXPECT_TRUE(
        isBuddyDomainKorvel(contact(QStringLiteral("ann") + domains.first(), QStringLiteral("Ann")).get()));
    EXPECT_FALSE(
        isBuddyDomainKorvel(contact(QStringLiteral("ann@elsewhere.test"), QStringLiteral("Ann")).get()));
    // A null contact is allowed and is on none of the domains.
    EXPECT_FALSE(isBuddyDomainKorvel(nullptr));
}

TEST(BuddyListSections, LettersThenOthersGroupsWithMembersAndTheAvailabilityFilter) {
    // The contacts are given out of order on purpose. "42" goes under "#" although its uid starts
    // with a letter, so the shown name decides; the contact without a name shows "e@x" and so
    // lands under "E".
    const QList<BuddyPtr> people = {contact(QStringLiteral("b@x"), QStringLiteral("bob")),
                                    contact(QStringLiteral("a@x"), QStringLiteral("Alice")),
                                    contact(QStringLiteral("n@x"), QStringLiteral("42")),
                                    contact(QStringLiteral("e@x"), QString()),
                                    contact(QStringLiteral("a2@x"), QStringLiteral("anna"))};
    // A buddy without a name shows its uid; one whose uid is empty too has no name at all.
    QList<BuddyPtr> withNameless = people;
    withNameless << std::make_shared<Buddy>(QString(), IMContactHandle());
    const SectionsViewInfo sections = BuddyList::buddiesWithSections(0, withNameless);
    EXPECT_EQ(sections.sectionsTitle, (QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                   QStringLiteral("E"), QStringLiteral("#")}));
    // The sections are read by index below, so their number is made sure of first.
    ASSERT_EQ(sections.sectionsData.size(), 4);
    // "Alice" and "anna" share the section "A": neither the section nor the order inside it
    // depends on case.
    EXPECT_EQ(namesOf(sections.sectionsData[0]),
              (QStringList{QStringLiteral("Alice"), QStringLiteral("anna")}));
    EXPECT_EQ(namesOf(sections.sectionsData[1]), QStringList{QStringLiteral("bob")});
    EXPECT_EQ(namesOf(sections.sectionsData[3]), QStringList{QStringLiteral("42")});
    EXPECT_EQ(sections.sectionsVisibility, QList<bool>(4, true));

    auto friends = std::make_shared<Group>(QStringLiteral("Друзья"));
    auto empty = std::make_shared<Group>(QStringLiteral("Пустая"));
    friends->addBuddy(people[0]);
    friends->addBuddy(people[1]);
    // The empty group comes first in the list but gets no section, so the section at index 0 is
    // that of the second group.
    const SectionsViewInfo byGroup = BuddyList::sectionsInfoForGroups({empty, friends}, 0);
    EXPECT_EQ(byGroup.sectionsTitle, QStringList{QStringLiteral("Друзья")});
    ASSERT_EQ(byGroup.sectionsData.size(), 1);
    EXPECT_EQ(byGroup.sectionsData[0].size(), 2);

    // Contacts of no account are not online: filter 1 keeps none of them, filters 0 and 2 keep all.
    EXPECT_FALSE(BuddyList::computePredicateByFilter(0));
    // Filters that keep everyone give an empty predicate. Code that uses the result has to test it
    // before calling it.
    EXPECT_FALSE(BuddyList::computePredicateByFilter(2));
    // filterBuddies changes the list it is given, so it works on a copy. Filter 1 can follow on
    // the same copy because filter 2 took nobody out.
    QList<BuddyPtr> filtered = people;
    BuddyList::filterBuddies(2, filtered);
    EXPECT_EQ(filtered.size(), people.size());
    BuddyList::filterBuddies(1, filtered);
    EXPECT_TRUE(filtered.isEmpty());
    // A group whose members are all filtered out is treated like an empty one: its title goes too.
    EXPECT_TRUE(BuddyList::sectionsInfoForGroups({friends}, 1).sectionsTitle.isEmpty());
    // The border lies between 3 and 4: states 0 to 3 are not available, 4 to 9 are.
    for (int state = 0; state <= 9; ++state)
        EXPECT_EQ(BuddyList::isAvailableState(state), state > 3) << state;
}

// A contact's own picture is kept under its pid and read back as a 90-pixel thumbnail, made once; bytes
// that are no picture give none.
TEST(Avatars, AUserpicIsKeptUnderThePidAndReadAsAThumbnail) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    IIMProfile* profile = IMProfilesManager::instance()->createProfile(QStringLiteral("mmp"));
    ASSERT_TRUE(profile);
    // The login is part of the pid, and the pictures are kept under the pid, so it is set before
    // any contact is asked for one.
    dynamic_cast<IMMPProfile*>(profile)->setLoginData(QStringLiteral("me@example.test"),
                                                      QStringLiteral("pw"));
    const auto person = [&](const char* uid) {
        IMContactHandle handle = profile->createContact();
        IMContactHandle::SafeAccessAs<IIMContact>(&handle)->setUid(QLatin1String(uid));
        return std::make_shared<Buddy>(QLatin1String(uid), handle);
    };
    const auto ann = person("ann@example.test");
    // With an empty pid the pictures of different contacts would share one key, and the checks
    // below would prove nothing.
    ASSERT_FALSE(ann->pid().isEmpty());
    EXPECT_TRUE(BuddyImage::userPicForBuddy(*ann).isNull());
    // The source is wider than it is high, so the square 90 by 90 result shows that the thumbnail
    // has a fixed size whatever the shape of the picture.
    QImage red(200, 120, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    BuddyImage::setUserPic(png, *ann);
    const QImage thumbnail = BuddyImage::userPicForBuddy(*ann);
    EXPECT_EQ(thumbnail.size(), QSize(90, 90));
    EXPECT_EQ(QColor(thumbnail.pixel(45, 45)), QColor(Qt::red));
    const auto bob = person("bob@example.test");
    BuddyImage::setUserPic("no picture", *bob);
    EXPECT_TRUE(BuddyImage::userPicForBuddy(*bob).isNull());
    IMProfilesManager::instance()->clear();
    IMProfilesManager::setStorageDirectory({});
}

// The icon bytes go into their archive and come back from it in place of what was kept; an instance
// starts with none and tells of a change of the icon setting while it lives.
TEST(Avatars, TheIconBytesArchiveAndTheIconSettingWatch) {
    QTemporaryDir dir;
    // The order matters: the folder is chosen, then created, and then the shared settings are
    // reset, so that they start afresh with the temporary folder already in place.
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    const QString url = QStringLiteral("https://127.0.0.1:9/archived-icon");
    BuddyImage::setIconData(url, "bytes");
    const QVariantMap archive = BuddyImage::encodeIconCache();
    EXPECT_EQ(archive.value(QStringLiteral("iconDiskCache")).toMap().value(url).toByteArray(), "bytes");
    // Reading an empty archive has to clear what is held. Were archives merged into the kept
    // bytes, the icon would still be there, and the next step could not show that it came back
    // from the archive.
    BuddyImage::decodeIconCache({});
    EXPECT_FALSE(BuddyImage::hasIconData(url));
    BuddyImage::decodeIconCache(archive);
    EXPECT_TRUE(BuddyImage::hasIconData(url));

    QObject context;
    int told = 0;
    platform::NotificationCenter::instance().observe(kStateIconPrefChangedNotification, &context,
                                                     [&](const platform::Notification&) { ++told; });
    {
        BuddyImage instance;
        // The bytes were put back just above, so it is the making of the instance that emptied the
        // store, although the store is reached through static calls.
        EXPECT_FALSE(BuddyImage::hasIconData(url));
        // Another setting is changed first, to show that the watch is on the icon setting and not
        // on the settings as a whole.
        platform::UserDefaults::standard().setValue(QStringLiteral("sounds"), true);
        EXPECT_EQ(told, 0);
        platform::UserDefaults::standard().setValue(QStringLiteral("classicicons"), true);
        EXPECT_TRUE(tivra::test::waitUntil([&] { return told == 1; }));
    }
    // The instance is gone by now. Its watch must have ended with it, so this change should reach
    // nobody.
    platform::UserDefaults::standard().setValue(QStringLiteral("classicicons"), false);
    // Lets anything still waiting in the event loop arrive before the count is read; without it an
    // unchanged count could just mean that the announcement was late.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
    platform::UserDefaults::resetStandard();
    platform::AppFolders::setDataDir(QString());
}
