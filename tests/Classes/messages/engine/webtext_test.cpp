/*
 * Checks the text helpers for HTML entities, query strings, JSON and UTF-8 data with plain input
 * and output pairs. Malformed input is either left as it stands or reported by an empty result,
 * depending on the helper.
 */
#include "Classes/messages/text/webtext.h"

#include <gtest/gtest.h>

namespace {

using namespace webtext;

TEST(WebTextTest, EntitiesDecodeOnceAndLeaveMalformedReferencesAlone) {
    // Decoded output is not scanned again, so "&amp;lt;" stops at "&lt;". References to 0, to a
    // surrogate (0xD800) or past the last code point (1114112 is 0x110000) stay as written.
    const std::pair<const char*, const char*> cases[] = {
        {"a &lt; b", "a < b"},
        {"&nbsp;", "\u00a0"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&amp;lt;", "&lt;"},
        {"&amp;lt; &lt;", "&lt; <"},
        {"&amp;#60;", "&#60;"},
        {"x & y", "x & y"},
        {"&#0; &#xD800; &#1114112;", "&#0; &#xD800; &#1114112;"},
        {"&bogus; &#; &#x;", "&bogus; &#; &#x;"},
        {"&times;&divide;&yuml;", "\u00d7\u00f7\u00ff"},
        {"no ampersand", "no ampersand"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(decodeHTMLEntities(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
    EXPECT_EQ(encodeHTMLEntities(QStringLiteral("<a&b>")), QStringLiteral("&lt;a&amp;b&gt;"));
    EXPECT_TRUE(encodeHTMLEntities(QString()).isNull());
}

TEST(WebTextTest, QueryStringsAndEscapes) {
    EXPECT_EQ(urlencode(QStringLiteral("a b;/?:@&=+$,[]#!'()*~-_.я")),
              QStringLiteral("a%20b%3B%2F%3F%3A%40%26%3D%2B%24%2C%5B%5D%23%21%27%28%29%2A~-_.%D1%8F"));
    // The map sorts its keys, so "A" precedes "b"; a list value repeats its key.
    EXPECT_EQ(urlParameters(
                  {{QStringLiteral("b"), QStringLiteral("x y")}, {QStringLiteral("A"), QVariantList{1, 2}}}),
              QStringLiteral("A=1&A=2&b=x%20y"));
    // A key runs up to the next '=', so "a&b" is one key. The pair with the bad escape "%zz" and
    // the trailing "flag" without '=' are dropped, and '+' stays a plus.
    const QVariantMap split = splitUrlParameters(QStringLiteral("a&b=1&c=%zz&d=%D1%8F+&flag"));
    EXPECT_EQ(split.value(QStringLiteral("a&b")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(split.contains(QStringLiteral("c")));
    EXPECT_EQ(split.value(QStringLiteral("d")).toString(), QStringLiteral("я+"));
    EXPECT_FALSE(split.contains(QStringLiteral("flag")));
    EXPECT_TRUE(splitUrlParameters({}).isEmpty());
    EXPECT_FALSE(urldecode(QStringLiteral("%4")));
}

TEST(WebTextTest, JsonAndUtf8) {
    const auto value = convertFromJSON(QStringLiteral("{\"a\":[1,\"b\"]}"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toMap().value(QStringLiteral("a")).toList().size(), 2);
    EXPECT_FALSE(convertFromJSON(QStringLiteral("{broken")));
    EXPECT_EQ(convertToJSON(QVariantMap{{QStringLiteral("k"), 1}}).value_or(QString()),
              QStringLiteral("{\"k\":1}"));
    // The 7 bytes are two for the letter, a zero byte and "tail"; reading ends at the zero.
    EXPECT_EQ(stringWithUTF8Data(QByteArray("\xd1\x8f\0tail", 7)), QStringLiteral("я"));
    EXPECT_TRUE(stringWithUTF8Data({}).isEmpty());
}

} // namespace
