/*
 * Turns a raw reply body into a map and picks places, icon addresses and a postal address out of
 * it. readAnswer() comes first, and its map feeds placesOf() or addressOf(); the resulting places
 * then go to iconsToFetch(). Input of the wrong shape is skipped or comes out empty, so callers
 * need no error path of their own for it.
 */
#include "Classes/location/placesanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace placesanswer {

QVariantMap readAnswer(const QByteArray& body) {
    const QJsonDocument json = QJsonDocument::fromJson(body);
    // A body that does not parse gives a null document, so it ends as an empty map whose status
    // reads as empty text.
    return json.isObject() ? json.object().toVariantMap() : QVariantMap();
}

PlaceList placesOf(const QVariantMap& answer) {
    PlaceList places;
    for (const QVariant& result : answer.value(QStringLiteral("results")).toList()) {
        // The limit counts places kept, so entries that are not objects do not use it up.
        if (places.size() >= kMaxPlaces) {
            break;
        }
        if (result.typeId() == QMetaType::QVariantMap) {
            places.append(MCLocationPlaceItem::initWithDictionary(result.toMap()));
        }
    }
    return places;
}

// Results that hold no known component give an empty map, which differs from the nullopt for no
// results at all.
std::optional<QVariantMap> addressOf(const QVariantMap& answer) {
    const QVariantList results = answer.value(QStringLiteral("results")).toList();
    if (results.isEmpty()) {
        return std::nullopt;
    }
    QVariantMap address;
    for (const QVariant& resultValue : results) {
        const QVariantMap result = resultValue.toMap();
        // Collected afresh for each result, so a street number never joins the route of another
        // result. The parts keep the order of the reply: "12" and "Main St" give "12 Main St".
        QStringList street;
        for (const QVariant& componentValue : result.value(QStringLiteral("address_components")).toList()) {
            const QVariantMap component = componentValue.toMap();
            const QStringList types = component.value(QStringLiteral("types")).toStringList();
            const QString longName = component.value(QStringLiteral("long_name")).toString();
            if (types.contains(QLatin1String("street_number"))) {
                street << longName;
            }
            if (types.contains(QLatin1String("route"))) {
                street << longName;
                address.insert(QStringLiteral("formatted_address"),
                               result.value(QStringLiteral("formatted_address")));
            }
            if (types.contains(QLatin1String("locality")) ||
                types.contains(QLatin1String("natural_feature"))) {
                address.insert(QStringLiteral("City"), longName);
            }
            if (types.contains(QLatin1String("administrative_area_level_1"))) {
                address.insert(QStringLiteral("State"), longName);
            }
            if (types.contains(QLatin1String("postal_code"))) {
                address.insert(QStringLiteral("ZIP"), longName);
            }
            if (types.contains(QLatin1String("country"))) {
                address.insert(QStringLiteral("Country"), longName);
                address.insert(QStringLiteral("CountryCode"), component.value(QStringLiteral("short_name")));
            }
        }
        // A later result without a street leaves the earlier one in place.
        if (!street.isEmpty()) {
            address.insert(QStringLiteral("Street"), street.join(QLatin1Char(' ')));
        }
    }
    return address;
}

namespace {

// Fills in the scheme's usual port, so an https address with :443 and one without a port compare
// equal.
int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// Hosts compare without regard to case; QUrl already stores the scheme in lower case.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(a) == defaultPort(b);
}

} // namespace

QStringList iconsToFetch(const PlaceList& places, const QList<QUrl>& origins) {
    QStringList icons;
    for (const PlaceItemPtr& place : places) {
        // Counts accepted addresses, so skipped ones do not use up the limit.
        if (icons.size() >= kMaxIcons) {
            break;
        }
        const QString icon = place ? place->getString(QStringLiteral("icon")) : QString();
        if (icon.isEmpty() || icons.contains(icon)) {
            continue;
        }
        const QUrl url(icon, QUrl::StrictMode);
        // Addresses carrying a user name or password are passed over even when their host matches.
        if (!url.isValid() || !url.userInfo().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            continue;
        }
        if (std::any_of(origins.begin(), origins.end(), [&](const QUrl& o) { return sameOrigin(url, o); })) {
            icons.append(icon);
        }
    }
    return icons;
}

} // namespace placesanswer
