/*
 * Plays a maps web service with data it computes on the spot, so the same parameters give the same
 * picture or JSON. A request enters through the handler set in the constructor; handle() logs it,
 * answer() picks a builder by path, and the finished response goes back to handle(), which sends
 * it at once or after a delay. Pictures are painted pixel by pixel on a Canvas and carry their own
 * query, which pictureQuery() reads back. The fault chosen by a test is shared state that is read
 * at several points of this path: in handle(), in answer() and in two of the builders.
 */
#include "testnet/maps/mapsserver.h"

#include "testnet/avatars/png.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPointF>
#include <QSize>
#include <QTimer>
#include <QtEndian>
#include <cmath>

namespace testnet::maps {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Leaves the status and the content type at the defaults of http::Response; only the body is set.
// Refusals such as REQUEST_DENIED also go out this way, so clients must read the "status" field
// inside the JSON.
http::Response json(const QJsonObject& object) {
    http::Response response;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

http::Response errorPage(int status) {
    http::Response response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = avatars::errorPage(status);
    return response;
}

// Great-circle distance by the haversine formula on a sphere of radius r, with arguments in
// degrees. A step of 0.0027 degrees of latitude comes to about 300 metres.
double metresBetween(double lat1, double lng1, double lat2, double lng2) {
    const double r = 6371000.0;
    const double p1 = lat1 * kPi / 180;
    const double p2 = lat2 * kPi / 180;
    const double dp = (lat2 - lat1) * kPi / 180;
    const double dl = (lng2 - lng1) * kPi / 180;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

struct Rgb {
    quint8 r, g, b;
};

// Any name other than blue and green, including an empty one, gives red, so a marker has a colour
// whatever the request says.
Rgb colourNamed(const QString& name) {
    if (name == QLatin1String("blue")) {
        return {40, 90, 200};
    }
    if (name == QLatin1String("green")) {
        return {40, 160, 70};
    }
    return {215, 45, 40};
}

// Web Mercator: world pixels of a coordinate at a zoom.
QPointF worldPixel(double lat, double lng, int zoom) {
    const double scale = 256.0 * std::pow(2.0, zoom);
    const double x = (lng + 180.0) / 360.0 * scale;
    const double s = std::sin(lat * kPi / 180.0);
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi)) * scale;
    return {x, y};
}

// An RGB picture in memory, three bytes per pixel, row after row from the top. The buffer is sized
// once in the constructor and starts out black; width_ and height_ must keep matching it, because
// set() computes offsets from them.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width), height_(height), rgb_(qsizetype(width) * height * 3, '\0') {}
    void set(int x, int y, Rgb c) {
        // Points outside the picture are dropped here, which lets disc() and the marker code draw
        // across an edge without checks of their own.
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        // Widening to qsizetype before multiplying keeps the offset from being computed in int. In
        // a picture 100 wide, pixel (5, 2) starts at byte (2 * 100 + 5) * 3 = 615.
        char* p = rgb_.data() + (qsizetype(y) * width_ + x) * 3;
        p[0] = char(c.r);
        p[1] = char(c.g);
        p[2] = char(c.b);
    }
    void disc(int cx, int cy, int radius, Rgb c) {
        for (int y = -radius; y <= radius; ++y) {
            for (int x = -radius; x <= radius; ++x) {
                if (x * x + y * y <= radius * radius) {
                    set(cx + x, cy + y, c);
                }
            }
        }
    }
    // The chunk keyword must stay the same as the one in MapsServer::pictureQuery(), which
    // searches for it byte by byte.
    QByteArray png(const QString& query) const {
        return avatars::withTextChunk(avatars::rgbPng(width_, height_, rgb_), "tivra-query",
                                      query.toLatin1());
    }
    int width_;
    int height_;
    QByteArray rgb_;
};

// Reads "640x480" as 640 by 480 and cuts each side to 1280, so "2000x300" becomes 1280 by 300. A
// missing, zero, negative or non-numeric side gives a default QSize, which is not valid and which
// picture() turns into a 400.
QSize parseSize(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    const int w = parts.value(0).toInt();
    const int h = parts.value(1).toInt();
    if (w <= 0 || h <= 0) {
        return {};
    }
    return {std::min(w, 1280), std::min(h, 1280)};
}

} // namespace

MapsServer::MapsServer() {
    // Installed at construction, before start() can listen, so the first request already finds its
    // handler.
    http_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handle(request, responder);
    });
}

bool MapsServer::start(QString* error) {
    return http_.listen(error);
}

void MapsServer::stop() {
    http_.close();
}

void MapsServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("maps"), QStringLiteral("api"), origin());
    config.set(QStringLiteral("maps"), QStringLiteral("site"), origin() + QStringLiteral("/maps"));
    config.set(QStringLiteral("maps"), QStringLiteral("search"), origin() + QStringLiteral("/search?q=%@"));
    config.set(QStringLiteral("maps"), QStringLiteral("key"), key());
}

// The query is cut off before the comparison, so "staticmap" matches a logged
// "/maps/api/staticmap?size=64x64" and text inside a query cannot match. An empty suffix counts
// every logged request.
int MapsServer::requestCount(const QString& pathSuffix) const {
    int count = 0;
    for (const QString& request : requests_) {
        if (request.section(QLatin1Char('?'), 0, 0).endsWith(pathSuffix)) {
            ++count;
        }
    }
    return count;
}

// Finds the text chunk by its type, keyword and closing zero byte instead of walking the chunks
// from the start. The result is empty when there is no such chunk.
QString MapsServer::pictureQuery(const QByteArray& png) {
    const QByteArray marker = QByteArray("tEXt") + "tivra-query" + '\0';
    const qsizetype at = png.indexOf(marker);
    if (at < 4) {
        return {};
    }
    // A PNG chunk is a four-byte big-endian length, a four-byte type, then the data. The length
    // counts the keyword and the zero byte but not the type: for the query "a=1" it is 11 + 1 + 3
    // = 15, and taking off marker.size() - 4 = 12 leaves the 3 bytes of text.
    const quint32 length = qFromBigEndian<quint32>(png.constData() + at - 4);
    const qsizetype start = at + marker.size();
    return QString::fromLatin1(png.mid(start, qsizetype(length) - (marker.size() - 4)));
}

// The order is fixed and is not by distance: near Moscow the three lie roughly 300, 100 and 200
// metres away. A rating of 0 stands for no rating, and places() then leaves the field out. The
// references double as icon names and as the keys that details() looks up.
QList<MapsServer::Place> MapsServer::placesAround(double lat, double lng) const {
    return {
        {QStringLiteral("Кофейня «Зерно»"), QStringLiteral("ул. Тверская, 7"), lat + 0.0027, lng, 4.5,
         QStringLiteral("ref-cafe")},
        {QStringLiteral("Книжный на углу"), QStringLiteral("Камергерский пер., 2"), lat + 0.0009, lng, 4.8,
         QStringLiteral("ref-books")},
        {QStringLiteral("Аптека № 1"), QStringLiteral("ул. Никольская, 12"), lat, lng + 0.0032, 0,
         QStringLiteral("ref-pharmacy")},
    };
}

void MapsServer::handle(const http::Request& request, const http::Responder& responder) {
    // Logged before the answer is built, so requests that end in a fault or a refusal are counted
    // too.
    requests_.append(QString::fromLatin1(request.rawPath) + QLatin1Char('?') +
                     QString::fromLatin1(request.rawQuery));
    const http::Response response = answer(request);
    if (mapsFault_ == MapsFault::Slow) {
        // The answer is already computed and only its sending waits, so a fault changed during the
        // delay does not alter it. The lambda holds its own copies of the responder and the
        // response, and with this as the timer's context nothing is sent once the server object is
        // destroyed.
        QTimer::singleShot(slowMs_, this, [responder, response] { responder.send(response); });
        return;
    }
    responder.send(response);
}

// The order of the checks decides what a fault reaches. Web IM paths and icons are matched before
// the ErrorStatus test, and that test covers only "/maps/api/", so those answers and the "/maps"
// and "/search" pages keep working while the API fails.
http::Response MapsServer::answer(const http::Request& request) {
    const QString& path = request.path;
    if (path.endsWith(QLatin1String("/moodline/search")) ||
        path.endsWith(QLatin1String("/moodline/getTrends")) ||
        path.endsWith(QLatin1String("/buddylist/get"))) {
        return webIm(request);
    }
    if (path.startsWith(QLatin1String("/maps/icons/"))) {
        // The prefix "/maps/icons/" is 12 characters long, so "/maps/icons/ref-cafe.png" leaves
        // "ref-cafe.png".
        return icon(path.mid(12));
    }
    if (mapsFault_ == MapsFault::ErrorStatus && path.startsWith(QLatin1String("/maps/api/"))) {
        return errorPage(errorStatus_);
    }
    if (path == QLatin1String("/maps/api/staticmap")) {
        return picture(request, false);
    }
    if (path == QLatin1String("/maps/api/streetview")) {
        return picture(request, true);
    }
    if (path == QLatin1String("/maps/api/geocode/json")) {
        return geocode(request);
    }
    if (path == QLatin1String("/maps/api/place/search/json")) {
        return places(request);
    }
    if (path == QLatin1String("/maps/api/distancematrix/json")) {
        return distances(request);
    }
    if (path == QLatin1String("/maps/api/place/details/json")) {
        return details(request);
    }
    if (path == QLatin1String("/maps") || path == QLatin1String("/search")) {
        http::Response page;
        page.contentType = "text/html; charset=utf-8";
        // Echoes the query so that a test can see what the page was opened with; escaping keeps
        // characters such as '<' in it as text instead of markup.
        page.body = "<html><body><p>" + QString::fromLatin1(request.rawQuery).toHtmlEscaped().toUtf8() +
                    "</p></body></html>";
        return page;
    }
    return errorPage(404);
}

// The served count goes up while the body is built, before the cut is decided, so cut answers are
// counted as well. After setWebImCuts(1) the first answer has number 1 and is cut, and the next
// one arrives whole with number 2.
http::Response MapsServer::webIm(const http::Request& request) {
    http::Response response;
    response.body =
        QJsonDocument(QJsonObject{{"response", QJsonObject{{"statusCode", 200},
                                                           {"statusText", "OK"},
                                                           {"requestId", request.param(QStringLiteral("r"))},
                                                           {"data", QJsonObject{{"served", ++webImServed_},
                                                                                {"path", request.path}}}}}})
            .toJson(QJsonDocument::Compact);
    if (webImCuts_ > 0) {
        --webImCuts_;
        response.cutAfter = 0;
    }
    return response;
}

http::Response MapsServer::picture(const http::Request& request, bool streetView) {
    const QSize size = parseSize(request.param(QStringLiteral("size")));
    if (!size.isValid()) {
        return errorPage(400);
    }
    Canvas canvas(size.width(), size.height());
    const QString query = QString::fromLatin1(request.rawQuery);
    if (streetView) {
        const int heading = request.param(QStringLiteral("heading")).toInt();
        const int pitch = request.param(QStringLiteral("pitch")).toInt();
        // A missing field of view reads as 0 and is raised to 10 degrees, so the view keeps some
        // width.
        const int fov = std::max(10, request.param(QStringLiteral("fov")).toInt());
        // Looking up moves the horizon down and shows more sky. With a height of 400, pitch 0 puts
        // it at row 200 and pitch 30 at 200 + 66 = 266.
        const int horizon = size.height() / 2 + pitch * size.height() / 180;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Columns map to compass angles around the heading, so turning the camera slides
                // the same buildings sideways. With heading 90, fov 90 and width 640, column 0
                // looks at 45 degrees (band 2) and column 320 at 90 degrees (band 4).
                const double angle = heading + (double(x) / size.width() - 0.5) * fov;
                const int band = int(std::floor(angle / 20.0));
                // Every third 20-degree band is a gap between buildings. A building's height
                // depends only on its band and the picture: band 2 at height 400 gives 40 + 14 +
                // 80 = 134 rows above the horizon. Adding 60 before the second remainder keeps the
                // term within 0 to 59 for negative bands, since % keeps the sign in C++.
                const bool building = (band % 3 + 3) % 3 != 0 && y < horizon &&
                                      y > horizon - 40 - (band * 37 % 60 + 60) % 60 - size.height() / 5;
                const Rgb sky{quint8(150 + 60 * y / std::max(1, size.height())), 195, 235};
                const Rgb ground{120, 120, 118};
                // The remainders hold red within 170 to 229 and green within 140 to 189, so both
                // fit quint8 for any band.
                const Rgb wall{quint8(170 + (band * 53 % 60 + 60) % 60),
                               quint8(140 + (band * 29 % 50 + 50) % 50), 120};
                canvas.set(x, y, y >= horizon ? ground : (building ? wall : sky));
            }
        }
        return [&] {
            http::Response r;
            r.contentType = "image/png";
            r.body = canvas.png(query);
            return r;
        }();
    }
    const QStringList center = request.param(QStringLiteral("center")).split(QLatin1Char(','));
    const double lat = center.value(0).toDouble();
    const double lng = center.value(1).toDouble();
    // A missing or unreadable zoom reads as 0 and becomes 1.
    const int zoom = std::clamp(request.param(QStringLiteral("zoom")).toInt(), 1, 20);
    // World position of the top left corner, placed so that the asked centre falls in the middle
    // of the picture. Both the street grid and the markers are measured from it, so they shift
    // together when the centre moves.
    const QPointF origin = worldPixel(lat, lng, zoom) - QPointF(size.width() / 2.0, size.height() / 2.0);
    const QString type = request.param(QStringLiteral("maptype"));
    const bool hybrid = type == QLatin1String("hybrid");
    const bool satellite = hybrid || type == QLatin1String("satellite");
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double wx = origin.x() + x;
            const double wy = origin.y() + y;
            // The grid is fixed to world pixels, not to the picture: avenues are 5 pixels wide
            // every 128, streets 2 pixels wide every 32. A world x of 130 is on an avenue
            // (remainder 2), and 33 is on a street (remainder 1).
            const bool avenue = std::fmod(wx, 128.0) < 5 || std::fmod(wy, 128.0) < 5;
            const bool street = std::fmod(wx, 32.0) < 2 || std::fmod(wy, 32.0) < 2;
            // Parks fill whole 128-pixel blocks. Column 1, row 1 gives 7 + 3 = 10 and is a park;
            // column 1, row 0 gives 7 and is not.
            const bool park = (int(std::floor(wx / 128)) * 7 + int(std::floor(wy / 128)) * 3) % 5 == 0;
            if (satellite) {
                // Roofs, trees and roads from above; the hybrid draws the roads over them.
                const Rgb ground = park ? Rgb{58, 92, 52} : Rgb{104, 98, 86};
                // A plain satellite picture shows avenues in dark grey and no streets; only the
                // hybrid paints both, in one road colour.
                canvas.set(x, y,
                           hybrid && (avenue || street) ? Rgb{236, 214, 120}
                           : avenue                     ? Rgb{70, 70, 72}
                                                        : ground);
                continue;
            }
            // Avenue is tested first because every 128-pixel line is also a 32-pixel line, so the
            // street colour would otherwise cover part of it.
            canvas.set(x, y,
                       avenue   ? Rgb{250, 222, 140}
                       : street ? Rgb{255, 255, 255}
                       : park   ? Rgb{200, 228, 190}
                                : Rgb{238, 234, 226});
        }
    }
    const QString markers = request.param(QStringLiteral("markers"));
    if (!markers.isEmpty()) {
        Rgb colour = colourNamed(QStringLiteral("red"));
        // Parts are read from left to right and a colour holds until the next one: in
        // "color:blue|55.75,37.61|55.76,37.62" both markers are blue. Parts with a colon other
        // than "color:" are skipped, and markers before any colour are red.
        for (const QString& part : markers.split(QLatin1Char('|'))) {
            if (part.startsWith(QLatin1String("color:"))) {
                colour = colourNamed(part.mid(6));
            } else if (part.contains(QLatin1Char(',')) && !part.contains(QLatin1Char(':'))) {
                const QPointF p = worldPixel(part.section(QLatin1Char(','), 0, 0).toDouble(),
                                             part.section(QLatin1Char(','), 1, 1).toDouble(), zoom) -
                                  origin;
                // The larger white disc goes first and the coloured one over it, which leaves a
                // white ring about 2 pixels wide. In the other order the white would hide the
                // colour.
                canvas.disc(int(p.x()), int(p.y()), 6, {255, 255, 255});
                canvas.disc(int(p.x()), int(p.y()), 4, colour);
            }
        }
    }
    http::Response response;
    response.contentType = "image/png";
    response.body = canvas.png(query);
    return response;
}

http::Response MapsServer::geocode(const http::Request& request) {
    if (mapsFault_ == MapsFault::Empty) {
        return json({{"status", "ZERO_RESULTS"}, {"results", QJsonArray()}});
    }
    const QStringList latlng = request.param(QStringLiteral("latlng")).split(QLatin1Char(','));
    // The house number comes from the longitude alone and stays within 1 to 40, so a test can work
    // it out: 37.6176 gives 37617, whose remainder by 40 is 17, hence house 18.
    const QString house = QString::number(int(std::fabs(latlng.value(1).toDouble() * 1000)) % 40 + 1);
    const QString formatted = QStringLiteral("ул. Тверская, %1, Москва, Россия, 125009").arg(house);
    const QJsonArray components{
        QJsonObject{{"long_name", house}, {"short_name", house}, {"types", QJsonArray{"street_number"}}},
        QJsonObject{
            {"long_name", "ул. Тверская"}, {"short_name", "ул. Тверская"}, {"types", QJsonArray{"route"}}},
        QJsonObject{{"long_name", "Москва"},
                    {"short_name", "Москва"},
                    {"types", QJsonArray{"locality", "political"}}},
        QJsonObject{{"long_name", "Москва"},
                    {"short_name", "Москва"},
                    {"types", QJsonArray{"administrative_area_level_1"}}},
        QJsonObject{{"long_name", "125009"}, {"short_name", "125009"}, {"types", QJsonArray{"postal_code"}}},
        QJsonObject{
            {"long_name", "Россия"}, {"short_name", "RU"}, {"types", QJsonArray{"country", "political"}}},
    };
    // The formatted address and the components repeat the same house, street, city and postcode; a
    // change to one has to be made in the other.
    return json({{"status", "OK"},
                 {"results", QJsonArray{QJsonObject{{"formatted_address", formatted},
                                                    {"address_components", components}}}}});
}

http::Response MapsServer::places(const http::Request& request) {
    // The signature covers the path and the query before "&signature=", keyed with the service key.
    const QByteArray raw = request.rawQuery;
    // The signature has to be the last parameter, because everything after it is compared as the
    // signature. Working on the raw query matters too: decoding and encoding it again could change
    // the bytes that were signed.
    const qsizetype at = raw.lastIndexOf("&signature=");
    if (at < 0) {
        return json({{"status", "REQUEST_DENIED"}, {"results", QJsonArray()}});
    }
    const QByteArray text = request.rawPath + '?' + raw.left(at);
    // The key is handed out as base64url text, but the HMAC takes the decoded bytes; a client that
    // signs with the text itself is denied.
    const QByteArray keyBytes = QByteArray::fromBase64(key().toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray expected = QMessageAuthenticationCode::hash(text, keyBytes, QCryptographicHash::Sha1)
                                    .toBase64(QByteArray::Base64UrlEncoding);
    // "&signature=" is 11 characters. The comparison is with the raw text, so the signature must
    // use the URL alphabet and keep its trailing '=' unescaped.
    if (raw.mid(at + 11) != expected || request.param(QStringLiteral("key")) != key()) {
        return json({{"status", "REQUEST_DENIED"}, {"results", QJsonArray()}});
    }
    // Checked after the signature, so a wrongly signed request is still denied while the Empty
    // fault is on.
    if (mapsFault_ == MapsFault::Empty) {
        return json({{"status", "ZERO_RESULTS"}, {"results", QJsonArray()}});
    }
    const QStringList location = request.param(QStringLiteral("location")).split(QLatin1Char(','));
    const QString keyword = request.param(QStringLiteral("keyword"));
    QJsonArray results;
    for (const Place& place : placesAround(location.value(0).toDouble(), location.value(1).toDouble())) {
        // The keyword is looked for in the name only, ignoring case; an empty keyword keeps all
        // places.
        if (!keyword.isEmpty() && !place.name.contains(keyword, Qt::CaseInsensitive)) {
            continue;
        }
        QJsonObject entry{
            {"name", place.name},
            {"vicinity", place.vicinity},
            {"reference", place.reference},
            {"icon",
             QString(origin() + QStringLiteral("/maps/icons/") + place.reference + QStringLiteral(".png"))},
            {"geometry", QJsonObject{{"location", QJsonObject{{"lat", place.lat}, {"lng", place.lng}}}}}};
        if (place.rating > 0) {
            entry.insert("rating", place.rating);
        }
        results.append(entry);
    }
    // A keyword that matches nothing gives the same answer as the Empty fault.
    return json({{"status", results.isEmpty() ? QStringLiteral("ZERO_RESULTS") : QStringLiteral("OK")},
                 {"results", results}});
}

http::Response MapsServer::distances(const http::Request& request) {
    const QStringList origin = request.param(QStringLiteral("origins")).split(QLatin1Char(','));
    QJsonArray elements;
    // One element per destination, in the order asked, since clients pair them by position. They
    // form a single row, because only the first origin is read.
    for (const QString& destination : request.param(QStringLiteral("destinations")).split(QLatin1Char('|'))) {
        const double metres = metresBetween(origin.value(0).toDouble(), origin.value(1).toDouble(),
                                            destination.section(QLatin1Char(','), 0, 0).toDouble(),
                                            destination.section(QLatin1Char(','), 1, 1).toDouble());
        // Walking is taken as a quarter longer than the straight line, at 1.3 metres a second.
        // About 300 metres straight become 375 to walk and 288 seconds, shown as 4 minutes; walks
        // under a minute are shown as 1.
        const int walk = int(std::lround(metres * 1.25));
        const int seconds = int(std::lround(walk / 1.3));
        elements.append(QJsonObject{
            {"status", "OK"},
            {"distance", QJsonObject{{"text", QStringLiteral("%1 м").arg(walk)}, {"value", walk}}},
            {"duration", QJsonObject{{"text", QStringLiteral("%1 мин").arg(std::max(1, seconds / 60))},
                                     {"value", seconds}}}});
    }
    return json({{"status", "OK"}, {"rows", QJsonArray{QJsonObject{{"elements", elements}}}}});
}

http::Response MapsServer::details(const http::Request& request) {
    if (request.param(QStringLiteral("key")) != key()) {
        return json({{"status", "REQUEST_DENIED"}});
    }
    const QString reference = request.param(QStringLiteral("reference"));
    // Any centre would do here: only the name, vicinity and rating are used, and those do not
    // depend on the point.
    for (const Place& place : placesAround(55.7558, 37.6176)) {
        if (place.reference == reference) {
            return json({{"status", "OK"},
                         {"result", QJsonObject{{"name", place.name},
                                                {"formatted_address", place.vicinity},
                                                {"formatted_phone_number", "+7 495 000-00-00"},
                                                {"rating", place.rating}}}});
        }
    }
    return json({{"status", "NOT_FOUND"}});
}

http::Response MapsServer::icon(const QString& name) {
    if (!name.endsWith(QLatin1String(".png"))) {
        return errorPage(404);
    }
    // A round badge in a colour of its own for each icon name, with a white dot: what place kinds look like.
    const uint seed = qHash(name);
    // Different bits of the hash feed the three channels, and the remainders keep them within 60
    // to 179, 90 to 189 and 120 to 229, so they fit quint8.
    const Rgb colour{quint8(60 + seed % 120), quint8(90 + (seed >> 8) % 100),
                     quint8(120 + (seed >> 16) % 110)};
    Canvas canvas(24, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // A new canvas is black, so the corners around the badge have to be painted white
            // first.
            canvas.set(x, y, {255, 255, 255});
        }
    }
    canvas.disc(12, 12, 11, colour);
    canvas.disc(12, 12, 4, {255, 255, 255});
    http::Response response;
    response.contentType = "image/png";
    // Icons carry their file name where the other pictures carry the query, so pictureQuery() on
    // one returns, for example, "ref-cafe.png".
    response.body = canvas.png(name);
    return response;
}

TESTNET_REGISTER_SERVICE("maps", MapsServer);

} // namespace testnet::maps
