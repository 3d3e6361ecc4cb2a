// What the call transport costs: one-way delay of RTP packets at 50 a second on each of four streams,
// through two transports on loopback against a bare UDP socket pair in the same run, and 200 packets
// a second through the loopback relay, counting losses. Figures are counters in milliseconds.
#include "bench/support/benchmain.h"
#include "testnet/testnet.h"
#include "testnet/voip/callservers.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/network.h"
#include "voip/base/thread.h"
#include "voip/p2p/transportchannel.h"
#include "voip/transport/jtransport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test packet carries its send time, and the receiving end subtracts that from the same
// clock, so one-way delay needs no reply. A TransportPair joins two Sides in one process and
// passes their signalling over a thread of its own. Each benchmark connects a pair, paces packets
// from a to b, gives stragglers a bounded wait and reports percentiles from b's Delays. The time
// the framework itself measures includes setup and pacing, so the counters are the result.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kTicks = 200; // 4 s at one packet per stream every 20 ms
constexpr int kTickMs = 20;
const char* const kStreams[4] = {"audio_rtp", "audio_rtcp", "video_rtp", "video_rtcp"};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The packet is 64 bytes: two header bytes that mark it as RTP or RTCP, the sequence number at 4
// to 7 and the send time at 8 to 15, both in host byte order because the reader is in the same
// process. The clock is read here, so a packet must be sent as soon as it is made.
std::string stamped(bool rtcp, uint32_t seq) {
    std::string p(64, '\0');
    p[0] = char(0x80);
    p[1] = char(rtcp ? 200 : 96);
    const int64_t t = nowNs();
    std::memcpy(&p[4], &seq, 4);
    std::memcpy(&p[8], &t, 8);
    return p;
}

struct Delays {
    std::mutex mutex;
    std::vector<double> ms;
    std::vector<uint32_t> seqs;
    void record(const char* data, size_t len) {
        // The time stamp ends at byte 16, so anything shorter would be read past its end.
        if (len < 16)
            return;
        int64_t t;
        uint32_t seq;
        std::memcpy(&t, data + 8, 8);
        std::memcpy(&seq, data + 4, 4);
        // Packets are recorded on a receiving thread while the benchmark's thread polls count().
        std::lock_guard<std::mutex> lock(mutex);
        ms.push_back(double(nowNs() - t) / 1e6);
        seqs.push_back(seq);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ms.size();
    }
    // Takes p as a fraction and picks the nearest rank from a sorted copy, which leaves ms in
    // arrival order. With 800 samples, 0.5 gives index 400 and 0.99 gives 791. Without samples the
    // result is -1, which no real delay can be.
    double percentile(double p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ms.empty())
            return -1;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
    }
};

// One end of a call, acting as its transport's listener, packet sink and message sender at once.
// params points to networks, which is declared before the transport and so outlives it.
struct Side : IReceiveNtf, IReceivePkt, ISendMsg {
    talk_base::FakeNetworkManager networks;
    JTransportPrm params;
    std::unique_ptr<JTransport> transport;
    Side* peer = nullptr;
    talk_base::Thread* wire = nullptr;
    std::atomic<int> writable{0};
    Delays delays;
    Side() {
        networks.AddInterface("lo", kLoopback);
        params.networks = &networks;
        params.rtpDumpMode = 0;
        params.logMode = 0;
    }
    void OnTransportNtf(int code, void*) override {
        // The count stops at 4, the number of streams, which is the value connect() waits for.
        if (code == kNtfChannelWritable)
            writable.store(std::min(4, writable.load() + 1));
    }
    void ReceivePkt(const char* data, unsigned long len, const std::string&) override {
        delays.record(data, len);
    }
    void SendMsg(const std::string&, const std::string& text) override {
        Side* to = peer;
        // The text is copied and handed over on the wire thread, so the peer never handles a
        // message inside this side's own call.
        wire->PostTask([to, text] { to->transport->ReceiveMsg(text); });
    }
    // Kept apart from the constructor so that params can still be changed: they reach the
    // transport here. The receiver and sender are set before the channels are created, so that
    // whatever those raise has somewhere to go.
    void make() {
        transport = std::make_unique<JTransport>(std::string(), params, false);
        transport->SetNtfReceiver(this);
        transport->SetMsgSender(this);
        for (const char* s : kStreams)
            transport->CreateChannel(s, this);
    }
};

// Checks every 10 ms and once more at the end, so 2000 ms means up to 200 sleeps. Callers that
// only wait for stragglers ignore the result, as packets may be lost.
bool waitFor(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 10 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Sends one packet per stream every tick through `send`; returns when all ticks are sent.
void pace(int ticks, int perTick, const std::function<void(int stream, uint32_t seq)>& send) {
    auto next = std::chrono::steady_clock::now();
    uint32_t seq = 0;
    for (int t = 0; t < ticks; ++t) {
        for (int s = 0; s < perTick; ++s)
            send(s % 4, seq++);
        // The deadline advances from the previous deadline, not from now, so the time spent
        // sending does not add up: after 3 ms of sending the sleep is 17 ms.
        next += std::chrono::milliseconds(kTickMs);
        std::this_thread::sleep_until(next);
    }
}

struct TransportPair {
    talk_base::Thread wire{"wire"};
    Side a, b;
    TransportPair() {
        wire.Start();
        a.peer = &b;
        b.peer = &a;
        a.wire = b.wire = &wire;
        b.params.isInitiator = false;
    }
    // Both transports must exist before either connects, because the first message from one is
    // delivered straight into the other's transport.
    bool connect() {
        a.make();
        b.make();
        a.transport->Connect();
        b.transport->Connect();
        return waitFor([&] { return a.writable.load() >= 4 && b.writable.load() >= 4; }, 20000);
    }
    ~TransportPair() {
        // The wire stops first, since its tasks use the transports. Callbacks are then removed
        // from both sides before either transport goes. The transports are used without a check,
        // so connect() must have been called.
        wire.Stop();
        a.transport->RemoveAllCallbacks();
        b.transport->RemoveAllCallbacks();
        a.transport.reset();
        b.transport.reset();
    }
};

void BM_DelayOverBareUdp(benchmark::State& state) {
    for (auto _ : state) {
        // Bare pair: a plain socket sends, a transport thread's socket receives.
        talk_base::Thread net("bare");
        net.Start();
        talk_base::BasicPacketSocketFactory factory;
        std::unique_ptr<talk_base::AsyncPacketSocket> receiver;
        Delays bare;
        struct Sink : sigslot::has_slots {
        } sink;
        // The socket is created on the thread that will read it. Port 0 lets the system choose a
        // free port, which is read back below for the sender.
        net.Invoke([&] {
            receiver.reset(factory.CreateUdpSocket(talk_base::SocketAddress(kLoopback, 0), 0, 0));
            receiver->SignalReadPacket.connect(&sink,
                                               [&](talk_base::AsyncPacketSocket*, const char* d, size_t n,
                                                   const talk_base::SocketAddress&) { bare.record(d, n); });
        });
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(receiver->GetLocalAddress().port());
        to.sin_addr.s_addr = htonl(kLoopback);
        pace(kTicks, 4, [&](int s, uint32_t seq) {
            const std::string p = stamped(s % 2 == 1, seq);
            ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        });
        waitFor([&] { return bare.count() >= size_t(kTicks * 4); }, 2000);
        ::close(fd);
        // Destroyed on its own thread, after which nothing more is written to bare.
        net.Invoke([&] { receiver.reset(); });

        TransportPair pair;
        if (!pair.connect()) {
            state.SkipWithError("transports did not connect");
            return;
        }
        pace(kTicks, 4, [&](int s, uint32_t seq) {
            const std::string name = kStreams[s];
            const std::string p = stamped(s % 2 == 1, seq);
            pair.a.transport->SendPkt(p.data(), p.size(), &name);
        });
        waitFor([&] { return pair.b.delays.count() >= size_t(kTicks * 4); }, 2000);

        const double bareMedian = bare.percentile(0.5), bareP99 = bare.percentile(0.99);
        const double median = pair.b.delays.percentile(0.5), p99 = pair.b.delays.percentile(0.99);
        state.counters["bare_median_ms"] = bareMedian;
        state.counters["bare_p99_ms"] = bareP99;
        state.counters["transport_median_ms"] = median;
        state.counters["transport_p99_ms"] = p99;
        // What remains after subtracting the bare pair is the transport's own share: 0.20 ms
        // against 0.05 ms would give 0.15. These are differences between percentiles, not between
        // matched packets.
        state.counters["added_median_ms"] = median - bareMedian;
        state.counters["added_p99_ms"] = p99 - bareP99;
        state.counters["received"] = double(pair.b.delays.count());
        state.counters["sent"] = kTicks * 4;
    }
}
// One iteration already paces two runs of 4 s, and a second would overwrite the counters rather
// than add to them.
BENCHMARK(BM_DelayOverBareUdp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RelayAt200PacketsASecond(benchmark::State& state) {
    for (auto _ : state) {
        // The relay lives on a thread of its own, whose event loop serves its sockets.
        talk_base::Thread relayThread("relay");
        relayThread.Start();
        std::unique_ptr<testnet::TestNet> net;
        QString udp, tcp;
        relayThread.Invoke([&] {
            net = std::make_unique<testnet::TestNet>();
            net->start(nullptr, {QStringLiteral("relay")});
            udp = testnet::voip::callServerAddresses().udpRelay;
            tcp = testnet::voip::callServerAddresses().tcpRelay;
        });
        TransportPair pair;
        for (Side* s : {&pair.a, &pair.b}) {
            // Must be set before connect(), which hands params to the transports.
            s->params.relayServers =
                QString(QStringLiteral("UDP:") + udp + QStringLiteral(";TCP:") + tcp).toStdString();
            s->params.allocatorFlags = 0x0B;
        }
        if (!pair.connect()) {
            state.SkipWithError("relay call did not connect");
            return;
        }
        // 200 packets a second: four every 20 ms, one per stream.
        const int ticks = 100;
        pace(ticks, 4, [&](int s, uint32_t seq) {
            const std::string name = kStreams[s];
            const std::string p = stamped(s % 2 == 1, seq);
            pair.a.transport->SendPkt(p.data(), p.size(), &name);
        });
        waitFor([&] { return pair.b.delays.count() >= size_t(ticks * 4); }, 3000);
        state.counters["sent"] = ticks * 4;
        state.counters["received"] = double(pair.b.delays.count());
        // A packet that misses the 3 s wait counts as lost too: 397 received of 400 gives 3.
        state.counters["lost"] = double(ticks * 4) - double(pair.b.delays.count());
        state.counters["relay_median_ms"] = pair.b.delays.percentile(0.5);
        state.counters["relay_p99_ms"] = pair.b.delays.percentile(0.99);
        // The relay is torn down on the thread that serves its sockets, while that thread still
        // runs.
        relayThread.Invoke([&] { net.reset(); });
    }
}
BENCHMARK(BM_RelayAt200PacketsASecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
