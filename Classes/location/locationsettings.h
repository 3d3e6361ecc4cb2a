// The one settings object of locations and maps: the accuracy and time limits of detection, the
// addresses, parameters and key of the maps web service, the image sizes, place types, pin colours and
// icons of the map screens, the request time-out and the analytics switch. Values are fixed when the
// instance is made, from the configuration's [maps] and [location] sections (docs/config.md); only the
// place-type filter changes later. Main thread.
#pragma once

#include <QSizeF>
#include <QString>
#include <QUrl>
#include <optional>

struct FixedPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 10;
};

class MCLocationSettings {
public:
    static MCLocationSettings& instance();
    // Reads the configuration in force again (tests, and the app once at start-up).
    static void reload();

    double horizontalAccuracy = 103.0;
    double horizontalAccuracyBest = 30.0;
    double horizontalAccuracyRange = 300.0;
    double verticalAccuracy = 30.0;
    double timeIntervalAccuracy = 5.0;
    double timeoutTime = 60.0;
    double timeoutTimeBestAccuracy = 0.0;

    bool GMSensor = true;
    QString GMColor = QStringLiteral("red");
    int staticMapImageOffset = 0;
    int GMZoom = 15;
    QString GMMapUrl;
    QString GMStaticMapUrl;
    QString GMStreetViewUrl;
    QString GMGeoCoderUrl;
    QString GMDistanceUrl;
    QString GMPlacesDetailsUrl;
    QString GMPDomainUrl;
    QString GMPlacesUrl = QStringLiteral("/maps/api/place/search/json");
    QString UVOSearchUrl;
    // The folder of static map and street view files; computed on first read.
    QString GMLocalCachePath();

    int GSVHeading = 0;
    int GSVFov = 90;
    int GSVPitch = 0;
    int GSVHeadingStep = 60;
    int GSVPitchStep = 15;
    int GSVFovStep = 30;
    bool GSVSensor = true;

    int GPRadius = 500;
    QString GPTypeList;
    QString GPType;
    QString GPTypeListEx;
    QString GPKey;
    // The origins that place icons are fetched from ([maps] icons; the service's own by default).
    QList<QUrl> GPIconOrigins;
    QString GPPinColor = QStringLiteral("blue");
    QString MVPinColor = QStringLiteral("blue");
    QString MVLocationIcon = QStringLiteral("locationIiconShadow.png");
    QString MVLocationInfoIcon = QStringLiteral("streetViewIcon.png");
    double GDefaultRequestTimeout = 60.0;
    bool isGANEnabled = true;

    // The position used when no positioning source of the system exists ([location] position).
    std::optional<FixedPosition> fixedPosition;

    QSizeF getGMSize() const { return gmSize_; }
    QSizeF getGMSizeOriginal() const;
    QSizeF getGSVSize() const { return gsvSize_; }
    void setGSVSize(QSizeF size) { gsvSize_ = size; }
    void setGPType(const QString& types) { GPType = types; }
    // Only "google" names a supported provider of place ids.
    static bool isSupportedPlacesServiceProviderId(const QString& id);

private:
    MCLocationSettings();
    void load();
    QSizeF gmSize_;
    QSizeF gsvSize_;
    QString cachePath_;
};
