// The call manager's state machine over a fake account and a fake engine, on a fake clock: calls placed,
// answered, declined, lost and timed out, what goes to the peer, the log rows and the statistics.
#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/callstathelper.h"
#include "Classes/calls/voipmanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/support/fakeproximity.h"
#include "tests/support/testsupport.h"
#include "voip/voip.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// What the fake engine was asked to do, shared with the test.
struct EngineLog {
    std::mutex mutex;
    int enginesMade = 0, enginesDeleted = 0, callsMade = 0, callsDeleted = 0;
    std::string stun, relays, key;
    bool initiator = false;
    int started = 0;
    bool startedAsCaller = false;
    std::vector<std::string> received; // peer texts handed to the engine, in order
    voip::IVoIP_Call_Observer* observer = nullptr;
    bool micMuted = false, loudspeaker = false;
    bool failEngine = false;
    int failCalls = 0;       // so many call sessions the engine refuses to make
    std::vector<bool> voice; // each switch of the outgoing voice, in order
    int muteCalls = 0;
};

class FakeCall final : public voip::VoIP_Call {
public:
    explicit FakeCall(EngineLog& log) : log_(log) {}
    int RegisterObserver(voip::IVoIP_Call_Observer* o) override {
        std::lock_guard lock(log_.mutex);
        log_.observer = o;
        return 0;
    }
    int PeerAdd(const char*, int) override { return 0; }
    void PeerRemove(const char*) override {
        std::lock_guard lock(log_.mutex);
        log_.observer = nullptr;
    }
    int ConfigureSTUN(const char*, const char* server) override {
        std::lock_guard lock(log_.mutex);
        log_.stun = server;
        return 0;
    }
    int ConfigureRelay(const char*, const char* relays, bool initiator, const unsigned char* key) override {
        std::lock_guard lock(log_.mutex);
        log_.relays = relays;
        log_.initiator = initiator;
        log_.key.assign(reinterpret_cast<const char*>(key), 16);
        return 0;
    }
    int ConfigureProxy(const char*, int, const char*, const char*, const char*) override { return 0; }
    void OnTransportMsgReceived(const char*, const char* text) override {
        std::lock_guard lock(log_.mutex);
        log_.received.emplace_back(text);
    }
    int GetState(const char*) override { return 0; }
    int Start(const char*, bool isCaller) override {
        std::lock_guard lock(log_.mutex);
        ++log_.started;
        log_.startedAsCaller = isCaller;
        log_.received.emplace_back("<start>");
        return 0;
    }
    int HangUp(const char*) override { return 0; }
    int GetIncomingStreamState(const char*, int&, int&) override { return 0; }
    int EnableOutgoingVoice(const char*, bool on) override {
        std::lock_guard lock(log_.mutex);
        log_.voice.push_back(on);
        return 0;
    }
    bool IsOutgoingVoiceEnabled(const char*) override { return true; }
    int EnableOutgoingVideo(const char*, bool) override { return 0; }
    bool IsOutgoingVideoEnabled(const char*) override { return false; }
    int RegisterLocalPreviewRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
    int RegisterRemoteRender(const char*, voip::IVoIP_VideoRender*) override { return 0; }
    int SendAppDataRTCP(const char*, unsigned char, unsigned int, const void*, unsigned int) override {
        return 0;
    }
    int SendOobDTMF(const char*, int, unsigned char) override { return 0; }
    int PlayDTMFTone(const char*, int, int, int) override { return 0; }
    int StartRecordingToIntermediateFile(const char*, const char*, bool, bool) override { return -3; }
    void StopRecordingToIntermediateFile(const char*) override {}
    bool IsRecordingToIntermediateFile(const char*) override { return false; }
    int StartPlayoutPCM(const char*, const char*) override { return -3; }
    int StartPlayoutPCM(const char*, int, const void*, unsigned int) override { return -3; }
    int StopPlayoutPCM(const char*) override { return -3; }
    bool IsPlayingPCM(const char*) override { return false; }
    int StartRecordingPCM(const char*, const char*) override { return -3; }
    int StartRecordingPCM(const char*, int, void*, unsigned int) override { return -3; }
    int StopRecordingPCM(const char*) override { return -3; }
    bool IsRecordingPCM(const char*) override { return false; }

private:
    EngineLog& log_;
};

class FakeEngine final : public voip::VoIP {
public:
    explicit FakeEngine(EngineLog& log) : log_(log) {}
    ~FakeEngine() override {
        std::lock_guard lock(log_.mutex);
        ++log_.enginesDeleted;
    }
    int GetDeviceStatus() override { return 7; }
    voip::VoIP_Call* CreateCall(const char*) override {
        std::lock_guard lock(log_.mutex);
        if (log_.failCalls > 0) {
            --log_.failCalls;
            return nullptr;
        }
        ++log_.callsMade;
        return new FakeCall(log_);
    }
    void DeleteCall(voip::VoIP_Call* call) override {
        std::lock_guard lock(log_.mutex);
        ++log_.callsDeleted;
        delete call;
    }
    int RegisterObserver(voip::IVoIP_Observer*) override { return 0; }
    int GetAudioDeviceCount(int, int*) override { return 0; }
    int GetAudioDeviceName(int, int, char*, int, char*, int) override { return 0; }
    int SetAudioDevice(int, const char*) override { return 0; }
    int SetAudioDeviceVolume(int, unsigned) override { return 0; }
    int GetAudioDeviceVolume(int, unsigned*) override { return 0; }
    int SetAudioDeviceMute(int type, bool mute) override {
        std::lock_guard lock(log_.mutex);
        if (type == 0)
            log_.micMuted = mute;
        ++log_.muteCalls;
        return 0;
    }
    int GetAudioDeviceMute(int, bool* mute) override {
        std::lock_guard lock(log_.mutex);
        *mute = log_.micMuted;
        return 0;
    }
    int GetAudioDeviceLevel(int, unsigned*) override { return 0; }
    int SetLoudspeakerStatus(bool on) override {
        std::lock_guard lock(log_.mutex);
        log_.loudspeaker = on;
        return 0;
    }
    int GetLoudspeakerStatus(bool* on) override {
        std::lock_guard lock(log_.mutex);
        *on = log_.loudspeaker;
        return 0;
    }
    int GetVideoDeviceCount(int*) override { return 0; }
    int GetVideoDeviceName(int, char*, int, char*, int) override { return 0; }
    int SetVideoDevice(const char*) override { return 0; }
    int ShowVideoDeviceSettings(const char*, const char*, void*, int, int) override { return 0; }

private:
    EngineLog& log_;
};

// An account that writes down what it sends.
class FakeAccount final : public VoipAccount {
public:
    FakeAccount(QString login, QString service) : login_(std::move(login)), service_(std::move(service)) {}
    QString uid() const override { return login_ + (service_ == QLatin1String("kvim") ? "|mmp" : "|vav"); }
    QString loginUid() const override { return login_; }
    QString service() const override { return service_; }
    bool connectedToHost() const override { return connected; }
    QString pidWithUid(const QString& uid) const override { return login_ + '|' + service_ + '|' + uid; }
    void sendWebrtcCallRequest(const QString& buddy, bool video) override {
        note(QStringLiteral("request ") + buddy + (video ? " video" : ""));
    }
    void sendWebrtcStatusOk(const IMUdpMediaConfig& c) override {
        note(QString::fromLatin1("ok " + c.sessionId));
    }
    void sendWebrtcStatusDecline(const IMUdpMediaConfig& c) override {
        note(QString::fromLatin1("decline " + c.sessionId));
    }
    void sendWebrtcSignallingJson(const IMUdpMediaConfig& c, const QByteArray& json) override {
        note(QString::fromLatin1("json " + c.sessionId + " " + json));
    }
    bool requestCallServers() override {
        if (!asksForServers)
            return false;
        note(QStringLiteral("servers?"));
        return true;
    }
    std::atomic<bool> asksForServers{false};
    QStringList sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::atomic<bool> connected{true};

private:
    void note(const QString& line) {
        std::lock_guard lock(mutex_);
        sent_.append(line);
    }
    const QString login_, service_;
    mutable std::mutex mutex_;
    QStringList sent_;
};

// The statistics' view of the KVIM account.
class FakeStatAccount final : public CallStatAccount {
public:
    QString uid() const override { return QStringLiteral("100|mmp"); }
    bool connectedToHost() const override { return true; }
    void sendVoiceSuccess(std::int32_t, std::uint32_t flags, const QString&, std::uint32_t duration, bool,
                          bool cancelled) override {
        std::lock_guard lock(mutex);
        reports.push_back({flags, duration, cancelled});
    }
    struct Report {
        std::uint32_t flags, duration;
        bool cancelled;
    };
    std::mutex mutex;
    std::vector<Report> reports;
};

const QString kBob = QStringLiteral("200");
const QString kCarol = QStringLiteral("300");
const QString kStranger = QStringLiteral("999");

IMUdpMediaConfig record(const QByteArray& id, const QString& peer, unsigned seq = 77) {
    IMUdpMediaConfig c(id, id, QByteArray(), QStringLiteral("127.0.0.1:3478;127.0.0.2:3478"),
                       QStringLiteral("127.0.0.1:4000;;127.0.0.1:4001"), QStringLiteral("127.0.0.1:4002"));
    c.peer = peer;
    c.requestNumber = seq;
    return c;
}

class VoipManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        log = std::make_unique<CallLogManager>(store, *defaults, nullptr);
        stats = std::make_unique<VOIPCallStatHelper>(
            dir.filePath(VOIPCallStatHelper::kStoreFileName),
            [this](const QString& uid) -> std::shared_ptr<CallStatAccount> {
                return uid == statAccount->uid() ? statAccount : nullptr;
            });
        subscription = platform::NotificationCenter::instance().subscribe(
            kVoipManagerStateChangedNotification, nullptr, [this](const platform::Notification& n) {
                std::lock_guard lock(statesMutex);
                states.push_back(n.userInfo.value(kVoipNewStateKey).toInt());
            });
        VoipManager::Environment env;
        env.createEngine = [this]() -> std::unique_ptr<voip::VoIP> {
            std::lock_guard lock(engine.mutex);
            if (engine.failEngine)
                return nullptr;
            ++engine.enginesMade;
            return std::make_unique<FakeEngine>(engine);
        };
        env.isKnownContact = [](const QString& pid) { return !pid.endsWith(kStranger); };
        env.accountFor = [this](const QString& uid, const QString& service) -> std::shared_ptr<VoipAccount> {
            return (uid == kvim->loginUid() && service == "kvim") || uid == kvim->uid() ? kvim : nullptr;
        };
        env.callLog = log.get();
        env.stats = stats.get();
        env.defaults = defaults.get();
        environment = env;
        manager = std::make_unique<VoipManager>(std::move(env));
    }
    void TearDown() override {
        manager.reset();
        subscription.reset();
    }

    void settle() { manager->waitForQueue(); }
    // Moves the app's clock and lets what fell due on the call queue run.
    void advance(std::int64_t ms) {
        clock.clock.advance(ms);
        settle();
    }
    std::vector<int> takeStates() {
        std::lock_guard lock(statesMutex);
        return std::exchange(states, {});
    }
    QList<CallLogEntry> rows() const { return store->read().callEntries(); }
    // Media events as the engine reports them, on a thread of its own.
    void streams(int audio, int video) {
        voip::IVoIP_Call_Observer* o;
        {
            std::lock_guard lock(engine.mutex);
            o = engine.observer;
        }
        ASSERT_NE(o, nullptr);
        std::thread([o, audio, video] {
            o->OnIncomingStreamStateChanged(nullptr, "peer", audio, video);
        }).join();
        settle();
    }

    // Bob is called through KVIM up to the called side's accept (state 3).
    void callBobUntilAccepted(const QByteArray& id = "session-0000001") {
        manager->setProfile(kvim);
        manager->startCall(kBob, false);
        settle();
        manager->receivedVoipSession(record(id, kBob));
        manager->callAccepted(id);
        settle();
    }

    void ringFromBob(const QByteArray& id = "incoming-000001") {
        manager->udpMediaReceived(record(id, kBob), kvim);
        settle();
    }

    platform::FakeClockScope clock;
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<CallLogManager> log;
    std::shared_ptr<FakeStatAccount> statAccount = std::make_shared<FakeStatAccount>();
    std::unique_ptr<VOIPCallStatHelper> stats;
    std::shared_ptr<FakeAccount> kvim = std::make_shared<FakeAccount>("100", "kvim");
    std::shared_ptr<FakeAccount> uvo = std::make_shared<FakeAccount>("ann@uvo.test", "uvo");
    EngineLog engine;
    std::mutex statesMutex;
    std::vector<int> states;
    platform::Subscription subscription;
    VoipManager::Environment environment;
    std::unique_ptr<VoipManager> manager;
};

TEST_F(VoipManagerTest, OutgoingCallConnectsCarriesSignallingAndHangsUpWithOneRow) {
    manager->setProfile(kvim);
    manager->startCall(kBob, false);
    settle();
    EXPECT_EQ(kvim->sent(), QStringList{"request 200"});
    EXPECT_EQ(manager->state(), kVoipOutgoing);
    EXPECT_TRUE(manager->isActive());

    // A session record for someone else, and one that comes twice, change nothing.
    const QByteArray id = "abc"; // shorter than a relay key
    manager->receivedVoipSession(record(id, kBob));
    manager->receivedVoipSession(record("other-session", kBob));
    manager->callAccepted("wrong-id");
    manager->jsonReceived(QByteArray("{\"early\":1}\0junk", 16), id);
    settle();
    EXPECT_EQ(manager->state(), kVoipWaitingAnswer);

    manager->callAccepted(id);
    manager->jsonReceived("{\"late\":1}", id);
    settle();
    EXPECT_EQ(manager->state(), kVoipAccepted);
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.callsMade, 1);
        EXPECT_EQ(engine.stun, "127.0.0.1:3478");
        EXPECT_EQ(engine.relays, "UDP:127.0.0.1:4000;UDP:127.0.0.1:4001;TCP:127.0.0.1:4002");
        EXPECT_EQ(engine.key, std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)); // padded, not over-read
        EXPECT_TRUE(engine.initiator);
        EXPECT_TRUE(engine.startedAsCaller);
        // The text that waited reaches the engine right after Start, before the later one.
        EXPECT_EQ(engine.received, (std::vector<std::string>{"<start>", "{\"early\":1}", "{\"late\":1}"}));
    }

    // The engine's texts go to the peer while the account is connected, and wait while it is not.
    {
        voip::IVoIP_Call_Observer* o = engine.observer;
        EXPECT_EQ(o->OnSendTransportMsgToPeer(nullptr, "peer", "{\"c\":1}"), 1);
        kvim->connected = false;
        EXPECT_EQ(o->OnSendTransportMsgToPeer(nullptr, "peer", "{\"c\":2}"), 0);
        kvim->connected = true;
    }

    streams(voip::kStreamUdp, voip::kStreamNothing);
    EXPECT_EQ(manager->state(), kVoipInCall);
    advance(5000);
    streams(voip::kStreamRelayed, voip::kStreamNothing); // a change of route keeps the duration going
    advance(2500);
    EXPECT_DOUBLE_EQ(manager->callDuration(), 7.5);

    // The call's screen watches the proximity sensor; hanging up here stops that.
    tivra::test::FakeProximitySensor* sensor = tivra::test::installFakeProximitySensor();
    auto& proximity = platform::services::ProximityMonitor::shared();
    proximity.setEnabled(true);
    takeStates();
    manager->stopCall();
    settle();
    EXPECT_EQ(takeStates(), (std::vector<int>{kVoipEnded, kVoipIdle}));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !proximity.isEnabled(); }));
    EXPECT_EQ(sensor->releases, 1);
    EXPECT_FALSE(manager->isActive());
    // The duplicate record was for no attempt of ours: the invitation it made is declined.
    EXPECT_EQ(kvim->sent().mid(1),
              (QStringList{"decline other-session", "json abc {\"c\":1}", "decline abc"}));
    EXPECT_EQ(engine.enginesDeleted, 1);
    EXPECT_EQ(engine.callsDeleted, 1);
    EXPECT_DOUBLE_EQ(manager->callDuration(), 7.5); // the screens still show the ended call
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_FALSE(r[0].incoming);
    EXPECT_FALSE(r[0].lost);
    EXPECT_EQ(r[0].profileUID, kvim->uid());

    // Hanging up again, when idle, neither logs nor announces anything.
    manager->stopCall();
    settle();
    EXPECT_TRUE(takeStates().empty());
    EXPECT_EQ(rows().size(), 1);

    // The report: voice, connected, in the end through a relay, stopped after the wait had ended.
    ASSERT_EQ(statAccount->reports.size(), 1u);
    const auto report = statAccount->reports[0];
    EXPECT_EQ(report.duration, 7u);
    EXPECT_EQ(report.flags & 0x8000u, 0x8000u);
    EXPECT_EQ(report.flags & 0x4000u, 0x4000u);
    EXPECT_EQ(report.flags & 0x20000000u, 0u);
    EXPECT_FALSE(report.cancelled);
}

TEST_F(VoipManagerTest, IncomingCallRingsAndIsAnsweredOnce) {
    ringFromBob();
    EXPECT_EQ(manager->state(), kVoipIncoming);
    EXPECT_EQ(manager->profile(), kvim);
    EXPECT_EQ(manager->buddyUID(), kBob);
    manager->jsonReceived("{\"first\":1}", "incoming-000001");
    manager->acceptCall();
    manager->acceptCall(); // a second press makes no second session
    settle();
    EXPECT_EQ(manager->state(), kVoipAccepted);
    EXPECT_EQ(kvim->sent(), QStringList{"ok incoming-000001"});
    std::lock_guard lock(engine.mutex);
    EXPECT_EQ(engine.callsMade, 1);
    EXPECT_FALSE(engine.startedAsCaller);
    EXPECT_FALSE(engine.initiator);
    EXPECT_EQ(engine.received, (std::vector<std::string>{"<start>", "{\"first\":1}"}));
}

// How a call that never carried media ends, and the row it leaves: (who ends it, missed?).
TEST_F(VoipManagerTest, EndsOfARingingCallAndTheirRows) {
    struct Case {
        const char* name;
        bool peerHangsUp;
        bool answered;
        int rowsExpected;
        bool lost;
    };
    const Case cases[] = {
        {"caller gives up while it rings", true, false, 1, true},
        {"declined here", false, false, 1, false},
        {"caller hangs up after the answer", true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->write(
            [](MessageDatabase::Transaction& t) { return t.removeCallEntriesForProfile("100|mmp"); });
        ringFromBob();
        if (c.answered) {
            manager->acceptCall();
            settle();
        }
        takeStates();
        if (c.peerHangsUp)
            manager->callDeclined("incoming-000001");
        else
            manager->stopCall();
        settle();
        EXPECT_EQ(takeStates(), (std::vector<int>{c.peerHangsUp ? kVoipDeclined : kVoipEnded, kVoipIdle}));
        const auto r = rows();
        ASSERT_EQ(r.size(), c.rowsExpected);
        EXPECT_TRUE(r[0].incoming);
        EXPECT_EQ(r[0].lost, c.lost);
    }
}

// What the peer says of its client stays with its call and is announced; the next call starts without it.
TEST_F(VoipManagerTest, ThePeersDescriptionIsKeptForItsCallOnly) {
    std::atomic<int> announced{0};
    const platform::Subscription watch = platform::NotificationCenter::instance().subscribe(
        kVoipManagerPeerInfoNotification, nullptr, [&](const platform::Notification&) { ++announced; });
    callBobUntilAccepted();
    EXPECT_TRUE(manager->peerClientVersion().isEmpty());
    voip::IVoIP_Call_Observer* o;
    {
        std::lock_guard lock(engine.mutex);
        o = engine.observer;
    }
    ASSERT_NE(o, nullptr);
    voip::PeerInfo info;
    qstrcpy(info.voipVersion, "voip ios release version:1.6.1.19");
    std::thread([o, info] { o->OnPeerInfo(nullptr, "peer", info); }).join();
    settle();
    EXPECT_EQ(manager->peerClientVersion(), QStringLiteral("voip ios release version:1.6.1.19"));
    EXPECT_EQ(announced, 1);
    manager->stopCall();
    settle();
    EXPECT_FALSE(manager->peerClientVersion().isEmpty()) << "the ended call's screen still shows it";
    ringFromBob();
    EXPECT_TRUE(manager->peerClientVersion().isEmpty());
}

// A call that rings out here unanswered, its caller never heard from again (its app gone), is a missed
// call: logged and counted for the calls tab's badge.
TEST_F(VoipManagerTest, ACallThatRingsOutUnansweredIsMissed) {
    ringFromBob();
    takeStates();
    advance(VoipManager::kWaitMs);
    EXPECT_EQ(takeStates(), (std::vector<int>{kVoipEnded, kVoipIdle}));
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r[0].incoming);
    EXPECT_TRUE(r[0].lost);
    EXPECT_EQ(log->lostCount(), 1);
}

TEST_F(VoipManagerTest, AnOfferDuringACallIsLoggedAsMissedAndAStrangerIsIgnored) {
    callBobUntilAccepted();
    streams(voip::kStreamUdp, 0);
    manager->udpMediaReceived(record("carol-session", kCarol), uvo);
    manager->udpMediaReceived(record("stranger", kStranger), kvim);
    settle();
    EXPECT_EQ(manager->state(), kVoipInCall);
    EXPECT_EQ(manager->buddyUID(), kBob);
    EXPECT_TRUE(manager->isInitiator());
    EXPECT_EQ(manager->profile(), kvim);
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].profileUID, uvo->uid());
    EXPECT_EQ(r[0].buddyUID, kCarol);
    EXPECT_TRUE(r[0].lost);
    EXPECT_TRUE(uvo->sent().isEmpty());

    // Idle, a stranger's offer still neither rings nor is logged.
    manager->stopCall();
    settle();
    takeStates();
    manager->udpMediaReceived(record("stranger", kStranger), kvim);
    settle();
    EXPECT_TRUE(takeStates().empty());
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(VoipManagerTest, WithoutAServerAnswerTheAttemptEndsAfterTenAndAHalfSeconds) {
    manager->setProfile(kvim);
    manager->startCall(kBob, false);
    settle();
    takeStates();
    advance(10'000);
    EXPECT_EQ(manager->state(), kVoipOutgoing);
    advance(499);
    EXPECT_EQ(manager->state(), kVoipOutgoing);
    advance(1);
    EXPECT_EQ(takeStates(), std::vector<int>{kVoipIdle});
    EXPECT_FALSE(manager->isActive());
    EXPECT_TRUE(rows().isEmpty()); // time-outs write no row
    EXPECT_EQ(kvim->sent(), QStringList{"request 200"});
}

TEST_F(VoipManagerTest, AnEndedAttemptsDelayedEndAndLateRecordLeaveTheNextCallAlone) {
    manager->setProfile(kvim);
    manager->startCall(kCarol, false);
    settle();
    IMUdpMediaConfig incomplete = record("carol-1", kCarol);
    incomplete.tcpRelays.clear();
    manager->receivedVoipSession(incomplete);
    settle();
    manager->stopCall(); // before the 0.5 s end has come
    manager->startCall(kBob, false);
    settle();
    // Carol's complete record comes late: it must not connect Bob's call to Carol.
    manager->receivedVoipSession(record("carol-2", kCarol));
    advance(600);
    EXPECT_EQ(manager->state(), kVoipOutgoing);
    EXPECT_EQ(manager->buddyUID(), kBob);
    EXPECT_EQ(kvim->sent().last(), QStringLiteral("decline carol-2"));
    manager->receivedVoipSession(record("bob-1", kBob));
    settle();
    EXPECT_EQ(manager->state(), kVoipWaitingAnswer);
}

TEST_F(VoipManagerTest, LostMediaReturnsWithTheDurationGoingOnAndTwoMinutesOfLossEndTheCall) {
    callBobUntilAccepted();
    streams(voip::kStreamUdp, 0);
    advance(3000);
    streams(voip::kStreamNotConnected, voip::kStreamUdp); // video alone does not count
    EXPECT_EQ(manager->state(), kVoipMediaLost);
    advance(2000);
    EXPECT_DOUBLE_EQ(manager->callDuration(), 3.0);
    manager->jsonReceived("{\"candidates\":[]}", "session-0000001"); // reconnection needs them now
    settle();
    EXPECT_EQ(engine.received.back(), "{\"candidates\":[]}");
    streams(voip::kStreamOther, 0);
    EXPECT_EQ(manager->state(), kVoipInCall);
    advance(1000);
    EXPECT_DOUBLE_EQ(manager->callDuration(), 6.0);

    // The media goes again and stays away.
    streams(voip::kStreamNothing, 0);
    takeStates();
    advance(119'999);
    EXPECT_EQ(manager->state(), kVoipMediaLost);
    advance(1);
    EXPECT_EQ(takeStates(), (std::vector<int>{kVoipEnded, kVoipIdle}));
    EXPECT_EQ(kvim->sent().last(), QStringLiteral("decline session-0000001"));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(VoipManagerTest, ARunningCallKeepsItsAccount) {
    callBobUntilAccepted();
    manager->setProfile(uvo);
    EXPECT_EQ(manager->profile(), kvim);
    manager->stopCall();
    settle();
    EXPECT_TRUE(uvo->sent().isEmpty());
    manager->setProfile(uvo); // idle again: taken
    EXPECT_EQ(manager->profile(), uvo);
}

TEST_F(VoipManagerTest, AnOfferTheEngineCannotTakeIsMissedAndEndsItsStatistics) {
    engine.failEngine = true;
    ringFromBob();
    EXPECT_EQ(manager->state(), kVoipIdle);
    manager->callDeclined("incoming-000001"); // the caller gives up later
    settle();
    const auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r[0].lost);
    EXPECT_EQ(r[0].count, 1);
    EXPECT_FALSE(stats->currentStat().has_value());
    // The record ended (a failure without media is not reported), and nothing of it waits.
    EXPECT_TRUE(statAccount->reports.empty());
    EXPECT_TRUE(stats->storedStat().isEmpty());
    EXPECT_TRUE(kvim->sent().isEmpty());
}

// Nothing of a call starts before it is answered: a ringing call makes no session and the caller's
// texts wait; the callee's Accept makes and starts the session with its voice on and hands it the texts.
// The caller's session starts with the other side's acceptance, not with the session record.
TEST_F(VoipManagerTest, ACallsTransportStartsOnlyWhenTheCallIsAccepted) {
    ringFromBob();
    manager->jsonReceived("{\"candidate\":[]}", "incoming-000001");
    settle();
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.callsMade, 0);
        EXPECT_TRUE(engine.received.empty());
    }
    EXPECT_EQ(manager->state(), kVoipIncoming);
    takeStates();
    manager->acceptCall();
    settle();
    EXPECT_EQ(takeStates(), (std::vector<int>{kVoipAccepted}));
    EXPECT_EQ(kvim->sent(), QStringList{"ok incoming-000001"});
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.callsMade, 1);
        EXPECT_FALSE(engine.startedAsCaller);
        EXPECT_EQ(engine.voice, std::vector<bool>{true});
        EXPECT_EQ(engine.received, (std::vector<std::string>{"<start>", "{\"candidate\":[]}"}));
    }
    streams(voip::kStreamRelayed, 0);
    EXPECT_EQ(manager->state(), kVoipInCall);
    manager->stopCall();
    settle();

    // The caller's side.
    engine.voice.clear();
    manager->setProfile(kvim);
    manager->startCall(kBob, false);
    manager->receivedVoipSession(record("outgoing-00001", kBob));
    manager->jsonReceived("{\"candidate\":[]}", "outgoing-00001");
    settle();
    EXPECT_EQ(manager->state(), kVoipWaitingAnswer);
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.callsMade, 1);
    }
    takeStates();
    manager->callAccepted("outgoing-00001");
    settle();
    EXPECT_EQ(takeStates(), std::vector<int>{kVoipAccepted});
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.callsMade, 2);
        EXPECT_TRUE(engine.startedAsCaller);
        EXPECT_EQ(engine.voice, std::vector<bool>{true});
    }
    streams(voip::kStreamUdp, 0);
    EXPECT_EQ(manager->state(), kVoipInCall);
}

// A call's STUN and relay servers are our own side's: a KVIM offer names what its caller chose, which
// is never used; what our own networks named is, kept across starts, and the configuration's before it.
TEST_F(VoipManagerTest, ACallsServersAreOurOwnSidesNeverTheCallersOffer) {
    auto answerOffer = [&](const QByteArray& id, const std::shared_ptr<FakeAccount>& to) {
        IMUdpMediaConfig offer = record(id, kBob);
        offer.stun = QStringLiteral("stun.chosen-by-caller.example:3478;203.0.113.9:3478");
        offer.udpRelays = QStringLiteral("203.0.113.9:3478");
        offer.tcpRelays = QStringLiteral("203.0.113.9:443");
        if (to == uvo) // a UVO invitation is written by our own server
            offer = record(id, kBob);
        manager->udpMediaReceived(offer, to);
        manager->acceptCall();
        settle();
        std::lock_guard lock(engine.mutex);
        return std::pair{engine.stun, engine.relays};
    };
    auto hangUp = [&] {
        manager->stopCall();
        settle();
    };
    // A fresh start, as the app makes one: the preferences file read anew.
    platform::UserDefaults* current = defaults.get();
    std::unique_ptr<platform::UserDefaults> reread;
    auto restart = [&](const VoipManager::Environment& env) {
        manager.reset();
        ASSERT_TRUE(current->saveNow());
        auto next = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        current = next.get();
        VoipManager::Environment fresh = env;
        fresh.defaults = current;
        manager = std::make_unique<VoipManager>(fresh);
        reread = std::move(next);
    };
    using Servers = std::pair<std::string, std::string>;
    const Servers none{"", ""};
    const Servers ours{"127.0.0.1:3478", "UDP:127.0.0.1:4000;UDP:127.0.0.1:4001;TCP:127.0.0.1:4002"};
    // Before our networks named any: none, never the caller's.
    EXPECT_EQ(answerOffer("incoming-000001", kvim), none);
    hangUp();
    // A UVO invitation names our UVO server's; a KVIM account that knows none of its own takes those
    // after a fresh start.
    EXPECT_EQ(answerOffer("incoming-000002", uvo), ours);
    hangUp();
    restart(environment);
    EXPECT_EQ(answerOffer("incoming-000003", kvim), ours);
    hangUp();
    // A call of ours: what our KVIM server gave, for the next offer also after a fresh start.
    const IMUdpMediaConfig given(QByteArray("outgoing-00001"), QByteArray("outgoing-00001"), QByteArray(),
                                 QStringLiteral("127.0.0.5:3478"), QStringLiteral("127.0.0.5:4000"),
                                 QStringLiteral("127.0.0.5:4002"));
    IMUdpMediaConfig session = given;
    session.peer = kBob;
    manager->setProfile(kvim);
    manager->startCall(kBob, false);
    manager->receivedVoipSession(session);
    manager->callAccepted("outgoing-00001");
    settle();
    hangUp();
    restart(environment);
    const Servers kvims{"127.0.0.5:3478", "UDP:127.0.0.5:4000;TCP:127.0.0.5:4002"};
    EXPECT_EQ(answerOffer("incoming-000004", kvim), kvims);
    hangUp();
    // The configuration's servers take the place of what a network gave, list by list.
    VoipManager::Environment configured = environment;
    configured.configuredServers = {QStringLiteral("127.0.0.9:3478"), QString(),
                                    QStringLiteral("127.0.0.9:443")};
    restart(configured);
    EXPECT_EQ(answerOffer("incoming-000005", kvim),
              (Servers{"127.0.0.9:3478", "UDP:127.0.0.5:4000;TCP:127.0.0.9:443"}));
}

// A KVIM account that knows no servers of its own asks its server when the call is answered: the call
// starts with the answer (a record for no peer, which invites nobody), or without one after 3 s; the
// answer is kept, so the next call asks no more.
TEST_F(VoipManagerTest, AnAccountWithoutServersAsksItsServerWhenTheCallIsAnswered) {
    kvim->asksForServers = true;
    auto answer = [&](const QByteArray& id) {
        ringFromBob(id);
        manager->jsonReceived("{\"candidate\":[]}", id);
        manager->acceptCall();
        settle();
    };
    auto callsMade = [&] {
        std::lock_guard lock(engine.mutex);
        return engine.callsMade;
    };
    answer("incoming-000001");
    EXPECT_EQ(kvim->sent(), (QStringList{"ok incoming-000001", "servers?"}));
    EXPECT_EQ(manager->state(), kVoipAccepted);
    EXPECT_EQ(callsMade(), 0);
    IMUdpMediaConfig named(QByteArray("server-session1"), QByteArray("server-session1"), QByteArray(),
                           QStringLiteral("127.0.0.7:3478"), QStringLiteral("127.0.0.7:4000"),
                           QStringLiteral("127.0.0.7:4002"));
    manager->receivedVoipSession(named);
    settle();
    EXPECT_EQ(callsMade(), 1);
    {
        std::lock_guard lock(engine.mutex);
        EXPECT_EQ(engine.stun, "127.0.0.7:3478");
        EXPECT_EQ(engine.relays, "UDP:127.0.0.7:4000;TCP:127.0.0.7:4002");
        // The caller's text waited for the session, and the record invited nobody.
        EXPECT_EQ(engine.received, (std::vector<std::string>{"<start>", "{\"candidate\":[]}"}));
    }
    EXPECT_EQ(kvim->sent().size(), 2);
    manager->stopCall();
    settle();
    // Known now: the next answer asks nothing.
    answer("incoming-000002");
    EXPECT_EQ(callsMade(), 2);
    EXPECT_EQ(kvim->sent().count("servers?"), 1);
    manager->stopCall();
    settle();

    // A server that does not answer: the call starts without after 3 s; a late answer changes nothing.
    defaults->remove(kVoipKnownServersKey);
    manager = std::make_unique<VoipManager>(environment);
    answer("incoming-000003");
    EXPECT_EQ(kvim->sent().count("servers?"), 2);
    advance(VoipManager::kServersWaitMs - 1);
    EXPECT_EQ(callsMade(), 2);
    advance(1);
    EXPECT_EQ(callsMade(), 3);
    manager->receivedVoipSession(named);
    settle();
    EXPECT_EQ(callsMade(), 3);
    EXPECT_EQ(manager->state(), kVoipAccepted);
}

// Texts wait only while no session can take them (a ringing call has none), and only up to the cap;
// the answer makes the session.
TEST_F(VoipManagerTest, APeersSignallingTextsWaitOnlyUpToTheCap) {
    ringFromBob();
    for (int i = 0; i < VoipManager::kMaxBufferedTexts + 10; ++i)
        manager->jsonReceived(QByteArray::number(i), "incoming-000001");
    manager->acceptCall();
    settle();
    std::lock_guard lock(engine.mutex);
    ASSERT_EQ(engine.received.size(), std::size_t(VoipManager::kMaxBufferedTexts + 1));
    EXPECT_EQ(engine.received.back(), std::to_string(VoipManager::kMaxBufferedTexts - 1));
}

// A ringing call holds a peer's texts in a bounded number of bytes too, and a text longer than any a
// peer's client sends reaches the engine in no state: a caller cannot make the app hold gigabytes by
// sending large texts before the answer, nor hand the engine one after it.
TEST_F(VoipManagerTest, APeersSignallingTextsWaitOnlyUpToTheirBytesAndAnOversizedOneIsDropped) {
    ringFromBob();
    const QByteArray large(VoipManager::kMaxSignallingTextBytes + 1, 'x');
    const QByteArray fits(VoipManager::kMaxSignallingTextBytes, 'y');
    manager->jsonReceived(large, "incoming-000001");
    for (int i = 0; i < 40; ++i)
        manager->jsonReceived(fits, "incoming-000001");
    manager->acceptCall();
    settle();
    manager->jsonReceived("after", "incoming-000001");
    manager->jsonReceived(large, "incoming-000001");
    settle();
    std::lock_guard lock(engine.mutex);
    std::size_t waited = 0, longest = 0;
    for (const std::string& text : engine.received) {
        if (text != "<start>" && text != "after")
            waited += text.size();
        longest = std::max(longest, text.size());
    }
    EXPECT_LE(longest, std::size_t(VoipManager::kMaxSignallingTextBytes));
    EXPECT_GT(waited, 0u) << "texts within the bound still wait for the session";
    EXPECT_LE(waited, std::size_t(VoipManager::kMaxBufferedBytes));
    EXPECT_TRUE(engine.received.back() == "after") << "the text after the oversized one is the last";
}

TEST_F(VoipManagerTest, MuteAndLoudspeakerToggleOnTheEngineOnlyWhileItExists) {
    // Each change is announced once the engine has answered; the state read then is the engine's.
    QList<std::pair<bool, bool>> announced;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kVoipManagerAudioChangedNotification, &context, [&](const platform::Notification&) {
            announced.append({manager->isMute(), manager->isSpeak()});
        });
    manager->mute();
    settle();
    EXPECT_FALSE(manager->isMute());
    callBobUntilAccepted();
    manager->mute();
    manager->speak();
    settle();
    EXPECT_TRUE(manager->isMute());
    EXPECT_TRUE(manager->isSpeak());
    // One announcement for each change asked for, the refused one without an engine included.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return announced.size() == 3; }));
    EXPECT_EQ(announced.first(), (std::pair{false, false}));
    EXPECT_EQ(announced.last(), (std::pair{true, true}));
    manager->mute();
    settle();
    EXPECT_FALSE(manager->isMute());
    manager->mute();
    manager->stopCall();
    settle();
    EXPECT_FALSE(manager->isMute()); // the device is unmuted when the call goes
    EXPECT_FALSE(engine.micMuted);
    EXPECT_FALSE(engine.loudspeaker);
}

TEST_F(VoipManagerTest, APushAnnouncedCallThatNeverComesIsMissedTenSecondsAfterLogin) {
    const QDateTime announced(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC);
    manager->registerPushCallToProfile("100", kBob, announced);
    manager->onProfileLoggedIn("100|mmp");
    advance(9'999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows().isEmpty());
    advance(1);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(rows()[0].lastDate, announced);
    EXPECT_TRUE(rows()[0].lost);
    EXPECT_TRUE(manager->pushProfileUid().isEmpty());

    // When the offer comes first, nothing more is logged.
    manager->registerPushCallToProfile("100", kBob, announced);
    manager->onProfileLoggedIn("100|mmp");
    ringFromBob();
    advance(10'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(VoipManagerTest, RemovingTheAccountOfTheCallEndsItFirst) {
    callBobUntilAccepted();
    manager->profileRemoved(uvo->uid()); // another account: nothing
    EXPECT_EQ(manager->state(), kVoipAccepted);
    manager->profileRemoved(kvim->uid());
    EXPECT_EQ(manager->state(), kVoipIdle);
    EXPECT_EQ(kvim->sent().last(), QStringLiteral("decline session-0000001"));
    EXPECT_EQ(manager->profile(), nullptr);
}

} // namespace
