// The optional statistics companion of the transport front: one rate watcher per channel counts every
// packet sent and received, may refuse packets above a per-channel rate, remembers each channel's
// route, and while a channel is writable reports routes every 2 s and rates every 200 ms to TCP clients
// on 127.0.0.1:3300 and as statistics packets on its signal. Its operations take its lock and come from
// the senders' threads and the transport's threads; the reports run on its own thread.
#pragma once

#include "voip/base/bytebuffer.h"
#include "voip/base/sigslot.h"
#include "voip/base/thread.h"
#include "voip/p2p/candidate.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCPServer;

struct PacketInfo {
    uint32_t time = 0; // ms
    uint32_t size = 0; // bytes
};

// Keeps at least the last `window` entries in a fixed array, moving them to the front when full.
template <class T>
class RingBuffer {
public:
    explicit RingBuffer(unsigned window)
        : window_(window), items_(window >= 512 ? std::max<size_t>(1024, 2 * size_t(window)) : 1024) {}
    void push_back(const T& item) {
        if (used_ == items_.size()) {
            std::copy(items_.end() - window_, items_.end(), items_.begin());
            used_ = window_;
        }
        items_[used_++] = item;
    }
    size_t size() const { return used_; }
    const T& operator[](size_t i) const { return items_[i]; }
    void clear() { used_ = 0; }

private:
    size_t window_;
    std::vector<T> items_;
    size_t used_ = 0;
};

struct route_t {
    cricket::Candidate local;
    cricket::Candidate remote;
    bool IsEquivalent(const route_t& other) const {
        return local.IsEquivalent(other.local) && remote.IsEquivalent(other.remote);
    }
};

class RateWatcher {
public:
    class ChannelRateWatcher {
    public:
        void push(const PacketInfo& p);
        void clear();
        // Bytes of the last second (newest entry and those at most 1000 ms before it), divided by 1000.
        float GetRateKbps() const;
        uint32_t packets() const { return packets_; }
        uint32_t bytes() const { return bytes_; }

    private:
        RingBuffer<PacketInfo> entries_{70};
        uint32_t packets_ = 0;
        uint32_t bytes_ = 0;
    };

    class ChannelRateLimiter {
    public:
        // 1 passes, 0 refuses. Without a limit every packet passes.
        int onPacket(const PacketInfo& p);
        void set_rate(uint32_t bytesPerSecond) { rate_ = bytesPerSecond; }
        void clear();
        const ChannelRateWatcher& all() const { return all_; }
        const ChannelRateWatcher& passed() const { return passed_; }

    private:
        uint32_t rate_ = 0;
        double level_ = 0;
        uint32_t last_ = 0;
        ChannelRateWatcher all_;
        ChannelRateWatcher passed_;
    };

    explicit RateWatcher(const std::string& name) : name_(name) {}
    void onRouteChange(const cricket::Candidate& local, const cricket::Candidate& remote);

    std::string name_;
    route_t route_;
    ChannelRateLimiter send_;
    ChannelRateLimiter receive_;
};

struct RateInfo {
    std::string name;
    route_t route;
    // send offered, send passed, receive offered, receive passed
    float rate[4] = {};
    uint32_t packets[4] = {};
    uint32_t bytes[4] = {};
};

namespace StatEnc {

enum StatType : int { kStatRecord = 0, kStatData = 1 };

// Builds the statistics stream from the rate snapshots and raises it as packets.
class StatStream {
public:
    explicit StatStream(sigslot::signal<StatType, const char*, unsigned long>* out) : out_(out) {}
    ~StatStream();
    void Feed(const std::vector<RateInfo>& infos, uint32_t now);

private:
    void Emit(StatType type, talk_base::ByteBuffer* buf);
    void FlushData();
    static void WriteCandidate(talk_base::ByteBuffer* buf, const cricket::Candidate& c);

    sigslot::signal<StatType, const char*, unsigned long>* out_;
    talk_base::ByteBuffer data_;
    bool header_sent_ = false;
    std::vector<std::string> channels_;
    std::map<std::string, route_t> routes_;
    float values_[8] = {};
    uint8_t a_ = 0, b_ = 0;
    uint32_t time_ = 0;
};

} // namespace StatEnc

class TransportInfo : public talk_base::MessageHandler, public sigslot::has_slots {
public:
    // With a server the reports also go to TCP clients of `serverAddress`.
    explicit TransportInfo(bool withServer,
                           const talk_base::SocketAddress& serverAddress = DefaultServerAddress());
    ~TransportInfo() override;
    static talk_base::SocketAddress DefaultServerAddress();

    void OnChannelCreated(const std::string& name);
    int CheckSend(const std::string& name, uint32_t size);
    int CheckReceive(const std::string& name, uint32_t size);
    void OnWritableState(const std::string& name, bool writable);
    void OnRouteChange(const std::string& name, const cricket::Candidate& local,
                       const cricket::Candidate& remote);
    void GetInfo(std::vector<RateInfo>* infos);
    // Stops the reports for good (before the transport goes away).
    void StopOutput();
    // Sets a channel's send limit in bytes per second (0: none).
    void SetSendLimit(const std::string& name, uint32_t bytesPerSecond);
    TCPServer* server() const { return server_.get(); }

    void OnMessage(talk_base::Message* msg) override;

    sigslot::signal<StatEnc::StatType, const char*, unsigned long> SignalStatPacket;

private:
    void SendRouteReport();
    void SendRateReport();

    std::recursive_mutex lock_;
    std::map<std::string, std::unique_ptr<RateWatcher>> watchers_;
    std::map<std::string, bool> writable_;
    bool stopped_ = false;
    std::unique_ptr<talk_base::Thread> thread_;
    std::unique_ptr<TCPServer> server_;
    std::unique_ptr<StatEnc::StatStream> stats_;
};
