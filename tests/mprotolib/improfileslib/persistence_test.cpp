/*
 * Checks what a profile writes to disk and what a second profile with the same login reads back:
 * the contact list, the login's settings, the installation ids and the conference cards. Most
 * tests change a profile, save it, make a new one, swap it into the fixture's member and load.
 * Other tests compare inode numbers to tell a replaced file from one left alone, or feed the
 * loader damaged data. Files live in the fixture's temporary directory, and delayed saves depend
 * on its fake clock.
 */
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/improfileslibpreferences.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "profilestestsupport.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {

class PersistenceTest : public ProfileTest {
protected:
    // Which file the path names now: an atomic replacement gives it a new inode. 0 when there is none.
    static ino_t inodeOf(const QString& path) {
        // The word struct is required because stat also names the function called below.
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    }
    // A tree with every kind of node and the fields that must survive.
    void buildTree() {
        // List entries are applied between this call and mergeChangesAndReleaseContactList(); the
        // conference and the temporary contact are made outside that pair.
        profile->captureContactList();
        IMContactHandle friends = group(0, "Друзья");
        profile->applyContactListEntry(entry("anna@example.test", "Анна Каренина", 0, 0), friends);
        IMContactHandle phones = profile->phonesGroup();
        // With an empty email the contact is known by its phone number: it is looked up later as
        // 79001112233@phone.
        profile->applyContactListEntry(entry("", "Мама", KvimFlags::Phone, 0, "79001112233"), phones);
        profile->mergeChangesAndReleaseContactList();
        IMContactHandle conf = profile->makeConferenceContact("room@chat.example.test", "Комната", {});
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&conf);
            c->chat()->setMembers({"anna@example.test", "me@example.test"});
            c->chat()->setMembersKnown(true);
        }
        IMContactHandle stranger = profile->makeTemporaryContact("stranger@example.test");
        IMContactHandle::SafeAccessAs<MMPContact> c(&stranger);
        c->setLastEnteredTextToChat("черновик");
        c->setCardTime(1700000000);
        c->setBirthDate(QDate(1990, 5, 17));
        // Set so that a load can show the status is dropped: the contact must come back offline.
        c->setStatus(1);
    }
};

TEST_F(PersistenceTest, TheContactListComesBackAsItWasSaved) {
    buildTree();
    // Taken before the swap, because tree() reads whichever profile the fixture's member points
    // to.
    const QStringList saved = tree();
    ASSERT_TRUE(profile->forceSaveContactListNow());

    // The recorder is handed to nobody, so it has to exist before load() to hear the event.
    GenericRecorder generic;
    MMPProfile* again = newProfile();
    // From here the member is the empty new profile and the local pointer holds the old one.
    // TearDown() deletes only the member, so the old profile is deleted at the end of the test.
    std::swap(again, profile);
    profile->load();
    EXPECT_EQ(tree(), saved);
    EXPECT_EQ(generic.events, QStringList{"loaded"});

    IMContactHandle stranger = profile->contactByUid("stranger@example.test");
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&stranger);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->lastEnteredTextToChat(), "черновик");
        EXPECT_EQ(c->cardTime(), 1700000000u);
        EXPECT_EQ(c->birthDate(), QDate(1990, 5, 17));
        EXPECT_TRUE(c->isOffline()); // presence is not stored
        EXPECT_TRUE(c->hasFlag(ContactFlags::Temporary | ContactFlags::Changed));
    }
    EXPECT_TRUE(IMContactBase::isTemporary(stranger));

    // The local groups are the stored ones, not new ones.
    IMContactHandle conf = profile->contactByUid("room@chat.example.test");
    EXPECT_EQ(profile->groupForContact(conf), profile->conferencesGroup());
    EXPECT_EQ(profile->groupForContact(profile->contactByUid("79001112233@phone")), profile->phonesGroup());
    IMContactHandle::SafeAccessAs<MMPContact> c(&conf);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(c->chat()->members(), (QList<QString>{"anna@example.test", "me@example.test"}));
    EXPECT_TRUE(c->chat()->canModify("me@example.test"));
    delete again;
}

TEST_F(PersistenceTest, LoadingAgainKeepsTheLiveTree) {
    buildTree();
    ASSERT_TRUE(profile->forceSaveContactListNow());
    const IMContactHandle anna = profile->contactByUid("anna@example.test");
    GenericRecorder generic;
    profile->load();
    EXPECT_EQ(generic.events, QStringList{"loaded"});
    // Handles are compared, not addresses: the second load must leave the very same node in place,
    // so handles held elsewhere still refer to the tree.
    EXPECT_EQ(profile->contactByUid("anna@example.test"), anna);
}

TEST_F(PersistenceTest, AContactStoredInTwoGroupsComesBackInTheFirstOnly) {
    profile->captureContactList();
    IMContactHandle friends = group(0, "Друзья");
    IMContactHandle work = group(1, "Работа");
    IMContactHandle anna = profile->applyContactListEntry(entry("anna@example.test", "Анна", 0, 0), friends);
    profile->applyContactListEntry(entry("boris@example.test", "Борис", 0, 1), work);
    profile->mergeChangesAndReleaseContactList();
    // A damaged file may list one address in two groups.
    ASSERT_TRUE(IMContactBase::appendContact(work, profile->cloneContact(anna), "anna@example.test"));
    // The bytes now list anna under both groups, and boris under the second.
    const QByteArray bytes = profile->contactListToBytes();

    MMPProfile* again = newProfile();
    std::swap(again, profile);
    ASSERT_TRUE(profile->contactListFromBytes(bytes));
    // The first group read keeps anna; her second entry is dropped while boris, next to it, stays.
    EXPECT_EQ(tree(), (QStringList{"Друзья:anna@example.test", "Работа:boris@example.test"}));
    // Once read, the profile answers from its tree again: a contact added afterwards exists.
    profile->captureContactList();
    // The group comes from the new profile's own list, since the handles taken earlier belong to
    // the old profile's tree.
    IMContactHandle vera = profile->applyContactListEntry(entry("vera@example.test", "Вера", 0, 0),
                                                          profile->groupsList().first());
    profile->mergeChangesAndReleaseContactList();
    EXPECT_TRUE(profile->contactExist(vera));
    delete again;
}

TEST_F(PersistenceTest, ATemporaryContactIsSavedAMillisecondLater) {
    profile->makeTemporaryContact("stranger@example.test");
    EXPECT_FALSE(QFile::exists(profile->contactListPath()));
    // The save is due after one millisecond of fake time, which is why no file exists before this
    // step. The file is then waited for rather than expected at once.
    clock.clock.advance(1);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return QFile::exists(profile->contactListPath()); }));
    MMPProfile* reader = newProfile();
    reader->load();
    EXPECT_TRUE(reader->contactByUid("stranger@example.test"));
    delete reader;
}

TEST_F(PersistenceTest, ADamagedListIsSetAsideAndTheProfileStartsEmpty) {
    QFile file(profile->contactListPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text starts with zero bytes, at which a plain C string would
    // end: four escaped bytes and eight letters make 12.
    file.write("\x00\x00\x00\x08garbage!", 12);
    file.close();

    GenericRecorder generic;
    profile->load();
    EXPECT_TRUE(profile->groupsList().isEmpty());
    EXPECT_EQ(generic.events, QStringList{"loaded"});
    EXPECT_FALSE(QFile::exists(profile->contactListPath()));
    // The unreadable file is kept under another name in the same folder, which frees the original
    // path for the next save.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.damaged-*"}).size(), 1);
}

TEST_F(PersistenceTest, ALoginNeverLeadsTheListFileOutOfItsFolder) {
    // The profile made by SetUp() must go first, as the member is the only pointer to it.
    delete profile;
    profile = newProfile("../../x/y@example.test");
    buildTree();
    ASSERT_TRUE(profile->forceSaveContactListNow());
    const QFileInfo info(profile->contactListPath());
    // The slashes and dots of the login must not act as path steps, or the file would land in a
    // folder above this one.
    EXPECT_EQ(info.absoluteDir(), QDir(dir.path()));
    EXPECT_TRUE(info.exists());
}

TEST_F(PersistenceTest, SettingsSurviveARestartWithoutThePassword) {
    // This goes into the first session. Making the second profile points the member at a new
    // session with empty bytes, so finding the text there after load() shows it was stored and
    // restored.
    session->xeps = "pending texts";
    profile->setNickname("Я");
    profile->setLocalTimeSkew(-42);
    profile->statExt().increment(StatExt::Counter::ReceivedMessages, 3);
    profile->addFlags(ProfileFlags::ListReceived);
    // Comes last because setting the status writes the settings file, with the values set above.
    profile->setStatus(3, false, "занят", "до вечера");

    MMPProfile* again = newProfile();
    std::swap(again, profile);
    profile->load();
    EXPECT_EQ(session->xeps, "pending texts");
    EXPECT_EQ(profile->currentStatus(), 3u);
    EXPECT_EQ(profile->statusTitle(), "занят");
    EXPECT_EQ(profile->nickname(), "Я");
    EXPECT_EQ(profile->localTimeSkew(), -42);
    EXPECT_EQ(profile->statExt().value(StatExt::Counter::ReceivedMessages), 3u);
    EXPECT_TRUE(profile->hasFlag(ProfileFlags::ListReceived));
    delete again;

    QFile file(dir.filePath("profiles.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("secret"));
    EXPECT_FALSE(bytes.contains(QString("secret").toUtf8()));
    // Six UTF-16 units of two bytes make 12; the length is explicit because these bytes include
    // zeros.
    EXPECT_FALSE(bytes.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(u"secret"), 12)));
}

// Each reconnection sets the status again; only a change of what is stored replaces the file.
TEST_F(PersistenceTest, TheContactListFileIsReplacedOnlyWhenTheListChanges) {
    buildTree();
    const QString path = profile->contactListPath();
    const auto inode = [&path] { return inodeOf(path); };
    ASSERT_TRUE(profile->forceSaveContactListNow());
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    // An unchanged list still reports success, though the file is not touched.
    ASSERT_TRUE(profile->forceSaveContactListNow());
    EXPECT_EQ(inode(), first);

    IMContactHandle stranger = profile->contactByUid("stranger@example.test");
    // The temporary access object ends with this statement, before the save begins.
    IMContactHandle::SafeAccessAs<MMPContact>(&stranger)->setLastEnteredTextToChat("другой черновик");
    ASSERT_TRUE(profile->forceSaveContactListNow());
    // The old file holds its inode until it is replaced, so the new one must have a different
    // number.
    EXPECT_NE(inode(), first);

    // A damaged or missing file is written again though the list is the same.
    QFile damaged(path);
    // Truncating in place keeps the inode and changes only the content, so the path still names a
    // file but no longer the saved list.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("broken");
    damaged.close();
    ASSERT_TRUE(profile->forceSaveContactListNow());
    // The list still equals the last one saved. If a save compared only the list, it would skip
    // the write and the load below would find no stranger.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(profile->forceSaveContactListNow());
    MMPProfile* again = newProfile();
    std::swap(again, profile);
    profile->load();
    IMContactHandle back = profile->contactByUid("stranger@example.test");
    IMContactHandle::SafeAccessAs<MMPContact> c(&back);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lastEnteredTextToChat(), "другой черновик");
    delete again;
}

TEST_F(PersistenceTest, TheSettingsFileIsReplacedOnlyWhenTheSettingsChange) {
    const QString path = dir.filePath("profiles.dat");
    const auto inode = [&path] { return inodeOf(path); };
    profile->setStatus(1, false, "", "");
    // Read with no clock advance: the settings are on disk when setStatus() returns.
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    profile->setStatus(1, false, "", "");
    EXPECT_EQ(inode(), first);

    profile->setNickname("Я");
    // The status is still 1, so the nickname is the only difference that can call for a new file.
    profile->setStatus(1, false, "", "");
    const ino_t renamed = inode();
    EXPECT_NE(renamed, first);
    profile->setStatus(2, false, "", "");
    EXPECT_NE(inode(), renamed);

    // A file that lost this login's settings gets them back at the next save.
    ASSERT_TRUE(QFile::remove(path));
    // The status is the same 2 as before, so the missing file alone must cause the write, and the
    // nickname has to come back with it.
    profile->setStatus(2, false, "", "");
    MMPProfile* again = newProfile();
    std::swap(again, profile);
    profile->load();
    EXPECT_EQ(profile->currentStatus(), 2u);
    EXPECT_EQ(profile->nickname(), "Я");
    delete again;
}

TEST_F(PersistenceTest, InstallationIdsAndConferenceCardsAreMadeOnceAndKept) {
    IMProfilesLibPreferences* prefs = IMProfilesLibPreferences::sharedInstance();
    prefs->reload();
    const quint32 id = prefs->copyId();
    const QByteArray guid = prefs->guid();
    EXPECT_NE(id, 0u);
    // At two hex digits a byte, 32 characters stand for 16 bytes.
    EXPECT_EQ(guid.size(), 32);
    EXPECT_EQ(guid, guid.toLower());
    EXPECT_FALSE(QByteArray::fromHex(guid).isEmpty());
    // Equal values after this reload show that the ids were stored, not made anew.
    prefs->reload();
    EXPECT_EQ(prefs->copyId(), id);
    EXPECT_EQ(prefs->guid(), guid);

    {
        // This factory is destroyed at the end of the block, so the later one can get the card
        // only from storage.
        MMPProfilesFactory factory;
        EXPECT_TRUE(factory.saveConferenceAnketa("room|anna", "card bytes"));
    }
    MMPProfilesFactory later;
    EXPECT_EQ(later.conferenceAnketa("room|anna"), "card bytes");
    // The whole key counts: sharing the part before the bar is not enough to find a card.
    EXPECT_TRUE(later.conferenceAnketa("room|boris").isEmpty());
}

} // namespace
