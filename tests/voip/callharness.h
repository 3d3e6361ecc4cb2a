// Two call engines in one process, each with WAV files for microphone and speaker, whose sessions reach
// each other through a "wire" thread that carries the signalling texts as the IM accounts would (and may
// rewrite them, as a peer with other abilities would send them). Calls gather candidates on 127.0.0.1
// only and use the loopback STUN and relay servers.
#pragma once

#include "voip/base/network.h"
#include "voip/base/thread.h"
#include "voip/jcall.h"
#include "voip/voipimpl.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calltest {

constexpr int kRelayOnly = 0x0B; // no UDP, STUN or TCP ports of a side's own

// One camera, "cam0" at 352x288, whose synthetic pictures come at 30 frames a second on a thread of
// its own while it runs, as a real camera's do.
class TickingCameras : public vie::CaptureDeviceList {
public:
    int count() const override { return 1; }
    bool info(int index, std::string& name, std::string& id) const override;
    std::unique_ptr<vie::CaptureDevice> open(const std::string& id) override;
};

// A remote picture: counts the frames and keeps the last size.
struct Picture : voip::IVoIP_VideoRender {
    std::atomic<int> frames{0};
    std::atomic<int> width{0}, height{0};
    int FrameSizeChange(unsigned w, unsigned h, unsigned) override {
        width = int(w);
        height = int(h);
        return 0;
    }
    int DeliverFrame(const uint8_t*, int, uint32_t) override {
        ++frames;
        return 0;
    }
};

struct CallSide : voip::IVoIP_Call_Observer {
    std::string label;
    std::string mic, speaker;
    std::unique_ptr<voip::VoIPimpl> engine;
    voip::VoIP_Call* session = nullptr;
    CallSide* peer = nullptr;
    talk_base::Thread* wire = nullptr;
    // Applied to every text this side sends.
    std::function<std::string(const std::string&)> rewrite;
    // How many of the next texts to refuse, as an app whose account is offline does.
    std::atomic<int> refuse{0};

    std::mutex mutex;
    std::vector<std::pair<int, int>> streamStates; // (audio, video) as reported
    std::vector<std::string> textsSent;
    bool peerInfo = false;
    int peerCaps = 0;

    ~CallSide() override;
    void OnIncomingStreamStateChanged(voip::VoIP_Call*, const char*, int audio, int video) override;
    void OnPeerInfo(voip::VoIP_Call*, const char*, const voip::PeerInfo& info) override;
    int OnSendTransportMsgToPeer(voip::VoIP_Call*, const char*, const char* text) override;

    std::pair<int, int> lastStreamState();
    voip::JCall* call();
    // Plays the file into the microphone from its start, and records the speaker afresh.
    void restartFiles();
    void restartSpeaker();
    std::vector<int16_t> heard();
};

// Two engines "a" (the caller) and "b", with the files of `dir`.
struct CallPair {
    talk_base::Thread wire{"wire"};
    talk_base::FakeNetworkManager networks;
    CallSide a, b;

    // `cameras` goes to a's engine.
    CallPair(const std::string& dir, int allocatorFlags = 0,
             std::unique_ptr<vie::CaptureDeviceList> cameras = nullptr);
    ~CallPair();
    // Makes each side's session as the app does (peer added, STUN and relays configured, outgoing voice
    // on), with `relays` as the relay list.
    void makeSessions(const std::string& stun, const std::string& relays);
    // Starts the called side, then the caller.
    void start();
    // Both sides hear each other's voice over a route (stream state 2 or more).
    bool connected(int timeoutMs = 30000);
    void endCall();
};

// What the file device hands the engine for this file: its samples at 16 kHz mono.
std::vector<int16_t> asCaptured(const std::string& path, int seconds);

} // namespace calltest
