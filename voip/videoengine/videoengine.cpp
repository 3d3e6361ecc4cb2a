/*
 * Implements the engine's integer-status interface: it keeps tables of channels, cameras and
 * renderers and passes each call to the right one, with -1 for failure. A camera frame enters at
 * captured, goes to the preview renderers and then to the channels; a network packet enters at
 * ReceivedPacket, and its picture comes back from the channel through render. Init has to come
 * before channels are created or cameras opened. Channels, captures and renderers have a lock
 * each, and channel lists are copied under theirs so that the longer work runs without it.
 */
#include "voip/videoengine/videoengine.h"

#include "voip/videoengine/videochannel.h"
#include "voip/voiceengine/voiceengine.h"

#include <chrono>

namespace vie {

namespace {

// Shared by all engines in the process and read in Init, so it has to be set before that; an
// engine already initialized does not notice a change.
std::atomic<VideoEngine::CameraListFactory> cameraFactory{nullptr};

// The engine's codecs, in its order.
const VideoCodec kCodecs[] = {
    {VideoChannel::kVp8PayloadType, "VP8"},
    {VideoChannel::kH264PayloadType, "H264"},
};

} // namespace

void VideoEngine::setCameraListFactory(CameraListFactory factory) {
    cameraFactory = factory;
}

VideoEngine::VideoEngine() = default;

VideoEngine::~VideoEngine() {
    std::lock_guard g(captureLock_);
    // Cameras are stopped before the members go, since their frame callbacks use this engine, its
    // channels and its renderers.
    for (auto& [id, device] : captures_)
        device->stop();
    captures_.clear();
}

void VideoEngine::SetCaptureDeviceList(std::unique_ptr<CaptureDeviceList> list) {
    // After Init the call is ignored and the given list is destroyed with the parameter.
    if (!initialized_)
        cameras_ = std::move(list);
}

int VideoEngine::Init() {
    if (initialized_)
        return 0;
    // A list set beforehand wins over the factory.
    if (!cameras_)
        if (auto factory = cameraFactory.load())
            cameras_ = factory();
    // No camera is no failure: calls then carry video one way, or none.
    initialized_ = true;
    return 0;
}

// Returns a shared pointer, so a channel in use by one thread stays alive when another deletes it
// from the table.
std::shared_ptr<VideoChannel> VideoEngine::channel(int id) {
    std::lock_guard g(channelsLock_);
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
}

void VideoEngine::SetClock(Clock clock) {
    // Written without a lock, so set it before channels start receiving or other threads ask for
    // the time.
    clock_ = std::move(clock);
}

int64_t VideoEngine::nowMs() const {
    if (clock_)
        return clock_();
    // The steady clock has no fixed starting date, so the values serve for comparing and adding,
    // not as time of day. It does not jump when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Goes with a clock set by SetClock: the caller moves the time on and then calls this to show what
// has come due. Delivery runs outside channelsLock_, so a renderer may look up channels.
void VideoEngine::DeliverDueFrames() {
    std::vector<std::shared_ptr<VideoChannel>> all;
    {
        std::lock_guard g(channelsLock_);
        for (auto& [id, ch] : channels_)
            all.push_back(ch);
    }
    for (auto& ch : all)
        ch->incoming().deliverDue();
}

int VideoEngine::SetVoiceEngine(voe::VoiceEngine* voice) {
    // The pointer is kept, not the object, so the voice engine must live as long as it is set
    // here; null turns the link off.
    voice_ = voice;
    return 0;
}

// An empty result means no voice engine, no connected channel (-1) or no estimate; nextRenderTime
// then aims for a delay of 0.
std::optional<int> VideoEngine::audioDelayMs(int voiceChannel) {
    voe::VoiceEngine* voice = voice_;
    int delay = 0;
    if (!voice || voiceChannel < 0 || voice->GetDelayEstimate(voiceChannel, delay) != 0)
        return std::nullopt;
    return delay;
}

int VideoEngine::CreateChannel(int& channel) {
    if (!initialized_)
        return -1;
    std::lock_guard g(channelsLock_);
    // Ids count upward and are not reused after DeleteChannel, so an old id cannot reach a newer
    // channel.
    channel = nextChannel_++;
    channels_.emplace(channel, std::make_shared<VideoChannel>(*this, channel));
    return 0;
}

int VideoEngine::DeleteChannel(int id) {
    std::lock_guard g(channelsLock_);
    // Removes the table's reference; a thread still working with the channel keeps it until it is
    // done.
    return channels_.erase(id) ? 0 : -1;
}

// Each channel operation: -1 for an unknown channel.
#define VIE_CHANNEL(id)                                                                                      \
    auto ch = channel(id);                                                                                   \
    if (!ch)                                                                                                 \
    return -1

int VideoEngine::ConnectAudioChannel(int id, int voiceChannel) {
    // Declares the local ch used below and returns -1 from this function if the id is unknown, so
    // it must stand first.
    VIE_CHANNEL(id);
    int delay = 0;
    voe::VoiceEngine* voice = voice_;
    // The estimate is fetched only as a test that the voice channel exists and answers; its value
    // is not used. On failure the previous link stays.
    if (!voice || voice->GetDelayEstimate(voiceChannel, delay) != 0)
        return -1;
    ch->setVoiceChannel(voiceChannel);
    return 0;
}

int VideoEngine::DisconnectAudioChannel(int id) {
    VIE_CHANNEL(id);
    // The picture delay does not drop at once but shrinks by up to 40 ms with each further
    // picture.
    ch->setVoiceChannel(-1);
    return 0;
}

int VideoEngine::GetRenderDelay(int id, int& delayMs) {
    VIE_CHANNEL(id);
    delayMs = ch->renderDelayMs();
    return 0;
}

int VideoEngine::StartReceive(int id) {
    VIE_CHANNEL(id);
    ch->setReceiving(true);
    return 0;
}

int VideoEngine::StopReceive(int id) {
    VIE_CHANNEL(id);
    ch->setReceiving(false);
    return 0;
}

int VideoEngine::StartSend(int id) {
    VIE_CHANNEL(id);
    // A transport must be registered first, since sendFrame drops frames without one.
    if (!ch->hasTransport())
        return -1;
    ch->setSending(true);
    return 0;
}

int VideoEngine::StopSend(int id) {
    VIE_CHANNEL(id);
    ch->setSending(false);
    return 0;
}

int VideoEngine::RegisterSendTransport(int id, Transport* transport) {
    VIE_CHANNEL(id);
    // Null is refused here; DeregisterSendTransport is the way to remove a transport.
    if (!transport)
        return -1;
    ch->setTransport(transport);
    return 0;
}

int VideoEngine::DeregisterSendTransport(int id) {
    VIE_CHANNEL(id);
    // Sending is switched off too, so registering another transport does not resume it: StartSend
    // has to be called again.
    ch->setSending(false);
    ch->setTransport(nullptr);
    return 0;
}

// Takes RTP and RTCP alike; the channel tells them apart. The result 0 means the packet was handed
// over, not that it was usable.
int VideoEngine::ReceivedPacket(int id, const void* data, int length) {
    VIE_CHANNEL(id);
    if (!data || length <= 0)
        return -1;
    ch->received(static_cast<const uint8_t*>(data), size_t(length));
    return 0;
}

int VideoEngine::NumberOfCodecs() const {
    return int(std::size(kCodecs));
}

int VideoEngine::GetCodec(int index, VideoCodec& codec) const {
    if (index < 0 || index >= NumberOfCodecs())
        return -1;
    codec = kCodecs[index];
    return 0;
}

// A check only, nothing is stored: the channel picks the decoder from the payload type of the
// arriving packets.
int VideoEngine::SetReceiveCodec(int id, const VideoCodec& codec) {
    VIE_CHANNEL(id);
    // Every known payload type is received; others are refused.
    return codec.plType == VideoChannel::kVp8PayloadType || codec.plType == VideoChannel::kH264PayloadType
               ? 0
               : -1;
}

int VideoEngine::SetSendCodec(int id, const VideoCodec& codec) {
    VIE_CHANNEL(id);
    return ch->setSendCodec(codec) ? 0 : -1;
}

int VideoEngine::GetSendCodec(int id, VideoCodec& codec) {
    VIE_CHANNEL(id);
    codec = ch->sendCodec();
    return 0;
}

int VideoEngine::SetTargetFrameRate(int id, int fps) {
    VIE_CHANNEL(id);
    // Zero and negative rates are refused, while rates above 60 are accepted and lowered to 60 by
    // the channel.
    if (fps <= 0)
        return -1;
    ch->setTargetFrameRate(fps);
    return 0;
}

int VideoEngine::SetRTCPStatus(int id, bool compound) {
    VIE_CHANNEL(id);
    ch->setRtcp(compound);
    return 0;
}

int VideoEngine::SetKeyFrameRequestMethod(int id, KeyFrameRequest method) {
    VIE_CHANNEL(id);
    // Any method other than PliRtcp turns the key frame requests off.
    ch->setPli(method == KeyFrameRequest::PliRtcp);
    return 0;
}

int VideoEngine::SetTMMBRStatus(int id, bool enable) {
    VIE_CHANNEL(id);
    // Switching off what is not offered succeeds; switching it on is refused, so callers can tell.
    // SetFECStatus below works the same way and ignores its two numbers.
    return enable ? -1 : 0;
}

int VideoEngine::SetFECStatus(int id, bool enable, int, int) {
    VIE_CHANNEL(id);
    return enable ? -1 : 0;
}

int VideoEngine::SetNACKStatus(int id, bool enable) {
    VIE_CHANNEL(id);
    ch->setNack(enable);
    return 0;
}

int VideoEngine::SetMTU(int id, int mtu) {
    VIE_CHANNEL(id);
    // Below 200 is an error, but a value above 9000 is capped by the channel and still returns 0.
    if (mtu < 200)
        return -1;
    ch->setMtu(mtu);
    return 0;
}

int VideoEngine::NumberOfCaptureDevices() {
    // Reports 0 rather than an error before Init or without a camera list.
    return initialized_ && cameras_ ? cameras_->count() : 0;
}

int VideoEngine::GetCaptureDevice(int index, std::string& name, std::string& id) {
    if (!initialized_ || !cameras_)
        return -1;
    return cameras_->info(index, name, id) ? 0 : -1;
}

int VideoEngine::AllocateCaptureDevice(const std::string& id, int& captureId) {
    if (!initialized_ || !cameras_)
        return -1;
    auto device = cameras_->open(id);
    if (!device)
        return -1;
    // The callback is in place before the device enters the table, so no event of a started
    // capture is missed.
    device->setEventCallback([this](int code) { captureEvent(code); });
    std::lock_guard g(captureLock_);
    captureId = nextCapture_++;
    captures_.emplace(captureId, std::move(device));
    return 0;
}

// The device is taken out of the table under the lock and stopped after it, so a slow stop does
// not hold up calls for other cameras. A second release of the same id returns -1.
int VideoEngine::ReleaseCaptureDevice(int captureId) {
    std::unique_ptr<CaptureDevice> device;
    {
        std::lock_guard g(captureLock_);
        auto found = captures_.find(captureId);
        if (found == captures_.end())
            return -1;
        device = std::move(found->second);
        captures_.erase(found);
    }
    device->stop();
    return 0;
}

int VideoEngine::NumberOfCapabilities(const std::string& id) {
    if (!initialized_ || !cameras_)
        return -1;
    // Opens the device just to read its capabilities; it is closed again when the local pointer
    // goes out of scope.
    auto device = cameras_->open(id);
    return device ? int(device->capabilities().size()) : -1;
}

int VideoEngine::GetCaptureCapability(const std::string& id, int index, CaptureCapability& capability) {
    if (!initialized_ || !cameras_)
        return -1;
    auto device = cameras_->open(id);
    if (!device)
        return -1;
    const auto all = device->capabilities();
    if (index < 0 || index >= int(all.size()))
        return -1;
    capability = all[size_t(index)];
    return 0;
}

// The callback carries the capture id and not the device, since captured needs the id to find the
// preview renderers.
int VideoEngine::StartCapture(int captureId, const CaptureCapability& capability) {
    CaptureDevice* device = captureDevice(captureId);
    if (!device)
        return -1;
    // A camera's frames go to its preview and to every sending channel.
    return device->start(capability,
                         [this, captureId](const VideoFrame& frame) { captured(captureId, frame); })
               ? 0
               : -1;
}

int VideoEngine::StopCapture(int captureId) {
    CaptureDevice* device = captureDevice(captureId);
    if (!device)
        return -1;
    device->stop();
    return 0;
}

int VideoEngine::SetPeerWithoutVideo(int captureId, bool value) {
    CaptureDevice* device = captureDevice(captureId);
    if (!device)
        return -1;
    device->setPeerWithoutVideo(value);
    return 0;
}

// The table keeps ownership, so the pointer is good only until ReleaseCaptureDevice; callers must
// not release the same camera while using it.
CaptureDevice* VideoEngine::captureDevice(int captureId) {
    std::lock_guard g(captureLock_);
    auto found = captures_.find(captureId);
    return found == captures_.end() ? nullptr : found->second.get();
}

void VideoEngine::RegisterCaptureObserver(CaptureObserver* observer) {
    captureObserver_ = observer;
}

void VideoEngine::captureEvent(int code) {
    // The pointer is read once, so the test and the call see the same observer even if it is
    // replaced meanwhile.
    if (CaptureObserver* observer = captureObserver_)
        observer->onCaptureEvent(code);
}

// Runs on the thread that delivers the camera's frames, and the channels encode on it one after
// another. The preview comes first, so it does not wait for encoding. Every channel is offered the
// frame; sendFrame itself drops it when not sending or when it comes too early.
void VideoEngine::captured(int captureId, const VideoFrame& frame) {
    render(captureId, frame.i420.data(), frame.width, frame.height, frame.timestamp);
    std::vector<std::shared_ptr<VideoChannel>> all;
    {
        std::lock_guard g(channelsLock_);
        for (auto& [id, ch] : channels_)
            all.push_back(ch);
    }
    for (auto& ch : all)
        ch->sendFrame(frame);
}

int VideoEngine::AddRenderer(int renderId, ExternalRenderer* renderer) {
    if (!renderer)
        return -1;
    std::lock_guard g(renderLock_);
    // The id is a capture id for a preview or a channel id for received pictures.
    renderers_.emplace(renderId, Renderer{renderer});
    return 0;
}

int VideoEngine::RemoveRenderer(int renderId, ExternalRenderer* renderer) {
    std::lock_guard g(renderLock_);
    // Removes one matching entry, so a renderer added twice under an id has to be removed twice.
    for (auto [it, end] = renderers_.equal_range(renderId); it != end; ++it) {
        if (it->second.renderer == renderer) {
            renderers_.erase(it);
            return 0;
        }
    }
    return -1;
}

void VideoEngine::render(int renderId, const uint8_t* i420, int width, int height, uint32_t timestamp) {
    // The lock is held during the callbacks, so RemoveRenderer waits for a delivery running on
    // another thread, and the removed entry gets no frame after it returns.
    std::lock_guard g(renderLock_);
    // Chroma rounds up for odd sizes: 640x480 gives 307200 + 2 * 76800 = 460800 bytes, and 5x3
    // gives 15 + 2 * 3 * 2 = 27.
    const int size = width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    for (auto [it, end] = renderers_.equal_range(renderId); it != end; ++it) {
        Renderer& r = it->second;
        // The size is remembered per renderer, so each one hears of a change before the first
        // frame of that size, also when it joined later than the others.
        if (r.width != width || r.height != height) {
            r.renderer->FrameSizeChange(unsigned(width), unsigned(height), 1);
            r.width = width, r.height = height;
        }
        r.renderer->DeliverFrame(i420, size, timestamp);
    }
}

ViEFrameSource* ViEFrameSource::GetInterface(VideoEngine* engine) {
    if (!engine)
        return nullptr;
    // Each successful call adds a reference to be given back with Release. The object is part of
    // the engine, so it must not be used after the engine is gone.
    engine->frameSource_.references_.Add();
    return &engine->frameSource_;
}

int ViEFrameSource::Release() {
    return references_.Release();
}

int ViEFrameSource::ConnectFrameSink(int channel, int sourceType, FrameSink* sink) {
    return engine_.ConnectFrameSink(channel, sourceType, sink);
}

// Type 1 taps the coded frames as received, before decoding, and type 2 the frames as sent. A null
// sink disconnects, as the channel tests for null before calling.
int VideoEngine::ConnectFrameSink(int id, int sourceType, FrameSink* sink) {
    if (!initialized_)
        return -1;
    VIE_CHANNEL(id);
    switch (sourceType) {
    case 1:
        ch->setReceiveSink(sink);
        return 0;
    case 2:
        ch->setSendSink(sink);
        return 0;
    default:
        return -1;
    }
}

} // namespace vie
