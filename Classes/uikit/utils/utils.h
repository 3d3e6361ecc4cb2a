// The small services the screens and managers share: device idiom and rotation policy, validators, the
// mail domains, locale strings, plural choice, reply decoding, and housekeeping of the documents folder and
// of the clean-shutdown marker. Main thread, except the pure functions, which any thread may call.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace uikit {

enum class InterfaceOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};
enum class DeviceIdiom { Phone, Pad };

struct Utils {
    // The window's idiom: a phone unless a test or the settings say otherwise.
    static DeviceIdiom idiom();
    static void setIdiom(DeviceIdiom idiom);
    static bool isIPhone() { return idiom() == DeviceIdiom::Phone; }
    static bool isIPad() { return idiom() == DeviceIdiom::Pad; }
    static bool doesSupportPhoneCalls() { return isIPhone(); }
    // Whether the system runs other programs beside this one: a desktop always does.
    static bool isDeviceSupportsMultitasking() { return true; }
    static bool shouldRotateTo(InterfaceOrientation orientation);
    static double groupedTableViewMargin() { return isIPhone() ? 10 : 42; }

    static bool isInteger(const QString& s);
    static bool isValidPhoneNumber(const QString& s);
    static bool isEMailAddress(const QString& s);
    static bool isValidUVOScreenName(const QString& s);
    // The six mail domains, each with a leading "@": main, three more public ones, a generic one and the
    // corporate one. Configurable; the defaults lie under .invalid.
    static QStringList mailDomains();
    static void setMailDomains(const QStringList& domains);
    static bool isDomainKorvel(const QString& address);
    static QStringList domainsListWithCorp(bool withCorp);
    static bool isAppContentTypeJson(const QString& contentType);

    // The error fields of a reply ({"response": {"statusCode": ...}}) unless its status is 200; else the
    // error code of a transport error; nothing when neither applies.
    static std::optional<QVariantMap> prepareErrorData(const QVariantMap& reply,
                                                       std::optional<int> errorCode);
    static QVariant getUserInfoArrayFromVavResponse(const QVariantMap& reply);
    // The same read from a notification's user info.
    static QVariant getUserInfoArrayFromVavResponseNotification(const QVariantMap& userInfo) {
        return getUserInfoArrayFromVavResponse(userInfo);
    }
    // A request's two status codes: nothing for status 200, else both as numbers.
    static std::optional<QVariantMap> prepareErrorData(int statusCode, int statusDetailCode);
    // The window's orientation (portrait outside a window) and whether it is drawn at scale 2.
    static bool isPortrait();
    static bool isLandscape() { return !isPortrait(); }
    static bool isRetina();
    static QString urlEncodeValue(const QString& s);

    static QString getLanguageOnly();
    static QString getLocale();
    static QString getLocaleStringForMemberDirRequestURL();
    // Russian plural forms: one (1, 21, 101), few (2-4, 22-24), many (5-20, 11-14, 111); zero as it is.
    static QString stringFormatOfNumber(int n, const QString& zero, const QString& one, const QString& few,
                                        const QString& many);
    static QString distanceInMetersToReadableString(double meters);
    // Cyrillic text that was decoded as Latin-1 or Windows-1250 turned back, for a Russian locale.
    static QString convertStringFromWin1250(const QString& s, const QString& localeName);

    // Removes what the app keeps in its private documents folder. Mode 1 keeps conversation and history
    // folders; every mode keeps "UVO Logs". Links are removed, never followed.
    static bool emptyUserDocumentsDirectory(const QString& documentsFolder, int mode);
    // The "properShutDown" marker: set while running, removed on a clean stop.
    static void setProperShutdownKey(platform::UserDefaults& defaults, bool proper);
    static bool didAppCrashed(const platform::UserDefaults& defaults);
    // The installation's random device identifier ("uuid_key"), made on first use.
    static QString uniqueID(platform::UserDefaults& defaults);
};

// The value under the key as a copy of its own, which stays whatever later becomes of the dictionary.
inline QVariant autoreleasedObjectForKey(const QVariantMap& map, const QString& key) {
    return QVariant(map.value(key));
}

// The indexes in ascending order.
template <typename Indexes>
QList<qulonglong> arrayWithIndexSet(const Indexes& indexes) {
    QList<qulonglong> out;
    for (const auto index : indexes)
        out << qulonglong(index);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Operations on string collections.
bool containsString(const QVariantList& list, const QString& s);
QStringList uniqueStrings(const QVariantList& list);
void sortStringsLongestFirst(QStringList& list);
void removeString(QVariantList& list, const QString& s);

// Runs `fn` on the main thread: at once when already there, else posted (async) or waited for.
void executeOnMainThread(std::function<void()> fn, bool async = true);

// A value tree lookup by dotted path ("response.data.infoArray"); an invalid variant when any step fails.
QVariant safeValueForKeyPath(const QVariant& root, const QString& keyPath);

// Time span measurement.
class MCStopWatch {
public:
    bool start();
    // Seconds since start(); -1 when never started.
    double stop();
    double duration() const { return duration_ * 1000.0; }

private:
    qint64 startMs_ = -1;
    double duration_ = 0;
};

// Memory figures of the machine in megabytes, from /proc/meminfo; the free figure is 2147483647 when it
// cannot be read.
struct MemoryFigures {
    double physical = 0;
    double available = 2147483647;
    double active = 0;
    double inactive = 0;
    double wired = 0;
    double purgeable = 0;
};
MemoryFigures memoryFigures(const QString& meminfoPath = QStringLiteral("/proc/meminfo"));
// "Total: ... (x MB)\nAvailable: ..." with page counts of 4096 bytes and megabytes.
QString memoryStats(const MemoryFigures& figures);
// Only the phone model "iPhone" places calls; a desktop never does.
inline bool canCall(const QString& model) {
    return model == QLatin1String("iPhone");
}

// The readable model name of a machine identifier, and the device model line of diagnostics.
QString devicePlatformName(const QString& machine);
QString deviceModelLine(const QString& machine);

} // namespace uikit
