/*
 * Checks the maps service and the places manager against the loopback server, from the query that
 * is sent to the file or picture that comes back. A start returns a status at once, and the
 * outcome reaches the recorder later; a refused start reports by its status. The tests count the
 * server's requests to tell a fetched answer from one served from disk or memory. Several use a
 * second service or manager on the same folder, so that what it finds can come from the files
 * alone and not from the first object's state.
 */
#include "Classes/location/mapsservice.h"
#include "Classes/location/placesmanager.h"
#include "platform/foundation/clock.h"
#include "tests/Classes/location/support.h"

#include <QFile>
#include <QUrlQuery>

using loctest::GMRecorder;
using loctest::kMoscow;
using loctest::PlacesRecorder;
using testnet::maps::MapsServer;
using tivra::test::waitUntil;

namespace {

class MapsServiceTest : public loctest::MapsFixture {};

// Gives the query that the server wrote into the picture it drew. A file that cannot be opened
// gives an empty string, so the caller's check for its content fails and reports it.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? MapsServer::pictureQuery(file.readAll()) : QString();
}

} // namespace

TEST_F(MapsServiceTest, StaticMapIsStoredUnderItsNameWithEscapedMarkersAndServedFromDiskAfterwards) {
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    EXPECT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Busy);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.files, QStringList{MCLocationGoogleMapsService::staticMapFileName(kMoscow)});
    // Both coordinates are written with six decimals, so 55.7558 becomes 55.755800 and one place
    // has one name. Either form of the name is accepted, so the test does not depend on the
    // screen's scale.
    EXPECT_TRUE(recorder.files[0] == QStringLiteral("sm_55.755800_37.617600.png") ||
                recorder.files[0] == QStringLiteral("sm_55.755800_37.617600@2x.png"));
    ASSERT_EQ(maps->requests().size(), 1);
    const QString sent = maps->requests().first();
    // The bars between the marker's parts must go out as %7C, while colons and the comma stay as
    // they are.
    EXPECT_TRUE(sent.contains(QStringLiteral("markers=size:mid%7Ccolor:red%7C55.755800,37.617600")))
        << sent.toStdString();
    // The picture carries the query it was drawn for.
    const QString drawn = fileText(locationFolder() + QLatin1Char('/') + recorder.files[0]);
    EXPECT_TRUE(drawn.contains(QStringLiteral("center=55.755800,37.617600&zoom=15&size=97x90")))
        << drawn.toStdString();

    // Another service object, as after a restart: the file on disk answers, on the next turn, unfetched.
    MCLocationGoogleMapsService again;
    GMRecorder second;
    ASSERT_EQ(again.getStaticMap(kMoscow, &second), LocStatus::Done);
    // Even with the file at hand the answer must not come from inside the call: a caller sees the
    // status Done first and its callback afterwards.
    EXPECT_EQ(second.answers(), 0);
    ASSERT_TRUE(waitUntil([&] { return second.answers() > 0; }));
    EXPECT_EQ(second.files, recorder.files);
    EXPECT_EQ(maps->requests().size(), 1);
}

TEST_F(MapsServiceTest, AnErrorPageIsNeverStoredAsAMap) {
    // The fake clock has to be in place before the failure, because the wait that follows a failed
    // map is measured from then.
    platform::FakeClockScope time;
    maps->setMapsFault(MapsServer::MapsFault::ErrorStatus, 403);
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.errors.size(), 1);
    // A map's error carries the HTTP status itself, here 403, and the service keeps the same
    // number for later questions.
    EXPECT_EQ(recorder.errors[0].code, 403);
    EXPECT_EQ(service.responseStatusCode(), 403);
    EXPECT_FALSE(QFile::exists(locationFolder() + QLatin1Char('/') +
                               MCLocationGoogleMapsService::staticMapFileName(kMoscow)));

    // The next request, once the map's wait after its failure is over and the service answers again,
    // fetches and stores the map.
    maps->setMapsFault(MapsServer::MapsFault::None);
    // Without this step the map would still be in its wait, and the request would end in the
    // stored failure without asking the server. The clock moves by exactly the first wait, so the
    // map must be free at its very end.
    time.clock.advance(MCLocationGoogleMapsService::kFirstRetryMs);
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    // The recorder still holds the error from before, so waiting for any answer would return at
    // once; the wait is for the file.
    ASSERT_TRUE(waitUntil([&] { return recorder.files.size() == 1; }, 20000));
    EXPECT_EQ(maps->requestCount(QStringLiteral("/staticmap")), 2);
}

TEST_F(MapsServiceTest, StreetViewInMemoryIsAnsweredFromMemoryForTheSameView) {
    MCLocationGoogleMapsService service;
    service.setIsFilePersistent(false);
    service.setShouldCacheFileInMemory(true);
    GMRecorder recorder;
    // The three numbers are heading, field of view and pitch, in that order: 60, 90 and 15 become
    // heading=60&fov=90&pitch=15 in the query.
    ASSERT_EQ(service.getStreetViewImage(kMoscow, QSizeF(320, 240), 60, 90, 15, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.images.size() == 1; }, 20000));
    EXPECT_EQ(recorder.images[0].size(), QSize(320, 240));
    EXPECT_TRUE(maps->requests().first().contains(QStringLiteral("heading=60&fov=90&pitch=15")));
    // The same service object is asked for the same view, since the picture is held in its memory
    // and not on disk. The second image arrives while the request count stays at one.
    ASSERT_EQ(service.getStreetViewImage(kMoscow, QSizeF(320, 240), 60, 90, 15, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.images.size() == 2; }));
    EXPECT_EQ(maps->requests().size(), 1);
    GMRecorder noImages;
    // A delegate that takes no images is refused at the start, even though the picture is already
    // in memory, because there would be nobody to give it to.
    noImages.takesImages = false;
    EXPECT_EQ(service.getStreetViewImage(kMoscow, QSizeF(320, 240), 60, 90, 15, &noImages),
              LocStatus::NoCallback);
}

TEST_F(MapsServiceTest, RefusedStartsReturnTheirStatus) {
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    EXPECT_EQ(service.getStaticMap(kMoscow, nullptr), LocStatus::NoDelegate);
    // An empty list of places leaves nothing to measure to. These refusals leave the service idle:
    // the calls after them return their own status and not Busy.
    EXPECT_EQ(service.getDistance(kMoscow, {}, &recorder), LocStatus::MissingArgument);
    EXPECT_TRUE(maps->requests().isEmpty());
    // The key goes over https, or to this machine: never in the clear to another host.
    platform::Config::instance().set(QStringLiteral("maps"), QStringLiteral("api"),
                                     QStringLiteral("http://maps.example.test"));
    // The settings are read from the configuration on reload, so the new address has no effect on
    // the service before this line.
    MCLocationSettings::reload();
    EXPECT_EQ(service.getPlaces(kMoscow, &recorder), LocStatus::NotStarted);
    EXPECT_EQ(service.getPlacesItemInfoByReferenceId(QStringLiteral("r"), &recorder), LocStatus::NotStarted);
}

TEST_F(MapsServiceTest, KeywordsAreEscapedValueByValueAndTheSignatureIsAccepted) {
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    // The keyword is chosen to break a query that is put together unescaped: its "&" would end the
    // value and "radius=1" would become a parameter ahead of the real radius=500. Escaped, "&" is
    // %26, "=" is %3D and the space is %20.
    ASSERT_EQ(service.searchPlacesByKeywords(kMoscow, QStringLiteral("a&radius=1 b"), &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    const QString sent = maps->requests().first();
    EXPECT_TRUE(sent.contains(QStringLiteral("&keyword=a%26radius%3D1%20b&radius=500&")))
        << sent.toStdString();
    ASSERT_EQ(recorder.data.size(), 1);
    // Not REQUEST_DENIED: the loopback service checked the signature.
    EXPECT_TRUE(recorder.data[0].contains("ZERO_RESULTS")) << recorder.data[0].toStdString();
}

TEST_F(MapsServiceTest, PlacesCarryTheirIconsWhichAreFetchedOnce) {
    MCLocationPlacesManager manager;
    PlacesRecorder recorder;
    ASSERT_EQ(manager.getPlacesByLocation(kMoscow, &recorder), LocStatus::Done);
    EXPECT_EQ(manager.getPlacesByLocation(kMoscow, &recorder), LocStatus::Busy);
    ASSERT_TRUE(waitUntil([&] { return !recorder.places.isEmpty(); }, 20000));
    const PlaceList places = recorder.places.first();
    ASSERT_EQ(places.size(), 3);
    for (const PlaceItemPtr& place : places) {
        const QString icon = place->getString(QStringLiteral("iconFile"));
        EXPECT_TRUE(icon.startsWith(MCLocationPlacesManager::iconFolder())) << icon.toStdString();
        EXPECT_TRUE(QFile::exists(icon));
    }
    EXPECT_EQ(maps->requestCount(QStringLiteral(".png")), 3);

    // A new manager knows nothing of the first one's downloads; it finds the icons by their files
    // in the icon folder, so the count of .png requests stays at 3.
    MCLocationPlacesManager again;
    PlacesRecorder second;
    ASSERT_EQ(again.getPlacesByLocation(kMoscow, &second), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return !second.places.isEmpty(); }, 20000));
    EXPECT_EQ(maps->requestCount(QStringLiteral(".png")), 3);

    // Distances of 300, 100 and 200 metres order the places 100, 200, 300.
    ASSERT_EQ(again.getDistance(kMoscow, second.places.first(), &second), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return second.distances == 1; }, 20000));
    QList<qint64> order;
    for (const PlaceItemPtr& place : again.places()) {
        order << place->getPropertyAsInt(QStringLiteral("distValue"));
    }
    // An empty or single-item list counts as sorted, so the size is checked first.
    ASSERT_EQ(order.size(), 3);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Sorted numbers would also pass with the distances given to the wrong places; the name ties
    // the smallest distance to its place.
    EXPECT_EQ(again.places().first()->getString(QStringLiteral("name")), QStringLiteral("Книжный на углу"));
}

TEST_F(MapsServiceTest, IconNamesAreOnePlainComponent) {
    EXPECT_EQ(MCLocationPlacesManager::iconFileName(QStringLiteral("https://h.test/icons/cafe-71.png")),
              QStringLiteral("cafe-71.png"));
    // Each link is awkward in its own way: one hides "../" behind %2F and would lead out of the
    // icon folder once decoded, one names a hidden file without an extension, and one has no file
    // name at all. Each must still give a single visible name that ends in .png.
    for (const QString& url : {QStringLiteral("https://h.test/icons/..%2F..%2Fx.png"),
                               QStringLiteral("https://h.test/.hidden"), QStringLiteral("https://h.test/")}) {
        const QString name = MCLocationPlacesManager::iconFileName(url);
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            << name.toStdString();
        EXPECT_TRUE(name.endsWith(QLatin1String(".png")));
    }
    EXPECT_EQ(MCLocationPlacesManager::iconFileName(QString()), QString());
}

// The places search reports codes of its own rather than HTTP statuses: an empty result is 8 and a
// server error 500 becomes 2. The second search runs on the same manager, so a failure must leave
// it ready for another start.
TEST_F(MapsServiceTest, NearbySearchStatusesBecomeErrorCodes) {
    maps->setMapsFault(MapsServer::MapsFault::Empty);
    MCLocationPlacesManager manager;
    PlacesRecorder recorder;
    ASSERT_EQ(manager.getPlacesByLocation(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return !recorder.errors.isEmpty(); }, 20000));
    EXPECT_EQ(recorder.errors[0].domain, kPlacesSearchErrorDomain);
    EXPECT_EQ(recorder.errors[0].code, 8);
    maps->setMapsFault(MapsServer::MapsFault::ErrorStatus, 500);
    ASSERT_EQ(manager.getPlacesByLocation(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.errors.size() == 2; }, 20000));
    EXPECT_EQ(recorder.errors[1].code, 2);
}
