// The call library's only user of the video engine: it makes the engine, lists and chooses cameras,
// makes and deletes the peer calls' video channels (compound RTCP, picture-loss requests, NACK, MTU 1372,
// every codec received), passes their packets to and from each call's transport, runs the camera capture
// with its preview, sets the send codec, and turns camera events into IViEDeviceObserver calls. Made,
// initialised and destroyed on the engine's worker thread; its operations run on the caller's thread,
// the engine's callbacks on the camera's thread and the receiving thread.
#pragma once

#include "voip/videoengine/videoengine.h"
#include "voip/voipresult.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace voip {

struct PlatformObjects;

class VoEWrap;

class ViEWrap final : public vie::Transport, public vie::CaptureObserver {
public:
    ViEWrap();
    ~ViEWrap() override;
    ViEWrap(const ViEWrap&) = delete;
    ViEWrap& operator=(const ViEWrap&) = delete;

    // Before Init: the cameras to use (tests).
    void SetCameraList(std::unique_ptr<vie::CaptureDeviceList> cameras);
    int Init();
    // The platform's objects that the engine may need (none on the desktop: it does nothing); the call
    // engine hands them over at start-up and an all-null record at its end.
    static int SetPlatformObjects(const PlatformObjects*) { return kOk; }

    int GetCameraCount(int* count);
    int GetCameraName(int index, std::string& name, std::string& id);
    int SetCamera(const std::string& id);
    // No camera here has a settings dialog.
    int ShowCameraSettings(const char* id, const char* title, void* parent, int x, int y);
    int SetDeviceObserver(IViEDeviceObserver* observer);
    void SetPeerHasVideo(bool value);

    int CreateChannel(int& channel, IExternalTransport* transport);
    int DeleteChannel(int channel);
    int StartReceive(int channel);
    int StartSend(int channel);
    int StopSend(int channel);
    // Lip synchronisation is not offered: the channels stay apart.
    int ConnectVoiceChannel(int videoChannel, VoEWrap* voe, int voiceChannel);
    int StartCapture();
    int StopCapture(vie::ExternalRenderer* renderer);
    int SetPreviewRenderer(vie::ExternalRenderer* renderer);
    int RemovePreviewRenderer(vie::ExternalRenderer* renderer);
    int AddChannelRenderer(vie::ExternalRenderer* renderer, int channel);
    int RemoveChannelRenderer(vie::ExternalRenderer* renderer, int channel);
    int FindCodec(const std::string& name, vie::VideoCodec& codec);
    int SetSendCodec(int channel, const char* name, int width, int height, int cmpl);
    int SetTargetFrameRate(int channel, int fps);
    int ReceivedPacket(int channel, const void* data, unsigned int length);

    vie::VideoEngine* engine() const { return engine_.get(); }
    int captureId();
    const vie::CaptureCapability& captureCapability() const { return captureCapability_; }

private:
    int SendPacket(int channel, const void* data, int length) override;
    int SendRTCPPacket(int channel, const void* data, int length) override;
    void onCaptureEvent(int code) override;
    int send(int kind, int channel, const void* data, int length);

    std::mutex rendererLock_;
    std::unique_ptr<vie::VideoEngine> engine_;
    vie::ViEFrameSource* frameSource_ = nullptr; // fetched with the engine, released before it goes
    std::unique_ptr<vie::CaptureDeviceList> cameras_;
    std::atomic<IViEDeviceObserver*> deviceObserver_{nullptr};
    std::mutex channelsLock_;
    std::map<int, IExternalTransport*> channels_;
    std::multimap<int, vie::ExternalRenderer*> renderers_;
    std::recursive_mutex captureLock_;
    int captureId_ = -1;
    bool peerHasVideo_ = false;
    vie::CaptureCapability captureCapability_;
    std::string cameraId_ = "unknown";
    vie::ExternalRenderer* previewRenderer_ = nullptr;
};

} // namespace voip
