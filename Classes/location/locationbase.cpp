#include "Classes/location/locationbase.h"

#include "Classes/location/locationsettings.h"
#include "platform/foundation/clock.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace {

struct Sinks {
    MCLocationGANHelper::EventSink events;
    MCLocationGANHelper::PageSink pages;
};

Sinks& sinks() {
    static Sinks s;
    return s;
}

std::function<bool(const QString&)>& opener() {
    static std::function<bool(const QString&)> o;
    return o;
}

} // namespace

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

void MCLocationBaseClass::startStopWatch() {
    started_ = platform::Clock::instance().monotonicMs();
    durationMs_ = 0;
}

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
        expanded.replace(0, 1, qEnvironmentVariable("HOME"));
    }
    return !expanded.isEmpty() && QFileInfo::exists(expanded);
}

QString MLocationUtils::getLocale() {
    const QLocale locale;
    const QStringList languages = locale.uiLanguages();
    QString language = languages.isEmpty() ? locale.name() : languages.first();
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

int MLocationUtils::validateFov(int fov) {
    if (fov < 1) {
        return 30;
    }
    return fov >= 120 ? 120 : fov;
}

QString MLocationUtils::urlEncodeValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "-._~"));
}

void MLocationUtils::setOpener(std::function<bool(const QString&)> o) {
    opener() = std::move(o);
}

bool MLocationUtils::openApplication(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        return false;
    }
    if (opener()) {
        return opener()(url);
    }
    return QDesktopServices::openUrl(parsed);
}

QString MLocationUtils::searchWebPageUrl(const QString& text) {
    QString url = MCLocationSettings::instance().UVOSearchUrl;
    url.replace(QLatin1String("%@"), urlEncodeValue(text));
    return url;
}
