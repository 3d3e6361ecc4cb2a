// The accounts' change sets on the main thread: applied as they come, or, while held (the start's first
// frame), kept and applied on release, in the order they came.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "tests/Classes/bridge/bridgetestsupport.h"

#include <gtest/gtest.h>

namespace {

class ContactChanges : public bridgetest::OneAccountFixture {
protected:
    void TearDown() override {
        ContactListChangesHandler::setAfterChangesHook(nullptr);
        ContactListChangesHandler::instance()->release();
        OneAccountFixture::TearDown();
    }
};

TEST_F(ContactChanges, HeldChangeSetsWaitAndAreAppliedOnceOnRelease) {
    ContactListChangesHandler* handler = ContactListChangesHandler::instance();
    IIMProfile* profile = account->cpp_profile();
    ASSERT_TRUE(profile);
    int applied = 0;
    ContactListChangesHandler::setAfterChangesHook([&] { ++applied; });

    handler->handleChanges(profile, {}, {}, {}, {});
    EXPECT_EQ(applied, 1);

    handler->hold();
    handler->handleChanges(profile, {}, {}, {}, {});
    handler->handleChanges(profile, {}, {}, {}, {});
    EXPECT_EQ(applied, 1);
    handler->release();
    EXPECT_EQ(applied, 3);
    // Released once: nothing is applied again, and what comes next is applied at once.
    handler->release();
    EXPECT_EQ(applied, 3);
    handler->handleChanges(profile, {}, {}, {}, {});
    EXPECT_EQ(applied, 4);
}

} // namespace
