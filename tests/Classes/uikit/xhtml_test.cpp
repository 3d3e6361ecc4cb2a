// Message text to XHTML and to styled nodes: what a reader sees of a peer's text.
#include "Classes/uikit/text/emoticons.h"
#include "Classes/uikit/text/parsercontext.h"
#include "Classes/uikit/text/tokenscanner.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"

#include <QIODevice>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace uikit::text;

namespace {

// Runs text through a fresh context with the switches set before the text goes in, and returns the
// markup. The tests around it follow peer text from scanTokens, which finds links and emoticons,
// to the two outputs built on it: escaped XHTML, and a chain of styled nodes with a different
// emoticon table. The last test holds the scanner against a regular expression on random text, so
// a change to token rules has to be made in both places.
QString xhtml(const QString& text, bool emoticons = true, bool phones = true) {
    XHTMLParserContext context;
    context.setParseEmoticons(emoticons);
    context.setParsePhoneNumbers(phones);
    context.addText(text);
    return context.xhtmlText();
}

// Both strings are UTF-8 and are decoded with fromUtf8 before they are compared.
struct Case {
    const char* input;
    const char* expected;
};

} // namespace

TEST(XHTMLParserContext, TurnsTextIntoEscapedTextLinksAndEmoticons) {
    const Case cases[] = {
        {"", ""},
        {"a < b & c", "a &lt; b &amp; c"},
        {"Hi :-)", "Hi <img src=\"bundle://smile_big.png\" alt=\"smile_big\" />"},
        {"a < b :-) www.example.com.", "a &lt; b <img src=\"bundle://smile_big.png\" alt=\"smile_big\" /> "
                                       "<a href=\"http://www.example.com\">www.example.com</a>."},
        {"mail me: user@example.com", "mail me: <a href=\"mailto:user@example.com\">user@example.com</a>"},
        {"see http://EXAMPLE.COM now", "see <a href=\"http://EXAMPLE.COM\">http://EXAMPLE.COM</a> now"},
        {"EXAMPLE.COM", "EXAMPLE.COM"},
        {"example.zz", "example.zz"},
        {"version 1.5 and 2.0.1", "version 1.5 and 2.0.1"},
        {"call tel:+79161234567", "call <a href=\"tel:+79161234567\">tel:+79161234567</a>"},
        {":-$", "<img src=\"bundle://money-mouth_big.png\" alt=\"money-mouth_big\" />"},
        {"президент.рф", "президент.рф"},
        {"http://президент.рф", "http://президент.рф"},
        // Bare phone numbers are no links.
        {"+7 916 123-45-67", "+7 916 123-45-67"},
        // A link reaches the end of its word: digits in a path stay in the link ...
        {"example.com/page1", "<a href=\"http://example.com/page1\">example.com/page1</a>"},
        // ... and a last label with a digit is no domain at all.
        {"example.com1", "example.com1"},
        {"(see example.org)", "(see <a href=\"http://example.org\">example.org</a>)"},
        {"ftp://files.example.net/a.txt...",
         "<a href=\"ftp://files.example.net/a.txt\">ftp://files.example.net/a.txt</a>..."},
        {"o_O :Пиво:", "<img src=\"bundle://surprised.png\" alt=\"surprised\" /> "
                       "<img src=\"bundle://drink.png\" alt=\"drink\" />"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xhtml(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

TEST(XHTMLParserContext, EmoticonsOffLeavesCodesAsTextNeverAsLinks) {
    // Phone parsing stays on through the default argument, and still the digit in 8-) gives no
    // link.
    EXPECT_EQ(xhtml(":-) 8-)", false), QStringLiteral(":-) 8-)"));
}

TEST(XHTMLParserContext, PeerTextNeverBecomesMarkup) {
    // A quote inside an address cannot end the attribute it is written into.
    const QString out = xhtml(QStringLiteral("http://a.com/\"onmouseover=alert(1)// <script>x</script>"));
    EXPECT_EQ(out, QStringLiteral("<a href=\"http://a.com/\">http://a.com/</a>\"onmouseover=alert(1)// "
                                  "&lt;script&gt;x&lt;/script&gt;"));
    EXPECT_EQ(XHTMLParserContext::sanitizeAttribute(QStringLiteral("a\"b'c<")),
              QStringLiteral("a&quot;b&#39;c&lt;"));
    XHTMLParserContext context;
    // This call takes the address as given, without the scanner that would have cut it at the
    // quote. The escaping done when the attribute is written is what keeps onclick inside the
    // value.
    context.addLinkInternal(QStringLiteral("x"), QStringLiteral("http://a.com/\" onclick=\"y"));
    EXPECT_EQ(context.xhtmlText(), QStringLiteral("<a href=\"http://a.com/&quot; onclick=&quot;y\">x</a>"));
}

TEST(XHTMLParserContext, ElementsAndLineBreaks) {
    XHTMLParserContext context;
    // Leaves no trace in the output expected below.
    context.addHTML(QStringLiteral("<b>ignored</b>"));
    context.openBoldInternal();
    context.openItalicInternal();
    context.addTextInternal(QStringLiteral("x"));
    // Closes the elements still open, innermost first: italic, then bold.
    context.finishHTMLParsing();
    context.addHorizontalRule();
    // An image without an address writes nothing, not even its alternative text.
    context.addImageInternal(QString(), QStringLiteral("alt"));
    EXPECT_EQ(context.xhtmlText(), QStringLiteral("<b><i>x</i></b><br class=\"horizontalRule\" />"));
    EXPECT_EQ(context.currentContextMode(), XHTMLParserContext::ContextMode::None);

    XHTMLParserContext lines;
    lines.setParseLineBreaks(true);
    lines.setChars(QStringLiteral("a\nb :)"));
    EXPECT_EQ(lines.xhtmlText(),
              QStringLiteral("a<br />b <img src=\"bundle://smile_big.png\" alt=\"smile_big\" />"));
}

TEST(XHTMLParserContext, ImageNamesFollowTheScale) {
    XHTMLParserContext::setImageScale(2.0);
    EXPECT_EQ(XHTMLParserContext::bundleNameFromEmoticonName(QStringLiteral("smile_big")),
              QStringLiteral("bundle://smile_big@2x.png"));
    // The scale is static and so shared by all contexts. Left at 2.0, it would put @2x into the
    // image names that other tests expect without it.
    XHTMLParserContext::setImageScale(1.0);
    EXPECT_EQ(XHTMLParserContext::bundleNameFromEmoticonName(QStringLiteral("smile_big")),
              QStringLiteral("bundle://smile_big.png"));
}

TEST(TokenScanner, PhoneNumbersAndKeypadLetters) {
    // Keypad letters become their digits, H 4, E 3, L 5 and P 7, and the hyphen stays. Spaces are
    // dropped, as the next line shows.
    EXPECT_EQ(unletterPhoneNumber(QStringLiteral("555-HELP")), QStringLiteral("555-4357"));
    EXPECT_EQ(unletterPhoneNumber(QStringLiteral("8 916 123")), QStringLiteral("8916123"));
    EXPECT_TRUE(isPhoneNumber(QStringLiteral("+79161234567")));
    EXPECT_TRUE(isPhoneNumber(QStringLiteral("555-1234")));
    // Length is bounded on both sides: seven digits pass, while five are too few and 5000 too
    // many.
    EXPECT_FALSE(isPhoneNumber(QStringLiteral("12345")));
    EXPECT_FALSE(isPhoneNumber(QString(5000, u'1')));
    EXPECT_EQ(normalizeUrl(QStringLiteral("www.example.com")), QStringLiteral("http://www.example.com"));
    // Failure is reported as a null string, here for a space in the host and below for %zz, which
    // is no percent escape because z is not a hexadecimal digit.
    EXPECT_TRUE(normalizeUrl(QStringLiteral("exa mple.com")).isNull());
    EXPECT_TRUE(normalizeUrl(QStringLiteral("a.com/%zz")).isNull());
}

TEST(TokenScanner, LongUnbrokenWordsGiveTheSameTokensAsShortOnes) {
    // A long word ending in a domain is still found whole, and a long run of letters gives no token.
    const QString word = QString(20000, u'a') + QStringLiteral(".com");
    int tokens = 0;
    scanTokens(word, xhtmlEmoticons().scanOrder, PhoneMode::WholeTokenOnly, [&](const Token& t) {
        ++tokens;
        EXPECT_EQ(t.start, 0);
        EXPECT_EQ(t.length, word.size());
    });
    EXPECT_EQ(tokens, 1);
    tokens = 0;
    scanTokens(QString(20000, u'a'), xhtmlEmoticons().scanOrder, PhoneMode::WholeTokenOnly,
               [&](const Token&) { ++tokens; });
    EXPECT_EQ(tokens, 0);
}

TEST(ParserContext, BuildsNodesWithItsOwnTable) {
    ParserContext context;
    context.addText(QStringLiteral("8-) :* x"));
    const auto nodes = context.chain();
    // Asserted, not expected, because the nodes are indexed next. This table knows 8-) but not :*,
    // so the unknown code joins the text after the image, leading space included.
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0]->kind, StyledNode::Kind::Image);
    EXPECT_EQ(nodes[0]->url, QStringLiteral("bundle://cool.png"));
    EXPECT_EQ(nodes[1]->kind, StyledNode::Kind::Text);
    EXPECT_EQ(nodes[1]->text, QStringLiteral(" :* x"));

    ParserContext lines;
    lines.parseLineBreaks = true;
    lines.setChars(QStringLiteral("a\nb"));
    lines.flushCharacters();
    const auto kinds = lines.chain();
    // The text before the break, the break and the text after it. The flush above puts the last
    // characters into the chain before it is read.
    ASSERT_EQ(kinds.size(), 3);
    EXPECT_EQ(kinds[1]->kind, StyledNode::Kind::LineBreak);

    // Here a bare phone number does become a link, unlike in the XHTML output. The address keeps
    // the hyphens as they were typed.
    ParserContext phones;
    phones.addText(QStringLiteral("ring 8-916-123-45-67 now"));
    const auto parts = phones.chain();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1]->kind, StyledNode::Kind::Link);
    EXPECT_EQ(parts[1]->url, QStringLiteral("tel:8-916-123-45-67"));
    EXPECT_EQ(parts[1]->className, QStringLiteral("hyperlink:"));
}

TEST(HTMLElement, ArchivesAndKeepsItsDefaults) {
    HTMLElement fresh;
    // An element that covers nothing is marked by this location with a length of 0, since 0 alone
    // is a valid position.
    EXPECT_EQ(fresh.location, HTMLElement::kNotFound);
    EXPECT_EQ(fresh.length, 0u);
    HTMLElement e{3, 5, 7, QStringLiteral("http://a.com")};
    QByteArray bytes;
    {
        // In a scope of its own, so the writing stream is gone before the bytes are read back.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << e;
    }
    QDataStream in(bytes);
    HTMLElement back;
    in >> back;
    EXPECT_EQ(back.htmlElementType, 3);
    EXPECT_EQ(back.location, 5u);
    EXPECT_EQ(back.length, 7u);
    EXPECT_EQ(back.link, e.link);
    EXPECT_EQ(stringByStrippingHTML(QStringLiteral("<b>x</b>")), QStringLiteral("<b>x</b>"));
}

namespace {

// The detection pattern written as a backtracking regular expression, with one change: a dotted name
// reaches to the end of its word. The scanner must find exactly its tokens.
QList<std::pair<qsizetype, qsizetype>> referenceTokens(const QString& text, const QStringList& codes) {
    // Written for use inside a character class: the bracket is escaped so that it does not close
    // the class early.
    const QString stop = QStringLiteral(" ,'\">\\])\\n\\r");
    const QString body = QStringLiteral("[^%1]*").arg(stop);
    // One character that is neither a stop nor a full stop. As the last character of an address it
    // makes the match back off from trailing full stops. The label below also excludes digits, so
    // 2.0.1 is no dotted name.
    const QString end = QStringLiteral("[^%1.]").arg(stop);
    const QString label = QStringLiteral("[^%1.0-9]").arg(stop);
    QStringList escaped;
    for (const QString& code : codes) {
        // Codes such as :-) contain characters with a meaning in patterns.
        escaped.append(QRegularExpression::escape(code));
    }
    // At the same position the earlier alternative wins, so addresses come before emoticons. The
    // order also fixes the group numbers: the dotted name must remain group 5, which the loop
    // below tests.
    const QString pattern =
        QStringLiteral(
            "(%1%2://%1%2)|((?:https?|yav|mailto|tel|sms|ftp|radar|rdar|feeds?)://%1%2)|(www\\.%1%2)|"
            "((?:yav|mailto|tel|sms):%1%2)|(%2+(?:\\.%2+)*\\.%3+)|(%4)")
            .arg(body, end, label, escaped.join(u'|'));
    // Compiled once, from the codes of the first call, so later calls must pass the same list.
    static const QRegularExpression re(pattern);
    QList<std::pair<qsizetype, qsizetype>> out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const auto m = re.match(text, pos);
        // An empty match would leave the position where it is and the loop would not end.
        if (!m.hasMatch() || m.capturedLength() == 0) {
            break;
        }
        qsizetype stopAt = m.capturedEnd();
        // A group that took no part reports -1, which cannot equal the start of a match, so this
        // holds for dotted names alone.
        if (m.capturedStart(5) == m.capturedStart()) {
            // A dotted name takes the rest of its word, less trailing full stops.
            qsizetype wordEnd = m.capturedStart();
            while (wordEnd < text.size() && !stop.contains(text[wordEnd]) && text[wordEnd] != u'\n' &&
                   text[wordEnd] != u'\r') {
                ++wordEnd;
            }
            // In "a.a1." the pattern matches "a.a", the word runs to 5, and dropping the full stop
            // gives a token of length 4, "a.a1".
            while (wordEnd > m.capturedStart() && text[wordEnd - 1] == u'.') {
                --wordEnd;
            }
            stopAt = std::max(stopAt, wordEnd);
        }
        out.append({m.capturedStart(), stopAt - m.capturedStart()});
        // The search resumes right after the token, so tokens do not overlap.
        pos = stopAt;
    }
    return out;
}

} // namespace

TEST(TokenScanner, FindsTheSameTokensAsThePatternOnRandomText) {
    // A small set of letters, stops and emoticon parts, so that short random texts often come
    // close to being a link or a code.
    const QString alphabet = QStringLiteral("aw.:/1 ,)-(8;@xO*tel");
    const QStringList codes = xhtmlEmoticons().scanOrder;
    // With a fixed seed this generator gives the same sequence on every platform, so a failing
    // text comes back on the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) {
            text += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        }
        // Random letters rarely spell this prefix, so 2858 of the 20000 rounds are given it.
        if (round % 7 == 0) {
            text = QStringLiteral("www.") + text;
        }
        QList<std::pair<qsizetype, qsizetype>> found;
        scanTokens(text, codes, PhoneMode::WholeTokenOnly, [&](const Token& t) {
            found.append({t.start, t.length});
        });
        ASSERT_EQ(found, referenceTokens(text, codes)) << text.toStdString();
    }
}
