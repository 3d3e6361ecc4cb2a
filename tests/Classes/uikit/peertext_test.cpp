#include "Classes/uikit/text/peertext.h"

#include <gtest/gtest.h>

namespace {

using namespace uikit::text;

// A peer's direction marks: overrides go with their ends; paired embeddings and isolates stay; unpaired
// ones go.
TEST(PeerTextTest, OverridesAndUnpairedMarksGo) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"\u202Eevil\u202C.exe", u"evil.exe"},
        {u"\u202Dabc", u"abc"},
        {u"a\u202Bשלום\u202Cb", u"a\u202Bשלום\u202Cb"},
        {u"\u2067שלום\u2069 x", u"\u2067שלום\u2069 x"},
        {u"x\u202Cy\u2069z", u"xyz"},
        // Unclosed: to the end of the text, or of its line.
        {u"\u202Bab\ncd\u2066", u"ab\ncd"},
        // An isolate's end closes what it holds, which then counts as unpaired.
        {u"\u2068a\u202Bb\u2069c", u"\u2068ab\u2069c"},
        {u"\u2068\u202Eevil\u2069", u"\u2068evil\u2069"},
        {u"без меток", u"без меток"},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf16(c.in);
        EXPECT_EQ(withoutBidiOverrides(in), QString::fromUtf16(c.out)) << in.toStdString();
    }
    EXPECT_EQ(isolatedPeerText(QString::fromUtf16(u"\u202Eevil\u202C.exe")),
              QString::fromUtf16(u"\u2068evil.exe\u2069"));
}

TEST(PeerTextTest, ACutKeepsWholeCharacters) {
    EXPECT_EQ(cappedText(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    EXPECT_EQ(cappedText(QStringLiteral("abcdef"), 4), QStringLiteral("abc…"));
    // A surrogate pair and a letter with its accent stay whole.
    EXPECT_EQ(cappedText(QString::fromUtf16(u"ab\U0001F600cd"), 4), QStringLiteral("ab…"));
    EXPECT_EQ(cappedText(QString::fromUtf16(u"abe\u0301cd"), 4), QStringLiteral("ab…"));
    EXPECT_EQ(cappedText(QString::fromUtf16(u"abe\u0301cd"), 5), QString::fromUtf16(u"abe\u0301…"));
    EXPECT_EQ(cappedText(QString(200'000, u'x'), 500).size(), 500);
}

} // namespace
