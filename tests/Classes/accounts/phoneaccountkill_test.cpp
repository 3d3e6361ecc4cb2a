// A UVO account made from a phone sign-in, killed at any moment of its making: after the restart the
// account list is whole, every earlier account is still there once, and signing in again with the same
// number gives no second account.
#include "Classes/bridge/profilesmanager.h"
#include "mprotolib/vav/vavrecords.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/Classes/messages/support/killharness.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

const QString kDirVariable = QStringLiteral("TIVRA_PHONE_KILL_DIR");
const QString kFirstVariable = QStringLiteral("TIVRA_PHONE_KILL_FIRST");
constexpr int kSignIns = 6;

QString phoneLogin(int n) {
    return QStringLiteral("+7999000%1").arg(n, 4, 10, QLatin1Char('0'));
}

// The stored account list: login of each entry, in order.
QStringList storedLogins(const QTemporaryDir& dir) {
    apptest::enterAppFolder(dir);
    QStringList logins;
    for (const QVariant& entry :
         platform::UserDefaults::standard().value(QStringLiteral("accounts")).toList()) {
        logins << entry.toMap().value(ProfilesManager::kScreenName).toString();
    }
    apptest::leaveAppFolder();
    return logins;
}

} // namespace

// The child's life: phone sign-ins from TIVRA_PHONE_KILL_FIRST on, each told once it is stored.
TEST(PhoneAccountKill, Child) {
    if (!qEnvironmentVariableIsSet("TIVRA_PHONE_KILL_DIR")) {
        GTEST_SKIP() << "run by AKilledPhoneSignInLeavesTheAccountListWhole";
    }
    const QString path = qEnvironmentVariable("TIVRA_PHONE_KILL_DIR");
    platform::AppFolders::setDataDir(path);
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::SecretStore::instance().setBackend(platform::SecretBackend::File);
    platform::SecretStore::instance().setFilePath(path + QStringLiteral("/Documents/secrets.dat"));
    platform::Config::instance().clear();
    IMProfilesManager::setStorageDirectory(path + QStringLiteral("/Documents"));
    QMPlatform::setDocumentsPath(path + QStringLiteral("/Documents"));
    ProfilesManager* manager = apptest::startProfiles(false);
    for (int n = qEnvironmentVariableIntValue("TIVRA_PHONE_KILL_FIRST"); n < kSignIns; ++n) {
        MPL::VAVPhoneLoginData login;
        login.loginId = phoneLogin(n);
        login.a = QStringLiteral("a-%1").arg(n);
        login.sessionKey = QStringLiteral("key-%1").arg(n);
        login.autoCreated = true;
        ASSERT_TRUE(manager->appendVAVProfileFromPhoneNumberResponse(200, login));
        const auto& listed = manager->profilesList();
        ASSERT_EQ(std::count_if(listed.begin(), listed.end(),
                                [&](const AccountPtr& a) { return a->loginUid() == login.loginId; }),
                  1);
        ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
        std::printf("queued %d\n", n);
        std::fflush(stdout);
    }
    apptest::stopProfiles();
    IMProfilesManager::instance()->clear();
}

TEST(PhoneAccountKill, AKilledPhoneSignInLeavesTheAccountListWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    apptest::enterAppFolder(dir);
    apptest::storeAccount(QStringLiteral("uvo"), QStringLiteral("bob@uvo.test"), QStringLiteral("bob-pass"));
    apptest::leaveAppFolder();
    int first = 0;
    int killed = 0;
    for (int round = 0; round < 3 * tivra::test::killRounds() && first < kSignIns; ++round) {
        const tivra::test::ChildLife life = tivra::test::runChildLife(
            QStringLiteral("PhoneAccountKill.Child"),
            {{kDirVariable, dir.path()}, {kFirstVariable, QString::number(std::max(0, first - 1))}},
            kSignIns - first + 1, 20000);
        ASSERT_TRUE(life.started);
        killed += life.killed ? 1 : 0;
        EXPECT_FALSE(life.output.contains("Failure")) << life.output.toStdString();
        int told = first - 1;
        for (const QByteArray& line : life.output.split('\n')) {
            if (line.startsWith("queued ")) {
                told = std::max(told, line.mid(7).trimmed().toInt());
            }
        }
        const QStringList logins = storedLogins(dir);
        EXPECT_EQ(logins.count(QStringLiteral("bob@uvo.test")), 1) << logins.join(u' ').toStdString();
        for (int n = 0; n < kSignIns; ++n) {
            EXPECT_LE(logins.count(phoneLogin(n)), 1)
                << "round " << round << ": " << logins.join(u' ').toStdString();
            if (n <= told) {
                EXPECT_EQ(logins.count(phoneLogin(n)), 1) << "round " << round << ": lost " << n;
            }
        }
        // The next life signs in again with the last number told (as a user does who saw no account
        // yet), then goes on after it.
        first = told + 1;
    }
    // The last life finishes what is left.
    if (first < kSignIns) {
        const tivra::test::ChildLife life = tivra::test::runChildLife(
            QStringLiteral("PhoneAccountKill.Child"),
            {{kDirVariable, dir.path()}, {kFirstVariable, QString::number(std::max(0, first - 1))}}, -1, 0);
        ASSERT_TRUE(life.finished);
        EXPECT_EQ(life.exitCode, 0);
    }
    QStringList logins = storedLogins(dir);
    EXPECT_EQ(logins.size(), kSignIns + 1) << logins.join(u' ').toStdString();
    logins.removeDuplicates();
    EXPECT_EQ(logins.size(), kSignIns + 1);
    RecordProperty("killed", killed);
}
