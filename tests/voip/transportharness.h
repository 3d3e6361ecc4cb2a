// Two call transports on one machine for the tests: each side's signalling texts reach the other
// through a "wire" thread (as the IM accounts would carry them), packets and notifications are
// recorded, and the networks list only 127.0.0.1.
#pragma once

#include "voip/base/network.h"
#include "voip/base/thread.h"
#include "voip/p2p/transportchannel.h"
#include "voip/transport/jtransport.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace voiptest {

constexpr uint32_t kLoopback = 0x7F000001;
extern const char* const kStreams[4];

struct Side : IReceiveNtf, IReceivePkt, ISendMsg, sigslot::has_slots {
    std::string label;
    talk_base::FakeNetworkManager networks;
    JTransportPrm params;
    std::unique_ptr<JTransport> transport;
    Side* peer = nullptr;
    talk_base::Thread* wire = nullptr;
    std::atomic<bool> holdTexts{false};

    std::mutex mutex;
    std::vector<std::string> textsSent;
    std::map<std::string, std::vector<std::string>> received; // by channel
    std::map<std::string, bool> writable;
    std::vector<std::pair<int, std::string>> notifications; // (code, channel)
    // Best routes by channel: (local type, remote type), in the order they came.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> routes;
    // ... and the local candidate's address of each.
    std::map<std::string, std::vector<std::string>> routeAddresses;

    explicit Side(const std::string& name);
    // Makes the transport with the first `streams` channels of kStreams.
    void Make(bool collectStats = false, int streams = 4);
    void Start();

    void OnTransportNtf(int code, void* data) override;
    void ReceivePkt(const char* data, unsigned long len, const std::string& name) override;
    void SendMsg(const std::string& peer, const std::string& text) override;

    bool AllWritable(int channels = 4);
    size_t ReceivedOn(const std::string& channel);
    int RouteChangesOf(const std::string& channel);
    std::pair<std::string, std::string> LastRoute(const std::string& channel);
    std::vector<std::string> RouteAddresses(const std::string& channel);
    bool Send(const std::string& channel, const std::string& payload);
};

// Both sides made with their parameters, wired to each other and connected.
struct Pair {
    talk_base::Thread wire{"wire"};
    Side a{"a"};
    Side b{"b"};
    Pair();
    void Start(bool collectStats = false);
    ~Pair();
};

} // namespace voiptest
