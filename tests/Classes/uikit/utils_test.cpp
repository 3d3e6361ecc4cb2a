// Shared helpers: validators, plural and distance texts, reply repair, documents housekeeping.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/utils/safeutf8.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/userdefaults.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uikit;

// Feeds fixed inputs to the shared helpers, the UTF-8 repair and the appearance manager, and
// compares exact results, mostly on both sides of a limit. The tests do not pass data to one
// another, but some touch state that outlives them: the single AppearanceManager with its rotation
// locks and table, and the static dump folder and report sink of SafeUtf8. Such a test puts the
// shared state back before it ends. File work stays in temporary folders.
TEST(Utils, Validators) {
    // 10000 is the lowest number accepted, and the largest signed 32-bit value is already too
    // high.
    EXPECT_FALSE(Utils::isValidUVOScreenName(QStringLiteral("9999")));
    EXPECT_TRUE(Utils::isValidUVOScreenName(QStringLiteral("10000")));
    EXPECT_FALSE(Utils::isValidUVOScreenName(QStringLiteral("2147483647")));
    EXPECT_FALSE(Utils::isValidUVOScreenName(QStringLiteral("12a45")));
    EXPECT_FALSE(Utils::isValidPhoneNumber(QStringLiteral("1234")));
    EXPECT_TRUE(Utils::isValidPhoneNumber(QStringLiteral("12345")));
    // The same five digits that pass above fail with a leading plus, so the number has to be
    // passed without it.
    EXPECT_FALSE(Utils::isValidPhoneNumber(QStringLiteral("+12345")));
    EXPECT_TRUE(Utils::isEMailAddress(QStringLiteral("ivan@example.com")));
    EXPECT_FALSE(Utils::isEMailAddress(QStringLiteral("ivan@example")));
    EXPECT_EQ(Utils::domainsListWithCorp(false).size(), 4);
    EXPECT_EQ(Utils::domainsListWithCorp(true).size(), 6);
    EXPECT_TRUE(Utils::isDomainKorvel(QStringLiteral("a") + Utils::mailDomains().first()));
    // Letter case is ignored for the application type but not for the text type, which in turn may
    // carry a charset parameter.
    EXPECT_TRUE(Utils::isAppContentTypeJson(QStringLiteral("Application/JSON")));
    EXPECT_TRUE(Utils::isAppContentTypeJson(QStringLiteral("text/json; charset=utf-8")));
    EXPECT_FALSE(Utils::isAppContentTypeJson(QStringLiteral("text/JSON")));
    EXPECT_FALSE(Utils::isAppContentTypeJson(QStringLiteral("")));
}

TEST(Utils, PluralFormsFollowTheRussianRule) {
    // Only the "one" and "few" texts have a %d to fill in; the other two come back as they are.
    const auto form = [](int n) {
        return Utils::stringFormatOfNumber(n, QStringLiteral("zero"), QStringLiteral("one %d"),
                                           QStringLiteral("few %d"), QStringLiteral("many"));
    };
    // The last digit decides here: 21 and 101 end in 1 and read like 1.
    for (int n : {1, 21, 101}) {
        EXPECT_EQ(form(n), QStringLiteral("one %1").arg(n));
    }
    for (int n : {2, 24, 102}) {
        EXPECT_EQ(form(n), QStringLiteral("few %1").arg(n));
    }
    // 11, 12, 14 and 111 end in 1, 2 or 4 but still take the "many" form, because an ending of 11
    // to 14 overrules the last digit. 5 and 20 get there by the last digit alone.
    for (int n : {5, 11, 12, 14, 20, 111}) {
        EXPECT_EQ(form(n), QStringLiteral("many")) << n;
    }
    // Zero has a text of its own instead of sharing "many" with 5 and 20.
    EXPECT_EQ(form(0), QStringLiteral("zero"));
}

// The Russian puts no tag before the distance: a contact row shows it as it reads.
TEST(Utils, DistanceTexts) {
    // Each limit belongs to the range above it: 5, 15 and 500 already give the next wording.
    // Metres are cut, not rounded, so 499.9 reads as 499 and never shows 500 metres.
    const struct {
        double meters;
        const char* text;
    } cases[] = {
        {4.9, "рядом"}, {5, "неподалёку"}, {14.99, "неподалёку"}, {15, "в 15 м"},
        {21, "в 21 м"}, {111, "в 111 м"},  {499.9, "в 499 м"},    {500, "в 0.5 км"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::distanceInMetersToReadableString(c.meters), QString::fromUtf8(c.text)) << c.meters;
    }
}

TEST(Utils, RotationFollowsTheLocks) {
    auto& am = AppearanceManager::sharedManager();
    // The manager is shared by the whole process, so the locks are cleared before anything is
    // checked.
    am.unlockRotationToAllInterfaceOrientations();
    EXPECT_TRUE(Utils::shouldRotateTo(InterfaceOrientation::LandscapeLeft));
    // Upside-down portrait is refused even when no lock is set.
    EXPECT_FALSE(Utils::shouldRotateTo(InterfaceOrientation::PortraitUpsideDown));
    // Number 1 is portrait: after this call it passes and both landscape directions are refused.
    am.allowRotationToSingleInterfaceOrientation(1);
    EXPECT_TRUE(Utils::shouldRotateTo(InterfaceOrientation::Portrait));
    EXPECT_FALSE(Utils::shouldRotateTo(InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(Utils::shouldRotateTo(InterfaceOrientation::LandscapeRight));
    am.unlockRotationToAllInterfaceOrientations();
}

TEST(Utils, RepliesAndLists) {
    const QVariantMap ok{{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 200}}}};
    const QVariantMap bad{
        {QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 460},
                                                 {QStringLiteral("statusText"), QStringLiteral("x")}}}};
    // No error data means the reply was fine: status 200 and no error code passed in.
    EXPECT_FALSE(Utils::prepareErrorData(ok, std::nullopt).has_value());
    EXPECT_EQ(Utils::prepareErrorData(bad, std::nullopt)->value(QStringLiteral("statusCode")).toString(),
              QStringLiteral("460"));
    // An error code passed by the caller produces error data even though the reply itself says
    // 200.
    EXPECT_EQ(Utils::prepareErrorData(ok, 7)->value(QStringLiteral("errorCode")).toString(),
              QStringLiteral("7"));
    // The second "a" and the number 5 are dropped; the rest keep the order in which they first
    // appear.
    EXPECT_EQ(uniqueStrings(
                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), 5, QStringLiteral("c")}),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QStringList sorted{QStringLiteral("a"), QStringLiteral("abc"), QStringLiteral("ab")};
    sortStringsLongestFirst(sorted);
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("a")}));
    // A space becomes %20 and not a plus, and the characters that separate parts of a query are
    // escaped, so a value cannot break up the query it is put into.
    EXPECT_EQ(Utils::urlEncodeValue(QStringLiteral("a b?=&+")), QStringLiteral("a%20b%3F%3D%26%2B"));
    EXPECT_EQ(safeValueForKeyPath(bad, QStringLiteral("response.statusText")).toString(),
              QStringLiteral("x"));
    // A path that breaks off halfway gives an invalid variant, so callers test isValid and need
    // not check every level.
    EXPECT_FALSE(safeValueForKeyPath(bad, QStringLiteral("response.nothing.deeper")).isValid());
    // QSet has no defined order, so the ascending result shows that the helper sorts.
    EXPECT_EQ(arrayWithIndexSet(QSet<int>{5, 1, 3}), (QList<qulonglong>{1, 3, 5}));
    EXPECT_TRUE(arrayWithIndexSet(QSet<int>{}).isEmpty());
    EXPECT_TRUE(Utils::isDeviceSupportsMultitasking());
    QVariantMap changing{{QStringLiteral("k"), QStringLiteral("kept")}};
    // The value is held on its own, so emptying the map afterwards does not affect it.
    const QVariant kept = autoreleasedObjectForKey(changing, QStringLiteral("k"));
    changing.clear();
    EXPECT_EQ(kept.toString(), QStringLiteral("kept"));
    EXPECT_FALSE(autoreleasedObjectForKey(changing, QStringLiteral("k")).isValid());
    MCStopWatch watch;
    // A watch stopped without a start gives -1, and its duration is a thousand times that.
    EXPECT_EQ(watch.stop(), -1.0);
    EXPECT_EQ(watch.duration(), -1000.0);
}

TEST(SafeUtf8, RepairsBodiesKeepsTextAndDumpsOnlyARedactedCopy) {
    QTemporaryDir dir;
    SafeUtf8::setDumpFolder(dir.path());
    QStringList reports;
    // The sink refers to the local list, so it has to be taken out again before the test returns.
    SafeUtf8::setReportSink([&](const QString& r) { reports.append(r); });

    Utf8Repair repair;
    // Text that is already valid comes back unchanged and leaves neither a report nor a file.
    EXPECT_EQ(SafeUtf8::convertReadOnly(QByteArray("ok Привет"), {}, &repair), QStringLiteral("ok Привет"));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // Invalid sequences become "?", valid Cyrillic around them stays.
    const QByteArray body(
        "token=SECRET \xe9 \xd0\x9f\xd1\x80\xd0\xb8 \xc0\x80 \xed\xa0\x80 \xf8\x88\x80\x80\x80");
    // Each bad byte gets its own question mark: \xe9 gives one, \xc0\x80 two, the encoded
    // surrogate \xed\xa0\x80 three and the five-byte form five.
    const QString text = SafeUtf8::convertReadOnly(body, {QStringLiteral("test"), {}, {}, 0}, &repair);
    EXPECT_EQ(text, QStringLiteral("token=SECRET ? При ?? ??? ?????"));
    // This is not a count of bytes: eleven were replaced above, yet the value is 1.
    EXPECT_EQ(repair.fixed, 1);
    EXPECT_EQ(repair.fixlevel, 1);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(QLatin1String("fixed:{1}, fixlevel:{1}")));

    const QStringList dumps = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    QFile dump(dir.filePath(dumps[0]));
    // Neither the group nor other users may read the dump, since it holds part of a message body.
    EXPECT_EQ(dump.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray content = dump.readAll();
    // The token's value is left out of the file, while the bad byte is written as a visible
    // escape.
    EXPECT_FALSE(content.contains("SECRET"));
    EXPECT_TRUE(content.contains("\\xe9"));
    // An escape such as \xff takes four characters, so a mebibyte of bad bytes would grow to four;
    // the cap has to hold for the escaped text.
    EXPECT_LE(SafeUtf8::redactedDump(QByteArray(1 << 20, '\xff')).size(), SafeUtf8::kDumpCap + 8);
    SafeUtf8::setDumpFolder({});
    SafeUtf8::setReportSink({});
}

TEST(Utils, EmptyingDocumentsKeepsWhatItShouldAndFollowsNoLinks) {
    QTemporaryDir outside;
    QFile precious(outside.filePath(QStringLiteral("precious.txt")));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.close();
    QTemporaryDir docs;
    QDir d(docs.path());
    d.mkdir(QStringLiteral("UVO Logs"));
    d.mkdir(QStringLiteral("a.history"));
    d.mkdir(QStringLiteral("cache"));
    QFile(docs.filePath(QStringLiteral("x.plist"))).open(QIODevice::WriteOnly);
    // The link leads to a folder outside; a clean-up that went through it would delete the file
    // there.
    QFile::link(outside.path(), docs.filePath(QStringLiteral("link")));

    // With 1 the plist and the link go, while the history folder, the cache and the logs stay.
    EXPECT_TRUE(Utils::emptyUserDocumentsDirectory(docs.path(), 1));
    // QDir::System lists broken links too, so a leftover link would show up. The default sort
    // ignores case, which puts "UVO Logs" last.
    EXPECT_EQ(
        d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        (QStringList{QStringLiteral("a.history"), QStringLiteral("cache"), QStringLiteral("UVO Logs")}));
    // With 0 only the logs folder survives.
    EXPECT_TRUE(Utils::emptyUserDocumentsDirectory(docs.path(), 0));
    EXPECT_EQ(d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("UVO Logs")});
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("precious.txt"))));
}

TEST(Utils, ShutdownMarkerAndDeviceId) {
    QTemporaryDir dir;
    platform::UserDefaults settings(dir.filePath(QStringLiteral("defaults.dat")));
    Utils::setProperShutdownKey(settings, false);
    // A stored false that was never turned into true is read as a crash of the previous run.
    EXPECT_TRUE(Utils::didAppCrashed(settings));
    Utils::setProperShutdownKey(settings, true);
    EXPECT_FALSE(Utils::didAppCrashed(settings));
    const QString id = Utils::uniqueID(settings);
    // 36 is the length of a UUID with dashes and without braces; asking again with the same
    // settings gives the same one.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(Utils::uniqueID(settings), id);
}

TEST(AppearanceManager, LooksUpColoursFontsAndPictureNames) {
    auto& am = AppearanceManager::sharedManager();
    EXPECT_EQ(am.colorForKey(QStringLiteral("kAppearance_Scheme_FormLabelColor")), QColor(52, 117, 180));
    // A lookup that finds no value of the requested kind gives an invalid colour or an empty
    // optional, so callers have to test the result.
    EXPECT_FALSE(am.colorForKey(QStringLiteral("kAppearance_TabbarFont")).isValid());
    EXPECT_FALSE(am.fontForKey(QStringLiteral("kAppearance_TextShadowColor")).has_value());
    EXPECT_EQ(am.fontForKey(QStringLiteral("kAppearance_NabbarTitleFont"))->pixelSize(), 22);
    // The table is not searched under the bare name: an entry stored under exactly the requested
    // key is not found.
    AppearanceTable unsuffixed{{QStringLiteral("kAppearance_Scheme_FormLabelColor"), QColor(Qt::red)}};
    const AppearanceTable saved = am.appearance();
    am.setAppearance(unsuffixed);
    EXPECT_FALSE(am.colorForKey(QStringLiteral("kAppearance_Scheme_FormLabelColor")).isValid());
    // Later users of the shared manager would otherwise be left with the one-entry table. The
    // check before it is an EXPECT, so this line runs even if that check fails.
    am.setAppearance(saved);

    EXPECT_EQ(AppearanceManager::badgeTitleForNumber(99), QStringLiteral("99"));
    // 99 is the last number shown in full.
    EXPECT_EQ(AppearanceManager::badgeTitleForNumber(100), QStringLiteral("99+"));
    EXPECT_EQ(AppearanceManager::badgeTitleForNumber(5000), QStringLiteral("99+"));
    // The two families spell their states differently: 10 puts landscape before pressed, 2 puts
    // pressed before landscape.
    EXPECT_EQ(am.navigationButtonImageName(10, false, true, true),
              QStringLiteral("send_button_land_pressed.png"));
    EXPECT_EQ(am.navigationButtonImageName(2, true, false, false), QStringLiteral("jeans.check.green.png"));
    EXPECT_EQ(am.navigationButtonImageName(2, true, true, true),
              QStringLiteral("jeans.check.green.pressed.landscape.png"));
    // A number without a picture gives an empty name.
    EXPECT_TRUE(am.navigationButtonImageName(11, false, false, false).isEmpty());
    EXPECT_EQ(am.tabImageNames(QStringLiteral("chats")),
              (QStringList{QStringLiteral("jeans.tabbar.chats.png"),
                           QStringLiteral("jeans.tabbar.chats.selected.png")}));
}

TEST(AppearanceManager, RotationLockBits) {
    auto& am = AppearanceManager::sharedManager();
    am.unlockRotationToAllInterfaceOrientations();
    am.lockRotationToInterfaceOrientation(3);
    // 0 reads as locked although only 3 was locked by name.
    EXPECT_TRUE(am.isInterfaceOrientationLocked(0));
    EXPECT_TRUE(am.isInterfaceOrientationLocked(3));
    EXPECT_FALSE(am.isInterfaceOrientationLocked(4));
    am.unlockRotationToInterfaceOrientation(2);
    // Allowing a single orientation overrides earlier unlocks: 2 was unlocked just before and is
    // locked again.
    am.allowRotationToSingleInterfaceOrientation(1);
    EXPECT_FALSE(am.isInterfaceOrientationLocked(1));
    EXPECT_TRUE(am.isInterfaceOrientationLocked(2));
    EXPECT_TRUE(am.isInterfaceOrientationLocked(4));
    am.unlockRotationToAllInterfaceOrientations();
}
