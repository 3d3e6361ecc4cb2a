/*
 * Builds the call engine and then stands between the app and its voice and video wrappers.
 * CreateVoIP installs the trace and the device factories, loads the parameters and runs StartUp,
 * which has the worker thread make both wrappers in OnMessage. Device operations then go straight
 * to a wrapper on the caller's thread, or answer kAbsent when it is missing, while events come
 * back through the On... handlers to the app's observer. voe_ and vie_ change only in start-up and
 * destruction and are read without a lock, so start-up must finish before other use begins, and
 * that use must end before destruction.
 */
#include "voip/voipimpl.h"

#include "media/qtaudio/qtaudiodevice.h"
#include "voip/base/logging.h"
#include "voip/base/timeutils.h"
#include "voip/enginetrace.h"
#include "voip/engineversion.h"
#include "voip/qtcameras.h"
#include "voip/tsession.h"
#include "voip/voipparams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace voip {

namespace {

constexpr uint32_t kMakeWrappers = 1;
constexpr uint32_t kDeviceStatusLifetimeMs = 30000;

// strlcpy: as much as fits, always terminated.
void copyText(char* to, int size, const std::string& from) {
    // A size of 0 or less must stop here, as size - 1 would turn into a huge size_t below. With
    // size 8 and a text of 11 bytes, 7 bytes are copied and the terminator goes to index 7.
    if (!to || size <= 0)
        return;
    const size_t n = std::min(from.size(), size_t(size - 1));
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

} // namespace

const char* GetVersion() {
    return "voip ios release version:1.6.1.19";
}

// Answers 0 even when the text was cut to fit or there was no buffer to fill.
int GetEngineBuildString(char* buffer, int length) {
    copyText(buffer, length, kEngineBuildString);
    return 0;
}

const char* GetClientVersion() {
    return "";
}

VoIP* CreateVoIP(const PlatformObjects* platform) {
    // The engines' trace: no file, no level passes, lines (were a developer to widen the filter) to
    // standard output.
    Trace::CreateTrace();
    Trace::SetTraceFile(nullptr);
    Trace::SetLevelFilter(kTraceNone);
    Trace::SetTraceCallback(&TraceCallbackVE::instance());
    // The transport's lines say when and on which of its threads they were written.
    talk_base::LogMessage::LogTimestamps(true);
    talk_base::LogMessage::LogThreads(true);
    // The desktop's microphone and speaker: the sound card, opened when a call starts.
    voe::VoiceEngine::setPlatformDeviceFactory(&media::QtAudioDevice::create);
    // ... and its cameras, listed when the engine first asks.
    vie::VideoEngine::setCameraListFactory(&QtCameraList::create);
    // The factories above have to be in place by now, because StartUp initialises the wrappers. On
    // the failing paths below the unique_ptr destroys the half-made engine, worker included.
    auto engine = std::make_unique<VoIPimpl>();
    // Here 0 means failure, the opposite of StartUp's result below.
    if (LoadVoipParams() == 0) {
        Trace::Add(kTraceError, "voip: the parameters file cannot be read");
        return nullptr;
    }
    if (const int result = engine->StartUp(platform); result != 0) {
        Trace::Add(kTraceError, "voip: start-up failed (%d)", result);
        return nullptr;
    }
    // From here the caller owns the engine and ends it by deleting the VoIP pointer.
    return engine.release();
}

VoIPimpl::VoIPimpl() = default;

VoIPimpl::~VoIPimpl() {
    if (worker_) {
        // The wrappers were made on the worker and are disposed of there.
        ViEWrap* vie = vie_;
        VoEWrap* voe = voe_;
        vie_ = nullptr;
        voe_ = nullptr;
        // Has to come before Stop, while the worker can still run the deletion. The lambda works
        // on local copies because the members are already null, and video goes before voice, the
        // reverse of the order they were made in.
        worker_->Invoke([vie, voe] {
            delete vie;
            delete voe;
        });
        worker_->Stop();
        worker_.reset();
    } else {
        // Without a worker no wrapper was ever made, so both pointers are null and the deletes do
        // nothing.
        delete vie_;
        delete voe_;
    }
    if (platform_) {
        const PlatformObjects none;
        VoEWrap::SetPlatformObjects(&none);
        ViEWrap::SetPlatformObjects(&none);
        platform_.reset();
    }
    talk_base::Thread::ClearEverywhere(this);
}

int VoIPimpl::StartUp(const PlatformObjects* platform) {
    worker_ = std::make_unique<talk_base::Thread>("voip_worker");
    if (!worker_->Start())
        return kFailed;
    if (platform) {
        // The wrappers are pointed at the engine's own copy, so the caller's struct may go away
        // after start-up. What its three pointers refer to is not copied.
        platform_ = std::make_unique<PlatformObjects>(*platform);
        VoEWrap::SetPlatformObjects(platform_.get());
        ViEWrap::SetPlatformObjects(platform_.get());
    }
    int result = 0;
    // The message carries the address of the local result, so this relies on Send returning only
    // once OnMessage is done with it.
    worker_->Send(this, kMakeWrappers, new talk_base::TypedMessageData<int*>(&result));
    // A worker that stopped at once ran nothing.
    if (result == 0 && (!voe_ || !vie_))
        return kFailed;
    return result;
}

// Runs on the worker and writes its outcome through the pointer into StartUp's local. A wrapper is
// stored in its member only after its Init succeeded. If voice fails, both members stay null; if
// video fails, voe_ is already set and the destructor disposes of it.
void VoIPimpl::OnMessage(talk_base::Message* msg) {
    if (msg->message_id != kMakeWrappers)
        return;
    int& result = *static_cast<talk_base::TypedMessageData<int*>*>(msg->pdata)->data();
    auto voe = std::make_unique<VoEWrap>();
    result = voe->Init();
    if (result != 0)
        return;
    voe_ = voe.release();
    auto vie = std::make_unique<ViEWrap>();
    // The cameras must be handed over before Init; the move leaves cameras_ empty.
    if (cameras_)
        vie->SetCameraList(std::move(cameras_));
    result = vie->Init();
    if (result != 0)
        return;
    vie_ = vie.release();
}

int VoIPimpl::GetDeviceStatus() {
    std::lock_guard g(statusLock_);
    const uint32_t now = talk_base::Time();
    // Unsigned subtraction keeps the age right when the clock wraps: stored 4294967000 and now 704
    // give 1000 ms, still fresh. At exactly 30000 ms the word is computed again.
    if (cachedDeviceStatusTime_ && now - cachedDeviceStatusTime_ < kDeviceStatusLifetimeMs)
        return cachedDeviceStatus_;
    int status = 0;
    if (voe_) {
        status |= 0x1;
        int count = 0;
        if (voe_->GetDeviceCount(kMicrophone, &count) == kOk && count > 0)
            status |= 0x2;
        if (voe_->GetDeviceCount(kSpeaker, &count) == kOk && count >= 1)
            status |= 0x4;
    }
    if (vie_) {
        int count = 0;
        // 0xF00 is 0xD00 with the camera bit 0x200 added. With everything present the word is
        // 0xF07; with a speaker but no microphone or camera it is 0xD05.
        status |= vie_->GetCameraCount(&count) == kOk && count > 0 ? 0xF00 : 0xD00;
    }
    cachedDeviceStatus_ = status;
    // A clock standing at 0 would never cache; 0 means "never computed".
    cachedDeviceStatusTime_ = now ? now : 1;
    return status;
}

// calls_ only records the session. The caller has to end it with DeleteCall, as the engine's
// destructor does not delete sessions still listed.
VoIP_Call* VoIPimpl::CreateCall(const char* name) {
    auto* session = new TSession(*this, name);
    std::lock_guard g(callsLock_);
    calls_.push_back(session);
    return session;
}

void VoIPimpl::DeleteCall(VoIP_Call* call) {
    if (!call)
        return;
    {
        // The block releases the lock before the delete, so a session is never destroyed under
        // callsLock_. A pointer that is not listed leaves the list unchanged.
        std::lock_guard g(callsLock_);
        calls_.erase(std::remove(calls_.begin(), calls_.end(), call), calls_.end());
    }
    // Also a session this engine never made: the app hands over what it holds.
    delete call;
}

void VoIPimpl::setTransportOptions(talk_base::NetworkManager* networks, int allocatorFlags) {
    std::lock_guard g(optionsLock_);
    networks_ = networks;
    allocatorFlags_ = allocatorFlags;
}

// Flags of 0 count as not set, so setTransportOptions cannot override a non-zero value in the
// parameters file with 0.
void VoIPimpl::applyTransportOptions(JTransportPrm& params) {
    std::lock_guard g(optionsLock_);
    params.networks = networks_;
    params.allowLoopbackCandidates = LoopbackCandidatesAllowed();
    // Without flags set by the code, the parameters file may name them (for instance relay-only calls).
    params.allocatorFlags = allocatorFlags_ ? allocatorFlags_ : GetVoipParamInt("allocatorFlags", 0);
}

int VoIPimpl::RegisterObserver(IVoIP_Observer* observer) {
    std::lock_guard g(observerLock_);
    observer_ = observer;
    // The wrappers are given this engine, not the app's observer, and null detaches them.
    if (voe_)
        voe_->SetDeviceObserver(observer ? this : nullptr);
    if (vie_)
        vie_->SetDeviceObserver(observer ? this : nullptr);
    return kOk;
}

// Only the pointer is read under the lock. The handlers call the app after its release, so a
// callback may itself call RegisterObserver without finding observerLock_ held by its own thread.
IVoIP_Observer* VoIPimpl::observer() {
    std::lock_guard g(observerLock_);
    return observer_;
}

int VoIPimpl::GetAudioDeviceCount(int type, int* count) {
    // Cleared first, so the caller reads 0 when there is no voice wrapper.
    if (count)
        *count = 0;
    return voe_ ? voe_->GetDeviceCount(type, count) : kAbsent;
}

int VoIPimpl::GetAudioDeviceName(int type, int index, char* name, int nameSize, char* id, int idSize) {
    if (!voe_)
        return kAbsent;
    std::string n, i;
    const int r = voe_->GetDeviceName(type, index, n, i);
    // On failure the caller's buffers stay as they were.
    if (r == kOk) {
        copyText(name, nameSize, n);
        copyText(id, idSize, i);
    }
    return r;
}

int VoIPimpl::SetAudioDevice(int type, const char* id) {
    // A null id reaches the wrapper as an empty text.
    return voe_ ? voe_->SetDevice(type, id ? id : "") : kAbsent;
}

int VoIPimpl::SetAudioDeviceVolume(int type, unsigned volume) {
    return voe_ ? voe_->SetVolume(type, volume) : kAbsent;
}

// The value goes to a local first, so the caller's variable changes only on kOk, and a null
// pointer still yields the result code. The mute, level and loudspeaker getters work alike.
int VoIPimpl::GetAudioDeviceVolume(int type, unsigned* volume) {
    unsigned v = 0;
    const int r = voe_ ? voe_->GetVolume(type, v) : kAbsent;
    if (volume && r == kOk)
        *volume = v;
    return r;
}

int VoIPimpl::SetAudioDeviceMute(int type, bool mute) {
    return voe_ ? voe_->SetMute(type, mute) : kAbsent;
}

int VoIPimpl::GetAudioDeviceMute(int type, bool* mute) {
    bool m = false;
    const int r = voe_ ? voe_->GetMute(type, m) : kAbsent;
    if (mute && r == kOk)
        *mute = m;
    return r;
}

int VoIPimpl::GetAudioDeviceLevel(int type, unsigned* level) {
    unsigned l = 0;
    const int r = voe_ ? voe_->GetLevel(type, l) : kAbsent;
    if (level && r == kOk)
        *level = l;
    return r;
}

int VoIPimpl::SetLoudspeakerStatus(bool on) {
    return voe_ ? voe_->SetLoudspeakerStatus(on) : kAbsent;
}

int VoIPimpl::GetLoudspeakerStatus(bool* on) {
    bool o = false;
    const int r = voe_ ? voe_->GetLoudspeakerStatus(o) : kAbsent;
    if (on && r == kOk)
        *on = o;
    return r;
}

int VoIPimpl::GetVideoDeviceCount(int* count) {
    // Unlike the audio count, *count is left untouched when there is no wrapper.
    return vie_ ? vie_->GetCameraCount(count) : kAbsent;
}

int VoIPimpl::GetVideoDeviceName(int index, char* name, int nameSize, char* id, int idSize) {
    if (!vie_)
        return kAbsent;
    std::string n, i;
    const int r = vie_->GetCameraName(index, n, i);
    if (r == kOk) {
        copyText(name, nameSize, n);
        copyText(id, idSize, i);
    }
    return r;
}

int VoIPimpl::SetVideoDevice(const char* id) {
    return vie_ ? vie_->SetCamera(id ? id : "") : kAbsent;
}

int VoIPimpl::ShowVideoDeviceSettings(const char* id, const char* title, void* parent, int x, int y) {
    // Here a null id is passed on as it is, unlike in SetVideoDevice.
    return vie_ ? vie_->ShowCameraSettings(id, title, parent, x, y) : kAbsent;
}

// The handlers from here on ask observer() anew for each event; with none registered the event is
// dropped.
void VoIPimpl::OnDeviceListChange() {
    if (auto* o = observer())
        o->OnAudioDeviceListChange();
}
void VoIPimpl::OnDeviceVolumeChange(int type, float volume) {
    if (auto* o = observer())
        o->OnAudioDeviceVolumeChange(type, volume);
}
void VoIPimpl::OnDeviceMuteChange(int type, bool mute) {
    if (auto* o = observer())
        o->OnAudioDeviceMuteChange(type, mute);
}
void VoIPimpl::OnDeviceError(int type, int error) {
    if (auto* o = observer())
        o->OnAudioDeviceError(type, error);
}
void VoIPimpl::OnDeviceInterrupt(int type, bool interrupted) {
    if (auto* o = observer())
        o->OnAudioDeviceInterrupt(type, interrupted);
}
void VoIPimpl::OnCameraListChange() {
    if (auto* o = observer())
        o->OnVideoDeviceListChange();
}
void VoIPimpl::OnCameraAvailabilityChange(bool available, bool interrupted) {
    if (auto* o = observer())
        o->OnVideoDeviceAvailabilityChange(available, interrupted);
}

} // namespace voip
