#include "media/qtaudio/soundsystem.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace media {

namespace {

QAudioFormat callFormat() {
    QAudioFormat f;
    f.setSampleRate(16000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

std::vector<SoundDeviceInfo> listed(const QList<QAudioDevice>& devices) {
    std::vector<SoundDeviceInfo> out;
    for (const QAudioDevice& d : devices)
        out.push_back({d.id().toStdString(), d.description().toStdString(), d.isDefault()});
    return out;
}

// What the device watch compares: every output's and input's id and whether it is the default.
std::string fingerprint() {
    std::string f;
    for (auto list : {&QMediaDevices::audioOutputs, &QMediaDevices::audioInputs}) {
        for (const QAudioDevice& d : list()) {
            f += d.id().toStdString();
            f += d.isDefault() ? "*\n" : "\n";
        }
        f += "|";
    }
    return f;
}

QAudioDevice byId(const QList<QAudioDevice>& devices, const std::string& id) {
    for (const QAudioDevice& d : devices)
        if (d.id().toStdString() == id)
            return d;
    return {};
}

int64_t bufferUs(qsizetype bytes) {
    return int64_t(bytes) * 1000000 / (16000 * 2);
}

// The recording asks for 20 ms pieces: without a size the sound server hands a source that can deliver
// promptly over in pieces of 50 ms. (A source that gathers seconds still hands them over at once.)
constexpr qsizetype kInputFragmentBytes = 640;

// Silence handed to an output whose stream has nothing yet: 10 ms.
constexpr qint64 kGapBytes = 320;
// A new output is handed silence for its first moments, while it fills its buffer; then, until a second
// has gone by, no more of the call than the time it has run, and a block ahead.
constexpr qint64 kSilentMs = 60;
constexpr qint64 kPacedMs = 1000;
constexpr qint64 kAheadBytes = 1024;

// The output pulls: each read is answered by the stream's function. Qt takes a read that gives nothing
// as the end of the sound: the output goes idle and never asks again. So a stream that has nothing yet
// (the call's first moment, or the engine a little late) is handed a short silence instead.
// A new output fills its whole buffer at once. Taken from the call, that would ask the engine for a tenth
// of a second or more in a moment, more than its jitter buffer holds, and it would make up the rest (the
// speech decoder then takes a second to sound right again: each loudspeaker switch opens a new output).
// So the first buffer is silence, and the call goes at its own pace from the start.
class PullDevice final : public QIODevice {
public:
    explicit PullDevice(SoundSystem::Pull pull) : pull_(std::move(pull)) { open(QIODevice::ReadOnly); }
    qint64 readData(char* data, qint64 maxSize) override {
        maxSize &= ~qint64(1);
        if (maxSize <= 0)
            return 0;
        if (!clock_.isValid())
            clock_.start();
        qint64 wanted = maxSize;
        if (const qint64 ms = clock_.elapsed(); ms < kSilentMs)
            wanted = 0;
        else if (ms < kPacedMs)
            wanted = std::min(wanted, (ms * 32 + kAheadBytes - fromCall_) & ~qint64(1));
        const qint64 handed = wanted > 0 ? pull_(data, wanted) : 0;
        if (handed > 0) {
            fromCall_ += handed;
            return handed;
        }
        const qint64 gap = std::min(maxSize, kGapBytes);
        std::memset(data, 0, size_t(gap));
        return gap;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundSystem::Pull pull_;
    QElapsedTimer clock_;
    qint64 fromCall_ = 0; // bytes of the call handed out
};

class QtStream final : public SoundStream {
public:
    QtStream(QtSoundSystem& system) : system_(system) {}
    ~QtStream() override {
        // Qt's objects go on their own thread.
        system_.run([this] {
            if (sink)
                sink->stop();
            if (source)
                source->stop();
            sink.reset();
            source.reset();
            pull.reset();
        });
    }
    int64_t latencyUs() const override { return latency; }

    QtSoundSystem& system_;
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<PullDevice> pull;
    int64_t latency = 0;
};

} // namespace

QtSoundSystem::QtSoundSystem() : thread_(std::make_unique<QThread>()), context_(std::make_unique<QObject>()) {
    thread_->setObjectName(QStringLiteral("AudioDevice_Qt"));
    context_->moveToThread(thread_.get());
    thread_->start();
    run([this] {
        auto* watcher = new QMediaDevices(context_.get());
        auto changed = [this] {
            if (listener_)
                listener_();
        };
        QObject::connect(watcher, &QMediaDevices::audioOutputsChanged, context_.get(), changed);
        QObject::connect(watcher, &QMediaDevices::audioInputsChanged, context_.get(), changed);
        // Qt's lists follow the system, but its watcher does not say so on every system (on a PulseAudio
        // server a device plugged in or out changes the lists without a word): while someone listens, the
        // lists are also looked at a few times a second, and a difference is a change.
        watch_ = new QTimer(context_.get());
        watch_->setInterval(kWatchMs);
        QObject::connect(watch_, &QTimer::timeout, context_.get(), [this, changed] {
            std::string now = fingerprint();
            if (now == seen_)
                return;
            seen_ = std::move(now);
            changed();
        });
    });
}

QtSoundSystem::~QtSoundSystem() {
    run([this] { context_.reset(); });
    thread_->quit();
    thread_->wait();
}

void QtSoundSystem::run(const std::function<void()>& work) {
    if (QThread::currentThread() == thread_.get())
        work();
    else
        QMetaObject::invokeMethod(context_.get(), work, Qt::BlockingQueuedConnection);
}

std::vector<SoundDeviceInfo> QtSoundSystem::outputs() {
    return listed(QMediaDevices::audioOutputs());
}

std::vector<SoundDeviceInfo> QtSoundSystem::inputs() {
    return listed(QMediaDevices::audioInputs());
}

void QtSoundSystem::setDevicesChanged(std::function<void()> listener) {
    run([this, &listener] {
        listener_ = std::move(listener);
        if (listener_) {
            seen_ = fingerprint();
            watch_->start();
        } else {
            watch_->stop();
        }
    });
}

namespace {

// Opens a stream on the device with this id in the list, on the sound system's thread; null when the
// device is gone or `start` fails.
template <class Start>
std::unique_ptr<SoundStream> openOn(QtSoundSystem& system, QList<QAudioDevice> (*list)(),
                                    const std::string& id, Start start) {
    auto stream = std::make_unique<QtStream>(system);
    bool ok = false;
    system.run([&] {
        const QAudioDevice device = byId(list(), id);
        ok = !device.isNull() && start(*stream, device);
    });
    return ok ? std::move(stream) : nullptr;
}

} // namespace

std::unique_ptr<SoundStream> QtSoundSystem::openOutput(const std::string& id, Pull pull) {
    return openOn(*this, &QMediaDevices::audioOutputs, id, [&](QtStream& stream, const QAudioDevice& device) {
        stream.sink = std::make_unique<QAudioSink>(device, callFormat());
        stream.pull = std::make_unique<PullDevice>(std::move(pull));
        stream.sink->start(stream.pull.get());
        stream.latency = bufferUs(stream.sink->bufferSize());
        return stream.sink->error() == QAudio::NoError;
    });
}

std::unique_ptr<SoundStream> QtSoundSystem::openInput(const std::string& id, Push push) {
    return openOn(*this, &QMediaDevices::audioInputs, id, [&](QtStream& stream, const QAudioDevice& device) {
        stream.source = std::make_unique<QAudioSource>(device, callFormat());
        stream.source->setBufferSize(kInputFragmentBytes);
        QIODevice* capture = stream.source->start();
        if (!capture)
            return false;
        stream.latency = bufferUs(stream.source->bufferSize());
        QObject::connect(capture, &QIODevice::readyRead, capture, [capture, push = std::move(push)] {
            const QByteArray data = capture->readAll();
            if (!data.isEmpty())
                push(data.constData(), data.size());
        });
        return true;
    });
}

} // namespace media
