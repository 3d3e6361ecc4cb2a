#include "media/qtaudio/soundsystem.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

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

QAudioDevice byId(const QList<QAudioDevice>& devices, const std::string& id) {
    for (const QAudioDevice& d : devices)
        if (d.id().toStdString() == id)
            return d;
    return {};
}

int64_t bufferUs(qsizetype bytes) {
    return int64_t(bytes) * 1000000 / (16000 * 2);
}

// The output pulls: each read is answered by the stream's function.
class PullDevice final : public QIODevice {
public:
    explicit PullDevice(SoundSystem::Pull pull) : pull_(std::move(pull)) { open(QIODevice::ReadOnly); }
    qint64 readData(char* data, qint64 maxSize) override { return pull_(data, maxSize & ~qint64(1)); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundSystem::Pull pull_;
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
    run([this, &listener] { listener_ = std::move(listener); });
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
