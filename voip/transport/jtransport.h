// The media transport front of one call. It reads the logging and RTP dump options of the parameters
// file, opens the transport's log files, owns the real transport (the P2P one, or the dump replay one
// when "rtpDumpMode" asks for it), keeps the packet receiver of each channel, turns the transport's
// signals into the call's notifications (TransportNtf), and with `collectStats` runs the statistics
// companion. See ijtransport.h for the call's side of the contract and its threads.
#pragma once

#include "voip/base/stream.h"
#include "voip/transport/ijtransport.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TransportInfo;

namespace StatEnc {
enum StatType : int;
}

class JTransport : public IReceiveMsg, public ISendPkt, public sigslot::has_slots {
public:
    // Reads the options into `params` and makes the inner transport. The call passes an empty name
    // and `collectStats` false.
    JTransport(const std::string& name, JTransportPrm& params, bool collectStats);
    ~JTransport() override;

    void SetNtfReceiver(IReceiveNtf* receiver);
    void SetMsgSender(ISendMsg* sender);
    // true when the channel was made; `receiver` then gets its packets (not owned).
    bool CreateChannel(const std::string& name, IReceivePkt* receiver);
    void Connect();
    void ReceiveMsg(const std::string& msg) override;
    // 0 for an empty packet; -1 when there is no writable channel of that name or the statistics
    // companion refuses it.
    int SendPkt(const char* data, unsigned long len, const std::string* name) override;
    void RemoveAllCallbacks();

    IJTransport* inner() const { return inner_.get(); }
    TransportInfo* info() const { return info_.get(); }

    // Statistics packets of the companion (type, bytes, length); nothing in the app listens.
    sigslot::signal<StatEnc::StatType, const char*, unsigned long> SignalStatPacketReady;

private:
    void OnWritableState(cricket::TransportChannel* channel);
    void OnReady(bool ready);
    void OnReadPacket(const std::string& name, const char* data, unsigned long len);
    void OnRouteChange(cricket::TransportChannel* channel, const cricket::Candidate& local,
                       const cricket::Candidate& remote);
    void OnStreamEnd(bool video);
    void OnStreamStart(bool video, unsigned int timestamp);
    void onSignalStatPacketReady(StatEnc::StatType type, const char* data, unsigned long len);
    void Notify(int code, void* data);
    void OpenLogs(const JTransportPrm& params);
    void CloseLogs();

    std::recursive_mutex lock_;
    std::unique_ptr<IJTransport> inner_;
    std::unique_ptr<TransportInfo> info_;
    std::mutex receivers_lock_;
    std::map<std::string, IReceivePkt*> receivers_;
    // Read without the lock: notifications come from the transport's threads while a caller may hold
    // the lock and wait for one of them.
    std::atomic<IReceiveNtf*> ntf_{nullptr};
    std::unique_ptr<talk_base::FileStream> audio_log_;
    std::unique_ptr<talk_base::FileStream> video_log_;
};
