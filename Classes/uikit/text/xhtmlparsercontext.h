// Turns the plain text of a message into the small XHTML fragment that the message store keeps and the
// chat screens render: emoticon codes become bundled images, addresses become links, and everything else is
// escaped text, so no peer text ever becomes mark-up. One instance per text, used by one thread at a time.
#pragma once

#include <QList>
#include <QString>

namespace uikit::text {

class XHTMLParserContext {
public:
    enum class ContextMode { None = 0, Bold = 1, Italic = 2, Link = 3 };

    XHTMLParserContext() = default;

    static QString emoticonNameFromText(const QString& code);
    // "bundle://NAME.png", or "bundle://NAME@2x.png" when the images are drawn at scale 2.
    static QString bundleNameFromEmoticonName(const QString& name);
    // Picks the image form once, before the first message is converted; 2 selects the "@2x" names.
    static void setImageScale(double scale);
    // Text escaping: "&", "<" and ">" (in that order). A null text gives a null result.
    static QString sanitizeEntities(const QString& text);
    // Attribute escaping: the text escaping plus both quote characters.
    static QString sanitizeAttribute(const QString& text);

    void addText(const QString& text);
    void addHTML(const QString&) {}
    void addHorizontalRule();
    // Runs the line-break pass on pending characters, then gives the XHTML built so far.
    const QString& xhtmlText();
    void setXhtmlText(const QString& text) { xhtml_ = text; }
    void setChars(const QString& chars) { chars_ = chars; }
    void flushCharacters();

    bool parseLineBreaks() const { return parseLineBreaks_; }
    void setParseLineBreaks(bool on) { parseLineBreaks_ = on; }
    bool parseClickableLinks() const { return parseClickableLinks_; }
    void setParseClickableLinks(bool on) { parseClickableLinks_ = on; }
    bool skipLineBreak() const { return skipLineBreak_; }
    void setSkipLineBreak(bool on) { skipLineBreak_ = on; }
    bool parseEmoticons() const { return parseEmoticons_; }
    void setParseEmoticons(bool on) { parseEmoticons_ = on; }
    bool parsePhoneNumbers() const { return parsePhoneNumbers_; }
    void setParsePhoneNumbers(bool on) { parsePhoneNumbers_ = on; }
    bool parseURLs() const { return parseURLs_; }
    void setParseURLs(bool on) { parseURLs_ = on; }
    ContextMode currentContextMode() const { return mode_; }

    // Element operations.
    void addTextInternal(const QString& text);
    void addBreakInternal();
    void addHorizontalRuleInternal();
    void addImageInternal(const QString& source, const QString& altText);
    void addLinkInternal(const QString& text, const QString& href, const QString& cssClass = {});
    void openBoldInternal();
    void closeBoldInternal();
    void openItalicInternal();
    void closeItalicInternal();
    void openLinkInternal(const QString& href);
    void closeLinkInternal();
    void closeTagInternal();
    void finishHTMLParsing();

private:
    void parseUrls(const QString& text);
    void parseText(const QString& text, bool linkify);
    void push(ContextMode mode);
    void pop();

    QString xhtml_;
    QString chars_;
    bool parseLineBreaks_ = false;
    bool parseClickableLinks_ = true;
    bool skipLineBreak_ = true;
    bool parseEmoticons_ = true;
    bool parsePhoneNumbers_ = true;
    bool parseURLs_ = true;
    QList<ContextMode> stack_;
    ContextMode mode_ = ContextMode::None;
};

} // namespace uikit::text
