// Accounts without a network: what start-up makes of the stored dictionaries, where passwords and local
// state go, how removal leaves nothing behind, and the pid helpers.
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/accountnodes.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/bridge/bridgetestsupport.h"
#include "tests/support/testsupport.h"

using namespace bridgetest;

namespace {

// The password is part of the dictionary here. storeAccounts moves it to the secret store before
// writing the settings, while saveOrUpdateProfile and modifyProfile receive it as it stands.
QVariantMap kvim(const QString& login, const QString& password) {
    return {{ProfilesManager::kScreenName, login},
            {ProfilesManager::kPassword, password},
            {ProfilesManager::kService, QStringLiteral("kvim")}};
}

QVariantMap uvo(const QString& login, const QString& password) {
    return {{ProfilesManager::kScreenName, login},
            {ProfilesManager::kPassword, password},
            {ProfilesManager::kService, QStringLiteral("uvo")}};
}

// Keeps the stored order, which the tests on replacing and dropping entries compare. A value that
// is not a list reads as no logins.
QStringList storedLogins(const QString& key) {
    QStringList logins;
    for (const QVariant& v : platform::UserDefaults::standard().value(key).toList())
        logins << v.toMap().value(ProfilesManager::kScreenName).toString();
    return logins;
}

// The fixture does not start the accounts by itself, so a test can first store the dictionaries
// that start-up is to find.
class AccountsTest : public BridgeFixture {};

} // namespace

TEST_F(AccountsTest, StartUpListsKnownServicesInOrderAndKeepsPasswordsOutOfTheSettings) {
    QVariantMap other = kvim(QStringLiteral("x@example.test"), QStringLiteral("pw"));
    // The unknown service stands between two known ones. Dropping it must close the gap: the uvo
    // account, third in the stored list, is expected at index 1.
    other.insert(ProfilesManager::kService, QStringLiteral("xyz"));
    storeAccounts({kvim(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-secret")), other,
                   uvo(QStringLiteral("500100"), QStringLiteral("uvo-secret"))});

    ProfilesManager* m = start();
    ASSERT_EQ(m->profilesCount(), 2);
    // The uid ends in the protocol's name, not the service's: kvim gives mmp and uvo gives vav.
    EXPECT_EQ(m->profileAtIndex(0)->uid(), QStringLiteral("ivan@example.test|mmp"));
    EXPECT_EQ(m->profileAtIndex(1)->uid(), QStringLiteral("500100|vav"));
    EXPECT_EQ(m->profileAtIndex(0)->loginPassword(), QStringLiteral("ivan-secret"));
    EXPECT_EQ(m->profileAtIndex(2), nullptr);
    // Start-up also rewrites the stored list, so the entry of the unknown service is gone from the
    // settings and not merely skipped.
    EXPECT_EQ(storedLogins(kAccountsKey), (QStringList{"ivan@example.test", "500100"}));

    // A password changed while running takes another path than one found at start-up, so the new
    // one is looked for in the settings as well. The file is read after the stop, which includes
    // anything written on the way down.
    m->saveOrUpdateProfile(kvim(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-new")));
    stop();
    const QString prefs = platform::UserDefaults::standard().path();
    EXPECT_FALSE(fileHolds(prefs, QStringLiteral("ivan-secret")));
    EXPECT_FALSE(fileHolds(prefs, QStringLiteral("ivan-new")));
    EXPECT_FALSE(fileHolds(prefs, QStringLiteral("uvo-secret")));
    EXPECT_EQ(password(QStringLiteral("kvim"), QStringLiteral("ivan@example.test")),
              QStringLiteral("ivan-new"));
}

TEST_F(AccountsTest, AUvoAccountWhoseSecretIsMissingStillComesBack) {
    // For an empty password storeAccounts writes no secret, so start-up meets an entry with
    // nothing to read for it.
    QVariantMap entry = uvo(QStringLiteral("500100"), QString());
    storeAccounts({entry});
    ProfilesManager* m = start();
    ASSERT_EQ(m->profilesCount(), 1);
    EXPECT_TRUE(m->profileAtIndex(0)->isUVO());
    // An account made by hand still needs its password.
    EXPECT_EQ(OBJCWIM_Profile::create(QStringLiteral("500200"), QString()), nullptr);
    // The other factory refuses an empty login even when a password is given.
    EXPECT_EQ(OBJCMMP_Profile::create(QString(), QStringLiteral("pw")), nullptr);
}

TEST_F(AccountsTest, LookupsByUidServiceAndCoreProfile) {
    storeAccounts({kvim(QStringLiteral("ivan@example.test"), QStringLiteral("a")),
                   uvo(QStringLiteral("500100"), QStringLiteral("b"))});
    ProfilesManager* m = start();
    const AccountPtr ivan = m->profileAtIndex(0);
    // A uid may name the service in place of the protocol: both |kvim and |mmp lead to the same
    // account.
    EXPECT_EQ(m->profileForUid(QStringLiteral("ivan@example.test|kvim")), ivan);
    // A uid with a bar already says where it belongs, so the service argument, deliberately
    // another one here, does not count. It matters only for a bare login, as in the next lookup.
    EXPECT_EQ(m->profileForUid(QStringLiteral("ivan@example.test|mmp"), QStringLiteral("uvo")), ivan);
    EXPECT_EQ(m->profileForUid(QStringLiteral("ivan@example.test"), QStringLiteral("kvim")), ivan);
    // A text without a bar names no service: nothing is found, nothing breaks.
    EXPECT_EQ(m->profileForUid(QStringLiteral("ivan@example.test")), nullptr);
    EXPECT_EQ(m->profileForIIMProfile(ivan->cpp_profile()), ivan);
    // Of the two accounts only the kvim one is a mail profile.
    EXPECT_EQ(m->mailProfiles(), QList<AccountPtr>{ivan});
    EXPECT_EQ(m->buddyWithPid(QString()), nullptr);
}

TEST_F(AccountsTest, AnAccountHeldPastItsCoreProfileGoesQuietly) {
    AccountPtr account = OBJCMMP_Profile::create(QStringLiteral("held@example.test"), QStringLiteral("pw"));
    ASSERT_NE(account, nullptr);
    // A plain pointer that does not keep the core profile alive. After removeProfile the test uses
    // it only as a key for hasProfile and must not read through it.
    IIMProfile* core = account->cpp_profile();
    ASSERT_TRUE(IMProfilesManager::instance()->hasProfile(core));
    // The core frees its profile first, as at the engine's stop; the account is let go afterwards.
    IMProfilesManager::instance()->removeProfile(core);
    // The account's clean-up runs here with its core profile already gone, so it must not reach
    // for that profile.
    account.reset();
    EXPECT_FALSE(IMProfilesManager::instance()->hasProfile(core));
}

TEST_F(AccountsTest, SavingAChangedLoginReplacesItsEntryInPlace) {
    storeAccounts({kvim(QStringLiteral("a@example.test"), QStringLiteral("1")),
                   uvo(QStringLiteral("old"), QStringLiteral("2")),
                   kvim(QStringLiteral("c@example.test"), QStringLiteral("3"))});
    ProfilesManager* m = start();
    // The entry to replace is found by kOldScreenName, since the new login matches nothing stored.
    // It is the middle one of three on purpose: removing it and appending the new one would give
    // a, c, new instead of a, new, c.
    QVariantMap changed = uvo(QStringLiteral("new"), QStringLiteral("2b"));
    changed.insert(ProfilesManager::kOldScreenName, QStringLiteral("old"));
    m->saveOrUpdateProfile(changed);
    EXPECT_EQ(storedLogins(kAccountsKey), (QStringList{"a@example.test", "new", "c@example.test"}));
    // The old login only serves the call. Left in an entry, it would be stored with the account's
    // lasting details.
    for (const QVariant& v : platform::UserDefaults::standard().value(kAccountsKey).toList())
        EXPECT_FALSE(v.toMap().contains(ProfilesManager::kOldScreenName));
    EXPECT_EQ(password(QStringLiteral("uvo"), QStringLiteral("new")), QStringLiteral("2b"));
    // Secrets are filed under service and login, so a new login means a new key, and the secret
    // under the old key has to be removed separately.
    EXPECT_TRUE(password(QStringLiteral("uvo"), QStringLiteral("old")).isEmpty());
}

TEST_F(AccountsTest, ChangingLoginOrPasswordDropsTheWebCookies) {
    storeAccounts({kvim(QStringLiteral("ivan@example.test"), QStringLiteral("pw"))});
    ProfilesManager* m = start();
    // The static cast is valid because the only stored entry is a kvim one, whose account is an
    // OBJCMMP_Profile.
    auto ivan = std::static_pointer_cast<OBJCMMP_Profile>(m->profileAtIndex(0));
    struct Case {
        QString login, password;
        bool cookiesKept;
    };
    // The rows build on each other and their order matters. The first repeats the stored details
    // and changes nothing. The second changes the password alone. The third keeps "other", by then
    // the current password, so only its login differs.
    const QList<Case> cases = {{"ivan@example.test", "pw", true},
                               {"ivan@example.test", "other", false},
                               {"ivan2@example.test", "other", false}};
    for (const Case& c : cases) {
        // All three are set again in each round, because a round that drops them would leave the
        // next one with nothing to lose.
        ivan->setPermanentMPopCookie(QStringLiteral("cookie"));
        ivan->setMpopCookieSwaLink(QStringLiteral("link"));
        ivan->setMPopCookie(QStringLiteral("session"));
        QVariantMap d = kvim(c.login, c.password);
        d.insert(ProfilesManager::kOldScreenName, ivan->loginUid());
        m->modifyProfile(d);
        EXPECT_EQ(ivan->loginUid(), c.login);
        EXPECT_EQ(!ivan->permanentMPopCookie().isEmpty(), c.cookiesKept)
            << c.login.toStdString() << " " << c.password.toStdString();
        EXPECT_EQ(!ivan->mpopCookieSwaLink().isEmpty(), c.cookiesKept);
        EXPECT_EQ(!ivan->mPopCookie().isEmpty(), c.cookiesKept);
    }
}

TEST_F(AccountsTest, LocalStateDefaultsAndTheChosenStatusRules) {
    storeAccounts({kvim(QStringLiteral("ivan@example.test"), QStringLiteral("pw"))});
    AccountPtr a = start()->profileAtIndex(0);
    const QString key = QStringLiteral("local_state_kvim_ivan@example.test|mmp");
    EXPECT_EQ(a->userDefaultsKeyWithPrefix(QStringLiteral("local_state")), key);
    // Nothing was stored for this account, so 1 is the default. The next check shows that the
    // default is also written to the settings.
    EXPECT_EQ(a->userChoosenStatus(), 1);
    EXPECT_EQ(platform::UserDefaults::standard().map(key).value(OBJCIM_Profile::kUserChoosenStatus).toInt(),
              1);

    // Both marks and the title are set first so that clearing them can be seen. Status 0 turns on
    // manual offline and empties the title. Status 3 then lifts manual offline together with the
    // two marks set here.
    a->setSharedOffline(true);
    a->setShouldUnsignFromPush(true);
    a->setUserStatusTitle(QStringLiteral("busy"));
    a->setUserChoosenStatus(0);
    EXPECT_TRUE(a->manualOffline());
    EXPECT_TRUE(a->userStatusTitle().isEmpty());
    a->setUserChoosenStatus(3);
    EXPECT_FALSE(a->manualOffline());
    EXPECT_FALSE(a->sharedOffline());
    EXPECT_FALSE(a->shouldUnsignFromPush());

    // Removing a value is saved at once: it does not come back after a restart.
    a->setLastLoginDate(QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    // An invalid QVariant stands for removal: the key itself must go, which the look into the
    // settings after the stop confirms.
    a->setLocalStateObject(QVariant(), OBJCIM_Profile::kLastLoginDate);
    EXPECT_FALSE(a->lastLoginDate().isValid());
    // The account is let go before the stop, because the core profile behind it belongs to the
    // engine.
    a.reset();
    stop();
    EXPECT_FALSE(platform::UserDefaults::standard().map(key).contains(OBJCIM_Profile::kLastLoginDate));
    a = start()->profileAtIndex(0);
    EXPECT_FALSE(a->lastLoginDate().isValid());
    // The chosen status outlives the restart, so the missing date comes from its removal and not
    // from the loss of the whole local state.
    EXPECT_EQ(a->userChoosenStatus(), 3);
}

TEST_F(AccountsTest, ARemovedAccountLeavesNothingBehindAfterARestart) {
    storeAccounts({kvim(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-secret")),
                   uvo(QStringLiteral("500100"), QStringLiteral("uvo-secret"))});
    ProfilesManager* m = start();
    AccountPtr ivan = m->profileAtIndex(0);
    // Cookie and status give the account traces besides its password, so the search at the end has
    // something to find if a part of the removal is left out.
    ivan->setPermanentMPopCookie(QStringLiteral("cookie-value"));
    ivan->setUserChoosenStatus(3);
    // Kept to ask later whether the core still has this profile; the test does not read through
    // it.
    IIMProfile* core = ivan->cpp_profile();
    int removedPosts = 0;
    platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kProfileRemovedNotification, nullptr, [&](const platform::Notification&) { ++removedPosts; });
    // The warning comes first, while the account is still the manager's and may still send.
    QStringList warned;
    // The count of removal posts goes into the recorded text, so one line proves both things:
    // removed=0 means the removal had not been announced yet, and listed=1 that the manager still
    // had the account.
    platform::Subscription w = platform::NotificationCenter::instance().subscribe(
        kProfileWillBeRemovedNotification, nullptr, [&](const platform::Notification& n) {
            const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
            warned << QStringLiteral("%1 listed=%2 removed=%3")
                          .arg(account ? account->loginUid() : QString())
                          .arg(m->profilesList().contains(account))
                          .arg(removedPosts);
        });

    m->doRemoveProfile(ivan);
    EXPECT_EQ(warned, QStringList{QStringLiteral("ivan@example.test listed=1 removed=0")});
    EXPECT_EQ(removedPosts, 1);
    EXPECT_EQ(m->profilesCount(), 1);
    // No push token: nothing to withdraw, so the removal is complete at once.
    EXPECT_TRUE(storedLogins(kAccountsToDelKey).isEmpty());
    // The core profile may go later than doRemoveProfile returns, so this is waited for and not
    // checked at once.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return !IMProfilesManager::instance()->hasProfile(core); }));
    ivan.reset();
    stop();

    // A second start would bring back an account that was left in the stored list, or a withdrawal
    // left in the unsign queue. The files are searched only after this run has stopped too.
    m = start();
    ASSERT_EQ(m->profilesCount(), 1);
    EXPECT_EQ(m->profileAtIndex(0)->loginUid(), QStringLiteral("500100"));
    EXPECT_TRUE(m->unsignManager()->unsignQueue().isEmpty());
    stop();
    // The whole data folder is searched, not just the settings, so databases and other files in it
    // count as well.
    EXPECT_FALSE(anyFileHolds(dir.path(), QStringLiteral("ivan-secret")));
    EXPECT_FALSE(anyFileHolds(dir.path(), QStringLiteral("cookie-value")));
    EXPECT_FALSE(anyFileHolds(dir.path(), QStringLiteral("local_state_kvim_ivan")));
    // The other account's secret must still be there: the removal takes one login's data and does
    // not empty the store.
    EXPECT_EQ(password(QStringLiteral("uvo"), QStringLiteral("500100")), QStringLiteral("uvo-secret"));
}

TEST_F(AccountsTest, UvoSignInFailuresAreToldAndOnlyLoginFailuresStopTheAccount) {
    storeAccounts({uvo(QStringLiteral("500100"), QStringLiteral("pw"))});
    const auto uvoAccount = std::dynamic_pointer_cast<OBJCWIM_Profile>(start()->profileAtIndex(0));
    ASSERT_TRUE(uvoAccount);
    // The handlers are called directly with this core profile, as if the service had answered, so
    // no server or connection is needed.
    IWIMProfile* core = uvoAccount->wimp();
    // Both subscriptions write into this one list, so a case compares what was told and in which
    // order.
    QStringList told;
    auto& center = platform::NotificationCenter::instance();
    const platform::Subscription alerts =
        center.subscribe(kBridgeAlertNotification, nullptr, [&](const platform::Notification& n) {
            told << QStringLiteral("alert %1 %2 %3")
                        .arg(n.userInfo.value(QStringLiteral("message")).toString(),
                             n.userInfo.contains(QStringLiteral("account")) ? "with account" : "plain",
                             n.userInfo.value(kBridgeAlertCauseKey).toString());
            // The presenter plays the sound once it shows the alert.
            if (const QString sound = n.userInfo.value(kBridgeAlertSoundKey).toString(); !sound.isEmpty())
                told << QStringLiteral("with sound ") + sound;
        });
    // No case expects a line from this subscription. A sound posted on its own, beside the one the
    // alert carries, would add a line and fail the comparison.
    const platform::Subscription sounds =
        center.subscribe(kBridgeSoundNotification, nullptr, [&](const platform::Notification& n) {
            told << QStringLiteral("sound ") + n.userInfo.value(QStringLiteral("sound")).toString();
        });
    const QString wrong = uikit::loc(QStringLiteral("_uvo_wrong_password"));
    const QString login = uikit::loc(QStringLiteral("vav login some error"));
    const QString start = uikit::loc(QStringLiteral("vav start session some error"));
    // Tells which of the two handlers gets the status, what the user is told and whether the
    // account is stopped.
    struct Case {
        bool startSession;
        unsigned status;
        QStringList told;
        bool stopped; // both offline marks set
    };
    // Status 200 tells nothing at either step. 330 is the one alert that carries the account and a
    // sound, and it leaves the account running. 460 and 401 set both offline marks; 460 has no
    // cause, so its expected text ends in a space. 500 and 607 report a connection error and stop
    // nothing.
    const QList<Case> cases{
        {false, 200, {}, false},
        {true, 200, {}, false},
        {false,
         330,
         {QStringLiteral("alert %1 with account login-refused").arg(wrong),
          QStringLiteral("with sound error")},
         false},
        {true, 500, {QStringLiteral("alert %1 plain connection-error-2").arg(start)}, false},
        {false, 460, {QStringLiteral("alert %1 plain ").arg(login)}, true},
        {false, 607, {QStringLiteral("alert %1 plain connection-error-1").arg(login)}, false},
        {false, 401, {QStringLiteral("alert %1 plain connection-error-2").arg(login)}, true},
    };
    for (const Case& c : cases) {
        told.clear();
        // The marks are cleared in every round. Otherwise those set by 460 would still stand at
        // 607, which expects none.
        uvoAccount->setManualOffline(false);
        uvoAccount->setSharedOffline(false);
        if (c.startSession)
            VAVGenericHandler::instance()->handleStartSessionError(core, c.status, 0);
        else
            VAVGenericHandler::instance()->handleClientLoginError(core, c.status, 0);
        EXPECT_EQ(told, c.told) << c.status;
        EXPECT_EQ(uvoAccount->manualOffline(), c.stopped) << c.status;
        EXPECT_EQ(uvoAccount->sharedOffline(), c.stopped) << c.status;
    }
}

TEST(AccountHelpers, PidsAndPhoneNumbers) {
    // The arguments come as profile, contact, protocol, but the pid has the protocol in the
    // middle.
    EXPECT_EQ(OBJCIM_Profile::pidFromProfileUid("a", "b", "mmp"), QStringLiteral("a|mmp|b"));
    struct PidCase {
        QString pid, profile, contact;
    };
    // Only the first two bars separate: in a|vav|x|y the profile is a, vav is the protocol, and
    // the rest, x|y, is the contact with its own bar kept. Without a bar both parts are empty.
    for (const PidCase& c : QList<PidCase>{{"a|mmp|b", "a", "b"},
                                           {"nobar", "", ""},
                                           // a uid may hold a bar of its own
                                           {"a|vav|x|y", "a", "x|y"}}) {
        EXPECT_EQ(OBJCIM_Profile::profileUidFromPid(c.pid), c.profile) << c.pid.toStdString();
        EXPECT_EQ(OBJCIM_Profile::contactUidFromPid(c.pid), c.contact) << c.pid.toStdString();
    }
    // The result starts with exactly one plus: two become one, a missing one is added, and a lone
    // plus stays as it is.
    for (const auto& [in, out] :
         QList<QPair<QString, QString>>{{"++7123", "+7123"}, {"7123", "+7123"}, {"+", "+"}})
        EXPECT_EQ(OBJCIM_Profile::processPhoneNumber(in), out) << in.toStdString();
}

TEST(AccountHelpers, WebPagePathOfAnAddress) {
    // isNull is stricter than isEmpty: an empty but non-null string would fail here. Blank text,
    // text without an @ and an address with no name before the @ give no path.
    EXPECT_TRUE(ProfilesManager::zelvoUrlForEmail(QStringLiteral("  ")).isNull());
    EXPECT_TRUE(ProfilesManager::zelvoUrlForEmail(QStringLiteral("ivan")).isNull());
    EXPECT_TRUE(ProfilesManager::zelvoUrlForEmail(QStringLiteral("@example.org")).isNull());
    // The spaces around the address are dropped, and the parts change places: the domain comes
    // first, then the name.
    EXPECT_EQ(ProfilesManager::zelvoUrlForEmail(QStringLiteral(" ivan@example.org ")),
              QStringLiteral("example.org/ivan"));
}
