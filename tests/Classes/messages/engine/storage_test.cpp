/*
 * Runs the storage manager and its storages against real files in a temporary directory, with a
 * fake clock driving the save pass. Values enter through thin wrappers over a storage (owner
 * preferences, resource counts, app preferences), stay in memory until the save interval passes,
 * the app goes to the background or a save is called, and are then read back through a second
 * manager over the same directory. The last test puts a whole owner on top: it scans the message
 * history for map files when first created and removes its file on signing out.
 */
#include "Classes/messages/storage/mcowner.h"
#include "Classes/messages/storage/mcstoragemanager.h"
#include "platform/foundation/notificationcenter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Both members outlive the managers built in a test body, so a save pass still finds its directory
// and the clock moves just when a test advances it.
class StorageTest : public ::testing::Test {
protected:
    platform::FakeClockScope clockScope;
    QTemporaryDir dir;
};

TEST_F(StorageTest, OwnerSettingsAreWrittenByTheSavePassAndComeBack) {
    {
        // The inner scope ends this manager before the next one opens the same directory, so what
        // comes back later was read from disk.
        MCStorageManager manager(dir.path());
        manager.setOwnerId(QStringLiteral("anna@uvo.test"));
        // Types 0 and 4 give no storage even though an owner is set; 2 is the owner's.
        EXPECT_FALSE(manager.getStorage(0));
        EXPECT_FALSE(manager.getStorage(4));
        MCOwnerPreferences prefs(manager.getStorage(2));
        // The second argument is the default for a key not yet stored. Asking with true again
        // after the reopen proves that the stored false is found, not the default.
        EXPECT_TRUE(prefs.getBooleanState(QStringLiteral("locMigr"), true));
        prefs.setBooleanState(QStringLiteral("locMigr"), false);
        EXPECT_TRUE(prefs.suppressPopup(QStringLiteral("gps"), true));
        const QString file = dir.filePath(QStringLiteral("anna@uvo.test/owner.dbj"));
        EXPECT_FALSE(QFile::exists(file));
        clockScope.clock.advance(MCStorageManager::kSaveIntervalMs);
        EXPECT_TRUE(QFile::exists(file));

        MCResourcesManager resources(manager.getStorage(2));
        // addResource returns the count after adding (1, then 2) and removeResource what is left
        // (2 - 1 = 1).
        EXPECT_EQ(resources.addResource(QStringLiteral("/maps/1.png")), 1);
        EXPECT_EQ(resources.addResource(QStringLiteral("/maps/1.png")), 2);
        EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 1);
        // Going to the background saves at once; the clock is not moved here.
        platform::NotificationCenter::instance().post(kAppDidEnterBackgroundEventNotification);
        EXPECT_FALSE(manager.getStorage(2)->isDirty());
    }
    MCStorageManager reopened(dir.path());
    reopened.setOwnerId(QStringLiteral("anna@uvo.test"));
    MCOwnerPreferences prefs(reopened.getStorage(2));
    EXPECT_FALSE(prefs.getBooleanState(QStringLiteral("locMigr"), true));
    EXPECT_TRUE(prefs.isPopupSuppressed(QStringLiteral("gps")));
    MCResourcesManager resources(reopened.getStorage(2));
    // One use was saved, so the first removal gives 0; the second stays at 0 instead of going to
    // -1.
    EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 0);
    EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 0);
    EXPECT_EQ(reopened.deleteStorage(2), MCStorageResult::Done);
    EXPECT_EQ(reopened.deleteStorage(2), MCStorageResult::Failed);
}

// The app-wide preferences are the item "appPrefs" of "app.dbj": values by a non-empty key, written by
// the save pass and read back by the next run.
TEST_F(StorageTest, AppPreferencesAreAnItemOfTheAppStorage) {
    {
        MCStorageManager manager(dir.path());
        MCAppPrefsStorageItem prefs(manager.getStorage(1));
        // An empty key and an invalid value are refused with false and must leave no trace in the
        // item.
        EXPECT_FALSE(prefs.setObject(QString(), 1));
        EXPECT_FALSE(prefs.setObject(QStringLiteral("k"), QVariant()));
        EXPECT_FALSE(prefs.removeObject(QString()));
        EXPECT_TRUE(prefs.setObject(QStringLiteral("sentMsgCnt"), 12));
        EXPECT_TRUE(prefs.setObject(QStringLiteral("geoCode"), QStringLiteral("RU")));
        EXPECT_TRUE(prefs.setObject(QStringLiteral("gone"), true));
        EXPECT_TRUE(prefs.removeObject(QStringLiteral("gone")));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("app.dbj"))));
        clockScope.clock.advance(MCStorageManager::kSaveIntervalMs);
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("app.dbj"))));
        // A wrapper around a null storage refuses the value instead of dereferencing the pointer.
        EXPECT_FALSE(MCAppPrefsStorageItem(nullptr).setObject(QStringLiteral("k"), 1));
    }
    MCStorageManager reopened(dir.path());
    // Comparing the whole map shows that neither the refused "k" nor the removed "gone" reached
    // the file.
    EXPECT_EQ(
        reopened.getStorage(1)->loadObject(QStringLiteral("appPrefs")),
        (QVariantMap{{QStringLiteral("sentMsgCnt"), 12}, {QStringLiteral("geoCode"), QStringLiteral("RU")}}));
    MCAppPrefsStorageItem prefs(reopened.getStorage(1));
    EXPECT_EQ(prefs.getObject(QStringLiteral("sentMsgCnt")).toInt(), 12);
    EXPECT_FALSE(prefs.getObject(QStringLiteral("gone")).isValid());
}

TEST_F(StorageTest, UserIdsThatAreNoPlainNameGetNoFile) {
    // The user id becomes a directory name under the base path, so an empty id, a parent step or a
    // separator yields an empty file name, and save() then fails.
    for (const char* id : {"..", "../escape", "a/b", ""}) {
        MCStorageService storage(MCStorageType::Owner, dir.path(), QString::fromUtf8(id));
        EXPECT_TRUE(storage.fullFileName().isEmpty()) << id;
        storage.saveObject(QStringLiteral("ownPrefs"), {{QStringLiteral("k"), 1}});
        EXPECT_EQ(storage.save(), MCStorageResult::Failed);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape"))));
    EXPECT_TRUE(MCStorageService(MCStorageType::Reserved, dir.path(), {}).fullFileName().isEmpty());
}

} // namespace

namespace {

TEST_F(StorageTest, AnOwnerRegistersStoredMapFilesOnceAndSigningOutDeletesItsFile) {
    int created = 0;
    int destroyed = 0;
    auto& center = platform::NotificationCenter::instance();
    platform::Subscription a = center.subscribe(kOwnerCreatedNotification, nullptr,
                                                [&](const platform::Notification&) { ++created; });
    platform::Subscription b = center.subscribe(kOwnerDestroyedNotification, nullptr,
                                                [&](const platform::Notification&) { ++destroyed; });
    QList<MCMsgPtr> history;
    // Type 600 with a path counts as a map: a.png twice. The text message (100) and the 600
    // without a path add nothing.
    for (const auto& [type, text] :
         {std::pair{600, "/maps/a.png"}, {600, "/maps/a.png"}, {100, "/maps/t.png"}, {600, ""}}) {
        MCMsgPtr m = MCMsg::create();
        m->setType(type);
        m->setText(QString::fromUtf8(text));
        history << m;
    }
    MCOwner::Hooks hooks;
    hooks.storedMessages = [&] { return history; };
    hooks.staticMapPath = [](const MCMsg& m) { return m.text(); };
    MCStorageManager manager(dir.path());
    const QString file = dir.filePath(QStringLiteral("1001/owner.dbj"));
    {
        MCOwner owner(manager, QStringLiteral("1001"), hooks);
        EXPECT_EQ(created, 1);
        // Creating the owner has already set the migration flag to false, which keeps a later
        // owner of the same user from scanning the history again.
        EXPECT_FALSE(owner.preferences().getBooleanState(MCOwner::kLocationMigrationKey, true));
        // Two location messages share one map; the text message's path is no map.
        EXPECT_EQ(owner.resourcesManager().addResource(QStringLiteral("/maps/a.png")), 3);
        EXPECT_EQ(owner.resourcesManager().addResource(QStringLiteral("/maps/t.png")), 1);
        manager.saveAllStorages();
    }
    EXPECT_EQ(destroyed, 1);
    {
        // Another user's owner has a storage of their own.
        MCOwner other(manager, QStringLiteral("2002"), hooks);
        EXPECT_EQ(other.resourcesManager().addResource(QStringLiteral("/maps/a.png")), 3);
        manager.saveAllStorages();
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("2002/owner.dbj"))));
    }
    {
        MCOwner again(manager, QStringLiteral("1001"), hooks);
        // Registered once only, and the other user's counts stayed in their file.
        EXPECT_EQ(again.resourcesManager().addResource(QStringLiteral("/maps/a.png")), 4);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_TRUE(again.signOut());
        EXPECT_FALSE(QFile::exists(file));
    }
    // Three owners have gone out of scope, and the one that signed out counts once.
    EXPECT_EQ(destroyed, 3);
}

} // namespace
