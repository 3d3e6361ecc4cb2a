#include "media/qtaudio/qtaudiodevice.h"

#include <QtGlobal>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace media {

namespace {

constexpr int64_t kFrameBytes = kFrameSamples * 2;
constexpr int64_t kBytesPerSecond = kEngineRate * 2;
constexpr size_t kRingBytes = 2048;
// The largest piece of the microphone the device takes whole: a source that gathers hands over two seconds
// at once, and its first piece may hold twice that.
constexpr int64_t kLongestRecordedPiece = 8 * kBytesPerSecond;
// Frames handed to the engine at once, at most, beyond one per 10 ms.
constexpr int64_t kRecordBurstFrames = 5;
// How long the recording ring must stay above what its pieces explain before the excess is dropped: longer
// than the time between two pieces of a source that gathers two seconds.
constexpr auto kTrimWindow = std::chrono::seconds(3);
// Silence handed out while not playing, at most.
constexpr int64_t kSilenceBytes = 1024;
// The sound system may ask for far more than a block at a time; the device answers a block of at most
// this, so that the playout ring keeps twice the request with room to spare.
constexpr int64_t kLargestRequest = 1024;

constexpr int kInterruptBegins = 8062, kInterruptEnds = 8063;
constexpr int kPlayoutError = 10019, kRecordingError = 10020;

int64_t durationUs(int64_t bytes) {
    return bytes * 1000000 / kBytesPerSecond;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool contains(const std::string& name, std::initializer_list<const char*> words) {
    const std::string l = lower(name);
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return l.find(w) != std::string::npos; });
}

bool looksWornOnTheHead(const std::string& name) {
    return contains(name, {"head", "earphone", "earbud", "hands-free", "handsfree"});
}

// The system's default first, then the others in the system's order: the device indexes.
std::vector<SoundDeviceInfo> ordered(std::vector<SoundDeviceInfo> devices) {
    std::stable_partition(devices.begin(), devices.end(),
                          [](const SoundDeviceInfo& d) { return d.isDefault; });
    return devices;
}

bool present(const std::vector<SoundDeviceInfo>& devices, const std::string& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const SoundDeviceInfo& d) { return d.id == id; });
}

void defaultLog(const std::string& line) {
    qInfo("%s", line.c_str());
}

} // namespace

QtAudioDevice::QtAudioDevice(SystemFactory system, Log log)
    : factory_(system ? std::move(system) : SystemFactory([] { return std::make_unique<QtSoundSystem>(); })),
      log_(log ? std::move(log) : Log(defaultLog)) {}

QtAudioDevice::~QtAudioDevice() {
    Terminate();
    std::lock_guard g(systemLock_);
    system_.reset();
}

std::unique_ptr<AudioDevice> QtAudioDevice::create() {
    return std::make_unique<QtAudioDevice>();
}

SoundSystem& QtAudioDevice::system() const {
    std::lock_guard g(systemLock_);
    if (!system_)
        system_ = factory_();
    return *system_;
}

template <class Work>
int QtAudioDevice::control(Work work) {
    int result;
    {
        std::lock_guard t(threadLock_);
        {
            std::lock_guard g(lock_);
            result = work();
        }
        if (retired_.joinable())
            retired_.join();
    }
    raise();
    return result;
}

void QtAudioDevice::raise() {
    std::vector<int> events;
    {
        std::lock_guard g(lock_);
        events.swap(events_);
    }
    if (AudioDeviceSink* sink = sink_)
        for (int code : events)
            sink->deviceEvent(code, nullptr);
}

void QtAudioDevice::logError(const char* status, const char* where, int line) {
    char text[512];
    std::snprintf(text, sizeof text, "ADEVICE: OSS ERROR: (%c%c%c%c) at %s:%d", status[0], status[1],
                  status[2], status[3], where, line);
    log_(text);
}

// Listing.

int QtAudioDevice::playoutDevices() const {
    return int(system().outputs().size());
}

int QtAudioDevice::recordingDevices() const {
    return int(system().inputs().size());
}

bool QtAudioDevice::deviceName(bool playout, int index, std::string& name, std::string& id) const {
    name.clear();
    id.clear();
    const auto devices = ordered(playout ? system().outputs() : system().inputs());
    if (index < 0 || index >= int(devices.size()))
        return false;
    name = devices[size_t(index)].name;
    id = devices[size_t(index)].id;
    return true;
}

bool QtAudioDevice::select(int index, int count, const bool& initialized, int& chosen) {
    if (index < 0 || index >= count)
        return false;
    return control([&] {
               if (initialized)
                   return -1;
               chosen = index;
               return 0;
           }) == 0;
}

bool QtAudioDevice::selectPlayout(int index) {
    return select(index, playoutDevices(), playoutInitialized_, playoutIndex_);
}

bool QtAudioDevice::selectRecording(int index) {
    return select(index, recordingDevices(), recordingInitialized_, recordingIndex_);
}

std::string QtAudioDevice::chosen(const std::vector<SoundDeviceInfo>& devices, int index) const {
    const auto list = ordered(devices);
    if (list.empty())
        return {};
    return list[size_t(std::clamp(index, 0, int(list.size()) - 1))].id;
}

// The loudspeaker on a desktop: an output named as speakers; else the first other than the default that is
// not worn on the head; else the default itself.
std::string QtAudioDevice::routeOutput(const std::vector<SoundDeviceInfo>& outputs) const {
    bool speaker;
    {
        std::lock_guard r(routeLock_);
        speaker = loudspeaker_;
    }
    if (!speaker)
        return chosen(outputs, playoutIndex_);
    const auto list = ordered(outputs);
    for (const auto& d : list)
        if (contains(d.name, {"speaker"}) && !looksWornOnTheHead(d.name))
            return d.id;
    for (size_t i = 1; i < list.size(); ++i)
        if (!looksWornOnTheHead(list[i].name))
            return list[i].id;
    return chosen(outputs, 0);
}

// The session, the unit and its streams.

void QtAudioDevice::sessionActive() {
    sessionActive_ = true;
}

void QtAudioDevice::sessionStandby() {
    sessionActive_ = false;
}

int QtAudioDevice::Init() {
    return control([this] {
        if (initialized_)
            return 0;
        if (!playoutRing_.create(kRingBytes) || !recordRing_.create(size_t(kLongestRecordedPiece))) {
            playoutRing_.destroy();
            recordRing_.destroy();
            return -1;
        }
        sessionStandby();
        system().setDevicesChanged([this] {
            listChanged_ = true;
            wake();
        });
        reinitUnit();
        initialized_ = true;
        return 0;
    });
}

std::string QtAudioDevice::openOutput() const {
    std::lock_guard g(lock_);
    return output_ ? outputId_ : std::string();
}

std::string QtAudioDevice::openInput() const {
    std::lock_guard g(lock_);
    return input_ ? inputId_ : std::string();
}

void QtAudioDevice::closeStreams() {
    output_.reset();
    input_.reset();
    unitStarted_ = false;
}

void QtAudioDevice::openOutputStream() {
    outputId_ = routeOutput(system().outputs());
    outputWasDefault_ = !loudspeaker() && playoutIndex_ == 0;
    output_.reset();
    if (!outputId_.empty())
        output_ = system().openOutput(outputId_, [this](char* d, int64_t n) { return render(d, n); });
    if (!output_) {
        logError("open", __PRETTY_FUNCTION__, __LINE__);
        events_.push_back(kPlayoutError);
    }
}

void QtAudioDevice::openInputStream() {
    inputId_ = chosen(system().inputs(), recordingIndex_);
    inputWasDefault_ = recordingIndex_ == 0;
    input_.reset();
    if (!inputId_.empty())
        input_ = system().openInput(inputId_, [this](const char* d, int64_t n) { captured(d, n); });
    if (!input_) {
        logError("open", __PRETTY_FUNCTION__, __LINE__);
        events_.push_back(kRecordingError);
    }
}

void QtAudioDevice::openStreams() {
    if (speakerInitialized_)
        openOutputStream();
    if (microphoneInitialized_)
        openInputStream();
}

void QtAudioDevice::reinitUnit() {
    const bool wasStarted = unitStarted_;
    if (wasStarted)
        closeStreams();
    if (!speakerInitialized_ && !microphoneInitialized_)
        return;
    unitInitialized_ = false;
    if (speakerInitialized_)
        playoutRing_.clear();
    if (microphoneInitialized_) {
        recordRing_.clear();
        recordPaced_ = {};
    }
    unitInitialized_ = true;
    if (wasStarted)
        startUnit();
}

bool QtAudioDevice::startUnit() {
    if (!playing_ && !recording_)
        return false;
    if (unitStarted_ || interrupted_)
        return true;
    if (!sessionActive_)
        sessionActive();
    openStreams();
    const bool ok = (!speakerInitialized_ || output_) && (!microphoneInitialized_ || input_);
    if (!ok) {
        closeStreams();
        return false;
    }
    if (!threadRunning_) {
        outputLatency_ = output_ ? output_->latencyUs() : 0;
        inputLatency_ = input_ ? input_->latencyUs() : 0;
        stopping_ = false;
        recordPaced_ = {};
        while (data_.try_acquire()) {
        }
        threadRunning_ = true;
        thread_ = std::thread([this] { renderThread(); });
    }
    unitStarted_ = true;
    return true;
}

void QtAudioDevice::stopUnit() {
    if (!unitStarted_ || !(interrupted_ || (!playing_ && !recording_)))
        return;
    closeStreams();
    if (interrupted_ || !threadRunning_)
        return;
    stopping_ = true;
    wake();
    threadRunning_ = false;
    retired_ = std::move(thread_); // joined once the device lock is let go
    sessionStandby();
}

// The two directions work alike: their running and initialized flags, their part of the unit, their stream.
int QtAudioDevice::initDirection(std::atomic<bool>& running, bool& initialized, bool& part) {
    return control([&] {
        if (running || !initialized_)
            return -1;
        if (!initialized) {
            part = true;
            reinitUnit();
            initialized = true;
        }
        return 0;
    });
}

int QtAudioDevice::startDirection(std::atomic<bool>& running, const bool& initialized) {
    return control([&] {
        if (!initialized)
            return -1;
        if (running)
            return 0;
        running = true;
        if (startUnit())
            return 0;
        running = false;
        return -1;
    });
}

int QtAudioDevice::stopDirection(std::atomic<bool>& running, bool& initialized, bool& part,
                                 std::unique_ptr<SoundStream>& stream) {
    return control([&] {
        if (initialized) {
            initialized = running = part = false;
            stopUnit();
            stream.reset(); // the unit goes on for the other direction
        }
        return 0;
    });
}

int QtAudioDevice::InitPlayout() {
    return initDirection(playing_, playoutInitialized_, speakerInitialized_);
}

int QtAudioDevice::InitRecording() {
    return initDirection(recording_, recordingInitialized_, microphoneInitialized_);
}

int QtAudioDevice::StartPlayout() {
    return startDirection(playing_, playoutInitialized_);
}

int QtAudioDevice::StartRecording() {
    return startDirection(recording_, recordingInitialized_);
}

int QtAudioDevice::StopPlayout() {
    return stopDirection(playing_, playoutInitialized_, speakerInitialized_, output_);
}

int QtAudioDevice::StopRecording() {
    return stopDirection(recording_, recordingInitialized_, microphoneInitialized_, input_);
}

int QtAudioDevice::Terminate() {
    if (!initialized_)
        return 0;
    StopPlayout();
    StopRecording();
    return control([this] {
        // A unit held by an interruption stops with its thread too.
        const bool wasInterrupted = interrupted_;
        interrupted_ = false;
        if (wasInterrupted || threadRunning_) {
            unitStarted_ = true;
            stopUnit();
        }
        unitInitialized_ = false;
        system().setDevicesChanged({});
        sessionStandby();
        playoutRing_.destroy();
        recordRing_.destroy();
        initialized_ = false;
        return 0;
    });
}

bool QtAudioDevice::start(AudioDeviceSink* sink) {
    if (!sink || running())
        return false;
    if (system().outputs().empty() || system().inputs().empty()) {
        // No sound card: both sides report a runtime error.
        sink->deviceEvent(kRecordingError, nullptr);
        sink->deviceEvent(kPlayoutError, nullptr);
        return false;
    }
    sink_ = sink; // a failure's events reach it too
    recordDroppedBytes_ = 0;
    const bool ok = Init() == 0 && InitPlayout() == 0 && InitRecording() == 0 && StartPlayout() == 0 &&
                    StartRecording() == 0;
    if (!ok)
        stop();
    return ok;
}

void QtAudioDevice::stop() {
    Terminate();
    sink_ = nullptr;
}

bool QtAudioDevice::loudspeaker() const {
    std::lock_guard r(routeLock_);
    return loudspeaker_;
}

int QtAudioDevice::SetLoudspeakerStatus(bool on) {
    return control([this, on] {
        {
            std::lock_guard r(routeLock_);
            loudspeaker_ = on;
        }
        // The route: what plays moves to the output that now stands for it.
        if (initialized_ && sessionActive_ && output_ && routeOutput(system().outputs()) != outputId_)
            openOutputStream();
        return 0;
    });
}

int QtAudioDevice::EnableBuiltInAEC(bool on) {
    return control([this, on] {
        if (builtInAec_ == on)
            return 0;
        // The streams are made again (and started again when they ran) for the other kind of processing.
        builtInAec_ = on;
        reinitUnit();
        return 0;
    });
}

int QtAudioDevice::SetAGC(bool on) {
    agc_ = on;
    return 0;
}

// The audio callbacks: atomics and rings only.

int64_t QtAudioDevice::render(char* data, int64_t bytes) {
    const int64_t request = std::min(bytes, kLargestRequest) & ~int64_t(1);
    lastPlayoutRequest_ = request;
    if (playing_ && !speakerMuted_ && !interrupted_) {
        int64_t handed = 0;
        if (int64_t(playoutRing_.count()) > request) {
            std::memcpy(data, playoutRing_.readPosition(), size_t(request));
            playoutRing_.consume(size_t(request));
            handed = request;
            playoutDelay_ = durationUs(handed);
        }
        wake();
        return handed;
    }
    const int64_t silence = std::min(bytes, kSilenceBytes);
    std::memset(data, 0, size_t(silence));
    return silence;
}

void QtAudioDevice::captured(const char* data, int64_t bytes) {
    if (!recording_ || interrupted_)
        return;
    bytes &= ~int64_t(1);
    if (bytes <= 0)
        return;
    int64_t atMost = largestPiece_.load(std::memory_order_relaxed);
    while (bytes > atMost && !largestPiece_.compare_exchange_weak(atMost, bytes, std::memory_order_relaxed)) {
    }
    const int64_t size = int64_t(recordRing_.size());
    if (bytes > size) {
        // Only the newest of a piece larger than the whole ring is kept.
        recordDroppedBytes_ += bytes - size;
        data += bytes - size;
        bytes = size;
    }
    if (bytes > int64_t(recordRing_.space())) {
        std::lock_guard r(recordReadLock_);
        const int64_t shortage = std::min(bytes - int64_t(recordRing_.space()), int64_t(recordRing_.count()));
        if (shortage > 0) {
            // Whole frames go, so that what stays is still aligned on samples.
            const int64_t dropped = std::min((shortage + kFrameBytes - 1) / kFrameBytes * kFrameBytes,
                                             int64_t(recordRing_.count()) & ~int64_t(1));
            recordRing_.consume(size_t(dropped));
            recordDroppedBytes_ += dropped;
        }
    }
    const int64_t length = std::min(bytes, int64_t(recordRing_.space())) & ~int64_t(1);
    if (length <= 0)
        return;
    if (microphoneMuted_)
        std::memset(recordRing_.writePosition(), 0, size_t(length));
    else
        std::memcpy(recordRing_.writePosition(), data, size_t(length));
    recordRing_.commit(size_t(length));
    recordingDelay_ = durationUs(length);
    wake();
}

// Hands the engine the recorded frames that are due: one per 10 ms since the last, with a short burst
// allowed, so that a piece of seconds is spoken at its own pace. A ring that stayed fuller than its pieces
// explain for a whole window holds a standing delay, dropped oldest first. True while frames wait.
bool QtAudioDevice::handRecorded(AudioDeviceSink* sink) {
    const auto now = std::chrono::steady_clock::now();
    if (recordPaced_ == std::chrono::steady_clock::time_point{}) {
        recordPaced_ = recordWindow_ = now;
        recordCredit_ = kRecordBurstFrames;
        recordLowest_ = int64_t(recordRing_.count());
    }
    const int64_t due = (now - recordPaced_) / std::chrono::milliseconds(10);
    recordPaced_ += due * std::chrono::milliseconds(10);
    recordCredit_ = std::min(recordCredit_ + due, kRecordBurstFrames);
    while (recordCredit_ > 0) {
        int16_t frame[kFrameSamples];
        {
            std::lock_guard r(recordReadLock_);
            if (recordRing_.count() < size_t(kFrameBytes))
                break;
            std::memcpy(frame, recordRing_.readPosition(), size_t(kFrameBytes));
            recordRing_.consume(size_t(kFrameBytes));
        }
        --recordCredit_;
        sink->recorded(frame, kFrameSamples);
    }
    std::lock_guard r(recordReadLock_);
    recordLowest_ = std::min(recordLowest_, int64_t(recordRing_.count()));
    if (now - recordWindow_ >= kTrimWindow) {
        // Paced, the ring runs down to about empty before each piece; only a piece longer than the window
        // keeps some of itself through it. Two frames spare the pacing's and the source's jitter.
        const int64_t largest = largestPiece_.exchange(0);
        const int64_t spoken =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - recordWindow_).count() *
            kBytesPerSecond / 1000;
        const int64_t explained =
            std::max<int64_t>(std::max(largest, largestBefore_) - spoken, 0) + 2 * kFrameBytes;
        if (recordLowest_ > explained) {
            const int64_t excess = (recordLowest_ - explained) / kFrameBytes * kFrameBytes;
            recordRing_.consume(size_t(excess));
            recordDroppedBytes_ += excess;
        }
        largestBefore_ = largest;
        recordWindow_ = now;
        recordLowest_ = int64_t(recordRing_.count());
    }
    return recordRing_.count() >= size_t(kFrameBytes);
}

// The render thread.

void QtAudioDevice::renderThread() {
    pthread_setname_np(pthread_self(), "AudioDev_Render");
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // Real-time priority where the system grants it; an ordinary thread otherwise.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    for (;;) {
        bool waiting = false;
        if (stopping_)
            return;
        {
            std::lock_guard g(lock_);
            if (stopping_)
                return;
            if (listChanged_.exchange(false))
                devicesChanged();
            AudioDeviceSink* sink = sink_;
            while (sink && playing_ && !interrupted_ &&
                   int64_t(playoutRing_.count()) <= 2 * lastPlayoutRequest_ &&
                   playoutRing_.space() >= size_t(kFrameBytes)) {
                auto* frame = reinterpret_cast<int16_t*>(playoutRing_.writePosition());
                sink->needPlayout(frame, kFrameSamples);
                playoutRing_.commit(size_t(kFrameBytes));
            }
            waiting = sink && recording_ && handRecorded(sink);
        }
        raise();
        // Frames of the microphone still waiting are handed on as they fall due.
        if (data_.try_acquire_for(std::chrono::milliseconds(waiting ? 10 : 10000)))
            while (data_.try_acquire()) {
            }
    }
}

// A route change: the device lists changed. An output or input in use that went away interrupts the
// device; it resumes when that device is back (for the system's default, when there is a default again).
void QtAudioDevice::devicesChanged() {
    log_(sessionActive_ ? "ADEVICE: kAudioSessionCategory_PlayAndRecord"
                        : "ADEVICE: kAudioSessionCategory_SoloAmbientSound");
    if (!initialized_)
        return;
    const auto outputs = system().outputs(), inputs = system().inputs();
    if (unitStarted_ && !interrupted_) {
        const bool gone = (output_ && !present(outputs, outputId_)) || (input_ && !present(inputs, inputId_));
        if (!gone)
            return;
        interrupted_ = true;
        stopUnit();
        events_.push_back(kInterruptBegins);
    }
    if (!interrupted_)
        return;
    const bool outputBack =
        !speakerInitialized_ || (outputWasDefault_ ? !outputs.empty() : present(outputs, outputId_));
    const bool inputBack =
        !microphoneInitialized_ || (inputWasDefault_ ? !inputs.empty() : present(inputs, inputId_));
    if (!outputBack || !inputBack)
        return;
    interrupted_ = false;
    if (startUnit())
        events_.push_back(kInterruptEnds);
    else
        interrupted_ = true;
}

} // namespace media
