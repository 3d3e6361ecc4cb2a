// Small text chores shared by every screen and service: trimming, prefixes, number formatting, truncation,
// quoted-text splitting, screen names, version numbers and locale strings. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace uikit::str {

using CharSet = std::function<bool(QChar)>;

inline bool isWhitespace(QChar c) {
    return c == u' ' || c == u'\t' || c == QChar(0xA0) || (c.isSpace() && c != u'\n' && c != u'\r');
}
inline bool isWhitespaceOrNewline(QChar c) {
    return c.isSpace();
}

// Without leading and trailing whitespace and line breaks.
QString trim(const QString& s);
// True for a null string and for one that is blank after trim().
bool isNilOrEmpty(const QString& s);
inline QString emptyIfNil(const QString& s) {
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// Proper prefix and suffix tests: an argument at least as long as the receiver (equal included) gives false.
bool startsWith(const QString& s, const QString& prefix);
bool endsWith(const QString& s, const QString& suffix);

QString convertInt64ToString(std::uint64_t value, bool isHex, bool isSigned);
// A hexadecimal number at the start of the text ("0x" allowed); 0 for blank text or when none is there.
std::uint64_t convertHexStringToUnsignedLongLong(const QString& s);
// The unsigned 32-bit hexadecimal value at the start, or nothing.
std::optional<std::uint32_t> numberOfHexString(const QString& s);

// `name` below the app's documents folder, made when missing. Empty for a name that would leave the
// folder (an absolute path or a ".." part) or when the folder cannot be made.
QString createFolderInDocument(const QString& documents, const QString& name);
// The first of the documents folders, in order, that exists and can be written to; empty when none can.
QString stringWithDocumentFilePath(const QStringList& documentFolders);
// True for an existing entry that is not a folder.
bool isPathOfExistingFile(const QString& path);

// Case-insensitive regular-expression search; false for a null or broken pattern.
bool isMatchedByRegex(const QString& s, const QString& pattern);

QString ellipsis();
QString uuidString();
QString capitalizedMixedCase(const QString& s);

// Removal and replacement of character runs, skipping whitespace at the start and after each removed run
// the way a text scanner with default skipping does.
QString removingCharacters(const QString& s, const CharSet& set);
QString replacingCharacters(const QString& s, const CharSet& set, const QString& with);

QString trimmingWhitespace(const QString& s);         // spaces and tabs; line breaks stay
QString trimmingWhitespaceFromEnds(const QString& s); // whitespace and line breaks
QString trimmingWhitespaceFromHead(const QString& s); // leading whitespace only

enum class TruncatePosition { Head = 0, Middle = 1, Tail = 2 };
// Cuts a text longer than `length` to `length` characters plus "…" at the head, middle or tail.
QString truncatedTo(const QString& s, int length, int position);
// The longest truncation whose width (by `width`) fits `maxWidth`, found by binary search.
QString truncatedToWidth(const QString& s, qreal maxWidth, int position,
                         const std::function<qreal(const QString&)>& width);

QString replacingPercentEscapes(const QString& s);
QString addingPercentEscapes(const QString& s);
bool isEqualIgnoringCase(const QString& a, const QString& b);
// Case-insensitive ordering: negative, zero or positive.
int sortInsensitiveCompare(const QString& a, const QString& b);
QStringList embeddedUrls(const QString& s);
QString stripQuotes(const QString& s);
QString replacingStringIgnoringCase(const QString& s, const QString& what, const QString& with);
bool containsOnlyCharacters(const QString& s, const CharSet& set);

QString ensureValidEmailAddress(const QString& s, const QString& defaultDomain);
QString stripRealm(const QString& s);
QString normalizedScreenName(const QString& s);
QString formattedForSms(const QString& s);

// Quote-aware functions for address lists: double quotes toggle a quoted state.
bool rangeIsInQuotes(const QString& s, qsizetype location, qsizetype length);
QStringList componentsSeparatedNotInQuotes(const QString& s, const QString& separator);
// Start of the first occurrence outside quotes, or -1.
qsizetype indexOfNotInQuotes(const QString& s, const QString& what);

// Dot-separated version numbers.
int versionComponent(const QString& version, int index);
inline int majorVersionAsInt(const QString& version) {
    return versionComponent(version, 0);
}
inline int minorVersionAsInt(const QString& version) {
    return versionComponent(version, 1);
}
inline int bugfixVersionAsInt(const QString& version) {
    return versionComponent(version, 2);
}
std::uint32_t versionAsInt(const QString& version);
std::uint32_t versionAsPHInt(const QString& version);

// The interface language and locale strings sent to servers. The interface is Russian whatever the
// environment says.
QString languageString();
QString languageLocaleString();
QString lowercaseLanguageLocaleString();

// A copy of the text; a null text stays null.
QString stringWithStringAllowNil(const QString& s);
// A whole number as "%d" formats it, a real one as "%f" does (six decimals).
QString stringWithInteger(int value);
QString stringWithFloat(double value);
// The bytes decoded in the encoding; nothing when they are not text of that encoding.
std::optional<QString> stringWithData(const QByteArray& bytes, QStringConverter::Encoding encoding);

// The file that describes this operating system's release (os-release).
QString operatingSystemVersionPlistFile();
// The operating system's version record, read once and kept for the process: "ProductName",
// "ProductVersion" and "ProductBuildVersion" from os-release's NAME, VERSION_ID and BUILD_ID (or its
// VERSION_CODENAME), with every field of the file under its own name too. Empty when the file cannot be
// read, and then read again on the next call.
QHash<QString, QString> operatingSystemVersionDictionary();
// "ProductUserVisibleVersion" of the record when it has one, else its "ProductVersion".
QString operatingSystemVersion();
QString operatingSystemBuild();
// Where this system keeps its shared libraries (the folder the toolkit's own libraries were found in),
// and the version of one of them ("Qt6Core" -> "6.4.2"), from the name of the file its link leads to;
// empty when the library is not there.
QString currentSystemFrameworkPath();
QString currentSystemFrameworkVersion(const QString& name);
// Whether this system's version (its major and minor numbers) is past 10.3, and past 10.4.
bool isRunningOnTiger();
bool isRunningOnLeopard();

// RFC 3492 encoding of the text as UTF-16 code units.
QString toPunyCode(const QString& s);
// A typed address made ASCII: each host label in IDNA form, everything else percent-encoded as UTF-8.
QString toPunyCodeUrlString(const QString& s);

} // namespace uikit::str
