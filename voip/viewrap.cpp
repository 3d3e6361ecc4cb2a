/*
 * Wraps the video engine behind calls that answer with result codes, and serves the engine as its
 * send transport and camera observer. Outgoing packets arrive in send, which finds the call's
 * transport in channels_ by channel id; received ones go on to the engine. The capture in use has
 * its id in captureId_, or -1 for none, guarded with the preview renderer by captureLock_. Init
 * has to succeed before the other operations do any work, and SetCamera chooses the device and
 * picture size that StartCapture then opens.
 */
#include "voip/viewrap.h"

#include "media/codecname.h"
#include "voip/voewrap.h"

#include <cstdio>

namespace voip {

namespace {

// The camera events of the capture module.
enum CaptureEvent : int {
    kDeviceListChanged = 900,
    kCameraUnavailable = 1000,
    kCameraGone = 1001,
    kCameraAvailable = 1002,
    kCameraInterrupted = 1003,
    kCameraAdded = 1004,
    kCameraRemoved = 1005,
    kCameraListChanged = 1008,
    kCameraListReset = 1009,
};

constexpr int kMtu = 1372;

} // namespace

ViEWrap::ViEWrap() = default;

ViEWrap::~ViEWrap() {
    // With no engine there is nothing to stop: capture, observer and frame source all depend on a
    // successful Init.
    if (engine_) {
        std::lock_guard g(captureLock_);
        if (captureId_ != -1) {
            engine_->StopCapture(captureId_);
            engine_->ReleaseCaptureDevice(captureId_);
            captureId_ = -1;
        }
        engine_->RegisterCaptureObserver(nullptr);
        // The frame source is a part of the engine, so the reference goes back before the engine
        // is destroyed.
        if (frameSource_)
            frameSource_->Release();
    }
    // Reset by hand because members die in reverse order of declaration: engine_ is declared
    // before channels_ and would outlive the map and lock that send uses when the engine's threads
    // pass it packets.
    engine_.reset();
}

void ViEWrap::SetCameraList(std::unique_ptr<vie::CaptureDeviceList> cameras) {
    cameras_ = std::move(cameras);
}

int ViEWrap::Init() {
    if (engine_)
        return kOk;
    // Built in a local, so a failed Init leaves engine_ null and the other operations keep
    // treating the engine as absent.
    auto engine = std::make_unique<vie::VideoEngine>();
    if (cameras_)
        engine->SetCaptureDeviceList(std::move(cameras_));
    if (engine->Init() != 0)
        return kFailed;
    engine->RegisterCaptureObserver(this);
    engine_ = std::move(engine);
    frameSource_ = vie::ViEFrameSource::GetInterface(engine_.get());
    return kOk;
}

int ViEWrap::GetCameraCount(int* count) {
    if (!engine_)
        return kAbsent;
    // A null count is accepted and the answer is still kOk.
    if (count)
        *count = engine_->NumberOfCaptureDevices();
    return kOk;
}

int ViEWrap::GetCameraName(int index, std::string& name, std::string& id) {
    if (!engine_)
        return kAbsent;
    std::string n, i;
    if (engine_->GetCaptureDevice(index, n, i) != 0)
        return kFailed;
    // Name and id are cut to 511 bytes, and the caller's strings are written only on success;
    // SetCamera relies on that when it tries index 1 and then index 0 with the same variables.
    name = n.substr(0, 511);
    id = i.substr(0, 511);
    return kOk;
}

int ViEWrap::SetCamera(const std::string& requested) {
    if (!engine_)
        return kAbsent;
    std::string id = requested;
    if (id.empty()) {
        // The second camera (the front one, where there are two), else the first.
        std::string name;
        if (GetCameraName(1, name, id) != kOk && GetCameraName(0, name, id) != kOk)
            return kFailed;
    }
    if (id.empty())
        return kFailed;
    std::lock_guard g(captureLock_);
    // Choosing the current camera again changes nothing, so its capability is not looked up anew.
    if (id == cameraId_)
        return kOk;
    // The device is allocated even when nothing is being captured: that shows it can be opened,
    // and it is released again further down.
    int device = -1;
    if (engine_->AllocateCaptureDevice(id, device) != 0)
        return kDeviceError;
    // Of what the camera offers, the tallest (then widest) of the two picture sizes that calls send.
    vie::CaptureCapability chosen;
    bool haveChoice = false;
    const int capabilities = engine_->NumberOfCapabilities(id);
    for (int i = 0; i < capabilities; ++i) {
        vie::CaptureCapability c;
        if (engine_->GetCaptureCapability(id, i, c) != 0)
            continue;
        std::printf("cap %d %d %d\n", i, c.width, c.height);
        const bool considered = (c.width == 352 && c.height == 288) || (c.width == 192 && c.height == 144);
        if (!considered)
            continue;
        // For example, with 192x144, 640x480 and 352x288 on offer, the first is taken, the second
        // was skipped above, and the third replaces the first because 288 > 144. In the reverse
        // order 352x288 stays, as 192x144 is neither taller nor wider.
        if (!haveChoice || c.height > chosen.height ||
            (c.height <= chosen.height && c.width > chosen.width)) {
            chosen = c;
            haveChoice = true;
            std::printf("SET CAPS!\n");
        }
    }
    // A camera that offers neither size gets the default capability with this raw type instead of
    // being refused.
    if (!haveChoice) {
        chosen = vie::CaptureCapability{};
        chosen.rawType = 4;
    }
    // While capturing, the new camera starts before the old one stops. If the start fails, the new
    // device is released and the old camera, its id and its capability stay in use.
    if (captureId_ != -1) {
        if (engine_->StartCapture(device, chosen) != 0) {
            engine_->ReleaseCaptureDevice(device);
            return kDeviceError;
        }
        // Settings and renderers belong to a capture id, so the peer's state and the preview have
        // to be applied to the new id.
        engine_->SetPeerWithoutVideo(device, !peerHasVideo_);
        engine_->StopCapture(captureId_);
        engine_->ReleaseCaptureDevice(captureId_);
        if (previewRenderer_)
            engine_->AddRenderer(device, previewRenderer_);
        captureId_ = device;
    } else {
        engine_->ReleaseCaptureDevice(device);
    }
    // Kept for StartCapture, which opens the camera with this id and capability.
    captureCapability_ = chosen;
    cameraId_ = id;
    return kOk;
}

int ViEWrap::ShowCameraSettings(const char*, const char*, void*, int, int) {
    return engine_ ? kFailed : kOk;
}

int ViEWrap::SetDeviceObserver(IViEDeviceObserver* observer) {
    deviceObserver_ = observer;
    return kOk;
}

void ViEWrap::SetPeerHasVideo(bool value) {
    std::lock_guard g(captureLock_);
    // Remembered even when no camera is running, because SetCamera passes it on when it switches
    // devices. The engine's flag has the opposite sense.
    peerHasVideo_ = value;
    if (engine_ && captureId_ != -1)
        engine_->SetPeerWithoutVideo(captureId_, !value);
}

int ViEWrap::CreateChannel(int& channel, IExternalTransport* transport) {
    if (!engine_)
        return kAbsent;
    if (!transport)
        return kBadArgument;
    int id = -1;
    if (engine_->CreateChannel(id) != 0)
        return kFailed;
    engine_->SetRTCPStatus(id, true);
    engine_->SetKeyFrameRequestMethod(id, vie::KeyFrameRequest::PliRtcp);
    engine_->SetTMMBRStatus(id, false);
    // Registers all the engine's codecs for receiving, so the channel can decode whichever of them
    // the peer sends.
    for (int i = 0; i < engine_->NumberOfCodecs(); ++i) {
        vie::VideoCodec codec;
        if (engine_->GetCodec(i, codec) == 0)
            engine_->SetReceiveCodec(id, codec);
    }
    engine_->SetFECStatus(id, false, 96, 97);
    engine_->SetNACKStatus(id, true);
    // The engine sends through this object, which looks up the call's transport by channel id. The
    // map entry below is made before the id reaches the caller, hence before the caller can start
    // the channel.
    engine_->RegisterSendTransport(id, this);
    engine_->SetMTU(id, kMtu);
    {
        std::lock_guard g(channelsLock_);
        channels_[id] = transport;
    }
    channel = id;
    return kOk;
}

int ViEWrap::DeleteChannel(int channel) {
    if (!engine_)
        return kAbsent;
    {
        std::lock_guard g(captureLock_);
        captureId_ = -1;
        previewRenderer_ = nullptr;
    }
    {
        // The map entry goes first: packets the engine still sends for this channel find no
        // transport and get -1. An id not in the map is refused without asking the engine.
        std::lock_guard g(channelsLock_);
        if (!channels_.erase(channel))
            return kBadArgument;
    }
    return engine_->DeleteChannel(channel) == 0 ? kOk : kFailed;
}

int ViEWrap::StartReceive(int channel) {
    // With no engine this answers kOk, as do StartSend and StopSend; kFailed means that the engine
    // itself refused.
    return engine_ ? (engine_->StartReceive(channel) == 0 ? kOk : kFailed) : kOk;
}

int ViEWrap::StartSend(int channel) {
    return engine_ ? (engine_->StartSend(channel) == 0 ? kOk : kFailed) : kOk;
}

int ViEWrap::StopSend(int channel) {
    return engine_ ? (engine_->StopSend(channel) == 0 ? kOk : kFailed) : kOk;
}

int ViEWrap::ConnectVoiceChannel(int videoChannel, VoEWrap* voe, int voiceChannel) {
    if (!engine_)
        return kOk;
    if (!voe || !voe->engine())
        return kBadArgument;
    // The voice engine is set for the whole video engine, the pairing for one channel. From then
    // on the video channel delays its pictures by the time the voice channel's speech waits, so
    // the two stay in step.
    engine_->SetVoiceEngine(voe->engine());
    return engine_->ConnectAudioChannel(videoChannel, voiceChannel) == 0 ? kOk : kFailed;
}

int ViEWrap::StartCapture() {
    std::lock_guard g(captureLock_);
    // A second start while a capture is in use is a success and leaves that capture as it is.
    if (!engine_ || captureId_ != -1)
        return kOk;
    if (cameraId_.empty())
        return kFailed;
    int device = -1;
    if (engine_->AllocateCaptureDevice(cameraId_, device) != 0)
        return kDeviceError;
    if (engine_->StartCapture(device, captureCapability_) != 0) {
        // Without this release the device allocated above would stay allocated with nobody holding
        // its id.
        engine_->ReleaseCaptureDevice(device);
        captureId_ = -1;
        return kDeviceError;
    }
    captureId_ = device;
    // A preview renderer kept from an earlier capture is attached again, since each capture gets a
    // new id. It must therefore stay alive as long as it is kept here.
    if (previewRenderer_)
        engine_->AddRenderer(device, previewRenderer_);
    return kOk;
}

int ViEWrap::StopCapture(vie::ExternalRenderer* renderer) {
    std::lock_guard g(captureLock_);
    if (engine_ && captureId_ != -1) {
        engine_->StopCapture(captureId_);
        engine_->ReleaseCaptureDevice(captureId_);
        if (renderer)
            engine_->RemoveRenderer(captureId_, renderer);
        captureId_ = -1;
    }
    return kOk;
}

int ViEWrap::SetPreviewRenderer(vie::ExternalRenderer* renderer) {
    // Both locks are held here and nowhere else in this class, rendererLock_ first; code that
    // needs both must take them in this order.
    std::lock_guard r(rendererLock_);
    std::lock_guard g(captureLock_);
    // Works only during a capture: otherwise the renderer is not kept, though the answer is kOk. A
    // null renderer detaches the current preview.
    if (!engine_ || captureId_ == -1)
        return kOk;
    renderers_.emplace(captureId_, renderer);
    if (previewRenderer_)
        engine_->RemoveRenderer(captureId_, previewRenderer_);
    previewRenderer_ = renderer;
    if (renderer)
        engine_->AddRenderer(captureId_, renderer);
    return kOk;
}

int ViEWrap::RemovePreviewRenderer(vie::ExternalRenderer* renderer) {
    std::lock_guard g(captureLock_);
    if (engine_ && captureId_ != -1)
        engine_->RemoveRenderer(captureId_, renderer);
    return kOk;
}

int ViEWrap::AddChannelRenderer(vie::ExternalRenderer* renderer, int channel) {
    if (!engine_)
        return kOk;
    if (engine_->AddRenderer(channel, renderer) != 0)
        return kFailed;
    std::lock_guard r(rendererLock_);
    renderers_.emplace(channel, renderer);
    return kOk;
}

int ViEWrap::RemoveChannelRenderer(vie::ExternalRenderer* renderer, int channel) {
    if (engine_)
        engine_->RemoveRenderer(channel, renderer);
    return kOk;
}

int ViEWrap::FindCodec(const std::string& name, vie::VideoCodec& codec) {
    if (!engine_)
        return kFailed;
    for (int i = 0; i < engine_->NumberOfCodecs(); ++i) {
        vie::VideoCodec c;
        // The first codec with a matching name wins, and codec is left untouched when none
        // matches.
        if (engine_->GetCodec(i, c) == 0 && media::sameCodecName(c.plName, name)) {
            codec = c;
            return kOk;
        }
    }
    return kFailed;
}

int ViEWrap::SetSendCodec(int channel, const char* name, int width, int height, int cmpl) {
    if (!engine_)
        return kAbsent;
    vie::VideoCodec codec;
    // Starts from the engine's own entry, so payload type, name and frame rate come from there;
    // size, bitrates (in kbit/s) and complexity are then replaced.
    if (!name || FindCodec(name, codec) != kOk)
        return kFailed;
    codec.width = width;
    codec.height = height;
    codec.startBitrate = 500;
    codec.maxBitrate = 800;
    codec.minBitrate = 30;
    codec.cmpl = cmpl;
    // Only a negative answer counts as failure here, while the other calls take anything but 0 as
    // one.
    return engine_->SetSendCodec(channel, codec) < 0 ? kFailed : kOk;
}

int ViEWrap::SetTargetFrameRate(int channel, int fps) {
    if (!engine_)
        return kFailed;
    return engine_->SetTargetFrameRate(channel, fps) == 0 ? kOk : kFailed;
}

int ViEWrap::ReceivedPacket(int channel, const void* data, unsigned int length) {
    if (!engine_)
        return kAbsent;
    return engine_->ReceivedPacket(channel, data, int(length)) == 0 ? kOk : kFailed;
}

int ViEWrap::captureId() {
    std::lock_guard g(captureLock_);
    return captureId_;
}

int ViEWrap::send(int kind, int channel, const void* data, int length) {
    IExternalTransport* transport;
    {
        // The lock covers the lookup alone. The transport is called without it, so a slow send
        // does not hold up other channels, and a transport may create or delete a channel from
        // inside SendPacket without deadlock.
        std::lock_guard g(channelsLock_);
        auto found = channels_.find(channel);
        if (found == channels_.end())
            return -1;
        transport = found->second;
    }
    return transport->SendPacket(kind, channel, data, length) ? length : -1;
}

int ViEWrap::SendPacket(int channel, const void* data, int length) {
    // The kind tells the shared transport what it carries: 2 for video RTP and 3 for video RTCP,
    // beside the voice wrapper's 0 and 1.
    return send(2, channel, data, length);
}

int ViEWrap::SendRTCPPacket(int channel, const void* data, int length) {
    return send(3, channel, data, length);
}

void ViEWrap::onCaptureEvent(int code) {
    // Read once into a local, because another thread may replace the observer between the null
    // test and the call.
    IViEDeviceObserver* observer = deviceObserver_;
    if (!observer)
        return;
    switch (code) {
    case kDeviceListChanged:
        observer->OnDeviceListChange();
        break;
    // An unavailable and an interrupted camera look the same to the observer; a camera that is
    // gone differs in the second flag.
    case kCameraUnavailable:
    case kCameraInterrupted:
        observer->OnCameraAvailabilityChange(false, true);
        break;
    case kCameraGone:
        observer->OnCameraAvailabilityChange(false, false);
        break;
    case kCameraAvailable:
        observer->OnCameraAvailabilityChange(true, true);
        break;
    case kCameraAdded:
    case kCameraRemoved:
    case kCameraListChanged:
    case kCameraListReset:
        observer->OnCameraListChange();
        break;
    default:
        break;
    }
}

} // namespace voip
