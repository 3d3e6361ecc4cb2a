/*
 * Checks how the profiles manager builds, splits and looks up pids, strings that join a profile's
 * login, its protocol and a contact uid with "|". One test walks a profile from creation through a
 * change of login to removal. The other compares two pointers to one profile.
 */
#include "profilestestsupport.h"

namespace {

class ManagerTest : public ProfileTest {};

TEST_F(ManagerTest, PidsNameProfilesAndContacts) {
    IMProfilesManager* manager = IMProfilesManager::instance();
    IIMProfile* kvim = manager->createProfile("mmp");
    ASSERT_TRUE(kvim);
    // The login itself contains the separator, so the pid expected below has three of them instead
    // of two.
    static_cast<MMPProfile*>(kvim)->setLoginData("a|b@example.test", {});
    EXPECT_EQ(manager->createProfile("xmpp"), nullptr);
    EXPECT_TRUE(manager->hasProfile(kvim));
    EXPECT_EQ(kvim->factory(), manager->mmpFactory());
    EXPECT_EQ(kvim->type(), ProtocolType("mmp"));

    const QString pid = IMProfilesManager::makeContactPid(kvim, "anna@example.test");
    EXPECT_EQ(pid, "a|b@example.test|mmp|anna@example.test");
    EXPECT_EQ(IMProfilesManager::protocolNameFromPid("me@example.test|mmp|x"), "mmp");
    EXPECT_EQ(IMProfilesManager::contactUidFromPid("me@example.test|mmp|x|y"), "x|y");
    EXPECT_EQ(manager->profileByPid("nobody@example.test|mmp"), nullptr);
    EXPECT_EQ(manager->profileByPid("no separator"), nullptr);

    static_cast<MMPProfile*>(kvim)->setLoginData("me2@example.test", {});
    EXPECT_EQ(manager->profileByPid("me2@example.test|mmp|anna@example.test"), kvim);
    EXPECT_EQ(manager->profileByPid("me2@example.test|vav"), nullptr);

    manager->removeProfile(kvim);
    EXPECT_FALSE(manager->hasProfile(kvim));
}

TEST_F(ManagerTest, TheProfileFilesItsKeysUnderTheAddressTheAdapterUses) {
    // The KVIM adapter looks answers up with its MMPProfile*; the profile files them as IIMProfile*.
    EXPECT_EQ(static_cast<const void*>(profile), profile->operationOwner());
}

} // namespace
