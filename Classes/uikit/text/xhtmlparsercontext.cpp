/*
 * Builds an XHTML fragment by appending to one string, escaping text and attribute values as they
 * are written. Characters set beforehand wait until xhtmlText() or flushCharacters() sends them
 * through the line-break and link passes, while addText() goes to the link pass at once. That pass
 * takes tokens from scanTokens and writes each as an image, a link or plain text. Bold, italic and
 * link elements keep their nesting in a current mode and a stack of outer modes, so they have to
 * be closed innermost first.
 */
#include "Classes/uikit/text/xhtmlparsercontext.h"

#include "Classes/uikit/text/emoticons.h"
#include "Classes/uikit/text/tokenscanner.h"

#include <atomic>

namespace uikit::text {

namespace {
// Shared by all instances and atomic, so converters on several threads can read it. A change
// affects only names built afterwards.
std::atomic<bool> g_doubleScale{false};
}

// An unknown code gives a null string.
QString XHTMLParserContext::emoticonNameFromText(const QString& code) {
    return xhtmlEmoticons().imageByCode.value(code);
}

void XHTMLParserContext::setImageScale(double scale) {
    g_doubleScale = (scale == 2.0);
}

QString XHTMLParserContext::bundleNameFromEmoticonName(const QString& name) {
    return (g_doubleScale ? QStringLiteral("bundle://%1@2x.png") : QStringLiteral("bundle://%1.png"))
        .arg(name);
}

// Works in one pass over the source characters, so the ampersand of an entity just written is not
// escaped a second time.
QString XHTMLParserContext::sanitizeEntities(const QString& text) {
    if (text.isNull()) {
        return {};
    }
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The quotes come after the text escaping; the other way round, the ampersands of their entities
// would be escaped again.
QString XHTMLParserContext::sanitizeAttribute(const QString& text) {
    QString out = sanitizeEntities(text);
    out.replace(u'"', QLatin1String("&quot;"));
    out.replace(u'\'', QLatin1String("&#39;"));
    return out;
}

// Writes at once: characters set but not yet flushed end up after this text, and line feeds in it
// do not become breaks.
void XHTMLParserContext::addText(const QString& text) {
    parseUrls(text);
}

void XHTMLParserContext::addHorizontalRule() {
    addHorizontalRuleInternal();
}

// The pending characters are cleared by the flush, so a second call adds nothing twice. The
// reference is to the member and shows later additions.
const QString& XHTMLParserContext::xhtmlText() {
    flushCharacters();
    return xhtml_;
}

void XHTMLParserContext::flushCharacters() {
    if (!chars_.isEmpty()) {
        parseText(chars_, mode_ != ContextMode::Link);
    }
    chars_.clear();
}

// With line breaks off, parseClickableLinks_ alone chooses between the link pass and plain text;
// with them on, linkify does.
void XHTMLParserContext::parseText(const QString& text, bool linkify) {
    if (!parseLineBreaks_) {
        if (parseClickableLinks_) {
            parseUrls(text);
        } else {
            addTextInternal(text);
        }
        return;
    }
    // Empty pieces are kept and a break goes between pieces only: "a", two line feeds and "b" give
    // three pieces and two breaks.
    const QStringList pieces = text.split(u'\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (linkify) {
            parseUrls(pieces[i]);
        } else {
            addTextInternal(pieces[i]);
        }
        if (i + 1 < pieces.size()) {
            addBreakInternal();
        }
    }
}

// The variable done marks the end of what has been written. Tokens come in order and do not
// overlap, so each stretch between them is written once, and the rest follows after the scan.
void XHTMLParserContext::parseUrls(const QString& text) {
    const EmoticonTable& emoticons = xhtmlEmoticons();
    qsizetype done = 0;
    scanTokens(text, emoticons.scanOrder, PhoneMode::WholeTokenOnly, [&](const Token& t) {
        if (t.start > done) {
            addTextInternal(text.mid(done, t.start - done));
        }
        done = t.start + t.length;
        const QString token = text.mid(t.start, t.length);
        const auto image = emoticons.imageByCode.constFind(token);
        const bool isEmoticon = image != emoticons.imageByCode.constEnd();
        if (isEmoticon && parseEmoticons_) {
            addImageInternal(bundleNameFromEmoticonName(*image), *image);
            return;
        }
        // Tried before the address, since a vanity number can look like a dotted name:
        // "555.HELPNOW" is linked to "tel:555.4357669".
        if (parsePhoneNumbers_ && isPhoneNumber(token)) {
            QString number = token;
            if (number.startsWith(u' ')) {
                number.remove(0, 1);
            }
            if (number.endsWith(u' ')) {
                number.chop(1);
            }
            addLinkInternal(number, QStringLiteral("tel:") + unletterPhoneNumber(number),
                            QStringLiteral("tel"));
            return;
        }
        // An emoticon code is never tried as an address, even when images are switched off; it
        // then ends up as text.
        if (parseURLs_ && !isEmoticon) {
            const QString href = normalizeUrl(token);
            if (!href.isNull()) {
                addLinkInternal(token, href);
                return;
            }
        }
        addTextInternal(token);
    });
    if (done < text.size()) {
        addTextInternal(text.mid(done));
    }
}

void XHTMLParserContext::addTextInternal(const QString& text) {
    xhtml_ += sanitizeEntities(text);
}

void XHTMLParserContext::addBreakInternal() {
    xhtml_ += QLatin1String("<br />");
}

void XHTMLParserContext::addHorizontalRuleInternal() {
    xhtml_ += QLatin1String("<br class=\"horizontalRule\" />");
    skipLineBreak_ = true;
}

// A null source writes nothing. A null altText leaves the attribute out, whereas an empty one
// writes it empty.
void XHTMLParserContext::addImageInternal(const QString& source, const QString& altText) {
    if (source.isNull()) {
        return;
    }
    xhtml_ += QLatin1String("<img src=\"") + sanitizeAttribute(source) + u'"';
    if (!altText.isNull()) {
        xhtml_ += QLatin1String(" alt=\"") + sanitizeAttribute(altText) + u'"';
    }
    xhtml_ += QLatin1String(" />");
}

void XHTMLParserContext::addLinkInternal(const QString& text, const QString& href, const QString& cssClass) {
    if (href.isNull()) {
        return;
    }
    xhtml_ += QLatin1String("<a href=\"") + sanitizeAttribute(href) + u'"';
    if (!cssClass.isEmpty()) {
        xhtml_ += QLatin1String(" class=\"") + sanitizeAttribute(cssClass) + u'"';
    }
    xhtml_ += u'>' + sanitizeEntities(text) + QLatin1String("</a>");
}

void XHTMLParserContext::push(ContextMode mode) {
    stack_.append(mode_);
    mode_ = mode;
}

// With nothing left on the stack the mode falls back to None, so a surplus close does no harm to
// the stack.
void XHTMLParserContext::pop() {
    mode_ = stack_.isEmpty() ? ContextMode::None : stack_.takeLast();
}

void XHTMLParserContext::openBoldInternal() {
    xhtml_ += QLatin1String("<b>");
    push(ContextMode::Bold);
}

// The end tag is written only when bold is the innermost mode, but one level is popped in any
// case. The italic and link forms follow the same rule.
void XHTMLParserContext::closeBoldInternal() {
    if (mode_ == ContextMode::Bold) {
        xhtml_ += QLatin1String("</b>");
    }
    pop();
}

void XHTMLParserContext::openItalicInternal() {
    xhtml_ += QLatin1String("<i>");
    push(ContextMode::Italic);
}

void XHTMLParserContext::closeItalicInternal() {
    if (mode_ == ContextMode::Italic) {
        xhtml_ += QLatin1String("</i>");
    }
    pop();
}

// A null href opens nothing and pushes no mode, so it must not be paired with closeLinkInternal(),
// which would pop the mode outside it.
void XHTMLParserContext::openLinkInternal(const QString& href) {
    if (href.isNull()) {
        return;
    }
    xhtml_ += QLatin1String("<a href=\"") + sanitizeAttribute(href) + QLatin1String("\">");
    push(ContextMode::Link);
}

void XHTMLParserContext::closeLinkInternal() {
    if (mode_ == ContextMode::Link) {
        xhtml_ += QLatin1String("</a>");
    }
    pop();
}

void XHTMLParserContext::closeTagInternal() {
    switch (mode_) {
    case ContextMode::Bold:
        closeBoldInternal();
        break;
    case ContextMode::Italic:
        closeItalicInternal();
        break;
    case ContextMode::Link:
        closeLinkInternal();
        break;
    case ContextMode::None:
        break;
    }
}

// With italic open inside bold the stack holds None and Bold: italic is closed first, then bold,
// and the stack is empty. closeTagInternal() pops nothing in mode None, so pop() is called there
// to let the loop end.
void XHTMLParserContext::finishHTMLParsing() {
    while (!stack_.isEmpty()) {
        if (mode_ != ContextMode::None) {
            closeTagInternal();
        } else {
            pop();
        }
    }
}

} // namespace uikit::text
