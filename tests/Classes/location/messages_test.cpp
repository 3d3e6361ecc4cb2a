/*
 * Sends location messages through MCShareLocationSender and MCShareLocationAgent while a hook
 * stands in for the session and records each place it is handed as JSON. A complete place reaches
 * the hook inside doSend(); one that lacks its address, map or coordinates is completed first and
 * arrives later, so those tests wait for it. Other cases cover cancelling, a missing position
 * source, a retry and the agent that belongs to a web session. The hook and the position source
 * factory are set through static calls and outlast a test, so the fixture clears both.
 */
#include "Classes/contacts/buddy.h"
#include "Classes/location/chatlocations.h"
#include "Classes/location/messages/locationmessages.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/websession/vavsession.h"
#include "tests/Classes/location/support.h"

using loctest::kMoscow;
using testnet::maps::MapsServer;
using tivra::test::waitUntil;

namespace {

class LocationMessagesTest : public loctest::MapsFixture {
protected:
    void SetUp() override {
        loctest::MapsFixture::SetUp();
        MCShareLocationAgent::setSessionSendForTesting(
            [this](const MCMsgPtr& message, const MCLocationData& data) {
                sent << data.toJson();
                timeouts << message->sendTimeout();
                // True means the session took the message; a hook that answers false leaves the
                // message Failed.
                return true;
            });
    }
    void TearDown() override {
        // The hook captures this fixture, so it must be gone before the fixture is; a later send
        // would otherwise append to destroyed lists.
        MCShareLocationAgent::setSessionSendForTesting(nullptr);
        PositionSources::setFactoryForTesting(nullptr);
        loctest::MapsFixture::TearDown();
    }
    static MCMsgPtr message(const LocationDataPtr& data) {
        MCMsgPtr m = MCMsg::create();
        m->setType(std::int32_t(MCMsgType::Location));
        m->setIsOutgoing(true);
        // A message left without location data makes the sender detect the own position first.
        if (data) {
            setLocationDataOfMessage(*m, *data);
        }
        return m;
    }
    QList<QByteArray> sent;
    QList<double> timeouts;
};

} // namespace

TEST_F(LocationMessagesTest, APickedPlaceWithAddressAndMapIsHandedToTheSessionAtOnce) {
    auto data = MCLocationData::initWithCoordinates(kMoscow);
    MCPlacemark placemark;
    placemark.setAddressDict({{QStringLiteral("formatted_address"), QStringLiteral("ул. Тверская, 7")}});
    data->setPlacemark(placemark);
    data->setStaticMapFilePath(QStringLiteral("sm_55.755800_37.617600.png"));
    const MCMsgPtr m = message(data);
    auto sender = MCShareLocationSender::create(m);
    EXPECT_EQ(sender->doSend(), 200);
    // Checked without waiting: with address and map present, the hand-over happens before doSend()
    // returns.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(timeouts[0], 35.0);
    EXPECT_TRUE(MCLocationData::fromJson(sent[0])->bSender());
    EXPECT_TRUE(maps->requests().isEmpty());
}

TEST_F(LocationMessagesTest, MissingPiecesAreFetchedFirstAndAFailedAddressStillSends) {
    maps->setMapsFault(MapsServer::MapsFault::ErrorStatus, 500);
    const MCMsgPtr m = message(MCLocationData::initWithCoordinates(kMoscow));
    auto sender = MCShareLocationSender::create(m);
    EXPECT_EQ(sender->doSend(), 200);
    // The 200 above means the send was accepted, not that anything has been handed over yet.
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }, 20000));
    const LocationDataPtr data = MCLocationData::fromJson(sent[0]);
    EXPECT_TRUE(data->getFormattedAddress().isEmpty());
    EXPECT_TRUE(data->hasLocationCoordinates());
    // Exactly one request: the failed lookup is not repeated before the place goes out without an
    // address.
    EXPECT_EQ(maps->requestCount(QStringLiteral("/geocode/json")), 1);
}

TEST_F(LocationMessagesTest, CancellingWhileTheAddressIsFetchedSendsNothing) {
    maps->setMapsFault(MapsServer::MapsFault::Slow);
    maps->setSlowMs(300);
    const MCMsgPtr m = message(MCLocationData::initWithCoordinates(kMoscow));
    auto sender = MCShareLocationSender::create(m);
    EXPECT_EQ(sender->doSend(), 200);
    // The cancel lands while the answer is still held back for 300 ms. The wait below lasts 1500
    // ms, so a send triggered by the late answer would be seen.
    sender->doCancelSending();
    // The slow answer comes and goes: nothing reaches the session.
    waitUntil([&] { return !sent.isEmpty(); }, 1500);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(LocationMessagesTest, WithoutAPositionSourceTheOwnLocationCannotBeSent) {
    // Both ways to a position are closed: no configured one, and a factory that yields a null
    // source.
    MCLocationSettings::instance().fixedPosition.reset();
    PositionSources::setFactoryForTesting([] { return std::unique_ptr<PositionSource>(); });
    const MCMsgPtr m = message(nullptr);
    auto sender = MCShareLocationSender::create(m);
    EXPECT_EQ(sender->doSend(), kLocationNoProviderResult);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(LocationMessagesTest, TheOwnPositionIsDetectedThenCompletedAndSent) {
    MCLocationSettings::instance().fixedPosition = FixedPosition{kMoscow.latitude, kMoscow.longitude, 20};
    PositionSources::setFactoryForTesting(nullptr);
    const MCMsgPtr m = message(nullptr);
    auto sender = MCShareLocationSender::create(m);
    EXPECT_EQ(sender->doSend(), 200);
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }, 20000));
    // Read from the message, which was created without location data, so a result here shows that
    // the sender stored the detected place in it.
    const LocationDataPtr data = locationDataOfMessage(*m);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->getFormattedAddress().isEmpty());
    EXPECT_FALSE(data->staticMapFilePath().isEmpty());
    EXPECT_TRUE(m->text().contains(QStringLiteral("Тверская")));
}

// A place that the session could not take stays failed until Try Again, which hands it over once more.
TEST_F(LocationMessagesTest, TryAgainHandsAFailedPlaceToTheSessionOnceMore) {
    bool sessionTakes = false;
    // Replaces the fixture's hook. It holds sessionTakes by reference, so changing the variable
    // later changes the answer without installing another hook.
    MCShareLocationAgent::setSessionSendForTesting([&](const MCMsgPtr&, const MCLocationData& data) {
        sent << data.toJson();
        return sessionTakes;
    });
    auto data = MCLocationData::initWithCoordinates(kMoscow);
    MCPlacemark placemark;
    placemark.setAddressDict({{QStringLiteral("formatted_address"), QStringLiteral("ул. Тверская, 7")}});
    data->setPlacemark(placemark);
    data->setStaticMapFilePath(QStringLiteral("sm_55.755800_37.617600.png"));
    class Account : public OBJCIM_Profile {};
    const auto account = std::make_shared<Account>();
    const auto agent = MCShareLocationAgent::forAccount(account);
    const auto buddy = std::make_shared<Buddy>(QStringLiteral("boris@example.test"), IMContactHandle());
    const MCMsgPtr m = agent->sendLocationDataWithBuddy(buddy, data);
    ASSERT_TRUE(m);
    ASSERT_EQ(sent.size(), 1);
    // The refusal is already visible when sendLocationDataWithBuddy() returns, with no waiting.
    ASSERT_EQ(m->state(), MCMsgState::Failed);

    sessionTakes = true;
    EXPECT_TRUE(msgkinds::isSuccess(m->retry()));
    // The hook records before it answers, so the refused attempt counts too: one refused plus one
    // taken makes 2.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(MCLocationData::fromJson(sent[1])->getFormattedAddress(), QStringLiteral("ул. Тверская, 7"));
    // Being taken by the session only puts the message in progress.
    EXPECT_EQ(m->state(), MCMsgState::InProgress);
}

TEST_F(LocationMessagesTest, EachWebSessionAnswersLocationMessagesWithAnAgentOfItsOwn) {
    location::installLocation({}, {});
    VavSession session;
    VavSession other;
    const auto agent = std::dynamic_pointer_cast<MCShareLocationAgent>(session.agentByMessageType(600));
    ASSERT_TRUE(agent);
    // Compares the agents of two live sessions for the same type; a shared agent would make them
    // equal.
    EXPECT_NE(agent, other.agentByMessageType(600));
    EXPECT_EQ(session.agents().shareLocationAgent, agent);

    // It belongs to no account and still hands a complete place to the session.
    auto data = MCLocationData::initWithCoordinates(kMoscow);
    MCPlacemark placemark;
    placemark.setAddressDict({{QStringLiteral("formatted_address"), QStringLiteral("ул. Тверская, 7")}});
    data->setPlacemark(placemark);
    data->setStaticMapFilePath(QStringLiteral("sm_55.755800_37.617600.png"));
    const auto buddy = std::make_shared<Buddy>(QStringLiteral("boris@example.test"), IMContactHandle());
    ASSERT_TRUE(agent->sendLocationDataWithBuddy(buddy, data));
    EXPECT_EQ(sent.size(), 1);
    // The factory is set through a static call, so it is cleared to keep it from reaching sessions
    // made by later tests.
    VavSession::setShareLocationAgentFactory(nullptr);
}
