// Reading the answers of the maps service, which come from outside: a places answer's status, its places
// (at most kMaxPlaces of them) and which of their icons may be fetched, and a reverse geocode answer's
// address. An icon is fetched only from one of
// the maps service's own configured origins, and only the first kMaxIcons distinct addresses of an
// answer are; any other icon link is left unfetched. Pure functions; any thread.
#pragma once

#include "Classes/location/placeitem.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace placesanswer {

inline constexpr int kMaxPlaces = 60;
inline constexpr int kMaxIcons = 8;

// The JSON object of an answer; empty for anything else.
QVariantMap readAnswer(const QByteArray& body);
// The places of a places answer's "results", at most kMaxPlaces.
PlaceList placesOf(const QVariantMap& answer);
// The icon addresses of `places` worth fetching: http or https on one of `origins` (scheme, host and
// port alike), each address once, at most kMaxIcons.
QStringList iconsToFetch(const PlaceList& places, const QList<QUrl>& origins);
// The address of a reverse geocode answer's "results", later results over earlier ones: "Street" (the
// street number and route), "City", "State", "ZIP", "Country", "CountryCode", and the
// "formatted_address" of a result that names a route. Nullopt when the answer has no results.
std::optional<QVariantMap> addressOf(const QVariantMap& answer);

} // namespace placesanswer
