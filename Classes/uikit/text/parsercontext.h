// Turns message text straight into styled-text nodes (text, image, link and line-break nodes), the older
// route beside the XHTML converter; and HTMLElement, a small archivable record of one marked run of text.
// One instance per text, used by one thread at a time.
#pragma once

#include <QDataStream>
#include <QList>
#include <QString>
#include <memory>

namespace uikit::text {

struct StyledNode {
    enum class Kind { Text, Image, Link, LineBreak };
    Kind kind = Kind::Text;
    QString text;
    QString url;
    QString className;
    QList<std::shared_ptr<StyledNode>> children;
    std::shared_ptr<StyledNode> next;
};
using StyledNodePtr = std::shared_ptr<StyledNode>;

class ParserContext {
public:
    static QString emoticonNameFromText(const QString& code);
    static QString bundleNameFromEmoticonName(const QString& name);

    void addText(const QString& text);
    void addHTML(const QString&) {}
    void addHorizontalRule();
    void addNode(const StyledNodePtr& node);
    void pushNode(const StyledNodePtr& node);
    void popNode();
    void setChars(const QString& chars) { chars_ = chars; }
    void flushCharacters();

    StyledNodePtr rootNode() const { return root_; }
    StyledNodePtr topElement() const { return top_; }
    // The top-level chain from the root, following next links.
    QList<StyledNodePtr> chain() const;

    bool parseLineBreaks = false;
    bool parseClickableLinks = true;
    bool skipLineBreak = true;
    bool parseEmoticons = true;
    bool parsePhoneNumbers = true;
    bool parseURLs = true;

private:
    void parseText(const QString& text);
    void parseUrls(const QString& text);

    StyledNodePtr root_;
    StyledNodePtr last_;
    StyledNodePtr top_;
    QList<StyledNodePtr> stack_;
    QString chars_;
};

// One marked run of text: its type, its range and its link; archived under "type", "range" and "link".
struct HTMLElement {
    static constexpr quint32 kNotFound = 0xFFFFFFFFu;
    int htmlElementType = 0;
    quint32 location = kNotFound;
    quint32 length = 0;
    QString link;

    QString description() const;
};
QDataStream& operator<<(QDataStream& out, const HTMLElement& e);
QDataStream& operator>>(QDataStream& in, HTMLElement& e);

// Both of these are kept as the callers know them: stripping leaves the text as it is, and a plain string
// has no styled form.
inline QString stringByStrippingHTML(const QString& s) {
    return s;
}

} // namespace uikit::text
