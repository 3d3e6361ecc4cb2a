// The video engine of calls: channels that encode camera frames with VP8 (payload type 120) or H.264
// (122) into RTP for an external transport, keep what they sent to answer NACKs, and make a key frame when
// the peer reports a lost picture; and that put received packets back into frames, ask again for missing
// packets, ask for a key frame when a frame cannot be completed, decode, and hand pictures to the
// renderers of the channel. Cameras are allocated by id and feed every sending channel; their frames
// also go to the renderers of their capture id (the preview). Operations may be called from any thread;
// frames arrive on the camera's thread and received packets on any thread.
#pragma once

#include "media/rtp/packettransport.h"
#include "voip/base/partreferences.h"
#include "voip/videoengine/capture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace voe {
class VoiceEngine;
}

namespace vie {

using Transport = media::rtp::PacketTransport;

// Where pictures go: a size change first, then each picture as unpadded I420.
class ExternalRenderer {
public:
    virtual ~ExternalRenderer() = default;
    virtual int FrameSizeChange(unsigned width, unsigned height, unsigned streams) = 0;
    virtual int DeliverFrame(const uint8_t* buffer, int size, uint32_t timestamp) = 0;
};

// Sees a channel's coded frames (the receive side's before decoding, the send side's after encoding):
// first the frame, then its description.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void codedFrame(const uint8_t* data, size_t length, uint32_t timestamp, bool key) = 0;
    virtual void frameDescription(int width, int height, int payloadType) = 0;
};

struct VideoCodec {
    int plType = 0;
    std::string plName;
    int width = 640;
    int height = 480;
    unsigned startBitrate = 500; // kbit/s
    unsigned maxBitrate = 800;
    unsigned minBitrate = 30;
    int maxFramerate = 30;
    int cmpl = -6; // the encoder's speed and complexity setting
};

enum class KeyFrameRequest { None, PliRtcp };

class VideoChannel;
class VideoEngine;

// The engine's frame-source part: a client that holds a reference may attach a frame sink to a video
// channel's receive side or its encoder's send side. Part of its engine, which it must not outlive;
// counted by GetInterface and Release, from any thread.
class ViEFrameSource {
public:
    // Null for a null engine; otherwise one more reference to the engine's part.
    static ViEFrameSource* GetInterface(VideoEngine* engine);
    // Drops a reference and answers those left; one release too many leaves none and answers -1.
    int Release();
    // As the engine's own: type 1 the channel's receive side, 2 its send side.
    int ConnectFrameSink(int channel, int sourceType, FrameSink* sink);

private:
    friend class VideoEngine;
    explicit ViEFrameSource(VideoEngine& engine) : engine_(engine) {}
    VideoEngine& engine_;
    talk_base::PartReferences references_;
};

class VideoEngine {
public:
    static constexpr int kFirstCaptureId = 1000;

    // The cameras come from the factory the app installs; without one there are none.
    using CameraListFactory = std::unique_ptr<CaptureDeviceList> (*)();
    static void setCameraListFactory(CameraListFactory factory);

    VideoEngine();
    ~VideoEngine();
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;

    // Before Init: use these cameras (tests).
    void SetCaptureDeviceList(std::unique_ptr<CaptureDeviceList> list);
    // Milliseconds of a steady clock; before channels are made (tests). With a clock of its own, the
    // engine shows received pictures only when DeliverDueFrames is called, not on the streams' threads.
    using Clock = std::function<int64_t()>;
    void SetClock(Clock clock);
    void DeliverDueFrames();
    int Init();
    bool Initialized() const { return initialized_; }

    // Pictures and speech in step: the voice engine, and the voice channel a video channel follows. A
    // connected channel shows each picture as much later as the voice channel's speech waits before it is
    // heard (both come over one transport, so it is on the receiving side that they part). Null or -1: none.
    int SetVoiceEngine(voe::VoiceEngine* voice);
    int ConnectAudioChannel(int videoChannel, int voiceChannel);
    int DisconnectAudioChannel(int videoChannel);
    // The delay the channel now gives its pictures, in milliseconds.
    int GetRenderDelay(int videoChannel, int& delayMs);

    int CreateChannel(int& channel);
    int DeleteChannel(int channel);
    int StartReceive(int channel);
    int StopReceive(int channel);
    int StartSend(int channel);
    int StopSend(int channel);
    int RegisterSendTransport(int channel, Transport* transport);
    int DeregisterSendTransport(int channel);
    int ReceivedPacket(int channel, const void* data, int length);

    int NumberOfCodecs() const;
    int GetCodec(int index, VideoCodec& codec) const;
    int SetReceiveCodec(int channel, const VideoCodec& codec);
    int SetSendCodec(int channel, const VideoCodec& codec);
    int GetSendCodec(int channel, VideoCodec& codec);
    int SetTargetFrameRate(int channel, int fps);

    int SetRTCPStatus(int channel, bool compound);
    int SetKeyFrameRequestMethod(int channel, KeyFrameRequest method);
    int SetTMMBRStatus(int channel, bool enable);
    // Forward error correction is not offered: enabling it fails.
    int SetFECStatus(int channel, bool enable, int redPayloadType, int fecPayloadType);
    int SetNACKStatus(int channel, bool enable);
    int SetMTU(int channel, int mtu);

    int NumberOfCaptureDevices();
    int GetCaptureDevice(int index, std::string& name, std::string& id);
    int AllocateCaptureDevice(const std::string& id, int& captureId);
    int ReleaseCaptureDevice(int captureId);
    int NumberOfCapabilities(const std::string& id);
    int GetCaptureCapability(const std::string& id, int index, CaptureCapability& capability);
    int StartCapture(int captureId, const CaptureCapability& capability);
    int StopCapture(int captureId);
    int SetPeerWithoutVideo(int captureId, bool value);
    void RegisterCaptureObserver(CaptureObserver* observer);
    // A camera's event, passed to the observer.
    void captureEvent(int code);
    // The device behind a capture id (tests step synthetic cameras).
    CaptureDevice* captureDevice(int captureId);

    // A render id is a capture id (preview) or a channel id (remote picture).
    int AddRenderer(int renderId, ExternalRenderer* renderer);
    int RemoveRenderer(int renderId, ExternalRenderer* renderer);

    // Type 1 the channel's receive side, 2 its send side.
    int ConnectFrameSink(int channel, int sourceType, FrameSink* sink);

private:
    std::shared_ptr<VideoChannel> channel(int id);
    int64_t nowMs() const;
    // The voice channel's delay estimate; nothing without a voice engine or channel.
    std::optional<int> audioDelayMs(int voiceChannel);
    void captured(int captureId, const VideoFrame& frame);
    void render(int renderId, const uint8_t* i420, int width, int height, uint32_t timestamp);

    std::atomic<bool> initialized_{false};
    Clock clock_;
    std::atomic<voe::VoiceEngine*> voice_{nullptr};
    std::unique_ptr<CaptureDeviceList> cameras_;

    std::mutex channelsLock_;
    std::map<int, std::shared_ptr<VideoChannel>> channels_;
    int nextChannel_ = 0;

    std::mutex captureLock_;
    std::map<int, std::unique_ptr<CaptureDevice>> captures_;
    int nextCapture_ = kFirstCaptureId;
    std::atomic<CaptureObserver*> captureObserver_{nullptr};

    struct Renderer {
        ExternalRenderer* renderer;
        int width = 0, height = 0;
    };
    std::mutex renderLock_;
    std::multimap<int, Renderer> renderers_;
    ViEFrameSource frameSource_{*this};

    friend class VideoChannel;
    friend class ViEFrameSource;
};

} // namespace vie
