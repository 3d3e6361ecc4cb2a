// The emoticon codes of message texts and the names of their pictures: the table of the XHTML converter
// ("smile_big" and friends) and the older table of the node converter. Read-only; any thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace uikit::text {

struct EmoticonTable {
    QHash<QString, QString> imageByCode; // exact code -> picture name
    QStringList scanOrder;               // the codes the scanner looks for, in order of preference
};

// Codes and pictures of the XHTML converter.
const EmoticonTable& xhtmlEmoticons();
// Codes and pictures of the node converter.
const EmoticonTable& nodeEmoticons();

// Every picture name of both tables, for the artwork catalogue.
QStringList allEmoticonImageNames();

} // namespace uikit::text
