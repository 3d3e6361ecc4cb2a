/*
 * Answers questions about device, text, locale and server replies, mostly with stateless functions
 * that take input and return a value. What persists is the idiom, the configurable domain list and
 * two entries in the user defaults: the shutdown marker and the installation identifier. Bad input
 * tends to come back as false, null, an invalid variant or the unchanged text, so callers test the
 * result. Plural choice and distance texts share one number filler, and the validators for phone
 * numbers and screen names both build on the digit check.
 */
#include "Classes/uikit/utils/utils.h"
#include "platform/ui/window.h"
#include <QApplication>
#include <QFile>
#include <QHash>

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/strings/stringutils.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <cmath>

namespace uikit {

namespace {

// Atomic, so the idiom can be read on one thread while another sets it.
std::atomic<DeviceIdiom> g_idiom{DeviceIdiom::Phone};

// Returns a reference to the one shared list, which setMailDomains overwrites. There is no lock,
// so reads and writes belong on the same thread. The order matters, because domainsListWithCorp
// selects by position.
QStringList& domains() {
    static QStringList list{QStringLiteral("@korvel.invalid"),      QStringLiteral("@inbox.invalid"),
                            QStringLiteral("@list.invalid"),        QStringLiteral("@bk.invalid"),
                            QStringLiteral("@korvel-mail.invalid"), QStringLiteral("@corp.korvel.invalid")};
    return list;
}

// Puts n in place of each "%d". A null format stays null, and a format without "%d" comes back
// unchanged, so a fixed phrase can serve as a plural form.
QString fillNumber(const QString& format, long long n) {
    if (format.isNull()) {
        return {};
    }
    if (!format.contains(QLatin1String("%d"))) {
        return format;
    }
    QString out = format;
    return out.replace(QLatin1String("%d"), QString::number(n));
}

} // namespace

DeviceIdiom Utils::idiom() {
    return g_idiom.load();
}

void Utils::setIdiom(DeviceIdiom idiom) {
    g_idiom = idiom;
}

bool Utils::shouldRotateTo(InterfaceOrientation orientation) {
    // The lock is asked first, so it overrules the idiom: a locked orientation is refused on a pad
    // too.
    if (AppearanceManager::sharedManager().isInterfaceOrientationLocked(static_cast<int>(orientation))) {
        return false;
    }
    if (!isIPhone()) {
        return true;
    }
    // A phone turns to everything except upside down.
    return orientation != InterfaceOrientation::PortraitUpsideDown;
}

// True when no character fails the digit test. A sign, space or decimal point fails it, so "-5" is
// refused. An empty but non-null string passes because the loop has nothing to check; the callers
// here test the length themselves.
bool Utils::isInteger(const QString& s) {
    if (s.isNull()) {
        return false;
    }
    for (QChar c : s) {
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

bool Utils::isValidPhoneNumber(const QString& s) {
    return s.size() >= 5 && isInteger(s);
}

bool Utils::isEMailAddress(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}$"));
    return s.size() >= 5 && re.match(s).hasMatch();
}

bool Utils::isValidUVOScreenName(const QString& s) {
    // Twelve digits at most keeps the conversion below well inside the range of long long.
    if (s.isEmpty() || !isInteger(s) || s.size() > 12) {
        return false;
    }
    const long long v = s.toLongLong();
    // The upper bound is one below the largest 32-bit signed integer, so an accepted number also
    // fits an int. "9999" is refused and "10000" accepted.
    return v >= 10000 && v <= 2147483646LL;
}

QStringList Utils::mailDomains() {
    return domains();
}

void Utils::setMailDomains(const QStringList& list) {
    // Replaces the whole list. Entries need their leading "@", and an empty entry would make
    // isDomainKorvel accept any non-null address.
    domains() = list;
}

bool Utils::isDomainKorvel(const QString& address) {
    if (address.isNull()) {
        return false;
    }
    for (const QString& domain : domains()) {
        if (address.endsWith(domain)) {
            return true;
        }
    }
    return false;
}

QStringList Utils::domainsListWithCorp(bool withCorp) {
    // Without the corporate domain only the first four entries are returned, which drops the last
    // two of the default six. A configured list must keep that order; one of four or fewer comes
    // back whole.
    return withCorp ? domains() : domains().mid(0, 4);
}

bool Utils::isAppContentTypeJson(const QString& contentType) {
    if (contentType.isNull()) {
        return false;
    }
    // The second test admits types with parameters or suffixes, such as "application/json;
    // charset=utf-8" or "application/problem+json".
    return contentType.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0 ||
           contentType.contains(QLatin1String("json"));
}

// The status inside the reply takes precedence over the transport error. Codes are returned as
// strings here, while the overload with two integers returns numbers, so readers must not mix the
// two shapes.
std::optional<QVariantMap> Utils::prepareErrorData(const QVariantMap& reply, std::optional<int> errorCode) {
    const QVariantMap response = reply.value(QStringLiteral("response")).toMap();
    if (response.contains(QStringLiteral("statusCode"))) {
        // Going through toInt makes a numeric 404 and the text "404" equal. A value that is no
        // number becomes "0" and counts as an error.
        const QString status = QString::number(response.value(QStringLiteral("statusCode")).toInt());
        if (status != QLatin1String("200")) {
            QVariantMap out{{QStringLiteral("statusCode"), status}};
            for (const char* key : {"statusDetailCode", "statusText"}) {
                if (response.contains(QLatin1String(key))) {
                    out.insert(QLatin1String(key), response.value(QLatin1String(key)));
                }
            }
            return out;
        }
    }
    // Reached when the reply has no status or has status 200, so a transport error is still
    // reported beside a successful body.
    if (errorCode) {
        return QVariantMap{{QStringLiteral("errorCode"), QString::number(*errorCode)}};
    }
    return std::nullopt;
}

std::optional<QVariantMap> Utils::prepareErrorData(int statusCode, int statusDetailCode) {
    if (statusCode == 200) {
        return std::nullopt;
    }
    return QVariantMap{{QStringLiteral("statusCode"), statusCode},
                       {QStringLiteral("statusDetailCode"), statusDetailCode}};
}

bool Utils::isPortrait() {
    platform::ui::Window* window = platform::ui::Window::instance();
    // No window counts as portrait.
    return !window || !platform::ui::isLandscape(window->interfaceOrientation());
}

bool Utils::isRetina() {
    platform::ui::Window* window = platform::ui::Window::instance();
    // Exactly 2 is required, so ratios of 1.5 or 3 give false. Without a window the application's
    // ratio is used, and without an application 1.
    return (window ? window->devicePixelRatioF() : qApp ? qApp->devicePixelRatio() : 1.0) == 2.0;
}

QVariant Utils::getUserInfoArrayFromVavResponse(const QVariantMap& reply) {
    const QVariantMap response = reply.value(QStringLiteral("response")).toMap();
    const QVariant status = response.value(QStringLiteral("statusCode"));
    // A missing status is treated like a failure, so a reply without one yields an invalid variant
    // even if it carries data.
    if (!status.isValid() || status.toInt() != 200) {
        return {};
    }
    // A step of the wrong type converts to an empty map or list, so a malformed reply ends in the
    // empty check below. Only the first entry's profile is returned.
    const QVariantList infos =
        response.value(QStringLiteral("data")).toMap().value(QStringLiteral("infoArray")).toList();
    if (infos.isEmpty()) {
        return {};
    }
    return infos.first().toMap().value(QStringLiteral("profile"));
}

QString Utils::urlEncodeValue(const QString& s) {
    // Non-ASCII characters are encoded as UTF-8 bytes, so the result is pure ASCII and fromLatin1
    // loses nothing. "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(s, QByteArray(), "?=&+"));
}

QString Utils::getLanguageOnly() {
    return str::languageString().toLower();
}

QString Utils::getLocale() {
    return str::lowercaseLanguageLocaleString();
}

QString Utils::getLocaleStringForMemberDirRequestURL() {
    const QString language = getLanguageOnly();
    // English shares the Russian directory locale; other languages send their own.
    if (language == QLatin1String("ru") || language == QLatin1String("en")) {
        return QStringLiteral("ru-ru");
    }
    return getLocale();
}

QString Utils::stringFormatOfNumber(int n, const QString& zero, const QString& one, const QString& few,
                                    const QString& many) {
    // The zero text is returned as it stands, without filling in a number.
    if (n == 0) {
        return zero;
    }
    const int abs = n < 0 ? -n : n;
    const int mod100 = abs % 100;
    const int mod10 = abs % 10;
    const QString* chosen = &many;
    // Tested before the last digit, because the teens take the many form: 12 ends in 2 but is not
    // few, and 111 ends in 1 but is not one. 22 passes on to few and 21 to one.
    if (mod100 >= 10 && mod100 <= 20) {
        chosen = &many;
    } else if (mod10 == 1) {
        chosen = &one;
    } else if (mod10 >= 2 && mod10 <= 4) {
        chosen = &few;
    }
    // The form is chosen by magnitude, but the number is printed with its sign.
    return fillNumber(*chosen, n);
}

QString Utils::distanceInMetersToReadableString(double meters) {
    QString text;
    if (meters >= 500) {
        text = loc(QStringLiteral("in_several_km_format"));
        // The translated format may hold any of three placeholders. For 1234 metres "%.1f" becomes
        // "1.2", while "%f" and "%@" become "1.234".
        text.replace(QLatin1String("%.1f"), QString::number(meters / 1000.0, 'f', 1));
        text.replace(QLatin1String("%f"), QString::number(meters / 1000.0));
        text.replace(QLatin1String("%@"), QString::number(meters / 1000.0));
    } else {
        // Rounded down before the comparisons, so 4.9 metres still reads as "next" and 14.9 as
        // "nearby". Numbers appear from 15 metres on.
        const auto n = static_cast<long long>(std::floor(meters));
        if (n <= 4) {
            text = loc(QStringLiteral("next"));
        } else if (n <= 14) {
            text = loc(QStringLiteral("nearby"));
        } else {
            // The singular form only where the plural rule gives it: 21 and 101, not 11 or 111.
            const int mod100 = static_cast<int>(n % 100);
            const bool one = n % 10 == 1 && !(mod100 >= 10 && mod100 <= 20);
            text =
                fillNumber(loc(one ? QStringLiteral("in_1_m_format") : QStringLiteral("in_2_9_m_format")), n);
        }
    }
    // The finished phrase is placed in an outer localized frame, whichever branch produced it.
    return loc(QStringLiteral("[GEO] %@")).replace(QLatin1String("%@"), text);
}

// Replaces characters one by one through two parallel strings: the character at position i of the
// source becomes the one at position i of the target. Both must be edited together, or later
// letters shift. Where Latin-1 and Windows-1250 read a byte differently, both readings are listed,
// so "à" and "ŕ" each give "а". For example, "äà" becomes "да".
QString Utils::convertStringFromWin1250(const QString& s, const QString& localeName) {
    if (s.isNull() || localeName != QLatin1String("ru_RU")) {
        return s;
    }
    static const QString source = QStringLiteral(
        "àŕáâãäåĺ¸æçèčéêęëìěíîïðđñńòňóôõö÷øùúûűüýþţÿ˙ÀŔÁÂÃÄÅĹ¨ÆÇÈČÉÊĘËÌĚÍÎÏÐĐÑŃÒŇÓÔÕÖ×ØÙÚÛÜÝÞŢß");
    static const QString target = QStringLiteral(
        "аабвгдееёжзиийкклммнопррссттуфхцчшщъыыьэююяяААБВГДЕЕЁЖЗИИЙККЛММНОПРРССТТУФХЦЧШЩЪЫЬЭЮЮЯ");
    QString out = s;
    for (QChar& c : out) {
        const qsizetype i = source.indexOf(c);
        // Characters outside the table, including Cyrillic that is already correct, stay as they
        // are.
        if (i >= 0 && i < target.size()) {
            c = target[i];
        }
    }
    return out;
}

bool Utils::emptyUserDocumentsDirectory(const QString& documentsFolder, int mode) {
    const QDir dir(documentsFolder);
    // An empty path must stop here, since QDir would take it for the current directory and its
    // contents would be deleted.
    if (documentsFolder.isEmpty() || !dir.exists()) {
        return true;
    }
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String("UVO Logs")) {
            continue;
        }
        // Mode 1 keeps real folders of any name. A link to a folder does not count as one and goes
        // on to the tests below.
        if (mode == 1 && entry.isDir() && !entry.isSymLink()) {
            continue;
        }
        if (mode == 1 &&
            (name.endsWith(QLatin1String(".conversations")) || name.endsWith(QLatin1String(".history")))) {
            continue;
        }
        // isDir follows links, so the link test comes first: the link itself is removed and its
        // target's contents stay.
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.absoluteFilePath());
        } else {
            QDir(entry.absoluteFilePath()).removeRecursively();
        }
    }
    return true;
}

void Utils::setProperShutdownKey(platform::UserDefaults& defaults, bool proper) {
    if (proper) {
        // A clean stop removes the key, so its absence means the last run ended properly.
        defaults.remove(QStringLiteral("properShutDown"));
    } else {
        defaults.setValue(QStringLiteral("properShutDown"), true);
    }
    // Written out at once, because a marker held only in memory would be lost in a crash.
    defaults.synchronize();
}

bool Utils::didAppCrashed(const platform::UserDefaults& defaults) {
    // Read this at startup before setProperShutdownKey marks the new run; afterwards it is true
    // whatever the previous run did.
    return defaults.boolean(QStringLiteral("properShutDown"));
}

QString Utils::uniqueID(platform::UserDefaults& defaults) {
    QString id = defaults.string(QStringLiteral("uuid_key"));
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setValue(QStringLiteral("uuid_key"), id);
        // Stored immediately, so a run that ends abruptly does not lead to a different identifier
        // next time.
        defaults.synchronize();
    }
    return id;
}

bool containsString(const QVariantList& list, const QString& s) {
    // Qt treats null and empty strings as equal, so without this check null would match an empty
    // entry.
    if (s.isNull()) {
        return false;
    }
    for (const QVariant& v : list) {
        // Only real strings count: the number 5 does not match "5".
        if (v.typeId() == QMetaType::QString && v.toString() == s) {
            return true;
        }
    }
    return false;
}

// Keeps the first occurrence of a string and the order of the list; other types are dropped.
QStringList uniqueStrings(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list) {
        if (v.typeId() == QMetaType::QString && !out.contains(v.toString())) {
            out.append(v.toString());
        }
    }
    return out;
}

void sortStringsLongestFirst(QStringList& list) {
    // Stable, so strings of equal length keep their order: "a", "bbb", "c" becomes "bbb", "a",
    // "c".
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void removeString(QVariantList& list, const QString& s) {
    if (s.isNull()) {
        return;
    }
    // Runs backwards so that removing an entry does not shift those still to be checked.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i].typeId() == QMetaType::QString && list[i].toString() == s) {
            list.removeAt(i);
        }
    }
}

void executeOnMainThread(std::function<void()> fn, bool async) {
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread the function runs at once even when async is asked for. This also avoids
    // a blocking call to the own thread, which would deadlock. Without an application object it
    // runs on the caller's thread.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Both ways need the main thread's event loop to run. With async false the caller waits, so
    // the main thread must not be waiting for it in turn.
    QMetaObject::invokeMethod(app, std::move(fn),
                              async ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
}

QVariant safeValueForKeyPath(const QVariant& root, const QString& keyPath) {
    QVariant current = root;
    for (const QString& key : keyPath.split(u'.')) {
        // Only maps and hashes can be entered; a path that reaches a list or plain value with keys
        // left gives an invalid variant.
        if (current.typeId() != QMetaType::QVariantMap && current.typeId() != QMetaType::QVariantHash) {
            return {};
        }
        const QVariantMap map = current.toMap();
        if (!map.contains(key)) {
            return {};
        }
        current = map.value(key);
    }
    return current;
}

bool MCStopWatch::start() {
    duration_ = 0;
    startMs_ = QDateTime::currentMSecsSinceEpoch();
    return true;
}

double MCStopWatch::stop() {
    if (startMs_ < 0) {
        duration_ = -1.0;
        return duration_;
    }
    // The start time is kept, so a second stop measures from the same start. After 1500 ms this
    // returns 1.5, while duration() gives 1500.
    duration_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - startMs_) / 1000.0;
    return duration_;
}

MemoryFigures memoryFigures(const QString& meminfoPath) {
    MemoryFigures f;
    QFile file(meminfoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return f;
    }
    QHash<QString, double> kb;
    // Read in one go because files under /proc report a size of zero, which makes a loop on atEnd
    // unreliable.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0) {
            kb.insert(QString::fromLatin1(line.left(colon)),
                      line.mid(colon + 1).trimmed().split(' ').value(0).toDouble());
        }
    }
    // Without both figures the defaults are returned, not a partly filled result. Other missing
    // entries simply become 0.
    if (!kb.contains(QStringLiteral("MemTotal")) || !kb.contains(QStringLiteral("MemAvailable"))) {
        return f;
    }
    f.physical = kb.value(QStringLiteral("MemTotal")) / 1024;
    f.available = kb.value(QStringLiteral("MemAvailable")) / 1024;
    f.active = kb.value(QStringLiteral("Active")) / 1024;
    f.inactive = kb.value(QStringLiteral("Inactive")) / 1024;
    f.wired = kb.value(QStringLiteral("Unevictable")) / 1024;
    f.purgeable = kb.value(QStringLiteral("Cached")) / 1024;
    return f;
}

QString memoryStats(const MemoryFigures& f) {
    const auto line = [](const char* label, double mb) {
        return QStringLiteral("%1: %2 (%3MB)")
            .arg(QLatin1String(label))
            .arg(qint64(mb * 1024 * 1024 / 4096))
            .arg(mb, 0, 'f', 2);
    };
    const double total = f.available + f.active + f.inactive + f.wired;
    return line("Total", total) + u'\n' + line("Available", f.available) + u'\n' + line("Active", f.active) +
           u'\n' + line("Wired", f.wired) + u'\n' + line("Purgeable", f.purgeable);
}

QString devicePlatformName(const QString& machine) {
    static const QHash<QString, QString> names{
        {QStringLiteral("i386"), QStringLiteral("Simulator")},
        {QStringLiteral("x86_64"), QStringLiteral("Simulator")},
        {QStringLiteral("iPhone1,1"), QStringLiteral("iPhone 2G")},
        {QStringLiteral("iPhone1,2"), QStringLiteral("iPhone 3G")},
        {QStringLiteral("iPhone2,1"), QStringLiteral("iPhone 3GS")},
        {QStringLiteral("iPhone3,1"), QStringLiteral("iPhone 4")},
        {QStringLiteral("iPhone3,2"), QStringLiteral("iPhone 4")},
        {QStringLiteral("iPhone3,3"), QStringLiteral("iPhone 4")},
        {QStringLiteral("iPhone4,1"), QStringLiteral("iPhone 4S")},
        {QStringLiteral("iPhone5,1"), QStringLiteral("iPhone 5")},
        {QStringLiteral("iPhone5,2"), QStringLiteral("iPhone 5")},
        {QStringLiteral("iPad1,1"), QStringLiteral("iPad")},
        {QStringLiteral("iPad1,2"), QStringLiteral("iPad 3G")},
        {QStringLiteral("iPad2,1"), QStringLiteral("iPad 2 WiFi")},
        {QStringLiteral("iPad2,2"), QStringLiteral("iPad 2 GSM")},
        {QStringLiteral("iPad2,3"), QStringLiteral("iPad 2 CDMA")},
        {QStringLiteral("iPad2,4"), QStringLiteral("iPad 2")},
        {QStringLiteral("iPad2,5"), QStringLiteral("iPad Mini WiFi")},
        {QStringLiteral("iPad2,6"), QStringLiteral("iPad Mini")},
        {QStringLiteral("iPad2,7"), QStringLiteral("iPad Mini GSM+CDMA")},
        {QStringLiteral("iPad3,1"), QStringLiteral("iPad 3 WiFi")},
        {QStringLiteral("iPad3,2"), QStringLiteral("iPad 3 4G")},
        {QStringLiteral("iPad3,3"), QStringLiteral("iPad 3 4G")},
        {QStringLiteral("iPad3,4"), QStringLiteral("iPad 4 WiFi")},
        {QStringLiteral("iPad3,5"), QStringLiteral("iPad 4")},
        {QStringLiteral("iPad3,6"), QStringLiteral("iPad 4 GSM+CDMA")},
    };
    if (const auto it = names.constFind(machine); it != names.constEnd()) {
        return *it;
    }
    // Covers iPods by pattern: "iPod4,1" becomes "iPod touch 4G". An identifier that fits neither
    // table nor pattern is returned unchanged.
    static const QRegularExpression ipod(QStringLiteral("^iPod([1-5]),1$"));
    if (const auto m = ipod.match(machine); m.hasMatch()) {
        return QStringLiteral("iPod touch %1G").arg(m.captured(1));
    }
    return machine;
}

QString deviceModelLine(const QString& machine) {
    return QStringLiteral("%1 ( %2 )").arg(machine, QStringLiteral("Unknown"));
}

} // namespace uikit
