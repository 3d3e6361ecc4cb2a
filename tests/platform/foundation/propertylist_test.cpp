// Property lists from outside: what is nested or expands beyond what a parse may take is refused before
// the parse, and ordinary lists, shared objects among them, still read.
#include "platform/foundation/propertylist.h"
#include "tests/support/propertylists.h"

#include <QDateTime>
#include <QVariantMap>
#include <gtest/gtest.h>

using platform::propertyListValue;
using namespace tivra::test;

namespace {

// A dictionary {"a": [s, s, ...]} whose string object `s` is referred to `times` times, as a writer that
// shares equal values lays it out.
QByteArray sharedStrings(int times) {
    QByteArray dict("\xD1\x01\x02", 3);
    return binaryList({dict,
                       QByteArray("\x51"
                                  "a",
                                  2),
                       arrayOf(QList<int>(times, 3)), QByteArray("\x52hi", 3)});
}

} // namespace

TEST(PropertyList, OrdinaryListsRead) {
    const QByteArray xml("<?xml version=\"1.0\"?><!-- <array><array> --><plist version=\"1.0\"><dict>"
                         "<key>deep</key>" +
                         QByteArray("<array>").repeated(20) + "<true/><string>x</string>" +
                         QByteArray("</array>").repeated(20) + "<key>many</key><array>" +
                         QByteArray("<false/>").repeated(5000) + "</array></dict></plist>");
    const std::optional<QVariant> fromXml = propertyListValue(xml);
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(fromXml->toMap().value(QStringLiteral("many")).toList().size(), 5000);
    QVariant inner = fromXml->toMap().value(QStringLiteral("deep"));
    for (int level = 1; level < 20; ++level) {
        inner = inner.toList().value(0);
    }
    EXPECT_EQ(inner.toList(), (QVariantList{true, QStringLiteral("x")}));

    const std::optional<QVariant> shared = propertyListValue(sharedStrings(15));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->toMap().value(QStringLiteral("a")).toList(), QVariantList(15, QStringLiteral("hi")));
    // A text may hold a NUL character (here in UTF-16).
    const std::optional<QVariant> nul =
        propertyListValue(binaryList({QByteArray("\xA1\x01", 2), QByteArray("\x63\0a\0\0\0b", 7)}));
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->toList().value(0).toString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // Three levels of twelve references each: 1,885 values, well within bounds.
    EXPECT_TRUE(propertyListValue(expandingBinaryList(3, 12)));
}

// What is written reads back the same: dates before and after the format's epoch to the second,
// whole numbers, texts with markup, data and nesting.
TEST(PropertyList, AWrittenListReadsBackAsItWas) {
    const QVariantMap value{
        {QStringLiteral("history"),
         QVariantList{
             QVariantMap{{QStringLiteral("t"), QStringLiteral("a <b> & \"c\"")},
                         {QStringLiteral("d"), QDateTime::fromSecsSinceEpoch(54, Qt::UTC)},
                         {QStringLiteral("c"), QVariant::fromValue<qulonglong>(0)}},
             QVariantMap{{QStringLiteral("d"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)},
                         {QStringLiteral("g"), QVariant::fromValue<qulonglong>(4096)}}}},
        {QStringLiteral("flag"), true},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("bytes"), QByteArray("\0\x01\xff", 3)}};
    const std::optional<QVariant> read = propertyListValue(platform::propertyListXml(value));
    ASSERT_TRUE(read);
    const QVariantMap back = read->toMap();
    EXPECT_EQ(back, value);
}

TEST(PropertyList, NestingAndExpansionBeyondBoundsAreRefusedBeforeTheParse) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"XML 200,000 arrays deep", deepXmlList(200'000)},
        {"XML 100 arrays deep", deepXmlList(100)},
        {"XML deep arrays with attributes that end in a slash",
         "<plist>" + QByteArray("<array a=\"/>\">").repeated(1000) + "</plist>"},
        {"binary, 12 references a level, 7 levels", expandingBinaryList(7, 12)},
        {"binary, 12 references a level, 6 levels", expandingBinaryList(6, 12)},
        {"binary, a chain 100 arrays deep", expandingBinaryList(100, 1)},
        {"binary, an array holding itself", binaryList({arrayOf({0})})},
        {"binary, two arrays holding each other", binaryList({arrayOf({1}), arrayOf({0})})},
        {"binary, a reference past the objects", binaryList({arrayOf({5})})},
        {"binary, a count past the file",
         binaryList({QByteArray("\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)})},
        {"binary, a 64 KB text referred to 15^3 times",
         binaryList({arrayOf(QList<int>(15, 1)), arrayOf(QList<int>(15, 2)), arrayOf(QList<int>(15, 3)),
                     QByteArray("\x5F\x12\x00\x01\x00\x00", 6) + QByteArray(1 << 16, 'x')})},
        {"binary, a key holding a NUL", binaryList({QByteArray("\xD1\x01\x02", 3),
                                                    QByteArray("\x53"
                                                               "a\0b",
                                                               4),
                                                    QByteArray("\x51x", 2)})},
        {"binary, a UTF-16 key holding a NUL",
         binaryList({QByteArray("\xD1\x01\x02", 3), QByteArray("\x61\0\0", 3), QByteArray("\x51x", 2)})},
        {"binary, a truncated trailer", expandingBinaryList(2, 2).chopped(5)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::propertyListWithinBounds(c.bytes)) << c.what;
        EXPECT_FALSE(propertyListValue(c.bytes)) << c.what;
    }
}
