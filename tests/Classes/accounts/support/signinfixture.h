// A private data folder, the loopback KVIM and UVO servers and a window whose root the sign-in manager
// switches, for the tests of the sign-in and profile screens. Main thread.
#pragma once

#include "Classes/bridge/profilesmanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "platform/ui/animation.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "testnet/testnet.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace signintest {

// What the shown texts of `window` do wrong (clipped, tight or not Russian), a line each; empty when
// everything fits. With TIVRA_SHOTS set, the window is also written there as NAME.png for a look.
QString layoutProblems(QWidget* window, const QString& name);

class SignInFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the profiles manager over what is stored (no automatic connection unless asked).
    ProfilesManager* start(bool autoConnect = false);
    // Ends the manager as a quit would, keeping the data folder.
    void stop();
    // Shows the window with the manager's new-user screens, or the tab bar when an account exists.
    void showWindow();
    // The top screen of the new-user stack, or of the selected tab.
    platform::ui::Screen* topScreen() const;
    QString storedPassword(const QString& service, const QString& login) const;

    QTemporaryDir dir;
    std::unique_ptr<testnet::TestNet> net;
    std::unique_ptr<KVMsgProcessingManager> processing;
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<platform::ui::InstantAnimations> instant;
};

} // namespace signintest
