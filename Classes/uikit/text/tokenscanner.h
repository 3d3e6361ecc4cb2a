// Finds the tokens of a message text that may become links, phone numbers or emoticons, in one linear
// pass, and normalises a token to the address it links to. Shared by the XHTML converter and the node
// converter. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace uikit::text {

// One token found in the text: [start, start + length).
struct Token {
    qsizetype start = 0;
    qsizetype length = 0;
};

enum class PhoneMode {
    WholeTokenOnly, // phone numbers are recognised only as whole tokens
    Anywhere,       // phone numbers are found anywhere in the running text
};

// Scans `text` from left to right and reports every token, non-overlapping, in order. At each position a
// link (a scheme link, a "www." address, an "app:" link or a dotted name) is tried first, then a phone
// number (with PhoneMode::Anywhere), then the emoticon codes in their order. A link reaches to the end of
// its word less trailing full stops. Runs in time linear in the text.
void scanTokens(const QString& text, const QStringList& emoticonCodes, PhoneMode phones,
                const std::function<void(const Token&)>& onToken);

// The whole token is a phone number (digits with optional separators; or a vanity number).
bool isPhoneNumber(const QString& token);
// Length of the phone number that starts at `pos`, or 0.
qsizetype phoneNumberAt(const QString& text, qsizetype pos);

// The address a token links to: its own absolute form when it has a scheme; else "mailto:" or "http://"
// put in front, and then only when its host ends in a listed top-level domain. Null when it is no link.
QString normalizeUrl(const QString& token);

// A phone text with letters turned into keypad digits and spaces removed ("555-HELP" gives "555-4357").
QString unletterPhoneNumber(const QString& text);

// The top-level-domain list, each label written as "." + label + " ".
const QString& topLevelDomains();

// Strict address syntax: a scheme (if any) and a host (if any). False when the text is no valid address.
struct ParsedUrl {
    QString scheme;
    QString host;
    bool hasAuthority = false;
};
bool parseStrictUrl(const QString& text, ParsedUrl* out);

} // namespace uikit::text
