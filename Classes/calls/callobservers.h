// The call manager's two listeners on the call engine. VoIPObserver hears the engine's device events and
// only logs a sound device taken away and given back during a call; CallObserver turns a call session's
// stream states and outgoing signalling texts into calls on the manager. Both are called on the engine's
// threads and keep no state of their own.
#pragma once

#include "voip/voip.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class VoIPObserver final : public voip::IVoIP_Observer {
public:
    void OnAudioDeviceListChange() override {}
    void OnAudioDeviceVolumeChange(int, float) override {}
    void OnAudioDeviceMuteChange(int, bool) override {}
    void OnAudioDeviceError(int, int) override {}
    void OnAudioDeviceInterrupt(int, bool interrupted) override {
        if (interrupted)
            qInfo("tivra: call: the sound device in use went away; the call's sound waits for it (8062)");
        else
            qInfo("tivra: call: the sound device is back; the call's sound goes on (8063)");
    }
    void OnVideoDeviceListChange() override {}
    void OnVideoDeviceAvailabilityChange(bool, bool) override {}
    ~VoIPObserver() override = default;
};

class CallObserver final : public voip::IVoIP_Call_Observer {
public:
    struct Target {
        std::function<void(int audio, int video)> trafficStarted;
        std::function<void()> trafficStopped;
        // True when the text went to the peer.
        std::function<bool(const char* text)> sendToPeer;
        // The peer's description: its client's and its engine's version texts (either may be empty).
        std::function<void(const QString& client, const QString& engine)> peerInfo;
    };
    explicit CallObserver(Target target) : target_(std::move(target)) {}
    ~CallObserver() override = default;

    // Media flows while the audio stream is connected (directly over UDP or TCP, or relayed); the video
    // stream alone never decides.
    static bool audioFlows(int audio) {
        return audio == voip::kStreamUdp || audio == voip::kStreamOther || audio == voip::kStreamRelayed;
    }

    void OnIncomingStreamStateChanged(voip::VoIP_Call*, const char*, int audio, int video) override {
        if (audioFlows(audio))
            target_.trafficStarted(audio, video);
        else
            target_.trafficStopped();
    }
    void OnPeerInfo(voip::VoIP_Call*, const char*, const voip::PeerInfo& info) override {
        if (target_.peerInfo)
            target_.peerInfo(
                QString::fromUtf8(info.uaVersion, qstrnlen(info.uaVersion, sizeof info.uaVersion)),
                QString::fromUtf8(info.voipVersion, qstrnlen(info.voipVersion, sizeof info.voipVersion)));
    }
    // 1 when the text was sent; 0 makes the engine offer it again later.
    int OnSendTransportMsgToPeer(voip::VoIP_Call*, const char*, const char* text) override {
        return text && target_.sendToPeer(text) ? 1 : 0;
    }

private:
    Target target_;
};
