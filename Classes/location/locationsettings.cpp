#include "Classes/location/locationsettings.h"

#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"

#include <QDir>

namespace {

const char* const kPlaceTypes =
    "accounting|airport|amusement_park|aquarium|art_gallery|atm|bakery|bank|bar|beauty_salon|bicycle_store|"
    "book_store|bowling_alley|bus_station|cafe|campground|car_dealer|car_rental|car_repair|car_wash|casino|"
    "cemetery|church|city_hall|clothing_store|convenience_store|courthouse|dentist|department_store|doctor|"
    "electrician|electronics_store|embassy|establishment|finance|fire_station|florist|food|funeral_home|"
    "furniture_store|gas_station|general_contractor|geocode|grocery_or_supermarket|gym|hair_care|"
    "hardware_store|health|hindu_temple|home_goods_store|hospital|insurance_agency|jewelry_store|laundry|"
    "lawyer|library|liquor_store|local_government_office|locksmith|lodging|meal_delivery|meal_takeaway|"
    "mosque|movie_rental|movie_theater|moving_company|museum|night_club|painter|park|parking|pet_store|"
    "pharmacy|physiotherapist|place_of_worship|plumber|police|post_office|real_estate_agency|restaurant|"
    "roofing_contractor|rv_park|school|shoe_store|shopping_mall|spa|stadium|storage|store|subway_station|"
    "synagogue|taxi_stand|train_station|travel_agency|university|veterinary_care|zoo";

const char* const kAreaTypes =
    "administrative_area_level_1|administrative_area_level_2|administrative_area_level_3|colloquial_area|"
    "country|floor|intersection|locality|natural_feature|neighborhood|political|point_of_interest|post_box|"
    "postal_code|postal_code_prefix|postal_town|premise|room|route|street_address|street_number|sublocality|"
    "sublocality_level_4|sublocality_level_5|sublocality_level_3|sublocality_level_2|sublocality_level_1|"
    "subpremise|transit_station";

// The key of the maps web service as it was built in; the configuration may give another.
const char* const kDefaultKey = "Xq7Lm2Pz9Wt4Rk8Vn3Bc6Hj1Ds5Fg0Yu-Ea_Qw7";

QString stripSlash(QString base) {
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

} // namespace

MCLocationSettings& MCLocationSettings::instance() {
    static MCLocationSettings settings;
    return settings;
}

void MCLocationSettings::reload() {
    instance() = MCLocationSettings();
}

MCLocationSettings::MCLocationSettings() {
    load();
}

void MCLocationSettings::load() {
    const platform::Config& config = platform::Config::instance();
    // One origin serves every request of the maps web service; the scheme is the configured one (https
    // unless a loopback test service is named), so the key never travels in the clear to a remote host.
    const QString api = stripSlash(
        config.string(QStringLiteral("maps"), QStringLiteral("api"), QStringLiteral("https://maps.invalid")));
    GMStaticMapUrl = api + QStringLiteral("/maps/api/staticmap");
    GMStreetViewUrl = api + QStringLiteral("/maps/api/streetview");
    GMGeoCoderUrl = api + QStringLiteral("/maps/api/geocode/json");
    GMDistanceUrl = api + QStringLiteral("/maps/api/distancematrix/json");
    GMPlacesDetailsUrl = api + QStringLiteral("/maps/api/place/details/json");
    GMPDomainUrl = api;
    GMMapUrl = config.string(QStringLiteral("maps"), QStringLiteral("site"),
                             QStringLiteral("https://maps.invalid/maps"));
    UVOSearchUrl = config.string(QStringLiteral("maps"), QStringLiteral("search"),
                                 QStringLiteral("https://search.invalid/search?q=%@"));
    GPKey = config.string(QStringLiteral("maps"), QStringLiteral("key"), QString::fromLatin1(kDefaultKey));
    // A places answer names its icons' links; only these origins are ever asked for one.
    GPIconOrigins.clear();
    for (const QString& origin : config.list(QStringLiteral("maps"), QStringLiteral("icons"))) {
        const QUrl url(stripSlash(origin), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) {
            GPIconOrigins.append(url);
        }
    }
    if (GPIconOrigins.isEmpty()) {
        GPIconOrigins.append(QUrl(api));
    }
    GPTypeList = QString::fromLatin1(kPlaceTypes);
    GPType = GPTypeList;
    GPTypeListEx = QString::fromLatin1(kAreaTypes);

    const QStringList position = config.list(QStringLiteral("location"), QStringLiteral("position"));
    if (position.size() >= 2) {
        bool latOk = false;
        bool lngOk = false;
        FixedPosition fixed;
        fixed.latitude = position[0].toDouble(&latOk);
        fixed.longitude = position[1].toDouble(&lngOk);
        if (position.size() >= 3) {
            fixed.accuracy = position[2].toDouble();
        }
        if (latOk && lngOk && qAbs(fixed.latitude) <= 90 && qAbs(fixed.longitude) <= 180) {
            fixedPosition = fixed;
        }
    }
    gmSize_ = getGMSizeOriginal();
    const qreal width = 360;
    gsvSize_ = QSizeF(width, width);
}

QSizeF MCLocationSettings::getGMSizeOriginal() const {
    const qreal scale = uikit::MCSystemInfo::instance().displayScale() >= 2 ? 2 : 1;
    return QSizeF(scale * (97 + 2 * staticMapImageOffset), scale * (90 + 2 * staticMapImageOffset));
}

QString MCLocationSettings::GMLocalCachePath() {
    if (cachePath_.isEmpty()) {
        cachePath_ = uikit::MCSystemInfo::instance().userHistoryDirectory(1);
        if (cachePath_.isEmpty()) {
            // Without a per-user data folder the maps are kept with the app's own documents.
            cachePath_ = platform::AppFolders::documentsPath(QStringLiteral("Location"));
            QDir().mkpath(cachePath_);
        }
    }
    return cachePath_;
}

bool MCLocationSettings::isSupportedPlacesServiceProviderId(const QString& id) {
    return id == QLatin1String("google");
}
