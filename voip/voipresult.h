// The call library's result codes and the device events its wrappers raise. Plain declarations, shared
// by the engine, its wrappers and the peer calls.
#pragma once

namespace voip {

// Results of the call library's operations.
enum eResult : int {
    kOk = 0,
    kFailed = -1,      // an engine call failed, the peer is unknown, or a set-up step failed
    kBadArgument = -2, // unknown device type, device id not found, unknown channel
    kAbsent = -3,      // the needed engine part is absent, or the operation is not offered here
    kAlreadyDone = -4, // the media engine exists already, the call was started already
    kDeviceError = -5, // a device error, or the device is interrupted
};

// Audio device sides: 0 the microphone, 1 the speaker; 2 (both) only in interruption events.
enum AudioDeviceType : int { kMicrophone = 0, kSpeaker = 1, kBothSides = 2 };

// What the voice wrapper reports of the audio device.
class IVoEDeviceObserver {
public:
    virtual void OnDeviceListChange() = 0;
    virtual void OnDeviceVolumeChange(int type, float volume) = 0;
    virtual void OnDeviceMuteChange(int type, bool mute) = 0;
    virtual void OnDeviceError(int type, int error) = 0;
    virtual void OnDeviceInterrupt(int type, bool interrupted) = 0;

protected:
    virtual ~IVoEDeviceObserver() = default;
};

// What the video wrapper reports of the cameras.
class IViEDeviceObserver {
public:
    virtual void OnDeviceListChange() = 0;
    virtual void OnCameraListChange() = 0;
    virtual void OnCameraAvailabilityChange(bool available, bool interrupted) = 0;

protected:
    virtual ~IViEDeviceObserver() = default;
};

// Where a peer call's media channels send their packets (kinds: 0 audio RTP, 1 audio RTCP, 2 video
// RTP, 3 video RTCP), and where RTCP application data for the call arrives.
class IExternalTransport {
public:
    virtual bool SendPacket(int kind, int channel, const void* data, int length) = 0;
    virtual void OnRtcpAppData(int kind, int channel, unsigned char subType, unsigned int name,
                               const void* data, unsigned int length) = 0;

protected:
    virtual ~IExternalTransport() = default;
};

} // namespace voip
