// Answers of the maps service (places, distances, details) read as the places manager reads them: the
// places are bounded and no icon outside the service's origins, or past the few allowed, is picked.
#include "Classes/location/placesanswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariantMap answer = placesanswer::readAnswer(bytes);
    const PlaceList places = placesanswer::placesOf(answer);
    if (places.size() > placesanswer::kMaxPlaces) {
        std::abort();
    }
    const QList<QUrl> origins{QUrl(QStringLiteral("https://maps.example.test")),
                              QUrl(QStringLiteral("http://127.0.0.1:8080"))};
    const QStringList icons = placesanswer::iconsToFetch(places, origins);
    if (icons.size() > placesanswer::kMaxIcons || QStringList(icons).removeDuplicates() != 0) {
        std::abort();
    }
    for (const QString& icon : icons) {
        const QUrl url(icon);
        const bool own = (url.scheme() == QLatin1String("https") &&
                          url.host() == QLatin1String("maps.example.test") && url.port(443) == 443) ||
                         (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1") &&
                          url.port() == 8080);
        if (!own) {
            std::abort();
        }
    }
    for (const PlaceItemPtr& place : places) {
        place->getCoordinates();
        place->getPropertyAsInt(QStringLiteral("distValue"));
        place->archive();
    }
    return 0;
}
