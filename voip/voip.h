// The call library's entry: voip::CreateVoIP makes one engine (a worker thread "voip_worker", the voice
// and video engine wrappers) through which the app controls the audio devices and cameras and makes the
// call sessions. The app calls it from its serial call queue; device events come on the media engines'
// threads and are passed to the app's observer there.
#pragma once

#include "voip/voipcall.h"
#include "voip/voipresult.h"

namespace voip {

// What the app hears of the devices.
class IVoIP_Observer {
public:
    virtual void OnAudioDeviceListChange() = 0;
    virtual void OnAudioDeviceVolumeChange(int type, float volume) = 0;
    virtual void OnAudioDeviceMuteChange(int type, bool mute) = 0;
    virtual void OnAudioDeviceError(int type, int error) = 0;
    virtual void OnAudioDeviceInterrupt(int type, bool interrupted) = 0;
    virtual void OnVideoDeviceListChange() = 0;
    virtual void OnVideoDeviceAvailabilityChange(bool available, bool interrupted) = 0;
    // Never raised by this engine.
    virtual void OnPostProcessingProgress(const char*, unsigned long, int) {}

protected:
    virtual ~IVoIP_Observer() = default;
};

// Three opaque pointers a platform may need; this one needs none.
struct PlatformObjects {
    void* vm = nullptr;
    void* env = nullptr;
    void* context = nullptr;
};

class VoIP {
public:
    virtual ~VoIP() = default;
    // The device-status word ("caps"): 0x1 voice engine, 0x2 microphone, 0x4 speaker, 0xD00 video engine,
    // 0x200 camera; computed at most every 30 s.
    virtual int GetDeviceStatus() = 0;
    // A call session (the app passes the peer's uid as its name), valid until DeleteCall.
    virtual VoIP_Call* CreateCall(const char* name) = 0;
    virtual void DeleteCall(VoIP_Call* call) = 0;
    virtual int RegisterObserver(IVoIP_Observer* observer) = 0;

    virtual int GetAudioDeviceCount(int type, int* count) = 0;
    virtual int GetAudioDeviceName(int type, int index, char* name, int nameSize, char* id, int idSize) = 0;
    virtual int SetAudioDevice(int type, const char* id) = 0;
    virtual int SetAudioDeviceVolume(int type, unsigned volume) = 0;
    virtual int GetAudioDeviceVolume(int type, unsigned* volume) = 0;
    virtual int SetAudioDeviceMute(int type, bool mute) = 0;
    virtual int GetAudioDeviceMute(int type, bool* mute) = 0;
    virtual int GetAudioDeviceLevel(int type, unsigned* level) = 0;
    virtual int SetLoudspeakerStatus(bool on) = 0;
    virtual int GetLoudspeakerStatus(bool* on) = 0;

    virtual int GetVideoDeviceCount(int* count) = 0;
    virtual int GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) = 0;
    virtual int SetVideoDevice(const char* id) = 0;
    virtual int ShowVideoDeviceSettings(const char* id, const char* title, void* parent, int x, int y) = 0;

    // Not offered here.
    virtual int ReservedA() { return kAbsent; }
    virtual void ReservedB() {}
    virtual int ReservedC() { return kOk; }
};

// Null when the parameters file cannot be read as JSON, the worker does not start, or a media engine
// cannot be made.
VoIP* CreateVoIP(const PlatformObjects* platform = nullptr);
const char* GetVersion();
int GetEngineBuildString(char* buffer, int length);
// The client's version text the signalling reports; empty, as no operation sets it.
const char* GetClientVersion();

} // namespace voip
