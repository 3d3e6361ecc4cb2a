// A private data folder for each bridge test: user defaults, the secret file, the core's files and the
// message queue all live in it, and the profiles manager starts and ends with the test. Main thread.
#pragma once

#include "Classes/bridge/profilesmanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "tests/Classes/bridge/support/appsandbox.h"

#include "platform/foundation/clock.h"

#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace testnet {
class Service;
}

namespace bridgetest {

using apptest::RecordingSaver;

// Moves the fake clock in steps (a quarter second by default), letting the loopback exchanges of each
// step run, until `done` holds; the fake milliseconds it took, or -1 past `limitMs`.
qint64 advanceUntil(platform::FakeClock& clock, const std::function<bool()>& done, qint64 limitMs,
                    qint64 stepMs = 250);

// Whether the file, or any file below the folder but those named, holds the text (UTF-8 or UTF-16).
bool fileHolds(const QString& path, const QString& text);
bool anyFileHolds(const QString& folder, const QString& text, const QStringList& except = {});
// Whether a file below `folder` other than the secret store's own (its file, the one it replaced, a save
// under way) holds `text`; names the file as a test failure.
bool holdsOutsideTheSecretStore(const QString& folder, const QString& text);

// Every message the process logs while it lives, from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Whether a line holds the text.
    bool holds(const QString& text) const;
    // How many lines hold the text.
    int count(const QString& text) const;
};

class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the manager over the stored accounts (no automatic connection unless asked).
    ProfilesManager* start(bool autoConnect = false);
    // Stores Ivan's KVIM account (password "pw") and starts the manager over it without connecting:
    // the account.
    AccountPtr startWithIvan();
    // Starts a loopback service and points the configuration at it.
    void startService(testnet::Service& service);
    // Ends the manager as a quit would, keeping the data folder.
    void stop();
    // Writes stored account dictionaries (passwords go to the secret store, as the app keeps them).
    void storeAccounts(const QList<QVariantMap>& accounts);
    QString password(const QString& service, const QString& login) const;
    // The processing queue's infos that reached the saver.
    QList<QVariantMap> savedInfos() const { return saver->saved(); }

    QTemporaryDir dir;
    std::shared_ptr<RecordingSaver> saver;
    std::unique_ptr<KVMsgProcessingManager> processing;
};

// A bridge test over Ivan's stored KVIM account, started without connecting.
class OneAccountFixture : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        account = startWithIvan();
        ASSERT_TRUE(account);
    }
    void TearDown() override {
        account.reset();
        BridgeFixture::TearDown();
    }

    AccountPtr account;
};

} // namespace bridgetest
