/*
 * Gathers string helpers: trimming, cutting to a length or width, number and version parsing,
 * quote-aware searching, paths, and conversion of international web addresses to ASCII. Most work
 * on their arguments alone and return a new string, with failure shown as an empty value, zero or
 * an empty optional. A few ask the system instead; the operating system record is read from a file
 * once, kept under a mutex, and serves the version and build queries. The address conversion
 * builds on the Punycode encoder and the percent encoder near the end.
 */
#include "Classes/uikit/strings/stringutils.h"

#include "Classes/uikit/data/encodings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <mutex>

namespace uikit::str {

QString trim(const QString& s) {
    return s.trimmed();
}

// Text made up only of whitespace counts as empty too.
bool isNilOrEmpty(const QString& s) {
    return s.isNull() || s.trimmed().isEmpty();
}

// The prefix must be shorter than the string, so "abc" does not start with "abc" here, unlike
// QString::startsWith().
bool startsWith(const QString& s, const QString& prefix) {
    if (prefix.isNull() || prefix.size() >= s.size()) {
        return false;
    }
    return s.startsWith(prefix);
}

// As with startsWith(), a suffix as long as the whole string gives false.
bool endsWith(const QString& s, const QString& suffix) {
    if (suffix.isNull() || suffix.size() >= s.size()) {
        return false;
    }
    return s.endsWith(suffix);
}

// Hexadecimal applies only when isSigned is false, and signed decimal only when isHex is false;
// both flags together, or neither, give unsigned decimal. With all 64 bits set the results are
// "ffffffffffffffff", "-1" and "18446744073709551615".
QString convertInt64ToString(std::uint64_t value, bool isHex, bool isSigned) {
    if (isHex && !isSigned) {
        return QString::number(value, 16);
    }
    if (isSigned && !isHex) {
        return QString::number(static_cast<std::int64_t>(value));
    }
    return QString::number(value);
}

namespace {

int hexValue(QChar c) {
    return data::hexDigitValue(c.unicode());
}

// Scans a hexadecimal number after optional leading whitespace and an optional "0x"; nothing when no digit
// follows. Values that overflow saturate, as the platform scanner does.
std::optional<std::uint64_t> scanHex(const QString& s, std::uint64_t max) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) {
        ++i;
    }
    // The "0x" is skipped only if a hexadecimal digit follows it. For "0x" alone or "0xg" the scan
    // stays on the "0" and gives 0 rather than nothing.
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && i + 2 < s.size() &&
        hexValue(s[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= s.size() || hexValue(s[i]) < 0) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < s.size() && hexValue(s[i]) >= 0; ++i) {
        // Tested before the shift, while the value still shows whether four more bits fit. With a
        // 32-bit max the bound is 0x0FFFFFFF, so "1FFFFFFFF" is caught at its ninth digit and
        // gives 0xFFFFFFFF. The flag stays set, so later wrapping does not matter.
        if (value > (max >> 4)) {
            overflow = true;
        }
        value = (value << 4) | static_cast<std::uint64_t>(hexValue(s[i]));
    }
    return overflow ? max : (value & max);
}

} // namespace

// Text without a number gives 0, the same as "0"; numberOfHexString() keeps the two apart.
std::uint64_t convertHexStringToUnsignedLongLong(const QString& s) {
    if (isNilOrEmpty(s)) {
        return 0;
    }
    return scanHex(s, UINT64_MAX).value_or(0);
}

std::optional<std::uint32_t> numberOfHexString(const QString& s) {
    const auto v = scanHex(s, UINT32_MAX);
    if (!v) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

// The name may hold several levels, which are created together. Absolute names and any ".." part
// are refused, as they could lead out of the documents folder; only whole parts are compared, so
// "a..b" is allowed. A path that already exists is returned as it is.
QString createFolderInDocument(const QString& documents, const QString& name) {
    if (documents.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name)) {
        return {};
    }
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            return {};
        }
    }
    const QString path = QDir(documents).filePath(name);
    if (!QFileInfo::exists(path) && !QDir().mkpath(path)) {
        return {};
    }
    return path;
}

// The first folder in the list that exists and is writable wins, so the order of the list is the
// order of preference.
QString stringWithDocumentFilePath(const QStringList& documentFolders) {
    for (const QString& folder : documentFolders) {
        const QFileInfo info(QDir::cleanPath(folder));
        // The original text is tested for emptiness, because an empty entry names no folder.
        if (!folder.isEmpty() && info.isDir() && info.isWritable()) {
            return info.filePath();
        }
    }
    return {};
}

bool isPathOfExistingFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The pattern may match anywhere in the string; anchor it with ^ and $ to test the whole. A null
// or invalid pattern gives false.
bool isMatchedByRegex(const QString& s, const QString& pattern) {
    if (pattern.isNull()) {
        return false;
    }
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    return re.isValid() && re.match(s).hasMatch();
}

QString ellipsis() {
    return QString(QChar(0x2026));
}

QString uuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Only the first character changes, so "fooBar" becomes "FooBar" and the inner capital stays.
QString capitalizedMixedCase(const QString& s) {
    if (s.isEmpty()) {
        return s;
    }
    return s.left(1).toUpper() + s.mid(1);
}

namespace {

// Copies the stretches outside the set and turns each unbroken run of set characters into one
// replacement, or nothing when `with` is null. Whitespace at the start and after each run is
// dropped, but inside a stretch it stays: with a comma in the set and "-" as replacement, "a b,,
// c" gives "a b-c".
QString scanRuns(const QString& s, const CharSet& set, const QString* with) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto skipSpace = [&] {
        // Whitespace that belongs to the set is not skipped here, otherwise a run of it would
        // vanish without its replacement.
        while (i < n && isWhitespaceOrNewline(s[i]) && !set(s[i])) {
            ++i;
        }
    };
    while (i < n) {
        skipSpace();
        const qsizetype start = i;
        while (i < n && !set(s[i])) {
            ++i;
        }
        out += s.mid(start, i - start);
        if (i >= n) {
            break;
        }
        while (i < n && set(s[i])) {
            ++i;
        }
        if (with) {
            out += *with;
        }
    }
    return out;
}

} // namespace

QString removingCharacters(const QString& s, const CharSet& set) {
    return scanRuns(s, set, nullptr);
}

QString replacingCharacters(const QString& s, const CharSet& set, const QString& with) {
    return scanRuns(s, set, &with);
}

// Works with isWhitespace() at both ends, whereas trimmingWhitespaceFromEnds() uses Qt's own idea
// of whitespace. If nothing else is left, the two ends meet and the result is empty.
QString trimmingWhitespace(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isWhitespace(s[b])) {
        ++b;
    }
    while (e > b && isWhitespace(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

QString trimmingWhitespaceFromEnds(const QString& s) {
    return s.trimmed();
}

QString trimmingWhitespaceFromHead(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && isWhitespace(s[b])) {
        ++b;
    }
    return s.mid(b);
}

// `length` is the number of UTF-16 units kept; the ellipsis comes on top. "abcdef" with length 4
// and position 1 loses 2 units at index 2 and gives "ab…ef", five in all. Position 0 cuts at the
// head, 1 in the middle, anything else at the tail. A negative length returns the string
// unchanged.
QString truncatedTo(const QString& s, int length, int position) {
    if (length < 0 || s.size() <= length) {
        return s;
    }
    const qsizetype cut = s.size() - length;
    qsizetype at = length;
    if (position == 0) {
        at = 0;
    } else if (position == 1) {
        at = length / 2;
    }
    QString out = s;
    out.replace(at, cut, ellipsis());
    return out;
}

// Searches by halves for the longest cut that fits, which relies on the width not shrinking as
// more characters are kept. Each step measures the text with its ellipsis, so the ellipsis counts
// towards maxWidth.
QString truncatedToWidth(const QString& s, qreal maxWidth, int position,
                         const std::function<qreal(const QString&)>& width) {
    if (width(s) <= maxWidth) {
        return s;
    }
    int low = 0;
    int high = static_cast<int>(s.size());
    // The fallback for a non-empty string is the ellipsis alone, returned even when that is wider
    // than maxWidth.
    QString best = truncatedTo(s, 0, position);
    while (low <= high) {
        const int mid = (low + high) / 2;
        const QString probe = truncatedTo(s, mid, position);
        const qreal w = width(probe);
        if (w == maxWidth) {
            return probe;
        }
        if (w < maxWidth) {
            best = probe;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return best;
}

// The decoded bytes are read as UTF-8, so "%C3%A9" becomes a single "é".
QString replacingPercentEscapes(const QString& s) {
    return QUrl::fromPercentEncoding(s.toUtf8());
}

// The percent sign is not among the characters left alone, so text that is already escaped is
// escaped again: "%20" becomes "%2520".
QString addingPercentEscapes(const QString& s) {
    // The legal characters of a URL string, as the platform's default set leaves them.
    return QString::fromLatin1(QUrl::toPercentEncoding(s, "!$&'()*+,-./:;=?@_~#[]"));
}

bool isEqualIgnoringCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Brings the result to exactly -1, 0 or 1, since QString::compare() promises only the sign.
int sortInsensitiveCompare(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits at whitespace and keeps the pieces that parse strictly as a URL with a scheme. Any scheme
// will do, so "note:x" counts, and punctuation attached to a piece stays in it.
QStringList embeddedUrls(const QString& s) {
    QStringList out;
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    for (const QString& piece : s.split(separators, Qt::SkipEmptyParts)) {
        const QUrl url(piece, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            const qsizetype colon = piece.indexOf(u':');
            // A bare scheme such as "mailto:" has nothing after the colon and is left out.
            if (colon >= 0 && colon + 1 < piece.size()) {
                out.append(piece);
            }
        }
    }
    return out;
}

QString stripQuotes(const QString& s) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"')) {
        return s.mid(1, s.size() - 2);
    }
    return s;
}

QString replacingStringIgnoringCase(const QString& s, const QString& what, const QString& with) {
    // QString::replace() with an empty search text would insert the replacement between all
    // characters.
    if (what.isEmpty()) {
        return s;
    }
    QString out = s;
    return out.replace(what, with, Qt::CaseInsensitive);
}

// An empty string gives false, although no character in it breaks the rule.
bool containsOnlyCharacters(const QString& s, const CharSet& set) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        if (!set(c)) {
            return false;
        }
    }
    return true;
}

// The domain is added only when there is no "@" at all. Spaces are removed last, from the whole
// result, so "jo hn" with the domain "example" gives "john@example".
QString ensureValidEmailAddress(const QString& s, const QString& defaultDomain) {
    QString out = s;
    if (!out.contains(u'@')) {
        out += u'@' + defaultDomain;
    }
    return out.remove(u' ');
}

// Both marks are removed wherever they occur and in either letter case, not just at the end.
QString stripRealm(const QString& s) {
    QString out = s;
    out.remove(QStringLiteral("/m"), Qt::CaseInsensitive);
    out.remove(QStringLiteral("/a"), Qt::CaseInsensitive);
    return out;
}

// Inner whitespace goes as well as the outer, so "Jo Hn" and "john" give the same name.
QString normalizedScreenName(const QString& s) {
    if (s.isEmpty()) {
        return QString(QLatin1String(""));
    }
    QString out;
    for (QChar c : s.trimmed()) {
        if (!c.isSpace()) {
            out += c;
        }
    }
    return out.toLower();
}

// Brings numbers that look North American into the "+1" form and returns everything else as it
// came, without trimming.
QString formattedForSms(const QString& s) {
    const QString trimmed = trimmingWhitespaceFromEnds(s);
    if (trimmed.isEmpty()) {
        return QString(QLatin1String(""));
    }
    // A leading plus or digit, or more than 9 characters, makes the text a candidate; the length
    // test lets in forms such as "(555) 010-0123", whose ten digits give "+15550100123".
    if (trimmed.startsWith(u'+') || trimmed[0].isDigit() || trimmed.size() > 9) {
        QString digits;
        for (QChar c : trimmed) {
            if (c >= u'0' && c <= u'9') {
                digits += c;
            }
        }
        if (digits.size() == 10) {
            return QStringLiteral("+1") + digits;
        }
        // Eleven or more digits starting with 1 are taken to hold the country code already and get
        // only the plus. Numbers with another country code fall through unchanged.
        if (digits.size() > 10 && digits.startsWith(u'1')) {
            return u'+' + digits;
        }
    }
    return s;
}

namespace {

// inside[i]: position i counts as inside quotes. An opening quote is inside, a closing one outside.
std::vector<bool> quoteMap(const QString& s) {
    // For the five characters a"b"c the map is false, true, true, false, false.
    std::vector<bool> inside(static_cast<size_t>(s.size()));
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'"') {
            quoted = !quoted;
            inside[static_cast<size_t>(i)] = quoted;
        } else {
            inside[static_cast<size_t>(i)] = quoted;
        }
    }
    return inside;
}

// An odd number of quotes means that the last one was never closed.
bool endsInsideQuotes(const QString& s) {
    return s.count(u'"') % 2 == 1;
}

} // namespace

bool rangeIsInQuotes(const QString& s, qsizetype location, qsizetype length) {
    if (location < 0) {
        return false;
    }
    // A position at or past the end has no entry in the map, so the state in which the string ends
    // decides.
    if (location >= s.size()) {
        return endsInsideQuotes(s);
    }
    const auto inside = quoteMap(s);
    const qsizetype last = std::min(location + length, s.size() - 1);
    for (qsizetype i = location; i <= last; ++i) {
        if (!inside[static_cast<size_t>(i)]) {
            return false;
        }
    }
    return true;
}

// Splits at separators outside quotes, so a,"b,c",d gives three pieces, and the middle one keeps
// its quotes and comma. Empty pieces are dropped.
QStringList componentsSeparatedNotInQuotes(const QString& s, const QString& separator) {
    QStringList out;
    if (separator.isEmpty()) {
        return out;
    }
    const auto inside = quoteMap(s);
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        if (!inside[static_cast<size_t>(i)] && s.mid(i, separator.size()) == separator) {
            out.append(s.mid(start, i - start));
            i += separator.size();
            start = i;
        } else {
            ++i;
        }
    }
    // While a quote is still open at the end, the text after the last separator is not added.
    if (!endsInsideQuotes(s)) {
        out.append(s.mid(start));
    }
    out.removeIf([&](const QString& piece) { return piece.isEmpty() || piece == separator; });
    return out;
}

// A match is judged by its first character alone. An opening quote counts as inside and a closing
// one as outside, so searching a"b" for the quote itself gives 3, not 1.
qsizetype indexOfNotInQuotes(const QString& s, const QString& what) {
    if (what.isEmpty()) {
        return -1;
    }
    const auto inside = quoteMap(s);
    for (qsizetype i = s.indexOf(what); i >= 0; i = s.indexOf(what, i + 1)) {
        if (!inside[static_cast<size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

// Index 0 is major, 1 minor and 2 bugfix; a missing piece or one without leading digits gives 0.
// In "10.4b2" index 1 gives 4.
int versionComponent(const QString& version, int index) {
    if (index < 0 || index > 2) {
        return 0;
    }
    const QStringList parts = version.split(u'.');
    if (index >= parts.size()) {
        return 0;
    }
    // The integer value of the piece: leading digits, optional sign, as the platform reads it.
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = leading.match(parts[index]);
    const long long v = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    // Only the low 16 bits are kept, so the result lies between 0 and 65535: "65536" gives 0 and
    // "-1" gives 65535.
    return static_cast<std::uint16_t>(v);
}

// Packs one byte per component, so "1.2.3" gives 0x010203 and versions compare as numbers. A
// component above 255 wraps within its byte and does not spill into the next.
std::uint32_t versionAsInt(const QString& version) {
    const auto c = [&](int i) { return static_cast<std::uint32_t>(versionComponent(version, i)) % 256; };
    return (c(0) << 16) | (c(1) << 8) | c(2);
}

// Packs minor and bugfix into four bits each, capped at 15 so that neither runs into its
// neighbour. "10.15.7" gives 0x10F7.
std::uint32_t versionAsPHInt(const QString& version) {
    const auto major = static_cast<std::uint32_t>(versionComponent(version, 0));
    const auto minor = std::min<std::uint32_t>(static_cast<std::uint32_t>(versionComponent(version, 1)), 15);
    const auto bugfix = std::min<std::uint32_t>(static_cast<std::uint32_t>(versionComponent(version, 2)), 15);
    std::uint32_t high = major;
    if (major >= 10) {
        // From 10 on, the last two decimal digits of the major version go into one hexadecimal
        // digit each, so 10 is written as 0x10 rather than 0x0A.
        const std::uint32_t lastTwo = major % 100;
        high = ((lastTwo / 10) << 4) | (lastTwo % 10);
    }
    return (high << 8) | (minor << 4) | bugfix;
}

QString languageString() {
    return QStringLiteral("ru");
}

// The language is fixed while the country comes from the system, so the pair can be "ru-DE". RU
// steps in when the system names no territory.
QString languageLocaleString() {
    QString country = QLocale::territoryToCode(QLocale::system().territory());
    if (country.isEmpty()) {
        country = QStringLiteral("RU");
    }
    return languageString() + u'-' + country;
}

QString lowercaseLanguageLocaleString() {
    return languageLocaleString().toLower();
}

QString stringWithStringAllowNil(const QString& s) {
    return s.isNull() ? QString() : QString(s);
}

QString stringWithInteger(int value) {
    return QString::asprintf("%d", value);
}

// The %f format writes six decimals, so 1.5 gives "1.500000".
QString stringWithFloat(double value) {
    return QString::asprintf("%f", value);
}

std::optional<QString> stringWithData(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    // Stateless decoding treats the bytes as complete, so a character cut off at the end counts as
    // an error instead of waiting for more input.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // The type must be QString, not auto: decode() returns a lazy object, and the conversion that
    // sets the error flag happens when it is assigned.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString operatingSystemVersionPlistFile() {
    return QStringLiteral("/etc/os-release");
}

// Reads the name=value lines once and adds the Product… keys that the other queries use. The lock
// covers the read too, so threads that arrive together do not read the file twice. A file that
// cannot be opened is not remembered, and the next call tries again.
QHash<QString, QString> operatingSystemVersionDictionary() {
    static std::mutex mutex;
    static QHash<QString, QString> kept;
    std::lock_guard lock(mutex);
    if (!kept.isEmpty()) {
        return kept;
    }
    QFile file(operatingSystemVersionPlistFile());
    // The file is a few lines; anything past a page is not read.
    constexpr qint64 kMaxBytes = 64 * 1024;
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QHash<QString, QString> record;
    for (const QByteArray& raw : file.read(kMaxBytes).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Skips comments, lines without "=" and lines with nothing before it.
        if (line.startsWith(u'#') || equals <= 0) {
            continue;
        }
        record.insert(line.left(equals), stripQuotes(line.mid(equals + 1)));
    }
    record.insert(QStringLiteral("ProductName"), record.value(QStringLiteral("NAME")));
    record.insert(QStringLiteral("ProductVersion"), record.value(QStringLiteral("VERSION_ID")));
    // Where the file has no BUILD_ID, the code name of the version stands in for the build.
    const QString build = record.value(QStringLiteral("BUILD_ID"));
    record.insert(QStringLiteral("ProductBuildVersion"),
                  build.isEmpty() ? record.value(QStringLiteral("VERSION_CODENAME")) : build);
    kept = record;
    return kept;
}

// ProductUserVisibleVersion is not one of the keys added above, so it counts only when the file
// itself holds it.
QString operatingSystemVersion() {
    const QHash<QString, QString> record = operatingSystemVersionDictionary();
    const QString visible = record.value(QStringLiteral("ProductUserVisibleVersion"));
    return visible.isEmpty() ? record.value(QStringLiteral("ProductVersion")) : visible;
}

QString operatingSystemBuild() {
    return operatingSystemVersionDictionary().value(QStringLiteral("ProductBuildVersion"));
}

QString currentSystemFrameworkPath() {
    const QString path = QLibraryInfo::path(QLibraryInfo::LibrariesPath);
    return path.isEmpty() ? QStringLiteral("/usr/lib") : path;
}

// Takes the version from the file name behind the library link: if libfoo.so leads to
// libfoo.so.6.5.3, the result is "6.5.3". A name without ".so." has no version and gives a null
// string.
QString currentSystemFrameworkVersion(const QString& name) {
    const QString link = currentSystemFrameworkPath() + QStringLiteral("/lib") + name + QStringLiteral(".so");
    // canonicalFilePath() follows links to the real file and is empty when the path does not
    // exist, which leads to the search below.
    QString target = QFileInfo(link).canonicalFilePath();
    if (target.isEmpty()) {
        // Without the development link: the library's own versioned files.
        const QStringList found =
            QDir(currentSystemFrameworkPath())
                .entryList({QStringLiteral("lib") + name + QStringLiteral(".so.*")}, QDir::Files, QDir::Name);
        if (found.isEmpty()) {
            return {};
        }
        target = QFileInfo(currentSystemFrameworkPath() + u'/' + found.last()).canonicalFilePath();
    }
    const QString file = QFileInfo(target).fileName();
    const qsizetype so = file.indexOf(QLatin1String(".so."));
    return so < 0 ? QString() : file.mid(so + 4);
}

namespace {

// Whether the system's major.minor version is past 10.`minor`.
bool isPastTen(int minor) {
    const QString version = operatingSystemVersion();
    const int major = majorVersionAsInt(version);
    return major > 10 || (major == 10 && minorVersionAsInt(version) > minor);
}

} // namespace

// True for 10.4 and everything later, any major version above 10 included, so it is a minimum
// rather than an exact match.
bool isRunningOnTiger() {
    return isPastTen(3);
}

// True from 10.5 on, in the same way.
bool isRunningOnLeopard() {
    return isPastTen(4);
}

// RFC 3492, section 6.3, with base 36, tmin 1, tmax 26, skew 38, damp 700, initial bias 72, initial n 128.
QString toPunyCode(const QString& s) {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    // Sets the bias for the next number from the size of the last one, so that numbers of similar
    // size take few digits. The first delta is damped much harder, as it also covers the jump from
    // 128 to the script in use.
    const auto adapt = [](std::uint32_t delta, std::uint32_t numPoints, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / numPoints;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    // Digits 0 to 25 become a to z, and 26 to 35 become 0 to 9.
    const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };

    std::string out;
    const qsizetype limit = 4 * s.size() + 4;
    for (QChar c : s) {
        if (c.unicode() < 0x80) {
            out += static_cast<char>(c.unicode());
        }
    }
    // The ASCII characters come first, in order, closed by a "-" if there are any. `h` counts the
    // characters handled so far, so the loop below ends when it reaches the total.
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t h = basic;
    if (basic > 0) {
        out += '-';
    }
    std::uint32_t n = 128, delta = 0, bias = 72;
    const auto total = static_cast<std::uint32_t>(s.size());
    while (h < total) {
        // Finds the smallest value not yet handled; each round then encodes all its occurrences
        // from left to right.
        std::uint32_t m = UINT32_MAX;
        for (QChar c : s) {
            if (c.unicode() >= n && c.unicode() < m) {
                m = c.unicode();
            }
        }
        // Tests by division whether the next step would overflow, since the product itself would
        // already have wrapped.
        if ((m - n) > (UINT32_MAX - delta) / (h + 1)) {
            return {};
        }
        delta += (m - n) * (h + 1);
        n = m;
        for (QChar c : s) {
            if (c.unicode() < n && ++delta == 0) {
                return {};
            }
            // In "bücher" ü is 252 and 5 characters are basic, so delta is (252 - 128) * 6 = 744,
            // plus 1 for the "b" before it. 745 is written as the digits 10, 21 and 0, "kva", and
            // the result is "bcher-kva".
            if (c.unicode() == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = base;; k += base) {
                    // The threshold also marks the end of a number: a digit below it is the last
                    // one, so no separator is needed between numbers.
                    const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
                    if (q < t) {
                        break;
                    }
                    out += digit(t + (q - t) % (base - t));
                    q = (q - t) / (base - t);
                }
                out += digit(q);
                bias = adapt(delta, h + 1, h == basic);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
        // Gives up when the output outgrows four times the input plus 4, which is 28 characters
        // for an input of 6.
        if (static_cast<qsizetype>(out.size()) > limit) {
            return {};
        }
    }
    return QString::fromLatin1(out);
}

namespace {

bool isAscii(const QString& s) {
    for (QChar c : s) {
        if (c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

// Converts label by label, so ASCII labels keep their exact spelling. Qt's conversion is tried
// first, and toPunyCode() takes over for labels where it returns nothing.
QString hostToAce(const QString& host) {
    QStringList labels = host.split(u'.');
    for (QString& label : labels) {
        if (isAscii(label)) {
            continue;
        }
        const QByteArray ace = QUrl::toAce(label);
        label =
            ace.isEmpty() ? QStringLiteral("xn--") + toPunyCode(label.toLower()) : QString::fromLatin1(ace);
    }
    return labels.join(u'.');
}

// Leaves all ASCII alone, "%" included, so existing escapes are not escaped twice. "é" becomes
// "%C3%A9".
QString percentEncodeNonAscii(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() < 128) {
            out += c;
            continue;
        }
        qsizetype len = 1;
        // A surrogate pair is converted as one character, because neither half has a UTF-8 form of
        // its own.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            len = 2;
        }
        for (char b : s.mid(i, len).toUtf8()) {
            out += QStringLiteral("%%1").arg(static_cast<unsigned char>(b), 2, 16, QChar(u'0')).toUpper();
        }
        i += len - 1;
    }
    return out;
}

} // namespace

// Encodes each part of the address by its own rule: Punycode for the host, percent escapes for
// user, port, path and query. "bücher.example/straße" becomes "xn--bcher-kva.example/stra%C3%9Fe".
QString toPunyCodeUrlString(const QString& s) {
    if (isAscii(s)) {
        return s;
    }
    // Split off "scheme://" or a bare "scheme:" that carries no authority (mailto:, tel:).
    qsizetype hostStart = 0;
    const qsizetype sep = s.indexOf(QStringLiteral("://"));
    static const QRegularExpression schemeOnly(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!//)"));
    // The part before "://" counts as a scheme only when it is ASCII; otherwise the host is taken
    // to start at the beginning.
    if (sep > 0 && isAscii(s.left(sep))) {
        hostStart = sep + 3;
    } else if (schemeOnly.match(s).hasMatch()) {
        return percentEncodeNonAscii(s);
    }
    qsizetype hostEnd = hostStart;
    // The authority ends at the first "/", "?" or "#", whichever comes first.
    while (hostEnd < s.size() && s[hostEnd] != u'/' && s[hostEnd] != u'?' && s[hostEnd] != u'#') {
        ++hostEnd;
    }
    QString authority = s.mid(hostStart, hostEnd - hostStart);
    QString userInfo;
    // The last "@" divides user from host, and the user part keeps it. This comes before the port
    // is split off, as a password may also hold a colon.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        userInfo = percentEncodeNonAscii(authority.left(at + 1));
        authority = authority.mid(at + 1);
    }
    QString port;
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        port = authority.mid(colon);
        authority = authority.left(colon);
    }
    return s.left(hostStart) + userInfo + hostToAce(authority) + percentEncodeNonAscii(port) +
           percentEncodeNonAscii(s.mid(hostEnd));
}

} // namespace uikit::str
