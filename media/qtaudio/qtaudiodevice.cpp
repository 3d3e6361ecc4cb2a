#include "media/qtaudio/qtaudiodevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>

#include <cstring>

namespace media {

namespace {

constexpr int kFrameBytes = kFrameSamples * 2;

QAudioFormat callFormat() {
    QAudioFormat f;
    f.setSampleRate(kEngineRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// The playout side pulls: each read is answered by the engine's next frames.
class PlayoutSource final : public QIODevice {
public:
    explicit PlayoutSource(std::atomic<AudioDeviceSink*>& sink) : sink_(sink) { open(QIODevice::ReadOnly); }
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 done = 0;
        while (maxSize - done >= kFrameBytes) {
            int16_t frame[kFrameSamples] = {};
            if (AudioDeviceSink* sink = sink_)
                sink->needPlayout(frame, kFrameSamples);
            std::memcpy(data + done, frame, kFrameBytes);
            done += kFrameBytes;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return kFrameBytes * 10 + QIODevice::bytesAvailable(); }

private:
    std::atomic<AudioDeviceSink*>& sink_;
};

} // namespace

// The Qt objects of a running device, made and destroyed on the device's thread.
struct QtAudioDevice::Streams {
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<QAudioSink> output;
    std::unique_ptr<PlayoutSource> playout;
    QIODevice* capture = nullptr;
    QByteArray pending;
};

QtAudioDevice::QtAudioDevice() = default;

QtAudioDevice::~QtAudioDevice() {
    stop();
}

std::unique_ptr<AudioDevice> QtAudioDevice::create() {
    return std::make_unique<QtAudioDevice>();
}

int QtAudioDevice::playoutDevices() const {
    return int(QMediaDevices::audioOutputs().size());
}

int QtAudioDevice::recordingDevices() const {
    return int(QMediaDevices::audioInputs().size());
}

bool QtAudioDevice::deviceName(bool playout, int index, std::string& name, std::string& id) const {
    const auto devices = playout ? QMediaDevices::audioOutputs() : QMediaDevices::audioInputs();
    if (index < 0 || index >= devices.size())
        return false;
    name = devices[index].description().toStdString();
    id = devices[index].id().toStdString();
    return true;
}

bool QtAudioDevice::selectPlayout(int index) {
    if (index < 0 || index >= playoutDevices())
        return false;
    playoutIndex_ = index;
    return true;
}

bool QtAudioDevice::selectRecording(int index) {
    if (index < 0 || index >= recordingDevices())
        return false;
    recordingIndex_ = index;
    return true;
}

bool QtAudioDevice::start(AudioDeviceSink* sink) {
    if (running_ || !sink)
        return false;
    const auto inputs = QMediaDevices::audioInputs();
    const auto outputs = QMediaDevices::audioOutputs();
    if (inputs.isEmpty() || outputs.isEmpty()) {
        // No sound card: both sides report a runtime error.
        sink->deviceEvent(10020, nullptr);
        sink->deviceEvent(10019, nullptr);
        return false;
    }
    const QAudioDevice input = inputs.value(recordingIndex_, inputs.first());
    const QAudioDevice output = outputs.value(playoutIndex_, outputs.first());
    sink_ = sink;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("AudioDevice_Render"));
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
    streams_ = new Streams;
    bool started = false;
    QMetaObject::invokeMethod(
        context_.get(),
        [this, input, output, &started] {
            Streams& s = *streams_;
            s.source = std::make_unique<QAudioSource>(input, callFormat());
            s.output = std::make_unique<QAudioSink>(output, callFormat());
            s.playout = std::make_unique<PlayoutSource>(sink_);
            s.capture = s.source->start();
            s.output->start(s.playout.get());
            started = s.capture != nullptr;
            if (!s.capture)
                return;
            QObject::connect(s.capture, &QIODevice::readyRead, s.capture, [this] {
                Streams& st = *streams_;
                st.pending += st.capture->readAll();
                while (st.pending.size() >= kFrameBytes) {
                    int16_t frame[kFrameSamples];
                    std::memcpy(frame, st.pending.constData(), kFrameBytes);
                    st.pending.remove(0, kFrameBytes);
                    if (AudioDeviceSink* s = sink_)
                        s->recorded(frame, kFrameSamples);
                }
            });
        },
        Qt::BlockingQueuedConnection);
    if (!started) {
        stop();
        sink->deviceEvent(10020, nullptr);
        return false;
    }
    running_ = true;
    return true;
}

void QtAudioDevice::stop() {
    running_ = false;
    sink_ = nullptr;
    if (!thread_)
        return;
    Streams* streams = streams_;
    streams_ = nullptr;
    // The Qt objects go on their own thread.
    QMetaObject::invokeMethod(
        context_.get(), [streams] { delete streams; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    context_.reset();
    thread_.reset();
}

void QtAudioDevice::interrupt(bool interrupted) {
    if (AudioDeviceSink* sink = sink_)
        sink->deviceEvent(interrupted ? 8062 : 8063, nullptr);
}

} // namespace media
