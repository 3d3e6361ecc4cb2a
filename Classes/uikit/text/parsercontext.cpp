/*
 * Builds a tree of styled nodes from text given through addText, or through setChars and then
 * flushCharacters. Top-level nodes form a chain from root_ to last_ by their next links; while a
 * pushed node is open, new nodes become children of top_ instead. Text is cut into lines if asked,
 * then into emoticons, phone numbers, addresses and the plain stretches between. The stream
 * operators at the end stand apart and save an HTMLElement as a map of named values.
 */
#include "Classes/uikit/text/parsercontext.h"

#include "Classes/uikit/text/emoticons.h"
#include "Classes/uikit/text/tokenscanner.h"

#include <QVariantMap>

namespace uikit::text {

namespace {

StyledNodePtr makeNode(StyledNode::Kind kind, const QString& text = {}, const QString& url = {},
                       const QString& className = {}) {
    auto node = std::make_shared<StyledNode>();
    node->kind = kind;
    node->text = text;
    node->url = url;
    node->className = className;
    return node;
}

// flushCharacters compares this exactly, colon included, so a link pushed by a caller must carry
// this class name to have its text kept whole.
const QString kHyperlink = QStringLiteral("hyperlink:");

} // namespace

QString ParserContext::emoticonNameFromText(const QString& code) {
    return nodeEmoticons().imageByCode.value(code);
}

QString ParserContext::bundleNameFromEmoticonName(const QString& name) {
    return QStringLiteral("bundle://%1.png").arg(name);
}

void ParserContext::addText(const QString& text) {
    // Skips parseText, so parseLineBreaks and parseClickableLinks have no say over text added this
    // way.
    parseUrls(text);
}

void ParserContext::addHorizontalRule() {
    if (last_ && last_->kind == StyledNode::Kind::LineBreak) {
        last_->className = QStringLiteral("horizontalRule");
    } else {
        addNode(makeNode(StyledNode::Kind::LineBreak, {}, {}, QStringLiteral("horizontalRule")));
    }
    skipLineBreak = true;
}

void ParserContext::addNode(const StyledNodePtr& node) {
    if (!root_) {
        root_ = node;
        last_ = node;
        return;
    }
    if (top_) {
        // last_ stays put here, so after the matching popNode the next top-level node is linked
        // behind the outermost pushed one.
        top_->children.append(node);
        return;
    }
    last_->next = node;
    last_ = node;
}

void ParserContext::pushNode(const StyledNodePtr& node) {
    // Must come before top_ changes: otherwise the node would be added as its own child and, being
    // shared, never be freed.
    addNode(node);
    stack_.append(node);
    top_ = node;
}

void ParserContext::popNode() {
    if (!stack_.isEmpty()) {
        stack_.removeLast();
    }
    top_ = stack_.isEmpty() ? nullptr : stack_.last();
}

void ParserContext::flushCharacters() {
    // Inside an open link the characters become one plain child, so an address in them does not
    // make a link within a link.
    if (top_ && top_->className == kHyperlink) {
        top_->children.append(makeNode(StyledNode::Kind::Text, chars_));
    } else if (!chars_.isEmpty()) {
        parseText(chars_);
    }
    chars_.clear();
}

QList<StyledNodePtr> ParserContext::chain() const {
    QList<StyledNodePtr> out;
    for (StyledNodePtr n = root_; n; n = n->next) {
        out.append(n);
    }
    return out;
}

void ParserContext::parseText(const QString& text) {
    if (parseLineBreaks) {
        const QStringList pieces = text.split(u'\n');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            parseUrls(pieces[i]);
            // Breaks go only between pieces: two newlines between "a" and "b" give three pieces,
            // the middle one empty, and so two breaks in a row.
            if (i + 1 < pieces.size()) {
                addNode(makeNode(StyledNode::Kind::LineBreak));
            }
        }
        return;
    }
    if (parseClickableLinks) {
        parseUrls(text);
    } else {
        addNode(makeNode(StyledNode::Kind::Text, text));
    }
}

void ParserContext::parseUrls(const QString& text) {
    const EmoticonTable& emoticons = nodeEmoticons();
    // The end of the last token handled. With ":-)" reported at 3 in "hi :-) ok", "hi " is added
    // first, then the image; done becomes 6, and " ok" follows after the scan. Tokens must
    // therefore arrive in rising order without overlap.
    qsizetype done = 0;
    scanTokens(text, emoticons.scanOrder, PhoneMode::Anywhere, [&](const Token& t) {
        if (t.start > done) {
            addNode(makeNode(StyledNode::Kind::Text, text.mid(done, t.start - done)));
        }
        done = t.start + t.length;
        const QString token = text.mid(t.start, t.length);
        const auto image = emoticons.imageByCode.constFind(token);
        const bool isEmoticon = image != emoticons.imageByCode.constEnd();
        if (isEmoticon && parseEmoticons) {
            addNode(makeNode(StyledNode::Kind::Image, {}, bundleNameFromEmoticonName(*image)));
            return;
        }
        if (parsePhoneNumbers && isPhoneNumber(token)) {
            QString number = token;
            if (number.startsWith(u' ')) {
                number.remove(0, 1);
            }
            if (number.endsWith(u' ')) {
                number.chop(1);
            }
            addNode(makeNode(StyledNode::Kind::Link, number,
                             QStringLiteral("tel:") + unletterPhoneNumber(number), kHyperlink));
            return;
        }
        // A known code with emoticons switched off is not tried as an address; it ends as plain
        // text below, like a token no test accepts.
        if (parseURLs && !isEmoticon) {
            const QString href = normalizeUrl(token);
            if (!href.isNull()) {
                addNode(makeNode(StyledNode::Kind::Link, token, href, kHyperlink));
                return;
            }
        }
        addNode(makeNode(StyledNode::Kind::Text, token));
    });
    if (done < text.size()) {
        addNode(makeNode(StyledNode::Kind::Text, text.mid(done)));
    }
}

QString HTMLElement::description() const {
    // The cast turns kNotFound into -1, so a default element prints [-1 0].
    return QStringLiteral("<HTMLElement range:[%1 %2] link=%3>")
        .arg(static_cast<int>(location))
        .arg(static_cast<int>(length))
        .arg(link.isNull() ? QStringLiteral("(null)") : link);
}

QDataStream& operator<<(QDataStream& out, const HTMLElement& e) {
    QVariantMap archive;
    archive.insert(QStringLiteral("type"), e.htmlElementType);
    archive.insert(QStringLiteral("range"), QVariantList{e.location, e.length});
    if (!e.link.isNull()) {
        archive.insert(QStringLiteral("link"), e.link);
    }
    return out << archive;
}

QDataStream& operator>>(QDataStream& in, HTMLElement& e) {
    QVariantMap archive;
    in >> archive;
    e = HTMLElement{};
    e.htmlElementType = archive.value(QStringLiteral("type")).toInt();
    const QVariantList range = archive.value(QStringLiteral("range")).toList();
    // A range without exactly two entries reads as 0 and 0, not as kNotFound; the same happens
    // when the stream yields no map.
    e.location = range.size() == 2 ? range[0].toUInt() : 0;
    e.length = range.size() == 2 ? range[1].toUInt() : 0;
    e.link = archive.value(QStringLiteral("link")).toString();
    if (!archive.contains(QStringLiteral("link"))) {
        e.link = QString();
    }
    return in;
}

} // namespace uikit::text
