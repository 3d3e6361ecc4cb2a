// What every service object of locations and maps shares: the status codes that starting operations
// return, the error record that delegates receive, one stop watch for response times and the analytics
// helper; plus the small toolbox of the location classes and map screens. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class MCLocationData;
struct DeviceLocation;
class QImage;
class QRect;
namespace platform::ui {
class Screen;
}
namespace location::system {
struct SystemAddress;
}

// Status of a starting operation; a delegate callback follows only after Done.
enum class LocStatus : int {
    Done = 1,       // done, or started: the answer follows
    NotStarted = 2, // a needed object is missing or cannot be made, or nothing to cancel
    NoProvider = 3, // no location provider is usable
    NotSupported = 5,
    Busy = 6,
    NoDelegate = 7,
    MissingArgument = 8,
    NoCallback = 9,
    UnsupportedInfo = 10,
};

// Code of a cancelled request, in every domain.
inline constexpr int kLocationCancelledCode = 3072;

struct LocationError {
    QString domain;
    int code = 0;
    QString description;
};

struct LocationCoordinate {
    double latitude = 0;
    double longitude = 0;
};

// Events and page views of the location line. They go where the app points them (its analytics);
// unset, they go nowhere. Each call does nothing while the settings switch analytics off.
class MCLocationGANHelper {
public:
    using EventSink =
        std::function<void(const QString& category, const QString& action, const QString& label, int value)>;
    using PageSink = std::function<void(const QString& page)>;
    static void setSinks(EventSink events, PageSink pages);

    // Category "Location", action "action", the text as label.
    static int sendGANData(const QString& text, int value);
    // The text is a format with one integer placeholder ("{%d}"); the value goes into the label.
    static int sendGANDataInLabel(const QString& format, int value);
    static int sendGANData(const QString& page);
};

class MCLocationBaseClass : public QObject {
    Q_OBJECT
public:
    ~MCLocationBaseClass() override = default;

    void startStopWatch();
    // Elapsed seconds; -1 when it was never started.
    double stopStopWatch();
    // The last stop's duration in milliseconds (0 before any stop).
    qint64 durationOfStopWatch() const { return durationMs_; }

    static int sendGANData(const QString& text, int value) {
        return MCLocationGANHelper::sendGANData(text, value);
    }
    static int sendGANDataInLabel(const QString& text, int value) {
        return MCLocationGANHelper::sendGANDataInLabel(text, value);
    }
    static int sendGANData(const QString& page) { return MCLocationGANHelper::sendGANData(page); }

    bool isSender = true;

protected:
    MCLocationBaseClass() = default;

private:
    std::optional<qint64> started_;
    qint64 durationMs_ = 0;
};

class MLocationUtils {
public:
    static bool isFileExists(const QString& path);
    // "ru-ru": the first preferred language and the locale's country, lower case.
    static QString getLocale();
    static int validateHeading(int heading);
    static int validatePitch(int pitch);
    static int validateFov(int fov);
    // Percent-escapes in UTF-8, "?", "=", "&" and "+" included.
    static QString urlEncodeValue(const QString& value);
    // Opens a web address outside the app (http and https only); false when nothing opened it.
    static bool openApplication(const QString& url);
    // What opens addresses (tests record them); unset means the desktop's opener.
    static void setOpener(std::function<bool(const QString& url)> opener);
    // The web search address for a text.
    static QString searchWebPageUrl(const QString& text);

    // A new, empty location record.
    static std::shared_ptr<MCLocationData> createDataObject();
    // Whether openApplication() can open the address: a valid web address (http or https).
    static bool canOpenApplication(const QString& url);
    // The screen below the top one of the navigation stack that `screen` stands on; null on a stack of
    // one screen or without a stack.
    static platform::ui::Screen* getCallerViewControllerForView(const platform::ui::Screen* screen);
    // Pushes the in-app web page of the search for `text`, titled `title`, onto the stack of `screen`.
    // Done; NotStarted without a stack.
    static LocStatus openSearchWEBPage(const QString& text, const QString& title,
                                       platform::ui::Screen* screen);
    // The part of the image inside the rectangle (pixels); null when none is.
    static QImage getCroppedImageFromImage(const QImage& image, const QRect& rect);
    // Texts of several lines for following the location line in logs: a device fix, and an address of
    // the system's geocoder, each after a heading.
    static QString formatTraceLocationData(const QString& heading, const DeviceLocation& location);
    static QString formatTracePlacemarkData(const QString& heading,
                                            const location::system::SystemAddress& placemark);
};
