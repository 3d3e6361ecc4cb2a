// The call's audio device on a real sound server: a PulseAudio daemon of the test's own
// (scripts/soundserver.sh) with two silent outputs, "Speakers" and the default "USB Headset", and a silent
// microphone. The server starts before anything of Qt Multimedia runs in this process (Qt binds to the
// server it finds first) and ends with it. Without pulseaudio the tests skip.
#include "media/qtaudio/qtaudiodevice.h"
#include "media/qtaudio/soundsystem.h"
#include "tests/media/qtaudio/devicesink.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QString scripts() {
    return tivra::test::sourceDir() + QStringLiteral("/scripts");
}

// Runs a command of the sound server's helpers (with the server's address in the environment); its output.
std::string helper(const QString& command) {
    QProcess p;
    p.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("source '%1/soundserver.sh' && %2").arg(scripts(), command)});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return "failed: " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

class SoundServer final : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!dir_->isValid())
            return;
        QProcess p;
        p.start(QStringLiteral("bash"),
                {scripts() + QStringLiteral("/soundserver.sh"), QStringLiteral("start"), dir_->path()});
        if (!p.waitForFinished(20000) || p.exitCode() != 0) {
            why = p.readAllStandardError().toStdString();
            return;
        }
        const QStringList said = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (said.size() != 2)
            return;
        qputenv("PULSE_SERVER", said[0].toUtf8());
        pid_ = said[1];
        running = true;
    }
    void TearDown() override {
        if (!pid_.isEmpty())
            QProcess::execute(QStringLiteral("bash"),
                              {scripts() + QStringLiteral("/soundserver.sh"), QStringLiteral("stop"), pid_});
        dir_.reset();
    }
    static inline bool running = false;
    static inline std::string why;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString pid_;
};

[[maybe_unused]] const auto* server = ::testing::AddGlobalTestEnvironment(new SoundServer);

// Waits up to 10 s for `done`, looking every 20 ms.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The outputs whose streams this server plays now, by name (one entry for each stream).
std::vector<std::string> playingOn() {
    const std::string sinks = helper(QStringLiteral("pactl list short sinks")),
                      streams = helper(QStringLiteral("pactl list short sink-inputs"));
    std::vector<std::string> out;
    for (const QString& stream : QString::fromStdString(streams).split('\n', Qt::SkipEmptyParts)) {
        const QString sink = stream.split('\t').value(1);
        for (const QString& row : QString::fromStdString(sinks).split('\n', Qt::SkipEmptyParts))
            if (row.split('\t').value(0) == sink)
                out.push_back(row.split('\t').value(1).toStdString());
    }
    return out;
}

bool listed(const std::vector<media::SoundDeviceInfo>& devices, const std::string& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SoundServer::running)
            GTEST_SKIP() << "no sound server could be started here: " << SoundServer::why;
    }
    void TearDown() override {
        // Every test leaves both outputs as it found them.
        for (const char* name : {"speakers", "headset"})
            if (helper(QStringLiteral("pactl list short sinks")).find(name) == std::string::npos)
                helper(QStringLiteral("soundserver_load_output %1").arg(QLatin1String(name)));
    }
};

// The system's devices as the call sees them, and a device unplugged and plugged back is heard as a change
// of the lists (Qt's own watcher says nothing of it on this server).
TEST_F(SoundServerTest, TheServersDevicesAreListedAndAnUnpluggedOutputIsHeard) {
    media::QtSoundSystem system;
    const auto outputs = system.outputs();
    ASSERT_EQ(outputs.size(), 2u);
    for (const auto& d : outputs)
        EXPECT_EQ(d.name, d.id == "speakers" ? "Speakers" : "USB Headset") << d.id;
    EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(),
                            [](const auto& d) { return d.id == "headset" && d.isDefault; }));
    EXPECT_TRUE(listed(system.inputs(), "mic"));

    std::atomic<int> changes{0};
    system.setDevicesChanged([&] { ++changes; });
    ASSERT_EQ(helper(QStringLiteral("soundserver_unload speakers")), "");
    EXPECT_TRUE(eventually([&] { return changes > 0; })) << "no word of the unplugged output";
    EXPECT_FALSE(listed(system.outputs(), "speakers"));
    const int before = changes;
    ASSERT_EQ(helper(QStringLiteral("soundserver_load_output speakers")), "");
    EXPECT_TRUE(eventually([&] { return changes > before; })) << "no word of the output plugged back";
    EXPECT_TRUE(listed(system.outputs(), "speakers"));
    system.setDevicesChanged({});
}

// A call's sound: on the default output first, on the speakers with the loudspeaker, back without it; the
// output in use unplugged interrupts the call (8062), plugged back it resumes there (8063) and plays again.
TEST_F(SoundServerTest, TheLoudspeakerMovesTheSoundAndAnUnpluggedOutputInterruptsUntilItIsBack) {
    std::mutex logLock;
    std::vector<std::string> log;
    media::QtAudioDevice device({}, [&](const std::string& line) {
        std::lock_guard g(logLock);
        log.push_back(line);
    });
    testsupport::DeviceSink sink;
    ASSERT_TRUE(device.start(&sink));
    const auto played = [&] {
        std::lock_guard g(sink.lock);
        return sink.played;
    };
    const auto recorded = [&] {
        std::lock_guard g(sink.lock);
        return sink.recordedSamples.size();
    };
    const auto playsMore = [&] {
        const int now = played();
        return eventually([&] { return played() > now + 10; });
    };
    const auto on = [&](const char* name) {
        return eventually([&] { return playingOn() == std::vector<std::string>{name}; });
    };
    EXPECT_TRUE(on("headset"));
    EXPECT_TRUE(playsMore());
    EXPECT_TRUE(eventually([&] { return recorded() >= 1600; })) << "the microphone records";

    device.setLoudspeaker(true);
    EXPECT_EQ(device.openOutput(), "speakers");
    EXPECT_TRUE(on("speakers"));
    EXPECT_TRUE(playsMore());
    device.setLoudspeaker(false);
    EXPECT_EQ(device.openOutput(), "headset");
    EXPECT_TRUE(on("headset"));
    EXPECT_TRUE(playsMore());

    device.setLoudspeaker(true);
    EXPECT_TRUE(on("speakers"));
    ASSERT_EQ(helper(QStringLiteral("soundserver_unload speakers")), "");
    EXPECT_TRUE(eventually([&] { return device.interrupted(); })) << "the unplugged output interrupts";
    EXPECT_TRUE(sink.waitFor([&] { return sink.events == std::vector<int>{8062}; }));
    EXPECT_TRUE(playingOn().empty()) << "nothing plays meanwhile";
    ASSERT_EQ(helper(QStringLiteral("soundserver_load_output speakers")), "");
    EXPECT_TRUE(eventually([&] { return !device.interrupted(); })) << "plugged back, the call resumes";
    EXPECT_TRUE(sink.waitFor([&] { return sink.events == (std::vector<int>{8062, 8063}); }));
    EXPECT_TRUE(on("speakers"));
    EXPECT_TRUE(playsMore());
    const size_t heard = recorded();
    EXPECT_TRUE(eventually([&] { return recorded() >= heard + 1600; })) << "the microphone records again";
    device.stop();
    EXPECT_TRUE(eventually([] { return playingOn().empty(); }));
    std::lock_guard g(logLock);
    EXPECT_TRUE(std::count(log.begin(), log.end(), "ADEVICE: kAudioSessionCategory_PlayAndRecord") >= 2);
}

// An output opened mid-call (each loudspeaker switch opens one) fills its buffer at once, from silence and
// then from the call at its own pace. It plays the call within half a second and whole: the engine's
// frames (here numbered sample by sample) one after the other, with no silence put between them.
TEST_F(SoundServerTest, AnOutputOpenedMidCallPlaysTheCallAtOnceAndWhole) {
    media::QtAudioDevice device({}, [](const std::string&) {});
    testsupport::DeviceSink sink;
    ASSERT_TRUE(device.start(&sink));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("speakers.raw"));
    QProcess recorder;
    recorder.start(QStringLiteral("parecord"),
                   {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20"),
                    QStringLiteral("--device=speakers.monitor"), QStringLiteral("--rate=16000"),
                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), file});
    ASSERT_TRUE(recorder.waitForStarted());
    const auto recorded = [&] { return QFileInfo(file).size() / 2; };
    ASSERT_TRUE(eventually([&] { return recorded() >= 3200; })) << "the speakers' monitor records";
    const qint64 switchedAt = recorded();
    device.setLoudspeaker(true);
    ASSERT_TRUE(eventually([&] { return recorded() >= switchedAt + 24000; }));
    recorder.terminate();
    recorder.waitForFinished();
    device.stop();

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    std::vector<int16_t> x(size_t(bytes.size() / 2));
    std::memcpy(x.data(), bytes.constData(), x.size() * 2);
    const auto first = std::find_if(x.begin() + switchedAt, x.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, x.end()) << "nothing played on the speakers";
    EXPECT_LE(first - (x.begin() + switchedAt), 8000) << "the call is on the speakers within half a second";
    // A quarter of a second on, while the buffer fills (a silence of a few blocks in it), the engine's
    // numbering runs on sample by sample: nothing made up, nothing left out, no gap.
    ASSERT_GT(x.end() - first, 16000);
    int breaks = 0, silent = 0;
    for (auto at = first + 4000; at + 1 < x.end(); ++at) {
        silent += *at == 0 && at[1] == 0;
        breaks += uint16_t(at[1] - at[0]) != 1;
    }
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(breaks, 0) << "every frame the engine made is played, in order";
}

// The microphone reaches the engine whole: three seconds of it within ten, none of it dropped. The
// microphone here is a source that can gather up to two seconds, as a sound card's can, and hands them
// over at once.
TEST_F(SoundServerTest, TheMicrophoneReachesTheEngineWhole) {
    media::QtSoundSystem system;
    ASSERT_EQ(helper(QStringLiteral("soundserver_unload mic && pactl load-module module-sine-source "
                                    "source_name=mic rate=16000 frequency=600 >/dev/null")),
              "");
    // The test's own microphone comes back however the test ends.
    const std::unique_ptr<void, void (*)(void*)> restore(&system, [](void*) {
        helper(
            QStringLiteral("soundserver_unload mic && pactl load-module module-null-source source_name=mic "
                           "rate=16000 channels=1 \"description='Headset Microphone'\" >/dev/null"));
    });
    ASSERT_TRUE(eventually([&] { return listed(system.inputs(), "mic"); }));
    media::QtAudioDevice device({}, [](const std::string&) {});
    testsupport::DeviceSink sink;
    const auto samples = [&] {
        std::lock_guard g(sink.lock);
        return sink.recordedSamples.size();
    };
    ASSERT_TRUE(device.start(&sink));
    ASSERT_TRUE(eventually([&] { return samples() >= 1600; })) << "nothing recorded";
    EXPECT_TRUE(eventually([&] { return samples() >= 3 * 16000; }))
        << "of ten seconds of the microphone the engine was handed " << samples() << " samples";
    EXPECT_EQ(device.recordingDropped(), 0) << "frames of the microphone dropped";
    device.stop();
}

// A microphone that delivers promptly is handed over in 20 ms pieces: the device's recording delay (its
// last piece and the stream's buffer) comes to two of them (a busy machine may join two pieces now and then).
TEST_F(SoundServerTest, APromptMicrophoneComesInShortPieces) {
    media::QtAudioDevice device({}, [](const std::string&) {});
    testsupport::DeviceSink sink;
    ASSERT_TRUE(device.start(&sink));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard g(sink.lock);
        return sink.recordedSamples.size() >= 16000;
    })) << "a second of the microphone";
    EXPECT_TRUE(eventually([&] { return device.recordingDelayMs() <= 40; }))
        << "the recording's delay stays at " << device.recordingDelayMs() << " ms";
    EXPECT_EQ(device.recordingDropped(), 0);
    device.stop();
}

} // namespace
