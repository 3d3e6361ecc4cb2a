// The replay transport: instead of the network it plays an audio dump and a video dump (RTP dump files
// written earlier by the P2P transport) as if their packets arrived now, in real time, so that the
// media engines can run without a peer. Sixteen packets per medium are in flight, each slot passing
// between the "transport work" thread (reading files) and the "transport signal" thread (raising the
// packets).
#pragma once

#include "voip/base/rtpdump.h"
#include "voip/base/stream.h"
#include "voip/base/thread.h"
#include "voip/transport/ijtransport.h"

#include <memory>
#include <mutex>
#include <string>

class JTransportFromFile : public IJTransport, public talk_base::MessageHandler {
public:
    JTransportFromFile(const std::string& name, const JTransportPrm& params);
    ~JTransportFromFile() override;

    void ReceiveMsg(const std::string&) override {}
    int SendPkt(const char*, unsigned long, const std::string*) override { return 0; }
    // Opens the medium's dump: 1 when it opened, 0 otherwise (and for unknown names).
    int CreateChannel(const std::string& name) override;
    void DestroyChannel(const std::string& name) override;
    void SetMsgSender(ISendMsg*) override {}
    void Connect() override;
    void RemoveAllCallbacks() override {}
    void OnMessage(talk_base::Message* msg) override;

    const std::string& audio_file() const { return files_[0]; }
    const std::string& video_file() const { return files_[1]; }

    // The earliest "YYYY.MM.DD_hh.mm" pair of dumps in `dir` with both "_audio" and "_video" files of
    // `suffix`; empty names when there is none.
    static void FindDumpPair(const std::string& dir, const std::string& suffix, std::string* audio,
                             std::string* video);

private:
    static constexpr int kSlots = 16;
    struct Slot {
        talk_base::RtpDumpPacket packet;
    };

    bool ReadInto(int medium, int slot);
    // Announces the end of a medium once, at `whenMs` of the clock (at once when that has passed).
    void EndStream(int medium, int64_t whenMs);
    // When a stream's end is told: a grace after its last packet was due, however late the end was
    // found.
    int64_t EndTime(int medium) const;
    void Schedule(int medium, int slot);
    void Start();

    std::mutex mutex_;
    talk_base::FileStream streams_[2];
    std::unique_ptr<talk_base::RtpDumpReader> readers_[2];
    Slot slots_[2][kSlots];
    int64_t start_offset_[2] = {0, 0};
    // When each stream's last scheduled packet is due, in ms since the replay started.
    int64_t last_due_[2] = {0, 0};
    bool ended_[2] = {false, false};
    int64_t replay_start_ms_ = 0; // the clock's TimeMillis() when the replay started
    std::string files_[2];
    int mode_;
    std::string name_;
    std::unique_ptr<talk_base::Thread> work_;
    std::unique_ptr<talk_base::Thread> signal_;
};
