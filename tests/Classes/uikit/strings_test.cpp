// String, locale, version and date helpers.
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/strings/relativedate.h"
#include "Classes/uikit/strings/stringutils.h"
#include "Classes/uikit/utils/mainthreadonly.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include <gtest/gtest.h>

using namespace uikit;
using namespace uikit::str;

TEST(Strings, PrefixesAreProperAndBlankIsEmpty) {
    EXPECT_FALSE(startsWith(QStringLiteral("ab"), QStringLiteral("ab")));
    EXPECT_FALSE(endsWith(QStringLiteral("ab"), QStringLiteral("ab")));
    EXPECT_TRUE(endsWith(QStringLiteral("abab"), QStringLiteral("ab")));
    EXPECT_TRUE(startsWith(QStringLiteral("abc"), QStringLiteral("ab")));
    EXPECT_FALSE(startsWith(QStringLiteral("abc"), QString()));
    EXPECT_TRUE(isNilOrEmpty(QStringLiteral("  \n")));
    EXPECT_TRUE(isNilOrEmpty(QString()));
    EXPECT_FALSE(isNilOrEmpty(QStringLiteral(" a ")));
}

TEST(Strings, NumbersAndVersions) {
    EXPECT_EQ(convertInt64ToString(255, true, false), QStringLiteral("ff"));
    EXPECT_EQ(convertInt64ToString(UINT64_MAX, false, true), QStringLiteral("-1"));
    EXPECT_EQ(convertInt64ToString(UINT64_MAX, true, true), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(convertHexStringToUnsignedLongLong(QStringLiteral("  ")), 0u);
    EXPECT_EQ(convertHexStringToUnsignedLongLong(QStringLiteral("zz")), 0u);
    EXPECT_EQ(convertHexStringToUnsignedLongLong(QStringLiteral("ff")), 255u);
    EXPECT_EQ(convertHexStringToUnsignedLongLong(QStringLiteral("0x1A")), 26u);
    EXPECT_EQ(versionAsPHInt(QStringLiteral("10.4.11")), 0x104Bu);
    EXPECT_EQ(versionAsPHInt(QStringLiteral("5.1.1")), 0x511u);
    EXPECT_EQ(versionAsInt(QStringLiteral("1.2.3")), 0x010203u);
    EXPECT_EQ(versionComponent(QStringLiteral("1.2"), 2), 0);
    EXPECT_EQ(majorVersionAsInt(QStringLiteral("70000.2.3")), 70000 % 65536) << "cut to 16 bits";
    EXPECT_EQ(minorVersionAsInt(QStringLiteral("1.2.3")), 2);
    EXPECT_EQ(bugfixVersionAsInt(QStringLiteral("1.2.x")), 0);
}

TEST(Strings, BasicTypesDataAndThisSystemsVersion) {
    EXPECT_TRUE(stringWithStringAllowNil(QString()).isNull());
    EXPECT_EQ(stringWithStringAllowNil(QStringLiteral("a")), QStringLiteral("a"));
    EXPECT_EQ(stringWithInteger(-42), QStringLiteral("-42"));
    EXPECT_EQ(stringWithFloat(1.5), QStringLiteral("1.500000"));
    EXPECT_EQ(stringWithData(QByteArray("\xd0\xaf"), QStringConverter::Utf8), QStringLiteral("Я"));
    EXPECT_FALSE(stringWithData(QByteArray("\xd0"), QStringConverter::Utf8).has_value());
    EXPECT_EQ(stringWithData(QByteArray("\xe9"), QStringConverter::Latin1), QStringLiteral("é"));

    // This machine's release, as os-release tells it.
    QFile release(operatingSystemVersionPlistFile());
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(release.readAll());
    const QHash<QString, QString> record = operatingSystemVersionDictionary();
    const QString version = record.value(QStringLiteral("ProductVersion"));
    EXPECT_TRUE(text.contains(QStringLiteral("VERSION_ID=\"") + version + u'"') ||
                text.contains(QStringLiteral("VERSION_ID=") + version + u'\n'))
        << record.value(QStringLiteral("ProductVersion")).toStdString();
    EXPECT_FALSE(record.value(QStringLiteral("ProductName")).isEmpty());
    EXPECT_EQ(operatingSystemVersion(), record.value(QStringLiteral("ProductVersion")));
    const int major = majorVersionAsInt(operatingSystemVersion());
    EXPECT_EQ(isRunningOnTiger(),
              major > 10 || (major == 10 && minorVersionAsInt(operatingSystemVersion()) > 3));
    EXPECT_EQ(isRunningOnLeopard(),
              major > 10 || (major == 10 && minorVersionAsInt(operatingSystemVersion()) > 4));

    // The toolkit's own core library is one of this system's, with its version in its file's name.
    EXPECT_TRUE(QFileInfo(currentSystemFrameworkPath()).isDir());
    EXPECT_EQ(currentSystemFrameworkVersion(QStringLiteral("Qt6Core")), QString::fromLatin1(qVersion()));
    EXPECT_TRUE(currentSystemFrameworkVersion(QStringLiteral("NoSuchLibrary")).isEmpty());
}

TEST(Strings, TruncationCutsHeadMiddleOrTail) {
    const QString s = QStringLiteral("abcdefg");
    EXPECT_EQ(truncatedTo(s, 3, 2), QStringLiteral("abc…"));
    EXPECT_EQ(truncatedTo(s, 3, 0), QStringLiteral("…efg"));
    EXPECT_EQ(truncatedTo(s, 3, 1), QStringLiteral("a…fg"));
    EXPECT_EQ(truncatedTo(s, 10, 2), s);
    const auto width = [](const QString& t) { return static_cast<qreal>(t.size() * 10); };
    EXPECT_EQ(truncatedToWidth(s, 45, 2, width), QStringLiteral("abc…"));
}

TEST(Strings, TextChores) {
    EXPECT_EQ(sortInsensitiveCompare(QStringLiteral("apple"), QStringLiteral("Banana")), -1);
    EXPECT_EQ(sortInsensitiveCompare(QStringLiteral("B"), QStringLiteral("b")), 0);
    EXPECT_EQ(removingCharacters(QStringLiteral("  a-b--c"), [](QChar c) { return c == u'-'; }),
              QStringLiteral("abc"));
    EXPECT_EQ(replacingCharacters(
                  QStringLiteral("a--b-c"), [](QChar c) { return c == u'-'; }, QStringLiteral("+")),
              QStringLiteral("a+b+c"));
    EXPECT_EQ(normalizedScreenName(QStringLiteral("  Ivan Petrov\n")), QStringLiteral("ivanpetrov"));
    EXPECT_EQ(formattedForSms(QStringLiteral("(555) 123-4567")), QStringLiteral("+15551234567"));
    EXPECT_EQ(formattedForSms(QStringLiteral("hello")), QStringLiteral("hello"));
    EXPECT_EQ(stripQuotes(QStringLiteral("\"x\"")), QStringLiteral("x"));
    EXPECT_EQ(stripRealm(QStringLiteral("user/M/a")), QStringLiteral("user"));
    EXPECT_EQ(componentsSeparatedNotInQuotes(QStringLiteral("a,\"b,c\",d"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QStringLiteral("\"b,c\""), QStringLiteral("d")}));
    EXPECT_EQ(componentsSeparatedNotInQuotes(QStringLiteral("a,\"b"), QStringLiteral(",")),
              QStringList{QStringLiteral("a")});
    EXPECT_EQ(indexOfNotInQuotes(QStringLiteral("\"<x>\" <y>"), QStringLiteral("<")), 6);
    EXPECT_TRUE(rangeIsInQuotes(QStringLiteral("a\"bc\"d"), 2, 1));
    EXPECT_FALSE(rangeIsInQuotes(QStringLiteral("a\"bc\"d"), 0, 1));
    EXPECT_TRUE(isMatchedByRegex(QStringLiteral("Hello"), QStringLiteral("^hel")));
    EXPECT_FALSE(isMatchedByRegex(QStringLiteral("Hello"), QStringLiteral("(")));
}

TEST(Punycode, EncodesHostLabelsAndPercentEncodesTheRest) {
    EXPECT_EQ(toPunyCode(QStringLiteral("рф")), QStringLiteral("p1ai"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://example.com/a?b=c", "http://example.com/a?b=c"},
        {"рф", "xn--p1ai"},
        {"президент.рф", "xn--d1abbgf6aiiy.xn--p1ai"},
        {"münchen.de", "xn--mnchen-3ya.de"},
        {"https://user@пример.рф:8080/путь",
         "https://user@xn--e1afmkfd.xn--p1ai:8080/%D0%BF%D1%83%D1%82%D1%8C"},
        {"mailto:иван@example.com", "mailto:%D0%B8%D0%B2%D0%B0%D0%BD@example.com"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toPunyCodeUrlString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(RelativeDate, ChoosesUnitAndForm) {
    const struct {
        double seconds;
        const char* key;
        long long count;
    } cases[] = {
        {0.5, "Now", 0},
        {30, "%d seconds ago", 30},
        {90, "%d minute ago", 1},
        {30 * 3600, "%d hours ago", 30},
        {50 * 3600, "%d days ago", 2},
        {400 * 86400.0, "%d year ago", 1},
        {360 * 86400.0, "%d months ago", 12},
        {-7200, "%d hours from now", 2},
    };
    for (const auto& c : cases) {
        const auto choice = relativeDateChoice(c.seconds, 3);
        EXPECT_EQ(choice.key, QString::fromLatin1(c.key)) << c.seconds;
        EXPECT_EQ(choice.count, c.count) << c.seconds;
    }
    EXPECT_TRUE(relativeDateChoice(0, 3).key.isEmpty());
    EXPECT_TRUE(relativeDateChoice(10, 0).key.isEmpty());
    EXPECT_EQ(relativeDateString(30, 1), QStringLiteral("30 сек. назад"));
    EXPECT_EQ(remainingTimeString(7200), QStringLiteral("Осталось 2 ч"));
    EXPECT_EQ(remainingTimeString(90000), QStringLiteral("Осталось 2 дн."));
    EXPECT_EQ(remainingTimeString(59), QStringLiteral("Осталось 0 мин"));
    EXPECT_TRUE(remainingTimeString(-1).isNull());
    EXPECT_TRUE(mailRelativeString(QDateTime::currentDateTime()).isNull());
}

TEST(Localization, MissingKeysGiveTheKey) {
    EXPECT_EQ(loc(QStringLiteral("no such key in the table")), QStringLiteral("no such key in the table"));
    EXPECT_EQ(loc(QString()), QString());
    EXPECT_EQ(loc(QStringLiteral("Cancel")), QStringLiteral("Отмена"));
}

TEST(Strings, FoldersStayInsideTheDocuments) {
    QTemporaryDir docs;
    EXPECT_TRUE(QDir(createFolderInDocument(docs.path(), QStringLiteral("a/b"))).exists());
    EXPECT_TRUE(createFolderInDocument(docs.path(), QStringLiteral("../escape")).isEmpty());
    EXPECT_TRUE(createFolderInDocument(docs.path(), QStringLiteral("a/../../x")).isEmpty());
    EXPECT_TRUE(createFolderInDocument(docs.path(), QStringLiteral("/etc")).isEmpty());
    EXPECT_FALSE(isPathOfExistingFile(docs.path()));

    // The first documents folder that exists and is writable: a missing one and a file are passed over.
    const QString missing = docs.filePath(QStringLiteral("none"));
    QFile file(docs.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString folder = createFolderInDocument(docs.path(), QStringLiteral("kept"));
    EXPECT_EQ(stringWithDocumentFilePath({missing, file.fileName(), folder, docs.path()}), folder);
    EXPECT_TRUE(stringWithDocumentFilePath({missing, QString()}).isEmpty());
}

TEST(MainThreadOnly, ForwardsOnTheMainThreadAndRefusesOthers) {
    MainThreadOnly<QStringList> list;
    list->append(QStringLiteral("a"));
    EXPECT_EQ(list.get().size(), 1);
    bool refused = false;
    std::thread worker([&] {
        try {
            list->append(QStringLiteral("b"));
        } catch (const MainThreadViolation&) {
            refused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(list.get().size(), 1);
}
