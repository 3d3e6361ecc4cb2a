/*
 * Measures response times, passes analytics on to receivers the app installs and offers small
 * helpers for files, locale, angles, web addresses, screens and trace texts. The two analytics
 * sinks and the address opener are process-wide state in function-local statics; the setters
 * replace them and each use reads them afresh. A stop watch belongs to its object and needs a
 * start before a stop to give a real time. A web search runs from text to escaped address in
 * searchWebPageUrl() and from there onto the navigation stack, while openApplication() sends an
 * address out of the app once canOpenApplication() accepts it.
 */
#include "Classes/location/locationbase.h"

#include "Classes/location/locationdata.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/system/positioninginterface.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/uiutils.h"
#include "Classes/uikit/web/promoscreens.h"
#include "platform/foundation/clock.h"
#include "platform/ui/navigationstack.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace {

struct Sinks {
    MCLocationGANHelper::EventSink events;
    MCLocationGANHelper::PageSink pages;
};

// The static is built on the first call, so setSinks() works even when it runs during the start of
// the program, before other globals exist.
Sinks& sinks() {
    static Sinks s;
    return s;
}

std::function<bool(const QString&)>& opener() {
    static std::function<bool(const QString&)> o;
    return o;
}

} // namespace

// Replaces both sinks together: an empty function passed for one of them switches that one off.
// The senders test for an empty sink before calling, since calling an empty std::function throws.
void MCLocationGANHelper::setSinks(EventSink events, PageSink pages) {
    sinks() = Sinks{std::move(events), std::move(pages)};
}

int MCLocationGANHelper::sendGANData(const QString& text, int value) {
    if (MCLocationSettings::instance().isGANEnabled && sinks().events) {
        sinks().events(QStringLiteral("Location"), QStringLiteral("action"), text, value);
    }
    return 0;
}

int MCLocationGANHelper::sendGANDataInLabel(const QString& format, int value) {
    if (MCLocationSettings::instance().isGANEnabled && sinks().events) {
        QString label = format;
        // The number is carried by the label here, so the event's own value is sent as 0. Format
        // "{%d}" with value 5 arrives as label "{5}", value 0.
        label.replace(QLatin1String("%d"), QString::number(value));
        sinks().events(QStringLiteral("Location"), QStringLiteral("action"), label, 0);
    }
    return 0;
}

int MCLocationGANHelper::sendGANData(const QString& page) {
    if (MCLocationSettings::instance().isGANEnabled && sinks().pages) {
        sinks().pages(page);
    }
    return 0;
}

// Resets the last duration as well, so durationOfStopWatch() gives 0 while a new measurement runs
// and not the result of the one before.
void MCLocationBaseClass::startStopWatch() {
    started_ = platform::Clock::instance().monotonicMs();
    durationMs_ = 0;
}

// Without a start both results agree on "no measurement": -1 second here and -1000 ms from
// durationOfStopWatch(). The start time is kept after a stop, so a second stop measures from the
// same start: stops 1500 ms and 4000 ms after it return 1.5 and 4.0.
double MCLocationBaseClass::stopStopWatch() {
    if (!started_) {
        durationMs_ = -1000;
        return -1;
    }
    durationMs_ = platform::Clock::instance().monotonicMs() - *started_;
    return double(durationMs_) / 1000.0;
}

bool MLocationUtils::isFileExists(const QString& path) {
    QString expanded = path;
    if (expanded.startsWith(QLatin1Char('~'))) {
        // QFileInfo does not expand "~" itself, so the home directory is put in its place before
        // the test.
        expanded.replace(0, 1, qEnvironmentVariable("HOME"));
    }
    return !expanded.isEmpty() && QFileInfo::exists(expanded);
}

QString MLocationUtils::getLocale() {
    const QLocale locale;
    const QStringList languages = locale.uiLanguages();
    QString language = languages.isEmpty() ? locale.name() : languages.first();
    // Keeps only the part before the first "-" or "_", as the name can come in either form:
    // "zh-Hans-CN" and "zh_CN" both become "zh". The country is taken from the locale's territory
    // and not from this tag, so "en-US" with the territory Germany gives "en-de".
    language = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    QString country = QLocale::territoryToCode(locale.territory()).toLower();
    return QStringLiteral("%1-%2").arg(language, country);
}

int MLocationUtils::validateHeading(int heading) {
    if (heading < 1) {
        return 360;
    }
    return heading >= 360 ? 0 : heading;
}

int MLocationUtils::validatePitch(int pitch) {
    if (pitch < -89) {
        return 90;
    }
    return pitch > 89 ? -90 : pitch;
}

// Values from 1 to 120 pass unchanged. Larger ones are cut to 120, but 0 and negative ones become
// 30 and not the nearest limit, 1.
int MLocationUtils::validateFov(int fov) {
    if (fov < 1) {
        return 30;
    }
    return fov >= 120 ? 120 : fov;
}

// The result of toPercentEncoding() is plain ASCII, so the Latin-1 conversion loses nothing. "a
// b&c" becomes "a%20b%26c".
QString MLocationUtils::urlEncodeValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "-._~"));
}

void MLocationUtils::setOpener(std::function<bool(const QString&)> o) {
    opener() = std::move(o);
}

bool MLocationUtils::canOpenApplication(const QString& url) {
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

bool MLocationUtils::openApplication(const QString& url) {
    // Checked before the opener is chosen, so an installed opener receives only addresses that
    // pass the same test as those for the desktop.
    if (!canOpenApplication(url)) {
        return false;
    }
    if (opener()) {
        return opener()(url);
    }
    return QDesktopServices::openUrl(QUrl(url));
}

QString MLocationUtils::searchWebPageUrl(const QString& text) {
    QString url = MCLocationSettings::instance().UVOSearchUrl;
    // The text is escaped before it goes in, so "&" or "#" in it cannot end the query early. As
    // "%" and "@" are escaped too, the inserted text cannot form a new "%@".
    url.replace(QLatin1String("%@"), urlEncodeValue(text));
    return url;
}

std::shared_ptr<MCLocationData> MLocationUtils::createDataObject() {
    return MCLocationData::create();
}

platform::ui::Screen* MLocationUtils::getCallerViewControllerForView(const platform::ui::Screen* screen) {
    platform::ui::NavigationStack* stack = screen ? screen->navigationStack() : nullptr;
    if (!stack) {
        return nullptr;
    }
    const QList<platform::ui::Screen*> screens = stack->screens();
    // Counted from the top of the stack, wherever `screen` itself stands: with A, B and C on the
    // stack the answer is B, also when A asks.
    return screens.size() >= 2 ? screens[screens.size() - 2] : nullptr;
}

LocStatus MLocationUtils::openSearchWEBPage(const QString& text, const QString& title,
                                            platform::ui::Screen* screen) {
    platform::ui::NavigationStack* stack = screen ? screen->navigationStack() : nullptr;
    // Tested before the page is made, so no page is created without a stack to take it.
    if (!stack) {
        return LocStatus::NotStarted;
    }
    // The search page is no page of our own web domains: it opens as it is, without signing on.
    auto* page = new uikit::PromoViewController;
    page->autoClientToWebWithDestUrl = false;
    page->setTitleString(title);
    page->setPageUrl(QUrl(searchWebPageUrl(text)));
    stack->push(page, true);
    return LocStatus::Done;
}

QImage MLocationUtils::getCroppedImageFromImage(const QImage& image, const QRect& rect) {
    return uikit::UVOUIUtils::getCroppedImageFromImage(image, rect);
}

QString MLocationUtils::formatTraceLocationData(const QString& heading, const DeviceLocation& location) {
    // The clock is read once, so the "now" and "age" lines refer to the same moment. A fix stamped
    // 12 seconds earlier gives age 12; a stamp ahead of the clock gives a negative age.
    const QDateTime now = platform::Clock::instance().now();
    // Course and speed can be unset; "-" keeps that apart from a measured 0.00.
    const auto optional = [](const std::optional<double>& value) {
        return value ? QString::number(*value, 'f', 2) : QStringLiteral("-");
    };
    QStringList lines{
        heading,
        QStringLiteral("now: %1").arg(now.toUTC().toString(Qt::ISODateWithMs)),
        QStringLiteral("age: %1 s")
            .arg(location.timestamp.isValid() ? QString::number(location.timestamp.secsTo(now))
                                              : QStringLiteral("-")),
        QStringLiteral("altitude: %1").arg(location.altitude, 0, 'f', 2),
        QStringLiteral("coordinate: %1, %2")
            .arg(location.coordinate.latitude, 0, 'f', 6)
            .arg(location.coordinate.longitude, 0, 'f', 6),
        QStringLiteral("course: %1").arg(optional(location.course)),
        QStringLiteral("horizontal accuracy: %1").arg(location.horizontalAccuracy, 0, 'f', 2),
        QStringLiteral("speed: %1").arg(optional(location.speed)),
        QStringLiteral("timestamp: %1").arg(location.timestamp.toUTC().toString(Qt::ISODateWithMs)),
        QStringLiteral("vertical accuracy: %1").arg(location.verticalAccuracy, 0, 'f', 2)};
    return lines.join(QLatin1Char('\n'));
}

// An empty part still gets its labelled line, so a trace shows which parts the geocoder left out.
QString MLocationUtils::formatTracePlacemarkData(const QString& heading,
                                                 const location::system::SystemAddress& placemark) {
    QStringList lines{heading,
                      QStringLiteral("address: %1").arg(placemark.text),
                      QStringLiteral("administrative area: %1").arg(placemark.state),
                      QStringLiteral("thoroughfare: %1").arg(placemark.street),
                      QStringLiteral("sub-thoroughfare: %1").arg(placemark.streetNumber),
                      QStringLiteral("locality: %1").arg(placemark.city),
                      QStringLiteral("sub-locality: %1").arg(placemark.district),
                      QStringLiteral("sub-administrative area: %1").arg(placemark.county),
                      QStringLiteral("postal code: %1").arg(placemark.postalCode),
                      QStringLiteral("country: %1").arg(placemark.country),
                      QStringLiteral("country code: %1").arg(placemark.countryCode)};
    return lines.join(QLatin1Char('\n'));
}
