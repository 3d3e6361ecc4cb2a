// The transport's base layer: message threads on the real and the fake clock, signals that survive
// their slots going away, addresses, buffers, loopback sockets and RTP dump files.
#include "tests/support/testsupport.h"
#include "tests/voip/voiptest.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/bytebuffer.h"
#include "voip/base/network.h"
#include "voip/base/rtpdump.h"
#include "voip/base/sigslot.h"
#include "voip/base/socketaddress.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace talk_base;
using tivra::test::waitUntil;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class Recorder : public MessageHandler {
public:
    void OnMessage(Message* msg) override {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(msg->message_id);
        if (msg->pdata)
            payloads.push_back(static_cast<TypedMessageData<int>*>(msg->pdata)->data());
    }
    std::vector<uint32_t> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids;
    }
    std::mutex mutex;
    std::vector<uint32_t> ids;
    std::vector<int> payloads;
};

struct FakeClockScope {
    FakeClock clock;
    FakeClockScope() { SetClock(&clock); }
    ~FakeClockScope() { SetClock(nullptr); }
};

} // namespace

TEST(TransportThread, DelayedMessagesRunInDeadlineOrderOnTheFakeClock) {
    FakeClockScope fake;
    Thread thread("t");
    thread.Start();
    Recorder r;
    thread.PostDelayed(300, &r, 3);
    thread.PostDelayed(100, &r, 1);
    thread.Post(&r, 0);
    thread.PostDelayed(100, &r, 2); // same deadline: posting order
    ASSERT_TRUE(waitUntil([&] { return r.seen().size() == 1; }));
    fake.clock.AdvanceTime(99);
    voiptest::drain(thread);
    EXPECT_EQ(r.seen(), std::vector<uint32_t>({0}));
    fake.clock.AdvanceTime(1);
    ASSERT_TRUE(waitUntil([&] { return r.seen().size() == 3; }));
    fake.clock.AdvanceTime(200);
    ASSERT_TRUE(waitUntil([&] { return r.seen().size() == 4; }));
    EXPECT_EQ(r.seen(), std::vector<uint32_t>({0, 1, 2, 3}));

    // A time worked out before the clock moved on is kept as it is; one that has passed runs at once.
    const int64_t due = TimeMillis() + 100;
    fake.clock.AdvanceTime(40);
    thread.PostAt(due, &r, 5);
    thread.PostAt(due - 200, &r, 4);
    ASSERT_TRUE(waitUntil([&] { return r.seen().size() == 5; }));
    fake.clock.AdvanceTime(59);
    voiptest::drain(thread);
    EXPECT_EQ(r.seen().size(), 5u);
    fake.clock.AdvanceTime(1);
    ASSERT_TRUE(waitUntil([&] { return r.seen().size() == 6; }));
    EXPECT_EQ(r.seen(), std::vector<uint32_t>({0, 1, 2, 3, 4, 5}));
}

TEST(TransportThread, SendWaitsClearRemovesAndAHandlerThatGoesAwayTakesItsMessages) {
    Thread thread("t");
    thread.Start();
    Recorder kept;
    std::thread::id ranOn;
    thread.Invoke([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, std::this_thread::get_id());

    thread.PostDelayed(60000, &kept, 7, new TypedMessageData<int>(1));
    thread.PostDelayed(60000, &kept, 8);
    thread.Clear(&kept, 7);
    EXPECT_EQ(thread.size(), 1u);
    {
        Recorder gone;
        thread.PostDelayed(60000, &gone, 9);
        EXPECT_EQ(thread.size(), 2u);
    }
    EXPECT_EQ(thread.size(), 1u);
    thread.Send(&kept, 5, new TypedMessageData<int>(42));
    EXPECT_EQ(kept.seen(), std::vector<uint32_t>({5}));
    EXPECT_EQ(kept.payloads, std::vector<int>({42}));

    // Deferred deletion happens on the thread, later.
    struct Doomed {
        std::atomic<bool>* flag;
        ~Doomed() { flag->store(true); }
    };
    std::atomic<bool> deleted{false};
    thread.Dispose(new Doomed{&deleted});
    voiptest::drain(thread);
    EXPECT_TRUE(deleted.load());
}

TEST(TransportThread, SendToAStoppedThreadReturns) {
    Thread thread("t");
    thread.Start();
    thread.Stop();
    Recorder r;
    thread.Send(&r, 1, new TypedMessageData<int>(1));
    EXPECT_TRUE(r.seen().empty());
}

namespace {

// Waits on the handler's own thread, where running its events would dispatch messages again.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::yield();
    }
    return true;
}

// A handler whose message keeps running on its thread until another thread has begun destroying it.
struct Overlap {
    std::atomic<bool> entered{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> cleared{false};
    std::atomic<bool> ranAfterClear{false};
};

class Lingering : public MessageHandler {
public:
    explicit Lingering(Overlap& o) : o_(o) {}
    ~Lingering() override {
        o_.destroying.store(true);
        Thread::ClearEverywhere(this);
        o_.cleared.store(true);
        log_.clear();
    }
    void OnMessage(Message*) override {
        o_.entered.store(true);
        spinUntil([&] { return o_.destroying.load(); }, 5000);
        // Give a destroyer that does not wait the time to run on: it must not get there.
        spinUntil([&] { return o_.cleared.load(); }, 300);
        if (o_.cleared.load())
            o_.ranAfterClear.store(true);
        log_.push_back(1);
    }

private:
    Overlap& o_;
    std::vector<int> log_;
};

class SelfDeleting : public MessageHandler {
public:
    explicit SelfDeleting(std::atomic<bool>& gone) : gone_(gone) {}
    ~SelfDeleting() override {
        Thread::ClearEverywhere(this);
        gone_.store(true);
    }
    void OnMessage(Message*) override { delete this; }

private:
    std::atomic<bool>& gone_;
};

} // namespace

TEST(TransportThread, AHandlerDestroyedOnAnotherThreadWaitsForItsRunningMessageAndDropsTheRest) {
    Thread thread("t");
    thread.Start();
    for (int round = 0; round < 3; ++round) {
        Overlap o;
        auto* h = new Lingering(o);
        thread.Post(h, 1);
        thread.PostDelayed(0, h, 2); // still queued when the destroyer comes
        ASSERT_TRUE(waitUntil([&] { return o.entered.load(); }));
        delete h;
        EXPECT_FALSE(o.ranAfterClear.load()) << "a message ran on while its handler went";
        voiptest::drain(thread);
    }

    // One destroyed from inside its own message does not wait for itself.
    std::atomic<bool> gone{false};
    thread.Post(new SelfDeleting(gone), 1);
    EXPECT_TRUE(waitUntil([&] { return gone.load(); }));

    // A sender waiting for a handler that goes away is let go without its message running.
    Overlap o;
    auto* h = new Lingering(o);
    thread.Post(h, 1);
    ASSERT_TRUE(waitUntil([&] { return o.entered.load(); }));
    std::thread sender([&] { thread.Send(h, 3); });
    ASSERT_TRUE(waitUntil([&] { return thread.size() == 1; }));
    delete h;
    sender.join();
    EXPECT_FALSE(o.ranAfterClear.load());
    EXPECT_EQ(thread.size(), 0u);
}

TEST(TransportSignals, ASlotThatDeletesItselfOrAnotherDuringEmitIsSafe) {
    struct Listener : sigslot::has_slots {
        std::vector<int>* log;
        int id;
        Listener* victim = nullptr;
        void on(int v) {
            log->push_back(id * 100 + v);
            if (victim) {
                delete victim;
                victim = nullptr;
            }
        }
    };
    std::vector<int> log;
    sigslot::signal<int> sig;
    auto* a = new Listener;
    auto* b = new Listener;
    a->log = b->log = &log;
    a->id = 1;
    b->id = 2;
    a->victim = b; // a deletes b before b's turn
    sig.connect(a, &Listener::on);
    sig.connect(b, &Listener::on);
    sig(5);
    EXPECT_EQ(log, std::vector<int>({105}));
    delete a;
    sig(6);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(sig.is_empty());

    // The signal going first leaves the listener able to go later.
    auto* c = new Listener;
    {
        sigslot::signal<int> shortLived;
        shortLived.connect(c, &Listener::on);
    }
    delete c;
}

TEST(TransportAddress, ParsingEqualityAndTheMapOrderThatIgnoresTags) {
    SocketAddress a;
    ASSERT_TRUE(a.FromString("10.0.0.1:3478"));
    EXPECT_EQ(a.ip(), 0x0A000001u);
    EXPECT_EQ(a.ToString(), "10.0.0.1:3478");
    SocketAddress host;
    ASSERT_TRUE(host.FromString("relay.example.test:443"));
    EXPECT_TRUE(host.IsUnresolved());
    for (const char* bad : {"10.0.0.1", "10.0.0.1:", "10.0.0.1:x", "10.0.0.1:70000"}) {
        SocketAddress b;
        EXPECT_FALSE(b.FromString(bad)) << bad;
    }
    SocketAddress tagged = a;
    tagged.SetTag(0x11000000);
    EXPECT_NE(a, tagged);
    EXPECT_FALSE(a < tagged);
    EXPECT_FALSE(tagged < a);
    uint32_t ip = 0;
    EXPECT_FALSE(SocketAddress::StringToIP("1.2.3", &ip));
    EXPECT_FALSE(SocketAddress::StringToIP("1.2.3.256", &ip));
}

TEST(TransportBuffer, BigEndianFieldsAndShortReads) {
    ByteBuffer b;
    b.WriteUInt8(1);
    b.WriteUInt16(0x0203);
    b.WriteUInt32(0x04050607);
    EXPECT_EQ(std::string(b.Data(), b.Length()), std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    ASSERT_TRUE(b.ReadUInt8(&u8));
    ASSERT_TRUE(b.ReadUInt16(&u16));
    EXPECT_EQ(u16, 0x0203);
    EXPECT_FALSE(b.ReadUInt32(&u32) && b.ReadUInt8(&u8));
    EXPECT_EQ(b.Length(), 0u);
}

TEST(TransportSockets, UdpAndFramedTcpOnLoopback) {
    Thread thread("net");
    thread.Start();
    BasicPacketSocketFactory factory;
    std::unique_ptr<AsyncPacketSocket> a, b, listener, client, accepted;
    std::mutex mutex;
    std::vector<std::string> got;
    struct Sink : sigslot::has_slots {
    } sink;
    auto record = [&](AsyncPacketSocket*, const char* d, size_t n, const SocketAddress&) {
        std::lock_guard<std::mutex> lock(mutex);
        got.emplace_back(d, n);
    };
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    };
    thread.Invoke([&] {
        a.reset(factory.CreateUdpSocket(SocketAddress(kLoopback, 0), 0, 0));
        b.reset(factory.CreateUdpSocket(SocketAddress(kLoopback, 0), 0, 0));
        b->SignalReadPacket.connect(&sink, record);
        EXPECT_EQ(a->SendTo("ping", 4, b->GetLocalAddress()), 4);
    });
    ASSERT_TRUE(waitUntil([&] { return count() == 1; }));

    thread.Invoke([&] {
        listener.reset(factory.CreateServerTcpSocket(SocketAddress(kLoopback, 0), 0, 0, false));
        listener->SignalNewConnection.connect(&sink, [&](AsyncPacketSocket*, AsyncPacketSocket* s) {
            accepted.reset(s);
            s->SignalReadPacket.connect(&sink, record);
        });
        client.reset(factory.CreateClientTcpSocket(SocketAddress(kLoopback, 0), listener->GetLocalAddress(),
                                                   ProxyInfo(), "", false));
        client->SignalConnect.connect(&sink, [&](AsyncPacketSocket* s) {
            s->Send("one", 3);
            s->Send("", 0);
            s->Send("three", 5);
        });
    });
    ASSERT_TRUE(waitUntil([&] { return count() == 4; }));
    EXPECT_EQ(got, std::vector<std::string>({"ping", "one", "", "three"}));
    thread.Invoke([&] {
        EXPECT_EQ(client->Send(std::string(70000, 'x').data(), 70000), -1);
        EXPECT_EQ(client->GetError(), kErrorMessageSize);
        a.reset();
        b.reset();
        client.reset();
        accepted.reset();
        listener.reset();
    });
}

TEST(TransportRtpDump, PacketsComeBackWithTheirKindAndTime) {
    QTemporaryDir dir;
    const std::string path = QString(dir.path() + "/d.rtp").toStdString();
    {
        FileStream out;
        ASSERT_TRUE(out.Open(path, "wb"));
        RtpDumpWriter writer(&out);
        EXPECT_TRUE(writer.WriteRtpPacket("\x80\x60rtp", 5));
        EXPECT_TRUE(writer.WriteRtcpPacket("\x80\xC8rtcp", 6));
    }
    FileStream in;
    ASSERT_TRUE(in.Open(path, "rb"));
    RtpDumpReader reader(&in);
    RtpDumpPacket p;
    ASSERT_TRUE(reader.ReadPacket(&p));
    EXPECT_FALSE(p.is_rtcp);
    EXPECT_EQ(p.data, std::string("\x80\x60rtp", 5));
    ASSERT_TRUE(reader.ReadPacket(&p));
    EXPECT_TRUE(p.is_rtcp);
    EXPECT_FALSE(reader.ReadPacket(&p));
}

namespace {
// Lists the machine's interfaces at once, as the manager does every few seconds while updating.
class ListedNetworks : public BasicNetworkManager {
public:
    using BasicNetworkManager::BasicNetworkManager;
    std::vector<uint32_t> addresses() {
        Refresh();
        std::vector<Network*> networks;
        GetNetworks(&networks);
        std::vector<uint32_t> ips;
        for (const Network* network : networks) {
            ips.push_back(network->ip());
        }
        return ips;
    }
};
} // namespace

TEST(TransportNetworks, ACallWhosePeerIsOnThisMachineGathersOnLoopbackOnly) {
    // Whatever this machine's other interfaces are, nothing of a loopback-only call leaves 127.0.0.0/8.
    const std::vector<uint32_t> loopback = ListedNetworks(true).addresses();
    ASSERT_FALSE(loopback.empty());
    for (const uint32_t ip : loopback) {
        EXPECT_EQ(ip >> 24, 127u) << std::hex << ip;
    }
    // Otherwise loopback is listed only when there is nothing else.
    const std::vector<uint32_t> any = ListedNetworks(false).addresses();
    ASSERT_FALSE(any.empty());
    const bool onlyLoopback =
        std::all_of(any.begin(), any.end(), [](uint32_t ip) { return ip >> 24 == 127u; });
    const bool someLoopback =
        std::any_of(any.begin(), any.end(), [](uint32_t ip) { return ip >> 24 == 127u; });
    EXPECT_TRUE(onlyLoopback || !someLoopback);
}
