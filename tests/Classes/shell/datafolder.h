// A private data folder with fresh user defaults for each test of the shell's screens.
#pragma once

#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace shell::test {

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::AppFolders::setDataDir(dir_.path());
        ASSERT_TRUE(platform::AppFolders::ensureFolders());
        platform::UserDefaults::resetStandard();
    }
    void TearDown() override {
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir({});
    }

    QTemporaryDir dir_;
    platform::ui::InstantAnimations instant_;
};

} // namespace shell::test
