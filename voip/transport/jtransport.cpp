/*
 * Sits between a call and the object that really moves its packets, and adds log files, option
 * reading and optional statistics. Calls go down to inner_ under lock_. Events come back through
 * the signals connected in the constructor and end in Notify or in the receiver map, without
 * taking lock_, because a caller may hold it while waiting for the very thread that raises the
 * event. The receiver map therefore has a lock of its own.
 */
#include "voip/transport/jtransport.h"

#include "voip/base/logging.h"
#include "voip/p2p/transportchannel.h"
#include "voip/transport/jtransportcore.h"
#include "voip/transport/jtransportfromfile.h"
#include "voip/transport/transportinfo.h"
#include "voip/voipparams.h"

#include <cstdio>

JTransport::JTransport(const std::string& name, JTransportPrm& params, bool collectStats) {
    // The paths are settled first, since both OpenLogs and the inner transport build file names
    // from them. The current values serve as fallbacks, whereas the two modes below are looked up
    // only while still -1.
    params.logPath = voip::GetVoipParamString("logPath", params.logPath);
    params.logPref = voip::GetVoipParamString("logPref", params.logPref);
    if (params.rtpDumpMode == -1)
        params.rtpDumpMode = voip::GetVoipParamInt("rtpDumpMode", 0);
    if (params.rtpDumpMode == 2) {
        params.rtpFiles[0] = voip::GetVoipParamString("rtpReadAudio", params.rtpFiles[0]);
        params.rtpFiles[1] = voip::GetVoipParamString("rtpReadVideo", params.rtpFiles[1]);
    } else if (params.rtpDumpMode == 1) {
        // The order is audio in, out, sent, then the same for video, so index 4 is video handed to
        // the channel.
        const char* keys[6] = {"rtpWriteAudioIn", "rtpWriteAudioOut", "rtpWriteAudioSent",
                               "rtpWriteVideoIn", "rtpWriteVideoOut", "rtpWriteVideoSent"};
        for (int i = 0; i < 6; ++i)
            params.rtpFiles[i] = voip::GetVoipParamString(keys[i], params.rtpFiles[i]);
    }
    if (params.logMode == -1)
        params.logMode = voip::GetVoipParamInt("logMode", 0);
    // Logs open before the inner transport is made, so that they also catch what it logs while
    // being set up.
    if (params.logMode == 1)
        OpenLogs(params);

    if (params.rtpDumpMode >= 2 && params.rtpDumpMode <= 4) {
        inner_ = std::make_unique<JTransportFromFile>(name, params);
    } else {
        inner_ = std::make_unique<JTransportCore>(name, params);
    }
    inner_->SignalWritableState.connect(this, &JTransport::OnWritableState);
    inner_->SignalReady.connect(this, &JTransport::OnReady);
    inner_->SignalReadPacket.connect(this, &JTransport::OnReadPacket);
    inner_->SignalRouteChange.connect(this, &JTransport::OnRouteChange);
    inner_->SignalStreamEnd.connect(this, &JTransport::OnStreamEnd);
    inner_->SignalStreamStart.connect(this, &JTransport::OnStreamStart);
    // The handlers test info_ before using it, because it exists only when statistics were asked
    // for.
    if (collectStats) {
        info_ = std::make_unique<TransportInfo>(true);
        info_->SignalStatPacket.connect(this, &JTransport::onSignalStatPacketReady);
    }
}

JTransport::~JTransport() {
    {
        // OnReadPacket holds this lock while it delivers, so clearing here waits for a running
        // ReceivePkt, and later packets find no receiver.
        std::lock_guard<std::mutex> lock(receivers_lock_);
        receivers_.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (info_)
        info_->StopOutput();
    // The inner transport goes before info_, which its signals still use, and the logs close last
    // so that teardown can be logged.
    if (inner_) {
        inner_->RemoveAllCallbacks();
        inner_.reset();
    }
    info_.reset();
    CloseLogs();
}

void JTransport::OpenLogs(const JTransportPrm& params) {
    // A path of "." and a prefix of "run" give "./run_audio.log" and "./run_video.log".
    const std::string base = params.logPath + "/" + params.logPref;
    auto open = [](const std::string& path) {
        auto file = std::make_unique<talk_base::FileStream>();
        // A log that can't be opened stays null and is skipped; the call runs without it.
        if (!file->Open(path, "w"))
            return std::unique_ptr<talk_base::FileStream>();
        file->DisableBuffering();
        return file;
    };
    audio_log_ = open(base + "_audio.log");
    video_log_ = open(base + "_video.log");
    // Neither file is filtered by media: both attach to the shared logger and differ only in their
    // lowest severity.
    if (audio_log_)
        talk_base::LogMessage::AddLogToStream(audio_log_.get(), talk_base::LS_VERBOSE);
    if (video_log_)
        talk_base::LogMessage::AddLogToStream(video_log_.get(), talk_base::LS_INFO);
}

void JTransport::CloseLogs() {
    for (auto* log : {&audio_log_, &video_log_}) {
        if (*log) {
            // The logger holds a plain pointer to the stream, so it must let go before the stream
            // is closed and freed.
            talk_base::LogMessage::RemoveLogToStream(log->get());
            (*log)->Close();
            log->reset();
        }
    }
}

void JTransport::SetNtfReceiver(IReceiveNtf* receiver) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ntf_.store(receiver);
}

void JTransport::SetMsgSender(ISendMsg* sender) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (inner_)
        inner_->SetMsgSender(sender);
}

bool JTransport::CreateChannel(const std::string& name, IReceivePkt* receiver) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A refused name returns before the map is touched, so a duplicate leaves the first channel's
    // receiver in place.
    if (!inner_ || inner_->CreateChannel(name) != 1)
        return false;
    {
        std::lock_guard<std::mutex> rlock(receivers_lock_);
        receivers_[name] = receiver;
    }
    if (info_)
        info_->OnChannelCreated(name);
    return true;
}

void JTransport::Connect() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (inner_)
        inner_->Connect();
}

void JTransport::ReceiveMsg(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (inner_)
        inner_->ReceiveMsg(msg);
}

int JTransport::SendPkt(const char* data, unsigned long len, const std::string* name) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (len == 0)
        return 0;
    // The companion can refuse a packet by name and length; the check is skipped when there is no
    // name.
    if (info_ && name && !info_->CheckSend(*name, uint32_t(len))) {
        std::printf("transport[%10s]: skip packet sending (%d bytes)\n", name->c_str(), int(len));
        return -1;
    }
    if (!inner_)
        return -1;
    return inner_->SendPkt(data, len, name);
}

void JTransport::RemoveAllCallbacks() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ntf_.store(nullptr);
    if (info_)
        info_->StopOutput();
    if (inner_)
        inner_->RemoveAllCallbacks();
}

void JTransport::Notify(int code, void* data) {
    // An event without a receiver is dropped, not kept for a later one. The receiver runs on the
    // thread that raised the event.
    if (IReceiveNtf* ntf = ntf_.load())
        ntf->OnTransportNtf(code, data);
}

void JTransport::OnWritableState(cricket::TransportChannel* channel) {
    const bool writable = channel->writable();
    if (info_)
        info_->OnWritableState(channel->name(), writable);
    Notify(writable ? kNtfChannelWritable : kNtfChannelUnwritable, channel);
}

void JTransport::OnReady(bool ready) {
    Notify(ready ? kNtfReplayReady : kNtfReplayEnded, nullptr);
}

void JTransport::OnReadPacket(const std::string& name, const char* data, unsigned long len) {
    if (info_ && !info_->CheckReceive(name, uint32_t(len))) {
        std::printf("transport[%10s]: drop packet (%d bytes)\n", name.c_str(), int(len));
        return;
    }
    // Held during the delivery itself, so a receiver must not create a channel from inside
    // ReceivePkt.
    std::lock_guard<std::mutex> lock(receivers_lock_);
    auto it = receivers_.find(name);
    if (it != receivers_.end() && it->second)
        it->second->ReceivePkt(data, len, name);
}

void JTransport::OnRouteChange(cricket::TransportChannel* channel, const cricket::Candidate& local,
                               const cricket::Candidate& remote) {
    if (info_)
        info_->OnRouteChange(channel->name(), local, remote);
    // A new route on a channel that isn't writable reaches the statistics only.
    if (channel->writable())
        Notify(kNtfChannelWritable, channel);
}

void JTransport::OnStreamEnd(bool video) {
    // The pointer is to a local value, so the receiver must read it before returning; the same
    // holds for OnStreamStart.
    Notify(kNtfStreamEnd, &video);
}

void JTransport::OnStreamStart(bool video, unsigned int timestamp) {
    StreamStartInfo info{video, timestamp};
    Notify(kNtfStreamStart, &info);
}

void JTransport::onSignalStatPacketReady(StatEnc::StatType type, const char* data, unsigned long len) {
    SignalStatPacketReady(type, data, len);
}
