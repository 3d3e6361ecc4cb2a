// The maps service and the places against a hostile server in place of the maps service: pictures that
// are no maps (vector drawings, headers that claim huge sizes), bodies without end or that trickle, and
// places answers whose icons point anywhere.
#include "Classes/filesharing/filehttp.h"
#include "Classes/location/mapsservice.h"
#include "Classes/location/placesmanager.h"
#include "testnet/hostile/hostileserver.h"
#include "tests/Classes/location/support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <malloc.h>
#include <thread>

using loctest::GMRecorder;
using loctest::kMoscow;
using testnet::hostile::HostileServer;
using tivra::test::waitUntil;

namespace {

class HostileMapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterAppFolder(dir);
        ASSERT_TRUE(server.listen());
        configure(QString());
        uikit::MCSystemInfo::instance().appDataDir = [this] {
            return dir.filePath(QStringLiteral("Documents/user"));
        };
    }
    void TearDown() override {
        uikit::MCSystemInfo::instance().appDataDir = nullptr;
        apptest::leaveAppFolder();
        platform::Config::instance().parse(QString());
        MCLocationSettings::reload();
    }
    void configure(const QString& extra) {
        ASSERT_TRUE(platform::Config::instance().parse(
            QStringLiteral("[maps]\napi=%1\nkey=a2V5\n%2").arg(server.origin(), extra)));
        MCLocationSettings::reload();
    }
    QStringList storedMaps() {
        return QDir(MCLocationSettings::instance().GMLocalCachePath()).entryList(QDir::Files);
    }

    QTemporaryDir dir;
    HostileServer server;
};

// What the process holds on its heap now, mapped blocks included.
qint64 heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

QByteArray encoded(QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST_F(HostileMapsTest, OnlyAMapPictureOfBoundedSizeIsStoredOrShown) {
    const struct {
        const char* name;
        QByteArray body;
        bool stored;
    } cases[] = {
        {"svg", HostileServer::svgPicture(), false},
        {"svgz", HostileServer::svgzPicture(), false},
        {"png claiming 60000x60000", HostileServer::pngClaiming(60000, 60000), false},
        {"png claiming 4000x4000", HostileServer::pngClaiming(4000, 4200), false},
        {"html", "<html><body>map</body></html>", false},
        {"png", encoded({64, 48}, "PNG"), true},
        {"jpeg", encoded({64, 48}, "JPEG"), true},
        {"gif", HostileServer::gifPicture(), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        server.answer(QStringLiteral("/maps/api/staticmap"),
                      {HostileServer::Mode::Body, 200, "image/png", c.body});
        const LocationCoordinate where{kMoscow.latitude + ++n, kMoscow.longitude};
        for (const bool inMemory : {false, true}) {
            MCLocationGoogleMapsService service;
            service.setShouldCacheFileInMemory(inMemory);
            GMRecorder recorder;
            ASSERT_EQ(service.getStaticMap(where, &recorder), LocStatus::Done) << c.name;
            ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000)) << c.name;
            EXPECT_EQ(recorder.errors.size(), c.stored ? 0 : 1) << c.name << " in memory " << inMemory;
            EXPECT_EQ(recorder.files.size() + recorder.images.size(), c.stored ? 1 : 0) << c.name;
        }
        EXPECT_EQ(storedMaps().contains(MCLocationGoogleMapsService::staticMapFileName(where)), c.stored)
            << c.name;
    }
}

TEST_F(HostileMapsTest, AMapThatTricklesInFailsOnItsTotalTime) {
    platform::FakeClockScope time;
    server.answer(QStringLiteral("/maps/api/staticmap"),
                  {HostileServer::Mode::Trickle, 200, "image/png", QByteArray(4096, 'x'), 0, 10});
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    // A byte comes every few seconds, never a silence as long as the idle limit (60 s); after 65 s in all
    // the request has failed.
    for (int step = 0; step < 13 && recorder.answers() == 0; ++step) {
        const qint64 sent = server.bodyBytesSent();
        ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > sent; }));
        time.clock.advance(5000);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].code, httperror::TimedOut);
    EXPECT_FALSE(service.isQuerying());
}

TEST_F(HostileMapsTest, AnEndlessMapIsCutAtItsCapEvenWhileTheMainThreadIsBusy) {
    server.answer(QStringLiteral("/maps/api/staticmap"),
                  {HostileServer::Mode::Endless, 200, "image/png", {}, 256LL * 1024 * 1024});
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return server.bodyBytesSent() > 256 * 1024; }));
    // The main thread is held up (a long layout, a slow disk) while the body keeps coming: what the
    // network thread takes meanwhile stays within the cap.
    QThread::msleep(400);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].code, httperror::TooLarge);
    // Besides the cap, the loopback connection's socket buffers hold some megabytes of what was sent.
    EXPECT_LT(server.bodyBytesSent(), MCLocationGoogleMapsService::kMaxImageBytes + 32LL * 1024 * 1024);
    EXPECT_TRUE(storedMaps().isEmpty());
}

TEST_F(HostileMapsTest, AnEndlessMapIsReadInBoundedPiecesAndStopsAtTheCapOfItsSize) {
    server.answer(QStringLiteral("/maps/api/staticmap"),
                  {HostileServer::Mode::Endless, 200, "image/png", {}, 256LL * 1024 * 1024});
    // A message's map: a few dozen kilobytes even as an uncompressed picture.
    MCLocationGoogleMapsService service;
    GMRecorder recorder;
    const qint64 idle = heapBytes();
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    // The heap is watched from a thread of its own all along: the answer's storage lives only while it
    // is read.
    std::atomic<qint64> peak = idle;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak.load(), heapBytes());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const bool answered = waitUntil([&] { return recorder.answers() > 0; }, 20000);
    done = true;
    watcher.join();
    ASSERT_TRUE(answered);
    ASSERT_EQ(recorder.errors.size(), 1);
    // Its cap (256 KiB), one piece read ahead of it and the connection's own buffers: about a megabyte
    // here, never as much as the largest picture's cap alone (an answer read whole into growing storage
    // held 13 to 30 MB).
    EXPECT_EQ(recorder.errors[0].code, httperror::TooLarge);
#ifndef __SANITIZE_ADDRESS__
    // (A sanitizer's allocator keeps its blocks apart from the heap that mallinfo2 reports.)
    EXPECT_LT(peak - idle, MCLocationGoogleMapsService::kMaxImageBytes);
#endif
}

TEST_F(HostileMapsTest, AMapThatFailedIsNotAskedForAgainBeforeItsTime) {
    platform::FakeClockScope time;
    const QString path = QStringLiteral("/maps/api/staticmap");
    server.answer(path, {HostileServer::Mode::Body, 200, "image/svg+xml", HostileServer::svgPicture()});
    const auto fetch = [&] {
        // Each message and map view asks through a service of its own.
        MCLocationGoogleMapsService service;
        GMRecorder recorder;
        EXPECT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
        EXPECT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
        return recorder.errors.size() == 1 && recorder.answers() == 1;
    };
    // At once, and again and again, then after 10 s, then after 20 s more: asked three times in all.
    const struct {
        qint64 advanceMs;
        int asked;
    } steps[] = {{0, 1}, {0, 1}, {5000, 1}, {5000, 2}, {10000, 2}, {10000, 3}, {0, 3}};
    for (const auto& step : steps) {
        time.clock.advance(step.advanceMs);
        EXPECT_TRUE(fetch());
        EXPECT_EQ(server.requestCount(path), step.asked);
    }
    // A map that arrives is asked for as usual from then on.
    server.answer(path, {HostileServer::Mode::Body, 200, "image/png", encoded({64, 48}, "PNG")});
    time.clock.advance(MCLocationGoogleMapsService::kLongestRetryMs);
    MCLocationGoogleMapsService service;
    service.setShouldCacheFileInMemory(true);
    GMRecorder recorder;
    ASSERT_EQ(service.getStaticMap(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    EXPECT_EQ(recorder.images.size(), 1);
    EXPECT_EQ(server.requestCount(path), 4);
}

TEST_F(HostileMapsTest, PlaceIconsComeOnlyFromTheServicesOwnHostsAndOnlyAFewOfThem) {
    HostileServer stranger;
    ASSERT_TRUE(stranger.listen());
    stranger.answer(QStringLiteral("/"),
                    {HostileServer::Mode::Body, 200, "image/png", encoded({8, 8}, "PNG")});
    server.answer(QStringLiteral("/icons/"),
                  {HostileServer::Mode::Body, 200, "image/png", encoded({8, 8}, "PNG")});
    server.answer(QStringLiteral("/icons/drawing"),
                  {HostileServer::Mode::Body, 200, "image/svg+xml", HostileServer::svgPicture()});
    QJsonArray results;
    const auto place = [&](const QString& icon) {
        results.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("p%1").arg(results.size())},
            {QStringLiteral("reference"), QStringLiteral("r%1").arg(results.size())},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("location"),
                          QJsonObject{{QStringLiteral("lat"), 55.75}, {QStringLiteral("lng"), 37.61}}}}}});
    };
    place(server.origin() + QStringLiteral("/icons/drawing.png"));
    place(server.origin() + QStringLiteral("/icons/cafe.png"));
    place(server.origin() + QStringLiteral("/icons/cafe.png"));
    // Links elsewhere: another port of this machine, a user name, another scheme.
    place(stranger.origin() + QStringLiteral("/x.png"));
    place(server.origin().replace(QStringLiteral("http://"), QStringLiteral("http://u:p@")) +
          QStringLiteral("/icons/u.png"));
    place(QStringLiteral("file:///etc/passwd"));
    for (int i = 0; i < 30; ++i) {
        place(server.origin() + QStringLiteral("/icons/n%1.png").arg(i));
    }
    for (int i = 0; i < 30; ++i) {
        place(stranger.origin() + QStringLiteral("/s%1.png").arg(i));
    }
    server.answer(QStringLiteral("/maps/api/place/search/json"),
                  {HostileServer::Mode::Body, 200, "application/json",
                   QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                             {QStringLiteral("results"), results}})
                       .toJson()});
    MCLocationPlacesManager manager;
    loctest::PlacesRecorder recorder;
    ASSERT_EQ(manager.getPlacesByLocation(kMoscow, &recorder), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return !recorder.places.isEmpty() || !recorder.errors.isEmpty(); }, 20000));
    ASSERT_EQ(recorder.places.size(), 1);
    const PlaceList places = recorder.places.first();
    ASSERT_EQ(places.size(), 60);
    EXPECT_EQ(stranger.requests(), QStringList());
    EXPECT_EQ(server.requestCount(QStringLiteral("/icons/")), 8);
    // The drawing is no icon; both places of the cafe have its file.
    EXPECT_TRUE(places[0]->getString(QStringLiteral("iconFile")).isEmpty());
    EXPECT_FALSE(places[1]->getString(QStringLiteral("iconFile")).isEmpty());
    EXPECT_EQ(places[2]->getString(QStringLiteral("iconFile")),
              places[1]->getString(QStringLiteral("iconFile")));
    EXPECT_TRUE(places[3]->getString(QStringLiteral("iconFile")).isEmpty());

    // An origin named in the settings is one of the service's own.
    configure(QStringLiteral("icons=%1\n").arg(stranger.origin()));
    MCLocationPlacesManager again;
    loctest::PlacesRecorder second;
    ASSERT_EQ(again.getPlacesByLocation(kMoscow, &second), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return !second.places.isEmpty() || !second.errors.isEmpty(); }, 20000));
    EXPECT_EQ(stranger.requests().size(), 8);
}
