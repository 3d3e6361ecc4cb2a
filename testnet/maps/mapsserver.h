// The loopback maps web service under "/maps/api/": static maps and street views (PNG pictures it draws,
// which carry their query in a "tivra-query" text chunk so that tests can read the parameters back),
// reverse geocoding, the signed places search, walking distances, place details and the places' icons.
// Faults on demand: an error page with a status other than 200, a slow answer, an empty result.
// Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QMap>
#include <QStringList>

namespace testnet::maps {

class MapsServer : public Service {
    Q_OBJECT
public:
    enum class MapsFault {
        None,
        ErrorStatus, // every answer is an HTML page with `errorStatus`
        Slow,        // answers come after `slowMs`
        Empty,       // geocode and places answer ZERO_RESULTS
    };
    struct Place {
        QString name;
        QString vicinity;
        double lat = 0;
        double lng = 0;
        double rating = 0;
        QString reference;
    };

    MapsServer();
    QString name() const override { return QStringLiteral("maps"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;

    QString origin() const { return http_.origin(); }
    static QString key() { return QStringLiteral("Zm9yLXRlc3RzLW9ubHktbm90LWEtcmVhbC1rZXk="); }
    void setMapsFault(MapsFault fault, int errorStatus = 500) {
        mapsFault_ = fault;
        errorStatus_ = errorStatus;
    }
    void setSlowMs(int ms) { slowMs_ = ms; }
    // Every request's path and raw query, in order of arrival.
    QStringList requests() const { return requests_; }
    int requestCount(const QString& pathSuffix) const;
    void clearRequests() { requests_.clear(); }
    // The places around any point: offsets from the asked point in degrees.
    QList<Place> placesAround(double lat, double lng) const;

    // The web IM activity-stream requests that may be cached ("moodline/search", "moodline/getTrends",
    // "buddylist/get" under any base): each answer carries how many were served, so a fresh answer
    // differs from a stored one. The next `count` of them are cut off after their headers.
    void setWebImCuts(int count) { webImCuts_ = count; }
    int webImServed() const { return webImServed_; }

    // Reads the query that a picture of this service carries (tests).
    static QString pictureQuery(const QByteArray& png);

private:
    void handle(const http::Request& request, const http::Responder& responder);
    http::Response answer(const http::Request& request);
    http::Response picture(const http::Request& request, bool streetView);
    http::Response geocode(const http::Request& request);
    http::Response places(const http::Request& request);
    http::Response distances(const http::Request& request);
    http::Response details(const http::Request& request);
    http::Response icon(const QString& name);
    http::Response webIm(const http::Request& request);

    http::Server http_;
    MapsFault mapsFault_ = MapsFault::None;
    int errorStatus_ = 500;
    int slowMs_ = 3000;
    QStringList requests_;
    int webImCuts_ = 0;
    int webImServed_ = 0;
};

} // namespace testnet::maps
