/*
 * Runs the device's audio through the voice channels. A captured frame is copied, silenced if
 * muted, cleaned by the Speex processing and then handed to the channels to send. A playout frame
 * is the clamped sum of what the channels and a local key tone give, and it is kept as the echo
 * reference for the next capture. Control calls change this state from other threads: lock_ guards
 * the processing, tone, mutes, levels and sinks, channelsLock_ guards the channel map, and neither
 * is taken while the other is held. The device starts with the first playout, send or key tone and
 * runs until Terminate.
 */
#include "voip/voiceengine/voiceengine.h"

#include "voip/voiceengine/channel.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

extern "C" {
#include <spandsp/telephony.h>
// clang-format off
#include <spandsp/bit_operations.h>
#include <spandsp/logging.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
// clang-format on
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voe {

namespace {

// Shared by all engines of the process and atomic, so it may be set on one thread while another
// engine initializes. It is read only when Init has no device yet; setting it later leaves a
// device already made as it is.
std::atomic<VoiceEngine::DeviceFactory> platformFactory{nullptr};

// How late an echo may come after its sound was played and still be cancelled: 16000 / 10 = 1600
// samples, or ten frames of 160.
constexpr int kEchoTailSamples = kEngineRate / 10; // 100 ms

} // namespace

// Echo cancelling, noise suppression and gain control of the capture. The device modes of echo and gain
// control are the device's own where it has them (files need none); elsewhere the engine's are used.
struct VoiceEngine::Processing {
    // The preprocessor goes first because it holds a pointer to the echo state.
    ~Processing() {
        if (preprocess)
            speex_preprocess_state_destroy(preprocess);
        if (echo)
            speex_echo_state_destroy(echo);
    }
    // Brings the Speex states in line with the requested settings, and may be called again after
    // each change. A request falls to the device only if its mode is Device and the device has
    // such controls: with ecOn and EcMode::Device, deviceControls true leaves echo null, while
    // false creates the engine's own canceller. Once the engine runs, the caller must hold lock_,
    // since run uses the same states on the device's thread.
    void configure(bool deviceControls) {
        const bool ec = ecOn && !(ecMode == EcMode::Device && deviceControls);
        const bool agc = agcOn && !(agcMode == AgcMode::Device && deviceControls);
        if (ec && !echo)
            echo = speex_echo_state_init(kFrameSamples, kEchoTailSamples);
        // Until the last call below, the preprocessor still points at the state freed here, so
        // nothing may run it in between; the caller's lock sees to that.
        if (!ec && echo) {
            speex_echo_state_destroy(echo);
            echo = nullptr;
        }
        // Made once and kept, whatever is switched on, so run can rely on it after the first
        // configure.
        if (!preprocess)
            preprocess = speex_preprocess_state_init(kFrameSamples, kEngineRate);
        int on = ns ? 1 : 0;
        speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
        // Moderate suppression.
        int suppress = -15;
        // The value is in decibels: noise is turned down by at most 15 dB, which leaves some of it
        // but distorts speech less than a deeper cut.
        speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        agcActive = agc;
        on = agc ? 1 : 0;
        speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC, &on);
        // Ties residual echo suppression to the current canceller. A null echo unties it, which is
        // why this is done on each call and not only when a state is created.
        speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    }
    // Cleans one captured frame in place. played is the last frame sent to the speaker; it is
    // empty until the first playout, and cancelling is then skipped for lack of a reference.
    void run(int16_t* frame, const std::vector<int16_t>& played) {
        if (echo && played.size() == size_t(kFrameSamples)) {
            int16_t cleaned[kFrameSamples];
            speex_echo_cancellation(echo, frame, played.data(), cleaned);
            std::copy_n(cleaned, kFrameSamples, frame);
        }
        // Echo alone is reason enough to run the preprocessor, as it removes what the canceller
        // leaves behind. With all three off the frame passes unchanged.
        if (ns || agcActive || echo)
            speex_preprocess_run(preprocess, frame);
    }

    // The first three are what was asked for. agcActive is what configure made of agcOn: it is
    // false when the device does the gain control itself.
    bool ecOn = false, agcOn = false, ns = false, agcActive = false;
    EcMode ecMode = EcMode::Default;
    AgcMode agcMode = AgcMode::Default;
    SpeexEchoState* echo = nullptr;
    SpeexPreprocessState* preprocess = nullptr;
    // Set only while a debug recording runs.
    std::unique_ptr<media::WavWriter> debug;
};

// A local tone (a key's DTMF pair), made at 8 kHz and played at 16.
struct VoiceEngine::Tone {
    ~Tone() {
        dtmf_tx_free(dtmf);
        if (resampler)
            speex_resampler_destroy(resampler);
    }
    // Makes the next frame of the tone, and answers false, with out untouched, once the generator
    // has nothing left. A 25 ms key is 200 samples at 8 kHz: three calls make 80, 80 and 40
    // samples, and the fourth makes none and ends the tone.
    bool fill(int16_t* out, int count) {
        int16_t narrow[kFrameSamples / 2];
        const int made = dtmf_tx(dtmf, narrow, kFrameSamples / 2);
        if (made <= 0)
            return false;
        // The last piece is usually short. Silence fills it up so the resampler gets a whole frame
        // and no uninitialized samples.
        std::fill(narrow + made, narrow + kFrameSamples / 2, int16_t(0));
        spx_uint32_t in = kFrameSamples / 2, outLength = spx_uint32_t(count);
        speex_resampler_process_int(resampler, 0, narrow, &in, out, &outLength);
        // The resampler may give fewer samples than asked for; outLength now holds the real
        // number.
        std::fill(out + outLength, out + count, int16_t(0));
        return true;
    }
    dtmf_tx_state_t* dtmf = nullptr;
    SpeexResamplerState_* resampler = nullptr;
};

void VoiceEngine::setPlatformDeviceFactory(DeviceFactory factory) {
    platformFactory = factory;
}

VoiceEngine::VoiceEngine() : processing_(std::make_unique<Processing>()) {}

VoiceEngine::~VoiceEngine() {
    Terminate();
}

int VoiceEngine::SetAudioDeviceLayer(AudioLayer layer) {
    if (initialized_)
        return fail(kInvalidArgument);
    layer_ = layer;
    return 0;
}

// Takes effect only before Init or after Terminate. Otherwise the device passed in is destroyed on
// return and the one in use stays.
void VoiceEngine::SetAudioDevice(std::unique_ptr<AudioDevice> device) {
    if (!initialized_)
        device_ = std::move(device);
}

// Picks the device and applies settings made earlier, which were only stored until now. A device
// already there, from SetAudioDevice or an earlier Init, is used without looking at the layer.
// Repeated calls do nothing.
int VoiceEngine::Init() {
    if (initialized_)
        return 0;
    if (!device_) {
        if (layer_ == AudioLayer::Files) {
            // Loaded once, so the pointer tested is the pointer called even if another thread
            // changes the factory.
            device_ = std::make_unique<FileAudioDevice>();
        } else if (auto factory = platformFactory.load()) {
            device_ = factory();
        }
    }
    if (!device_)
        return fail(kNotInitialized);
    {
        std::lock_guard g(lock_);
        // This must come before the device can start, because it creates the preprocessor that
        // recorded uses.
        processing_->configure(device_->controlsEchoAndGain());
    }
    device_->enableBuiltInEchoCanceller(processing_->ecOn && processing_->ecMode == EcMode::Device);
    initialized_ = true;
    return 0;
}

// Stops the device before dropping the channels its callbacks feed. The device object and the
// settings are kept, so Init can follow again; channel ids go on counting from where they were.
int VoiceEngine::Terminate() {
    if (!initialized_)
        return 0;
    if (device_)
        device_->stop();
    {
        std::lock_guard g(channelsLock_);
        channels_.clear();
    }
    initialized_ = false;
    return 0;
}

int VoiceEngine::SetMicrophoneFile(const std::string& path) {
    // The cast gives null both for another kind of device and for no device at all, so one test
    // covers both.
    auto* files = dynamic_cast<FileAudioDevice*>(device_.get());
    if (!initialized_ || !files)
        return fail(kNotInitialized);
    return files->setMicrophoneFile(path) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::SetSpeakerFile(const std::string& path) {
    auto* files = dynamic_cast<FileAudioDevice*>(device_.get());
    if (!initialized_ || !files)
        return fail(kNotInitialized);
    return files->setSpeakerFile(path) ? 0 : fail(kInvalidArgument);
}

// Records stereo at the engine's rate: the left channel has the samples as the device gave them,
// the right the same frame after muting and processing.
int VoiceEngine::StartDebugRecording(const std::string& path) {
    if (!initialized_)
        return fail(kNotInitialized);
    auto writer = media::WavWriter::Create();
    writer->SetSampleRate(kEngineRate);
    writer->SetChannels(2);
    writer->SetBitsPerSample(16);
    // The file is opened before lock_ is taken, so slow file access doesn't hold up the audio
    // callbacks. If it fails, a recording already running goes on.
    if (writer->Open(path.c_str()) != 0)
        return fail(kInvalidArgument);
    std::lock_guard g(lock_);
    processing_->debug = std::move(writer);
    return 0;
}

int VoiceEngine::StopDebugRecording() {
    std::lock_guard g(lock_);
    processing_->debug.reset();
    return 0;
}

void VoiceEngine::RegisterVoiceEngineObserver(VoiceEngineObserver* observer) {
    std::lock_guard g(lock_);
    observer_ = observer;
}

// The shared pointer keeps the channel alive for the caller even if DeleteChannel or Terminate
// removes it meanwhile.
std::shared_ptr<Channel> VoiceEngine::channel(int id) {
    std::lock_guard g(channelsLock_);
    auto found = channels_.find(id);
    if (found == channels_.end())
        return nullptr;
    return found->second;
}

int VoiceEngine::CreateChannel() {
    if (!initialized_)
        return fail(kNotInitialized);
    std::lock_guard g(channelsLock_);
    // Ids only count up, so a stale id finds no channel rather than a newer one.
    const int id = nextChannel_++;
    channels_.emplace(id, std::make_shared<Channel>(id));
    return id;
}

int VoiceEngine::DeleteChannel(int id) {
    if (!initialized_)
        return fail(kNotInitialized);
    std::shared_ptr<Channel> gone;
    {
        std::lock_guard g(channelsLock_);
        const auto it = channels_.find(id);
        if (it == channels_.end())
            return fail(kChannelNotFound);
        // Moved out of the map so that the statistics can be read, and this reference dropped,
        // with channelsLock_ released. An audio callback that copied the pointer earlier may keep
        // the channel a little longer.
        gone = std::move(it->second);
        channels_.erase(it);
    }
    // What the call's listener heard, for the log: how much of it was made up.
    const Channel::PlayoutStatistics heard = gone->playoutStatistics();
    if (heard.decoded + heard.concealed + heard.stretched > 0) {
        std::fprintf(
            stderr,
            "voice channel %d: %d packets played, %d concealed, %d stretched in, %d late, %d decoder "
            "resets, %lld microphone frames dropped\n",
            id, heard.decoded, heard.concealed, heard.stretched, heard.late, heard.decoderResets,
            static_cast<long long>(device_->recordingDropped()));
    }
    return 0;
}

// One device serves all channels in both directions, so stopping a single channel's sending or
// playout leaves it running.
bool VoiceEngine::startDeviceIfNeeded() {
    if (device_->running())
        return true;
    return device_->start(this);
}

// Declares ch in the calling function, so it must stand as a statement of its own, once per scope,
// and not as the body of an if. The caller's semicolon completes the last return.
#define VOE_CHANNEL_OR_FAIL(id)                                                                              \
    if (!initialized_)                                                                                       \
        return fail(kNotInitialized);                                                                        \
    auto ch = channel(id);                                                                                   \
    if (!ch)                                                                                                 \
    return fail(kChannelNotFound)

int VoiceEngine::StartReceive(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setReceiving(true);
    return 0;
}

int VoiceEngine::StopReceive(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setReceiving(false);
    return 0;
}

int VoiceEngine::StartPlayout(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    // Switched on before the device starts, so that the first playout callback already finds the
    // channel playing.
    ch->setPlaying(true);
    return startDeviceIfNeeded() ? 0 : fail(kNotInitialized);
}

int VoiceEngine::StopPlayout(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setPlaying(false);
    return 0;
}

int VoiceEngine::StartSend(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    if (!ch->hasTransport())
        return fail(kInvalidArgument);
    ch->setSending(true);
    return startDeviceIfNeeded() ? 0 : fail(kNotInitialized);
}

int VoiceEngine::GetSendStatus(int id, bool& sending) {
    VOE_CHANNEL_OR_FAIL(id);
    sending = ch->sending();
    return 0;
}

int VoiceEngine::StopSend(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setSending(false);
    return 0;
}

int VoiceEngine::GetNumOfPlayoutDevices(int& count) {
    if (!initialized_)
        return fail(kNotInitialized);
    count = device_->playoutDevices();
    return 0;
}

int VoiceEngine::GetNumOfRecordingDevices(int& count) {
    if (!initialized_)
        return fail(kNotInitialized);
    count = device_->recordingDevices();
    return 0;
}

int VoiceEngine::GetPlayoutDeviceName(int index, std::string& name, std::string& id) {
    if (!initialized_)
        return fail(kNotInitialized);
    return device_->deviceName(true, index, name, id) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::GetRecordingDeviceName(int index, std::string& name, std::string& id) {
    if (!initialized_)
        return fail(kNotInitialized);
    return device_->deviceName(false, index, name, id) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::SetPlayoutDevice(int index) {
    if (!initialized_)
        return fail(kNotInitialized);
    return device_->selectPlayout(index) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::SetRecordingDevice(int index) {
    if (!initialized_)
        return fail(kNotInitialized);
    return device_->selectRecording(index) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::SetLoudspeakerStatus(bool on) {
    if (!initialized_)
        return fail(kNotInitialized);
    device_->setLoudspeaker(on);
    return 0;
}

int VoiceEngine::GetLoudspeakerStatus(bool& on) {
    if (!initialized_)
        return fail(kNotInitialized);
    on = device_->loudspeaker();
    return 0;
}

int VoiceEngine::SetSystemOutputMute(bool mute) {
    std::lock_guard g(lock_);
    outputMute_ = mute;
    return 0;
}

int VoiceEngine::GetSystemOutputMute(bool& mute) {
    std::lock_guard g(lock_);
    mute = outputMute_;
    return 0;
}

int VoiceEngine::SetSystemInputMute(bool mute) {
    std::lock_guard g(lock_);
    inputMute_ = mute;
    return 0;
}

int VoiceEngine::GetSystemInputMute(bool& mute) {
    std::lock_guard g(lock_);
    mute = inputMute_;
    return 0;
}

int VoiceEngine::GetSpeechOutputLevel(int id, unsigned& level) {
    if (!initialized_)
        return fail(kNotInitialized);
    // The id -1 asks for the level of the whole mix, measured after muting and clamping, instead
    // of one channel's.
    if (id == -1) {
        std::lock_guard g(lock_);
        level = outputLevel_;
        return 0;
    }
    auto ch = channel(id);
    if (!ch)
        return fail(kChannelNotFound);
    level = ch->outputLevel();
    return 0;
}

int VoiceEngine::GetSpeechInputLevel(unsigned& level) {
    if (!initialized_)
        return fail(kNotInitialized);
    std::lock_guard g(lock_);
    level = inputLevel_;
    return 0;
}

int VoiceEngine::SetEcStatus(bool enable, EcMode mode) {
    {
        std::lock_guard g(lock_);
        // Stored even before Init, which then applies it; the same holds for gain control and
        // noise suppression.
        processing_->ecOn = enable;
        processing_->ecMode = mode;
        if (initialized_)
            processing_->configure(device_->controlsEchoAndGain());
    }
    // The device's own canceller goes on or off outside the engine's lock: its thread takes that lock.
    if (initialized_)
        device_->enableBuiltInEchoCanceller(enable && mode == EcMode::Device);
    return 0;
}

int VoiceEngine::SetAgcStatus(bool enable, AgcMode mode) {
    std::lock_guard g(lock_);
    processing_->agcOn = enable;
    processing_->agcMode = mode;
    if (initialized_)
        processing_->configure(device_->controlsEchoAndGain());
    return 0;
}

int VoiceEngine::SetNsStatus(bool enable, NsMode) {
    std::lock_guard g(lock_);
    processing_->ns = enable;
    if (initialized_)
        processing_->configure(device_->controlsEchoAndGain());
    return 0;
}

int VoiceEngine::RegisterExternalTransport(int id, Transport* transport) {
    VOE_CHANNEL_OR_FAIL(id);
    if (!transport)
        return fail(kInvalidArgument);
    ch->setTransport(transport);
    return 0;
}

int VoiceEngine::DeRegisterExternalTransport(int id) {
    VOE_CHANNEL_OR_FAIL(id);
    // Sending ends first, so the channel isn't left sending without a transport.
    ch->setSending(false);
    ch->setTransport(nullptr);
    return 0;
}

int VoiceEngine::GetDelayEstimate(int id, int& delayMs) {
    VOE_CHANNEL_OR_FAIL(id);
    // Adds the wait in the jitter buffer to the device's own delay: 60 ms buffered and 40 ms in
    // the device give 100. A negative lag counts as 0, so -20 and 40 give 40.
    delayMs = std::max(0, ch->playoutStatistics().bufferedMs) + device_->playoutDelayMs();
    return 0;
}

int VoiceEngine::ReceivedPacket(int id, const void* data, int length) {
    VOE_CHANNEL_OR_FAIL(id);
    // The sign is tested before the cast to size_t, which would turn a negative length into a huge
    // one.
    if (!data || length <= 0)
        return fail(kInvalidArgument);
    ch->received(static_cast<const uint8_t*>(data), size_t(length));
    return 0;
}

int VoiceEngine::NumOfCodecs() const {
    return int(media::AudioCodecs::all().size());
}

int VoiceEngine::GetCodec(int index, CodecInst& codec) const {
    const auto& all = media::AudioCodecs::all();
    if (index < 0 || index >= int(all.size()))
        return -1;
    codec = all[size_t(index)];
    return 0;
}

int VoiceEngine::SetSendCodec(int id, const CodecInst& codec) {
    VOE_CHANNEL_OR_FAIL(id);
    return ch->setSendCodec(codec) ? 0 : fail(kInvalidArgument);
}

int VoiceEngine::GetSendCodec(int id, CodecInst& codec) {
    VOE_CHANNEL_OR_FAIL(id);
    codec = ch->sendCodec();
    return 0;
}

int VoiceEngine::RegisterRTCPObserver(int id, VoERTCPObserver* observer) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setRtcpObserver(observer);
    return 0;
}

int VoiceEngine::SetRTCPStatus(int id, bool enable) {
    VOE_CHANNEL_OR_FAIL(id);
    ch->setRtcp(enable);
    return 0;
}

int VoiceEngine::GetLocalSSRC(int id, unsigned& ssrc) {
    VOE_CHANNEL_OR_FAIL(id);
    ssrc = ch->ssrc();
    return 0;
}

int VoiceEngine::SetSendTelephoneEventPayloadType(int id, unsigned char type) {
    VOE_CHANNEL_OR_FAIL(id);
    // An RTP payload type has seven bits.
    if (type > 127)
        return fail(kInvalidArgument);
    ch->setTelephoneEventType(type);
    return 0;
}

int VoiceEngine::SendTelephoneEvent(int id, int event, bool, int lengthMs, int attenuationDb) {
    // Events always go out of band, as their own packets.
    VOE_CHANNEL_OR_FAIL(id);
    return ch->sendTelephoneEvent(event, lengthMs, attenuationDb) ? 0 : fail(kInvalidArgument);
}

// Plays a key tone locally only; nothing goes to the peer. The tone is mixed into the playout by
// needPlayout, and so also becomes part of the echo reference.
int VoiceEngine::PlayDtmfTone(int event, int lengthMs, int attenuationDb) {
    static const char kKeys[] = "0123456789*#ABCD";
    if (!initialized_)
        return fail(kNotInitialized);
    // The event indexes kKeys: 0 to 9 are the digits, 10 is *, 11 is # and 12 to 15 are A to D, so
    // the upper bound also protects the table.
    if (event < 0 || event > 15 || lengthMs < 10 || lengthMs > 10000 || attenuationDb < 0 ||
        attenuationDb > 36)
        return fail(kInvalidArgument);
    auto tone = std::make_unique<Tone>();
    tone->dtmf = dtmf_tx_init(nullptr);
    int error = 0;
    tone->resampler = speex_resampler_init(1, 8000, kEngineRate, 3, &error);
    if (!tone->dtmf || !tone->resampler)
        return fail(kInvalidArgument);
    // The level is in dBm0 with no difference between the two tones: attenuation 0 gives -10, the
    // largest allowed, 36, gives -46.
    dtmf_tx_set_level(tone->dtmf, -10 - attenuationDb, 0);
    // No pause follows the key, so the generator runs dry as soon as the tone has lasted lengthMs.
    dtmf_tx_set_timing(tone->dtmf, lengthMs, 0);
    const char key[2] = {kKeys[event], 0};
    dtmf_tx_put(tone->dtmf, key, 1);
    {
        std::lock_guard g(lock_);
        // A tone still playing is cut off and replaced. All the setup above was done on a tone the
        // device's thread couldn't see yet.
        tone_ = std::move(tone);
    }
    return startDeviceIfNeeded() ? 0 : fail(kNotInitialized);
}

VoEFrameSource* VoEFrameSource::GetInterface(VoiceEngine* engine) {
    if (!engine)
        return nullptr;
    // The interface is a member of the engine: the count tracks its users but doesn't own it, and
    // the pointer is valid only as long as the engine.
    engine->frameSource_.references_.Add();
    return &engine->frameSource_;
}

int VoEFrameSource::Release() {
    const int left = references_.Release();
    if (left < 0)
        engine_.lastError_ = VoiceEngine::kReleaseTooOften;
    return left;
}

int VoEFrameSource::ConnectFrameSink(int channel, int sourceType, FrameSink* sink) {
    return engine_.ConnectFrameSink(channel, sourceType, sink);
}

// The channel number is ignored, since the sinks get the engine's whole signal: type 3 the final
// mix, type 4 the processed capture. Types 1 and 2 are accepted without effect. A null sink
// disconnects. Frames are delivered under lock_, so once this returns the former sink gets no more
// of them, and a slow sink holds up every call that needs the lock.
int VoiceEngine::ConnectFrameSink(int, int sourceType, FrameSink* sink) {
    if (!initialized_)
        return fail(kNotInitialized);
    std::lock_guard g(lock_);
    switch (sourceType) {
    case 1:
    case 2:
        return 0;
    case 3:
        playoutSink_ = sink;
        return 0;
    case 4:
        captureSink_ = sink;
        return 0;
    default:
        std::fprintf(stderr, "voice engine: ConnectFrameSink() invalid source type\n");
        return fail(kInvalidArgument);
    }
}

// The device's capture callback. It works on a copy because the debug recording below still needs
// the samples as they came.
void VoiceEngine::recorded(const int16_t* samples, int count) {
    if (count != kFrameSamples)
        return;
    int16_t frame[kFrameSamples];
    std::copy_n(samples, kFrameSamples, frame);
    {
        std::lock_guard g(lock_);
        // Muting replaces the sound instead of skipping the frame, so the channels and the sink
        // keep getting one frame per callback.
        if (inputMute_)
            std::fill_n(frame, kFrameSamples, int16_t(0));
        processing_->run(frame, lastPlayed_);
        inputLevel_ = speechLevel(frame, kFrameSamples);
        if (processing_->debug) {
            int16_t both[2 * kFrameSamples];
            for (int i = 0; i < kFrameSamples; ++i)
                both[2 * i] = samples[i], both[2 * i + 1] = frame[i];
            // A failed write ends the recording but not the audio.
            if (!processing_->debug->Write(both, int(sizeof both)))
                processing_->debug.reset();
        }
        if (captureSink_)
            captureSink_->onFrame(frame, kFrameSamples);
    }
    // The channels are copied out and called with no engine lock held, because sending reaches the
    // transport, which may take long or call back into the engine. The copied pointers keep a
    // channel deleted meanwhile alive until its frame is done.
    std::vector<std::shared_ptr<Channel>> all;
    {
        std::lock_guard g(channelsLock_);
        for (auto& [id, ch] : channels_)
            all.push_back(ch);
    }
    for (auto& ch : all)
        ch->sendFrame(frame);
}

void VoiceEngine::needPlayout(int16_t* samples, int count) {
    if (count != kFrameSamples)
        return;
    std::vector<std::shared_ptr<Channel>> all;
    {
        std::lock_guard g(channelsLock_);
        for (auto& [id, ch] : channels_)
            all.push_back(ch);
    }
    // Summed in int so that loud channels can't overflow: two samples of 30000 make 60000, which
    // is only cut to 32767 at the end.
    int mix[kFrameSamples] = {};
    int16_t frame[kFrameSamples];
    for (auto& ch : all) {
        // Without sound from this channel the frame is skipped, as it may still hold samples of an
        // earlier one.
        if (!ch->playoutFrame(frame))
            continue;
        for (int i = 0; i < kFrameSamples; ++i)
            mix[i] += frame[i];
    }
    std::lock_guard g(lock_);
    if (tone_) {
        if (tone_->fill(frame, kFrameSamples)) {
            for (int i = 0; i < kFrameSamples; ++i)
                mix[i] += frame[i];
        } else {
            // The tone has ended, and frame was left untouched, so nothing is added.
            tone_.reset();
        }
    }
    // Muting comes after the mixing: the channels and the tone still advance while muted, so their
    // sound isn't held back and played later.
    for (int i = 0; i < kFrameSamples; ++i)
        samples[i] = outputMute_ ? 0 : int16_t(std::clamp(mix[i], -32768, 32767));
    outputLevel_ = speechLevel(samples, kFrameSamples);
    // What recorded cancels against. It is taken after muting and clamping so that it matches what
    // the speaker gets.
    lastPlayed_.assign(samples, samples + kFrameSamples);
    if (playoutSink_)
        playoutSink_->onFrame(samples, kFrameSamples);
}

// The observer is copied under the lock and called outside it, so it can call engine methods that
// take lock_. The -1 stands for no particular channel.
void VoiceEngine::deviceEvent(int code, const void* data) {
    VoiceEngineObserver* observer;
    {
        std::lock_guard g(lock_);
        observer = observer_;
    }
    if (observer)
        observer->CallbackOnError(-1, code, data);
}

} // namespace voe
