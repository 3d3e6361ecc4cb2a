// Peer text to XHTML and to styled nodes: no input may crash the converters, and the XHTML must never
// hold mark-up that the converter did not write itself. Before that the text loses its direction
// overrides: none may remain, and a cut form stays within its bound.
#include "Classes/uikit/text/parsercontext.h"
#include "Classes/uikit/text/peertext.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = uikit::text::withoutBidiOverrides(raw);
    if (text.size() > raw.size() || text.contains(QChar(u'\u202D')) || text.contains(QChar(u'\u202E')) ||
        uikit::text::withoutBidiOverrides(text) != text) {
        std::abort();
    }
    const qsizetype bound = static_cast<qsizetype>(size % 64);
    if (uikit::text::cappedText(text, bound).size() > bound) {
        std::abort();
    }
    uikit::text::XHTMLParserContext context;
    context.addText(text);
    const QString xhtml = context.xhtmlText();
    // Every "<" the output holds opens one of the converter's own elements.
    static const QRegularExpression own(
        QStringLiteral("^<(a href=\"[^\"<>]*\"( class=\"tel\")?>|/a>|img src=\"bundle://"
                       "[^\"<>]*\" alt=\"[^\"<>]*\" />)"));
    for (qsizetype i = xhtml.indexOf(u'<'); i >= 0; i = xhtml.indexOf(u'<', i + 1)) {
        if (!own.match(QStringView(xhtml).mid(i)).hasMatch()) {
            std::abort();
        }
    }
    uikit::text::ParserContext nodes;
    nodes.parseLineBreaks = size % 2 == 0;
    nodes.setChars(text);
    nodes.flushCharacters();
    return 0;
}
