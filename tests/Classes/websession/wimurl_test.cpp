/*
 * Checks the text helpers for web requests by fixed inputs and expected outputs: HTML entities,
 * building and splitting query strings, JSON parsing, and the strings made for signed requests.
 * The calls share no state, so the tests can run in any order.
 */
#include "Classes/websession/wimsigning.h"
#include "Classes/websession/wimurl.h"

#include <gtest/gtest.h>

TEST(WimUrl, EntitiesDecodeByTableThenByNumber) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } const cases[] = {
        {u"a &lt; b", u"a < b"},    {u"&nbsp;", u"\u00a0"},
        {u"&#65;&#x42;", u"AB"},    {u"&amp;lt;", u"&lt;"}, // one level only
        {u"&amp;lt; &lt;", u"< <"}, // an entity of the input is replaced everywhere in the copy
        {u"x & y", u"x & y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wimurl::decodeHTMLEntities(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
    }
    // Only a small x marks a hexadecimal number: "&#x42;" gives "B", while the capital X here
    // gives a single null character.
    EXPECT_EQ(wimurl::decodeHTMLEntities(QStringLiteral("&#X42;")), QString(QChar(0)));
    EXPECT_EQ(wimurl::encodeHTMLEntities(QStringLiteral("<a&b>")), QStringLiteral("&lt;a&amp;b&gt;"));
}

TEST(WimUrl, QueriesAreBuiltSortedAndSplitBack) {
    const QVariantMap parameters{{QStringLiteral("b"), QStringLiteral("x y")},
                                 {QStringLiteral("A"), QVariantList{1, 2}}};
    // Keys come out in the map's order, capitals before small letters, and a list repeats its key
    // once per element.
    EXPECT_EQ(wimurl::urlParameters(parameters), QStringLiteral("A=1&A=2&b=x%20y"));
    EXPECT_EQ(wimurl::urlencode(QStringLiteral(";/?:@&=+$,[]#!'()* ~")),
              QStringLiteral("%3B%2F%3F%3A%40%26%3D%2B%24%2C%5B%5D%23%21%27%28%29%2A%20~"));
    const QVariantMap split = wimurl::splitUrlParametersIntoDictionary(QStringLiteral("a&b=1"));
    EXPECT_EQ(split, (QVariantMap{{QStringLiteral("a&b"), QStringLiteral("1")}}));
    EXPECT_EQ(wimurl::splitUrlParametersIntoDictionary(QStringLiteral("a=1&flag")).size(), 1);
    // One malformed percent escape makes the whole result empty.
    EXPECT_TRUE(wimurl::splitUrlParametersIntoDictionary(QStringLiteral("a=%zz")).isEmpty());
    EXPECT_TRUE(wimurl::splitUrlParametersIntoDictionary(QString()).isEmpty());
    // Text that does not parse gives an invalid QVariant.
    EXPECT_FALSE(wimurl::convertFromJSON(QStringLiteral("{broken")).isValid());
}

TEST(WimSigning, SignedUrlsCarryTheEmptySignatureSlot) {
    EXPECT_EQ(wimsigning::sha256WithDictionaryParameters(QStringLiteral("http://h/p"),
                                                         {{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}},
                                                         QStringLiteral("secret"), false),
              QStringLiteral("http://h/p?a=1&b=2&sig_sha256=(null)"));
    EXPECT_EQ(wimsigning::sha256WithDictionaryParameters(QStringLiteral("http://h/p"),
                                                         {{QStringLiteral("a"), 1}}, QString(), true),
              QStringLiteral("http://h/p?a=1&sig_sha256=(null)"));
    // Without parameters the result is an empty string, not the bare URL.
    EXPECT_TRUE(
        wimsigning::sha256WithDictionaryParameters(QStringLiteral("http://h/p"), {}, {}, false).isEmpty());
    // The method, the address and the query are each encoded and then joined by "&". The query was
    // encoded already, so its "%20" becomes "%2520".
    EXPECT_EQ(
        wimsigning::signatureBaseString(QStringLiteral("http://h/p?a=1&b=%20"), QStringLiteral("s"), true),
        QStringLiteral("POST&http%3A%2F%2Fh%2Fp&a%3D1%26b%3D%2520"));
}
