#include "Classes/messages/storage/mcstoragemanager.h"
#include "platform/foundation/notificationcenter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StorageTest : public ::testing::Test {
protected:
    platform::FakeClockScope clockScope;
    QTemporaryDir dir;
};

TEST_F(StorageTest, OwnerSettingsAreWrittenByTheSavePassAndComeBack) {
    {
        MCStorageManager manager(dir.path());
        manager.setOwnerId(QStringLiteral("anna@uvo.test"));
        EXPECT_FALSE(manager.getStorage(0));
        EXPECT_FALSE(manager.getStorage(4));
        MCOwnerPreferences prefs(manager.getStorage(2));
        EXPECT_TRUE(prefs.getBooleanState(QStringLiteral("locMigr"), true));
        prefs.setBooleanState(QStringLiteral("locMigr"), false);
        EXPECT_TRUE(prefs.suppressPopup(QStringLiteral("gps"), true));
        const QString file = dir.filePath(QStringLiteral("anna@uvo.test/owner.dbj"));
        EXPECT_FALSE(QFile::exists(file));
        clockScope.clock.advance(MCStorageManager::kSaveIntervalMs);
        EXPECT_TRUE(QFile::exists(file));

        MCResourcesManager resources(manager.getStorage(2));
        EXPECT_EQ(resources.addResource(QStringLiteral("/maps/1.png")), 1);
        EXPECT_EQ(resources.addResource(QStringLiteral("/maps/1.png")), 2);
        EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 1);
        platform::NotificationCenter::instance().post(kAppDidEnterBackgroundEventNotification);
        EXPECT_FALSE(manager.getStorage(2)->isDirty());
    }
    MCStorageManager reopened(dir.path());
    reopened.setOwnerId(QStringLiteral("anna@uvo.test"));
    MCOwnerPreferences prefs(reopened.getStorage(2));
    EXPECT_FALSE(prefs.getBooleanState(QStringLiteral("locMigr"), true));
    EXPECT_TRUE(prefs.isPopupSuppressed(QStringLiteral("gps")));
    MCResourcesManager resources(reopened.getStorage(2));
    EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 0);
    EXPECT_EQ(resources.removeResource(QStringLiteral("/maps/1.png")), 0);
    EXPECT_EQ(reopened.deleteStorage(2), MCStorageResult::Done);
    EXPECT_EQ(reopened.deleteStorage(2), MCStorageResult::Failed);
}

TEST_F(StorageTest, UserIdsThatAreNoPlainNameGetNoFile) {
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
