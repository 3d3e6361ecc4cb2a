// What a contact's and a group's dictionary answers: names and states read from real KVIM and UVO core
// contacts, and the answers of the plain keys.
#include "Classes/websession/buddyinfo.h"
#include "Classes/websession/serverlocations.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/vav/vavcontact.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets one KVIM and one UVO profile that keep their files in a temporary folder, so
// contacts are created by real profiles and nothing is shared through the disk. The tests read
// such contacts back through the dictionary views.
class BuddyInfoTest : public ::testing::Test {
protected:
    // The storage directory is set before the profiles are constructed, so they start out with the
    // temporary folder. A failed ASSERT here also keeps the test body from running with null
    // profiles.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        IMProfilesManager::setStorageDirectory(dir.path());
        kvim = std::make_unique<MMPProfile>(IMProfilesManager::instance()->mmpFactory(),
                                            QMThreadsPool::instance()->currentThread());
        uvo = std::make_unique<VAVProfile>(IMProfilesManager::instance()->vavFactory(),
                                           QMThreadsPool::instance()->currentThread());
    }
    // The profiles go while the storage directory still names their folder. Left to the member
    // destructors, they would outlive the reset below, since those run after TearDown.
    void TearDown() override {
        kvim.reset();
        uvo.reset();
        IMProfilesManager::setStorageDirectory({});
    }
    // A dictionary holding `contact` as the contact object builds it.
    static QVariantMap dictionaryOf(const IMContactHandle& contact) {
        // "pointer" is the one entry, so whatever a view answers about this dictionary comes from
        // the contact itself and not from a plain key.
        return {{QStringLiteral("pointer"), buddyinfo::boxContact(contact)}};
    }
    // Creates a contact in the KVIM profile and fills it in through a typed access to the handle.
    // Left-out card names stay null strings.
    IMContactHandle kvimContact(const QString& email, const QString& name, const QString& first = {},
                                const QString& last = {}) {
        IMContactHandle h = kvim->createContact();
        IMContactHandle::SafeAccessAs<MMPContact> c(&h);
        c->setEmail(email);
        c->setDisplayName(name);
        c->contactInfo().firstName = first;
        c->contactInfo().lastName = last;
        return h;
    }

    // Declared before the profiles so that it is destroyed after them: members go in reverse
    // order, and the folder is deleted with this object.
    QTemporaryDir dir;
    std::unique_ptr<MMPProfile> kvim;
    std::unique_ptr<VAVProfile> uvo;
};

// The rows walk down the fallback chain. A nickname is trimmed and wins if something is left of
// it; one that only repeats the uid counts as none. Then come the card's first and last name,
// joined by a space when both are there, and last the uid.
TEST_F(BuddyInfoTest, DisplayNameFallsBackFromNicknameToCardNamesToTheUid) {
    struct Case {
        const char* uid;
        const char* name;
        const char* first;
        const char* last;
        const char* shown;
    };
    for (const Case& c : {
             Case{"anna@kvim.test", "  Анна  ", "", "", "Анна"},
             Case{"anna@kvim.test", "anna@kvim.test", "Анна", "Петрова", "Анна Петрова"},
             Case{"anna@kvim.test", "", "", "Петрова", "Петрова"},
             Case{"anna@kvim.test", "anna@kvim.test", "", "", "anna"},
             Case{"room42@chat.tivra", "room42@chat.tivra", "", "", "room42@chat.tivra"},
             Case{"@kvim.test", "", "", "", "@kvim.test"},
             Case{"plain", "   ", "", "", "plain"},
         }) {
        const QVariantMap info =
            dictionaryOf(kvimContact(QString::fromUtf8(c.uid), QString::fromUtf8(c.name),
                                     QString::fromUtf8(c.first), QString::fromUtf8(c.last)));
        EXPECT_EQ(BuddyInfo(info).displayName(), QString::fromUtf8(c.shown)) << c.uid << " / " << c.name;
    }
}

// The state is either a title from one of the profile's status lists or the contact's own title,
// depending on the status number. An empty own title falls back to a list: 3 with "" gives "Not
// available".
TEST_F(BuddyInfoTest, KvimStateComesFromItsTitleOrTheProfilesStatusLists) {
    struct Case {
        quint32 status;
        const char* title;
        // The exact text expected, except for status 6, where it is just the beginning.
        const char* state;
    };
    // 2 is "Away" in the profile's list whatever the contact's title; 3 and above 4 show their own
    // title; a mood number is found in the extended list.
    for (const Case& c : {Case{2, "На обеде", "Away"}, Case{5, "Готов болтать", "Готов болтать"},
                          Case{3, "Занят", "Занят"}, Case{3, "", "Not available"}, Case{0, "", "Offline"},
                          Case{6, "", "status_"}, Case{999, "", "offline"}}) {
        // A new contact for each row, so that no title or status is left over from the row before.
        IMContactHandle h = kvimContact(QStringLiteral("anna@kvim.test"), QStringLiteral("Анна"));
        {
            // The block ends this access before the dictionary is built and read.
            IMContactHandle::SafeAccessAs<MMPContact> contact(&h);
            contact->setStatus(c.status);
            contact->setStatusTitle(QString::fromUtf8(c.title));
        }
        const QVariantMap info = dictionaryOf(h);
        const QString state = BuddyInfo(info).state();
        // Mood 6 without a title answers with an entry of the extended list, of which only the
        // "status_" prefix is fixed here. 999 is in no list and gives the lower-case "offline",
        // unlike the "Offline" that status 0 takes from the profile's list.
        if (c.status == 6)
            EXPECT_TRUE(state.startsWith(QLatin1String(c.state))) << state.toStdString();
        else
            EXPECT_EQ(state, QString::fromUtf8(c.state)) << c.status;
    }
}

// Mood title, status message and raw state are tried in that order. The contact starts with all
// three set, and the test empties them from the top to uncover the next.
TEST_F(BuddyInfoTest, UvoContactAnswersItsMoodStatusOrStateAndItsService) {
    IMContactHandle h = uvo->createContact();
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&h);
        c->setUid(QStringLiteral("olga"));
        c->setState(QStringLiteral("mobile"), VAVStateReason::Presence);
        c->setStatusMsg(QStringLiteral("в дороге"));
        c->setMoodTitle(QStringLiteral("Счастлива"));
    }
    const QVariantMap info = dictionaryOf(h);
    // One view serves the whole test. It reads through to the contact at each question, so later
    // changes to the contact show without building the dictionary again.
    const BuddyInfo view(info);
    EXPECT_EQ(view.state(), QStringLiteral("Счастлива"));
    // The access is a temporary and ends with this statement, before the view reads the contact
    // again.
    IMContactHandle::SafeAccessAs<VAVContact>(&h)->setMoodTitle({});
    EXPECT_EQ(view.state(), QStringLiteral("в дороге"));
    IMContactHandle::SafeAccessAs<VAVContact>(&h)->setStatusMsg({});
    EXPECT_EQ(view.state(), QStringLiteral("mobile"));
    EXPECT_TRUE(view.isMobile());
    EXPECT_TRUE(view.isVAV());
    EXPECT_FALSE(view.isKVIM());
    EXPECT_EQ(view.serviceName(), QStringLiteral("uvo"));
    EXPECT_EQ(view.yavId(), QStringLiteral("olga"));
    // Boxing keeps the identity: the view hands back the very object and an equal handle, not a
    // copy of the contact.
    EXPECT_EQ(view.ptr(), h.unsafeGet());
    EXPECT_EQ(view.iimContact(), h);

    // A mobile contact without a picture gets the server's default one.
    const VavEndpoints saved = VavEndpoints::current();
    // The endpoints are shared by the whole process, so they were copied first and are put back at
    // the end of the test.
    VavEndpoints::current().apiBaseURL = QStringLiteral("https://api.uvo.test/");
    // The default picture address is built from the API base and the contact's uid, here t=olga.
    EXPECT_EQ(view.buddyIcon(),
              QStringLiteral("https://api.uvo.test/expressions/get?f=redirect&t=olga&type=buddyIcon"));
    // A copy, so that the picture is added to a second dictionary while the first one stays
    // without. An icon in the dictionary wins over the default address.
    QVariantMap withIcon = info;
    MutableBuddyInfo(withIcon).setBuddyIcon(QStringLiteral("https://pics.test/o.png"));
    EXPECT_EQ(BuddyInfo(withIcon).buddyIcon(), QStringLiteral("https://pics.test/o.png"));
    // The checks since the copy was taken are EXPECTs, which do not return early, so a failed one
    // still gets here.
    VavEndpoints::current() = saved;
}

// A temporary buddy has keys but no contact. Its yavId is the lower-cased input, while displayId
// keeps the spelling as given.
TEST(BuddyInfoPlain, WithoutAContactTheDictionaryAnswersFromItsKeys) {
    const QVariantMap temp = buddyinfo::tempBuddy(QStringLiteral("Olga.Petrova@UVO.test"));
    EXPECT_EQ(temp.value("yavId").toString(), QStringLiteral("olga.petrova@uvo.test"));
    EXPECT_EQ(temp.value("displayId").toString(), QStringLiteral("Olga.Petrova@UVO.test"));
    EXPECT_EQ(temp.value("state").toString(), QStringLiteral("unknown"));

    const BuddyInfo view(temp);
    // Without a "pointer" entry the object getters answer null instead of failing.
    EXPECT_EQ(view.ptr(), nullptr);
    EXPECT_TRUE(view.iimContact().isNull());
    EXPECT_EQ(view.buddy(), nullptr);
    EXPECT_EQ(view.profile(), nullptr);
    EXPECT_EQ(view.yavId(), QStringLiteral("olga.petrova@uvo.test"));
    // Taken from the lower-cased yavId and cut at the at sign, not from displayId, which would
    // have kept the capitals.
    EXPECT_EQ(view.displayName(), QStringLiteral("olga.petrova"));
    // The stored state is "unknown", yet the view answers "offline".
    EXPECT_EQ(view.state(), QStringLiteral("offline"));
    EXPECT_EQ(view.serviceName(), QStringLiteral("unknown"));
    EXPECT_FALSE(view.isOnline());
    // The two ids differ in case alone; tempBuddy lower-cases both, so they compare equal.
    EXPECT_TRUE(
        view.isEqualToBuddy(BuddyInfo(buddyinfo::tempBuddy(QStringLiteral("OLGA.petrova@uvo.test")))));
    // Qt treats a null and an empty string as equal, so the comparison alone could not tell them
    // apart. The title is empty but not null, while the status message below is null.
    EXPECT_EQ(view.statusTitle(), QLatin1String(""));
    EXPECT_FALSE(view.statusTitle().isNull());
    EXPECT_TRUE(view.statusMsg().isNull());
    EXPECT_TRUE(view.buddyIcon().isEmpty());
}

// The limit is strict: 0.01 is no location, 0.0100001 is one. One missing coordinate is enough to
// fail, and numbers stored as text are converted.
TEST(BuddyInfoPlain, LocationNeedsBothCoordinatesAboveAHundredthOfADegree) {
    struct Case {
        QVariant latitude;
        QVariant longitude;
        bool has;
    };
    for (const Case& c : {Case{55.75, 37.62, true}, Case{0.01, 37.62, false}, Case{55.75, 0.0100001, true},
                          Case{-33.9, 18.4, false}, Case{55.75, -0.2, false}, Case{QVariant(), 37.62, false},
                          Case{QStringLiteral("55.75"), QStringLiteral("37.62"), true}}) {
        const QVariantMap info{{QStringLiteral("latitude"), c.latitude},
                               {QStringLiteral("longitude"), c.longitude}};
        const BuddyInfo view(info);
        EXPECT_EQ(view.hasLocation(), c.has) << c.latitude.toString().toStdString();
        // The getters hand out the stored numbers even where hasLocation() says no; a missing one
        // reads as 0.
        EXPECT_DOUBLE_EQ(view.latitude(), c.latitude.toDouble());
        EXPECT_DOUBLE_EQ(view.longitude(), c.longitude.toDouble());
    }
    // An empty dictionary has no picture to draw over and gives a null image instead of a blank
    // one of the size asked for.
    EXPECT_TRUE(BuddyInfo({}).getBuddyIconOverlay(QSize(40, 40)).isNull());
}

// Two marks matter. The key "imserv" takes away profile, moodline, groups and nickname; a foreign
// service such as "facebook" takes away just the last two. Service "uvo" behaves like no service
// at all.
TEST(BuddyInfoPlain, ServiceMarksDecideWhatTheUserMayChange) {
    struct Case {
        QVariantMap info;
        bool profile;
        bool groups;
    };
    // "imserv" carries a null value here: its presence counts, not what it holds.
    for (const Case& c : {Case{{}, true, true}, Case{{{QStringLiteral("imserv"), QVariant()}}, false, false},
                          Case{{{QStringLiteral("service"), QStringLiteral("facebook")}}, true, false},
                          Case{{{QStringLiteral("service"), QStringLiteral("uvo")}}, true, true}}) {
        const BuddyInfo view(c.info);
        EXPECT_EQ(view.hasProfile(), c.profile);
        EXPECT_EQ(view.hasMoodline(), c.profile);
        EXPECT_EQ(view.canChangeGroups(), c.groups);
        EXPECT_EQ(view.canChangeNickname(), c.groups);
    }
}

TEST(BuddyInfoPlain, UpdateReplacesTheEntriesButKeepsGroupLastMessageAndService) {
    QVariantMap info{{QStringLiteral("_group"), QStringLiteral("Друзья")},
                     {QStringLiteral("_lastMessage"), QStringLiteral("привет")},
                     {QStringLiteral("service"), QStringLiteral("facebook")},
                     {QStringLiteral("statusMsg"), QStringLiteral("старый")}};
    // The view writes into the caller's map, which is why the checks below can look at info
    // directly.
    MutableBuddyInfo view(info);
    view.setIsBlocked(true);
    EXPECT_TRUE(view.isBlocked());
    // The new entries carry just a yavId. The group, last message and service survive from the old
    // map, while statusMsg and the blocked mark set above are dropped.
    view.updateBuddy({{QStringLiteral("yavId"), QStringLiteral("olga")}});
    EXPECT_EQ(info.value("_group").toString(), QStringLiteral("Друзья"));
    EXPECT_EQ(view.lastMessage().toString(), QStringLiteral("привет"));
    EXPECT_EQ(view.associatedService(), QStringLiteral("facebook"));
    EXPECT_FALSE(info.contains(QStringLiteral("statusMsg")));
    EXPECT_FALSE(view.isBlocked());

    // Null values leave an entry as it is.
    view.setBuddyIcon(QStringLiteral("https://pics.test/o.png"));
    // The icon set just before has to survive the null string, and the null byte array must not
    // create an "_iconData" entry.
    view.setBuddyIcon(QString());
    view.setBuddyIconData(QByteArray());
    view.setBuddyLastMessage(QVariant());
    EXPECT_EQ(info.value("buddyIcon").toString(), QStringLiteral("https://pics.test/o.png"));
    EXPECT_FALSE(info.contains(QStringLiteral("_iconData")));
    EXPECT_EQ(view.lastMessage().toString(), QStringLiteral("привет"));
}

// The stroke may stand anywhere inside an element: "льг" is found in the middle of "Ольга". An
// empty list has no match, not even for an empty stroke.
TEST(BuddyInfoPlain, StrokeSearchIsCaseSensitive) {
    EXPECT_TRUE(buddyinfo::matchStrokeInArray({QStringLiteral("Анна"), QStringLiteral("Ольга")},
                                              QStringLiteral("льг")));
    EXPECT_FALSE(buddyinfo::matchStrokeInArray({QStringLiteral("Ольга")}, QStringLiteral("ольга")));
    EXPECT_FALSE(buddyinfo::matchStrokeInArray({}, QString()));
}

// A group is computed as soon as it has the key "smart", even with 0 or a null value. The online
// and offline groups are recognised by their Russian names.
TEST_F(BuddyInfoTest, GroupsAreWriteableUnlessComputedOrTheOnlineAndOfflineGroups) {
    struct Case {
        QVariantMap info;
        bool writeable;
    };
    for (const Case& c :
         {Case{{{QStringLiteral("name"), QStringLiteral("Друзья")}}, true},
          Case{{{QStringLiteral("name"), QStringLiteral("Друзья")}, {QStringLiteral("smart"), 0}}, false},
          Case{{{QStringLiteral("smart"), QVariant()}}, false},
          Case{{{QStringLiteral("name"), QStringLiteral("В сети")}}, false},
          Case{{{QStringLiteral("name"), QStringLiteral("Не в сети")}}, false}}) {
        EXPECT_EQ(GroupInfo(c.info).writeable(), c.writeable)
            << c.info.value("name").toString().toStdString();
    }
    const QVariantMap none{{QStringLiteral("name"), QStringLiteral("Друзья")}};
    // A group without a contact-list object behind it counts nobody online and has a null pointer.
    EXPECT_EQ(GroupInfo(none).onlineContactsCount(), 0);
    EXPECT_EQ(GroupInfo(none).ptr(), nullptr);
}

} // namespace
