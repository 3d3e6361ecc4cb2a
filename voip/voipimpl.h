// The one engine behind voip::VoIP: it owns the worker thread on which the media wrappers are made and
// disposed of, forwards the device operations to them, caches the device-status word, keeps the call
// sessions it made and passes device events on to the app's observer.
#pragma once

#include "voip/base/thread.h"
#include "voip/transport/ijtransport.h"
#include "voip/viewrap.h"
#include "voip/voewrap.h"
#include "voip/voip.h"

#include <memory>
#include <mutex>
#include <vector>

namespace voip {

class VoIPimpl final : public VoIP,
                       public talk_base::MessageHandler,
                       public IVoEDeviceObserver,
                       public IViEDeviceObserver {
public:
    VoIPimpl();
    ~VoIPimpl() override;

    // Starts the worker and makes both wrappers on it; 0 or the failing wrapper's result.
    int StartUp(const PlatformObjects* platform);

    int GetDeviceStatus() override;
    VoIP_Call* CreateCall(const char* name) override;
    void DeleteCall(VoIP_Call* call) override;
    int RegisterObserver(IVoIP_Observer* observer) override;
    int GetAudioDeviceCount(int type, int* count) override;
    int GetAudioDeviceName(int type, int index, char* name, int nameSize, char* id, int idSize) override;
    int SetAudioDevice(int type, const char* id) override;
    int SetAudioDeviceVolume(int type, unsigned volume) override;
    int GetAudioDeviceVolume(int type, unsigned* volume) override;
    int SetAudioDeviceMute(int type, bool mute) override;
    int GetAudioDeviceMute(int type, bool* mute) override;
    int GetAudioDeviceLevel(int type, unsigned* level) override;
    int SetLoudspeakerStatus(bool on) override;
    int GetLoudspeakerStatus(bool* on) override;
    int GetVideoDeviceCount(int* count) override;
    int GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) override;
    int SetVideoDevice(const char* id) override;
    int ShowVideoDeviceSettings(const char* id, const char* title, void* parent, int x, int y) override;

    talk_base::Thread* worker() const { return worker_.get(); }
    VoEWrap* voe() const { return voe_; }
    ViEWrap* vie() const { return vie_; }
    // Tests hand the video wrapper its cameras before start-up.
    void setCameras(std::unique_ptr<vie::CaptureDeviceList> cameras) { cameras_ = std::move(cameras); }
    // Tests give the calls made afterwards the networks to gather candidates on (not owned; the
    // machine's own when null) and the port allocator's flags.
    void setTransportOptions(talk_base::NetworkManager* networks, int allocatorFlags);
    // What a new call puts into its transport parameters.
    void applyTransportOptions(JTransportPrm& params);

private:
    void OnMessage(talk_base::Message* msg) override;
    void OnDeviceListChange() override;
    void OnDeviceVolumeChange(int type, float volume) override;
    void OnDeviceMuteChange(int type, bool mute) override;
    void OnDeviceError(int type, int error) override;
    void OnDeviceInterrupt(int type, bool interrupted) override;
    void OnCameraListChange() override;
    void OnCameraAvailabilityChange(bool available, bool interrupted) override;
    IVoIP_Observer* observer();

    std::mutex observerLock_;
    std::unique_ptr<talk_base::Thread> worker_;
    VoEWrap* voe_ = nullptr;
    ViEWrap* vie_ = nullptr;
    IVoIP_Observer* observer_ = nullptr;
    std::unique_ptr<PlatformObjects> platform_;
    std::unique_ptr<vie::CaptureDeviceList> cameras_;
    std::mutex callsLock_;
    std::vector<VoIP_Call*> calls_;
    std::mutex optionsLock_;
    talk_base::NetworkManager* networks_ = nullptr;
    int allocatorFlags_ = 0;
    // The calls' signalling reads the word on several threads.
    std::mutex statusLock_;
    int cachedDeviceStatus_ = 0;
    uint32_t cachedDeviceStatusTime_ = 0;
};

} // namespace voip
