/*
 * Runs the info manager against a loopback maps server and checks which steps it takes, in what
 * order, and how the sequence ends. A request is a mask of bits that the manager works off step by
 * step, such as address then map, or places then distances; the recorder collects the response or
 * error. The fixture puts its own counter in place of the shared use counts, so a test sees which
 * map files were counted as used. Answers normally come after the call has returned, so tests wait
 * for them; a cancel and a request with nothing to do answer before returning.
 */
#include "Classes/location/infomanager.h"
#include "tests/Classes/location/support.h"

using loctest::InfoRecorder;
using loctest::kMoscow;
using testnet::maps::MapsServer;
using tivra::test::waitUntil;

namespace {

class InfoManagerTest : public loctest::MapsFixture {
protected:
    void SetUp() override {
        loctest::MapsFixture::SetUp();
        // The hook returns the count after adding: a name not yet in the hash starts at 0, so its
        // first use gives 1. It captures this fixture, so it must not outlive it.
        LocationResourceCounts::shared().add = [this](const QString& name) { return ++uses[name]; };
    }
    void TearDown() override {
        // The shared counts outlive the test, so the hook that points into this fixture is dropped
        // first, before the base class takes down the server.
        LocationResourceCounts::shared() = {};
        loctest::MapsFixture::TearDown();
    }
    // Cuts each logged request down to the part that tells the services apart: the query goes,
    // then the first three fields between slashes. "/maps/api/geocode/json?x=1" splits into "",
    // "maps", "api", "geocode", "json" and leaves "geocode/json". The order of arrival is kept, so
    // a comparison with a list also checks the order of the steps.
    QStringList paths() const {
        QStringList result;
        for (const QString& request : maps->requests()) {
            result << request.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), 3);
        }
        return result;
    }
    QHash<QString, int> uses;
};

} // namespace

TEST_F(InfoManagerTest, AddressThenStaticMapThenTheAnswer) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    const LocationDataPtr record = MCLocationData::initWithCoordinates(kMoscow);
    ASSERT_EQ(manager.detectInfoByLocation(record, 131, &recorder), LocStatus::Done);
    // The first request is still under way, so a second one is refused and changes nothing: one
    // response arrives in the end, not two.
    EXPECT_EQ(manager.detectInfoByLocation(record, 131, &recorder), LocStatus::Busy);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    const LocationDataPtr done = recorder.responses[0];
    // The manager answers with a record of its own. The one passed in stays as it was, which the
    // last line of this test confirms by its empty address.
    EXPECT_NE(done, record);
    EXPECT_TRUE(done->getFormattedAddress().startsWith(QStringLiteral("ул. Тверская")));
    EXPECT_EQ(done->staticMapFilePath(), MCLocationGoogleMapsService::staticMapFileName(kMoscow));
    EXPECT_EQ(uses.value(done->staticMapFilePath()), 1);
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("geocode/json"), QStringLiteral("staticmap")}));
    EXPECT_FALSE(manager.isQuerying());
    EXPECT_TRUE(record->getFormattedAddress().isEmpty());
}

// A map step that fails does not turn the whole request into an error: the mask 3 (2 | 1) still
// ends in a response. The map path stays empty and no use is counted, as there is no file to hold
// on to.
TEST_F(InfoManagerTest, AFailedMapLeavesTheAddressAndStillAnswers) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    maps->setMapsFault(MapsServer::MapsFault::ErrorStatus, 500);
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), 3, &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    EXPECT_TRUE(recorder.responses[0]->staticMapFilePath().isEmpty());
    EXPECT_TRUE(uses.isEmpty());
}

TEST_F(InfoManagerTest, NothingMissingAnswersAtOnceWithTheSameRecord) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    const LocationDataPtr record = MCLocationData::initWithCoordinates(kMoscow);
    ASSERT_EQ(manager.detectInfoByLocation(record, infobits::Everything, &recorder), LocStatus::Done);
    // There is no wait here: the response has to be in the recorder by the time the call returns.
    // It is the very record passed in, as no step had anything to add.
    ASSERT_EQ(recorder.responses.size(), 1);
    EXPECT_EQ(recorder.responses[0], record);
    // An empty mask and the bit 16 are refused by status alone; the recorder hears nothing. The
    // mask 1 in the call after them is a supported one, so that refusal is due to the null
    // delegate.
    EXPECT_EQ(manager.detectInfoByLocation(record, 0, &recorder), LocStatus::UnsupportedInfo);
    EXPECT_EQ(manager.detectInfoByLocation(record, 16, &recorder), LocStatus::UnsupportedInfo);
    EXPECT_EQ(manager.detectInfoByLocation(record, 1, nullptr), LocStatus::NoDelegate);
    EXPECT_TRUE(maps->requests().isEmpty());
}

TEST_F(InfoManagerTest, PlacesThenDistancesGiveTheNearestFirst) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    // 40 is 8 | 32: the places search, then the distances to what it found. The second step
    // depends on the first, since the places are its targets.
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), 40, &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    const PlaceList places = recorder.responses[0]->places();
    ASSERT_EQ(places.size(), 3);
    // Neighbours are compared pair by pair, and equal distances pass. With three places the loop
    // checks 0 against 1 and 1 against 2.
    for (qsizetype i = 1; i < places.size(); ++i) {
        EXPECT_LE(places[i - 1]->getPropertyAsInt(QStringLiteral("distValue")),
                  places[i]->getPropertyAsInt(QStringLiteral("distValue")));
    }
    // The places search also downloads icons, whose number and timing do not matter here; the
    // filter keeps just the two JSON services.
    EXPECT_EQ(paths().filter(QStringLiteral("json")),
              (QStringList{QStringLiteral("place/search/json"), QStringLiteral("distancematrix/json")}));
}

// Unlike a failed map, a nearby search that finds nothing ends the sequence with an error. Domain
// and code come through as the places search gives them, and the manager is free again afterwards.
TEST_F(InfoManagerTest, NoPlacesNearbyIsAnError) {
    maps->setMapsFault(MapsServer::MapsFault::Empty);
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), 40, &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].domain, QStringLiteral("GooglePlacesSearch"));
    EXPECT_EQ(recorder.errors[0].code, 8);
    EXPECT_FALSE(manager.isQuerying());
}

TEST_F(InfoManagerTest, KeywordSearchWithoutResultsAnswersTheRecordUnchanged) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    // The empty keyword is refused before anything starts, so the same manager can take the next
    // search at once instead of reporting Busy.
    EXPECT_EQ(
        manager.searchPlacesByKeywords(MCLocationData::initWithCoordinates(kMoscow), QString(), &recorder),
        LocStatus::MissingArgument);
    ASSERT_EQ(manager.searchPlacesByKeywords(MCLocationData::initWithCoordinates(kMoscow),
                                             QStringLiteral("нет такого"), &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    // A keyword search that matches nothing is a valid answer with no places, whereas the nearby
    // search above treats the same outcome as error 8.
    EXPECT_TRUE(recorder.responses[0]->places().isEmpty());
}

TEST_F(InfoManagerTest, AStepThatCannotStartIsSkipped) {
    // Distances for a record without places: the step refuses (no targets) and the sequence goes on.
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), 32 | 1, &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    EXPECT_FALSE(recorder.responses[0]->getFormattedAddress().isEmpty());
    // The full list is compared, so a distance request sent without targets would show up here as
    // a second entry.
    EXPECT_EQ(paths(), QStringList{QStringLiteral("geocode/json")});
}

TEST_F(InfoManagerTest, DisplayOnlyMapAddsNoUseAndCancelReportsTheCancel) {
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow),
                                           infobits::DisplayOnlyMarker | 1, &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    EXPECT_FALSE(recorder.responses[0]->staticMapFilePath().isEmpty());
    EXPECT_FALSE(recorder.responses[0]->getFormattedAddress().isEmpty());
    EXPECT_TRUE(uses.isEmpty());

    // The slow server keeps the second request open long enough to be cancelled while the manager
    // is still querying.
    maps->setMapsFault(MapsServer::MapsFault::Slow);
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates({55.7, 37.5}), 1, &recorder),
              LocStatus::Done);
    EXPECT_TRUE(manager.isQuerying());
    manager.cancelRequest();
    // The cancel is reported from within cancelRequest(), so there is no wait. The first half of
    // the test ended in a response, so this is the recorder's first error.
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].code, kLocationCancelledCode);
    EXPECT_EQ(recorder.errors[0].domain, kLocationInfoErrorDomain);
    EXPECT_FALSE(manager.isQuerying());
}

// The geocoder's reply comes from outside: it is read on the maps service's answer reader, never on the
// main thread, and a reply still being read when the request is cancelled is dropped.
TEST_F(InfoManagerTest, TheAddressIsReadOffTheMainThreadAndACancelledOneIsDropped) {
    platform::OperationQueue& readers = MCLocationGoogleMapsService::answerReaders();
    MCLocationInfoManager manager;
    InfoRecorder recorder;
    readers.setSuspended(true);
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), infobits::Address,
                                           &recorder),
              LocStatus::Done);
    // One queued operation means that the reply has arrived and waits to be read. With the queue
    // held, no answer may reach the recorder; if the main thread read the reply itself, it would.
    ASSERT_TRUE(waitUntil([&] { return readers.operationCount() == 1; }, 20000));
    EXPECT_EQ(recorder.answers(), 0);
    EXPECT_TRUE(manager.isQuerying());
    readers.setSuspended(false);
    ASSERT_TRUE(waitUntil([&] { return recorder.answers() > 0; }, 20000));
    ASSERT_EQ(recorder.responses.size(), 1);
    EXPECT_TRUE(recorder.responses[0]->getFormattedAddress().startsWith(QStringLiteral("ул. Тверская")));

    readers.setSuspended(true);
    ASSERT_EQ(manager.detectInfoByLocation(MCLocationData::initWithCoordinates(kMoscow), infobits::Address,
                                           &recorder),
              LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return readers.operationCount() == 1; }, 20000));
    manager.cancelRequest();
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_EQ(recorder.errors[0].code, kLocationCancelledCode);
    // The queue has to run again before the wait below, or the held operation could never finish.
    // Cancelling first and resuming afterwards makes the reader work on a reply that nobody wants
    // any more.
    readers.setSuspended(false);
    readers.waitUntilAllOperationsAreFinished();
    bool after = false; // what the reader handed to the main thread ran before this
    platform::runOnMainQueue([&] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }, 20000));
    // The one response is from the first half of the test; a late answer from the cancelled
    // request would make it two.
    EXPECT_EQ(recorder.responses.size(), 1);
    EXPECT_FALSE(manager.isQuerying());
}
