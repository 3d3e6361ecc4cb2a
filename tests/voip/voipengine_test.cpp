/*
 * Starts the whole engine on WAV files and a temporary documents directory. SetUp() writes a
 * parameters file that names an empty microphone recording, and the engine's parameters are loaded
 * from it. The documents path, parameters, clock and trace filter belong to the process, not to
 * one engine, so a test's settings can reach the next one unless they are reset.
 */
#include "voip/voipimpl.h"

#include "tests/voip/mediafixtures.h"
#include "voip/base/logging.h"
#include "voip/base/stream.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"
#include "voip/enginetrace.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <regex>

namespace {

class VoIPEngineTest : public ::testing::Test {
protected:
    // The documents path comes first, because writeParams() asks for a file path that depends on
    // it.
    void SetUp() override {
        voip::SetDocumentsPath(dir.path().toStdString());
        const std::string mic = dir.filePath("mic.wav").toStdString();
        testsupport::writeWav(mic, 16000, {});
        writeParams("{\"audioFileMic\": \"" + mic + "\"}");
    }
    // A test's fake clock is a local and is gone by now, so the pointer to it must be dropped.
    void TearDown() override {
        voip::ResetVoipParams();
        talk_base::SetClock(nullptr);
    }
    // Replaces the whole file, so a test that wants other parameters calls it before creating the
    // engine.
    void writeParams(const std::string& text) {
        QFile params(QString::fromStdString(voip::GetVoipParamsFilePath()));
        ASSERT_TRUE(params.open(QIODevice::WriteOnly | QIODevice::Truncate));
        params.write(text.c_str());
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(VoIPEngineTest, TheEngineStartsWithBothWrappersAndReportsItsDevices) {
    std::unique_ptr<voip::VoIP> engine(voip::CreateVoIP());
    ASSERT_TRUE(engine);
    // Voice engine, microphone and speaker (the files), video engine without a camera.
    EXPECT_EQ(engine->GetDeviceStatus(), 0xD07);
    int count = -1;
    ASSERT_EQ(engine->GetAudioDeviceCount(voip::kMicrophone, &count), voip::kOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(engine->GetAudioDeviceName(voip::kSpeaker, 0, nullptr, 0, nullptr, 0), voip::kOk);
    // Eight bytes hold seven characters and the terminator; a cut name still returns kOk.
    char name[8], id[64];
    ASSERT_EQ(engine->GetAudioDeviceName(voip::kSpeaker, 0, name, sizeof name, id, sizeof id), voip::kOk);
    EXPECT_EQ(std::string(name), "File sp"); // cut to the buffer
    EXPECT_EQ(engine->SetAudioDevice(voip::kSpeaker, ""), voip::kOk);
    EXPECT_EQ(engine->SetAudioDevice(voip::kSpeaker, id), voip::kOk);
    EXPECT_EQ(engine->SetAudioDevice(voip::kSpeaker, "elsewhere"), voip::kBadArgument);
    EXPECT_EQ(engine->SetAudioDeviceMute(voip::kMicrophone, true), voip::kOk);
    bool mute = false;
    EXPECT_EQ(engine->GetAudioDeviceMute(voip::kMicrophone, &mute), voip::kOk);
    EXPECT_TRUE(mute);
    EXPECT_EQ(engine->ReservedA(), voip::kAbsent);
    voip::VoIP_Call* call = engine->CreateCall("peer");
    ASSERT_NE(call, nullptr);
    engine->DeleteCall(call);
}

TEST_F(VoIPEngineTest, TheDeviceStatusIsKeptForThirtySeconds) {
    // Declared before the engine, so it is destroyed after it.
    talk_base::FakeClock clock;
    clock.SetTime(1000);
    talk_base::SetClock(&clock);
    voip::VoIPimpl engine;
    // The engine is built by hand here so that a camera can be set before StartUp(); the
    // parameters must then be loaded explicitly.
    ASSERT_EQ(voip::LoadVoipParams(), 1);
    engine.setCameras(std::make_unique<testsupport::OneCamera>(vie::CaptureCapability{352, 288, 30}));
    ASSERT_EQ(engine.StartUp(nullptr), 0);
    // 0x200 more than the 0xD07 of the engine without a camera. This first call also starts the
    // thirty seconds.
    EXPECT_EQ(engine.GetDeviceStatus(), 0xF07);
    // A change within the thirty seconds is not seen.
    ASSERT_EQ(engine.SetVideoDevice("cam0"), voip::kOk);
    engine.voe()->engine()->Terminate();
    clock.AdvanceTime(29000);
    EXPECT_EQ(engine.GetDeviceStatus(), 0xF07);
    // 29000 + 1000 ms reaches thirty seconds exactly, and that already counts as expired. The
    // fresh value lacks 0x006 after Terminate().
    clock.AdvanceTime(1000);
    EXPECT_EQ(engine.GetDeviceStatus(), 0xF01);
}

TEST_F(VoIPEngineTest, AnUnreadableParametersFileStopsTheEngine) {
    writeParams("{ not json");
    EXPECT_EQ(voip::CreateVoIP(), nullptr);
    char text[1024];
    EXPECT_EQ(voip::GetEngineBuildString(text, sizeof text), 0);
    EXPECT_STREQ(text, "Engine build date: 'Jan 28 2013' time:'13:22:49\n");
    EXPECT_STREQ(voip::GetVersion(), "voip ios release version:1.6.1.19");
    EXPECT_STREQ(voip::GetClientVersion(), "");
}

// The engines' trace as every engine sets it up: no level passes and nothing is written; once a level is
// let through, a line at it goes to standard output whole, one line a message.
TEST_F(VoIPEngineTest, TheTraceLetsNothingThroughUntilALevelIsAllowedAndTransportLinesNameTheirThread) {
    const voip::PlatformObjects none;
    std::unique_ptr<voip::VoIP> engine(voip::CreateVoIP(&none));
    ASSERT_TRUE(engine);
    EXPECT_EQ(voip::Trace::LevelFilter(), voip::kTraceNone);
    EXPECT_EQ(voip::Trace::Callback(), &voip::TraceCallbackVE::instance());
    testing::internal::CaptureStdout();
    voip::Trace::Add(voip::kTraceError, "not %s", "shown");
    // The filter is a set of bits, not a threshold: a level passes only if its own bit is in it.
    voip::Trace::SetLevelFilter(voip::kTraceWarning | voip::kTraceError);
    EXPECT_TRUE(voip::Trace::ShouldAdd(voip::kTraceError));
    EXPECT_FALSE(voip::Trace::ShouldAdd(voip::kTraceStateInfo));
    voip::Trace::Add(voip::kTraceStateInfo, "filtered out");
    voip::Trace::Add(voip::kTraceError, "channel %d: %s", 3, "no device");
    // A message is cut to 1023 characters and the newline is added after the cut.
    voip::Trace::Add(voip::kTraceWarning, "%s", std::string(3000, 'x').c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "channel 3: no device\n" + std::string(1023, 'x') + "\n");
    // The next engine sets the filter back.
    engine.reset();
    // The old engine is destroyed first; passing the new one straight to reset() would have both
    // alive at once.
    engine.reset(voip::CreateVoIP());
    EXPECT_EQ(voip::Trace::LevelFilter(), voip::kTraceNone);

    // The transport's lines, as every engine sets them up: the time, then the thread that wrote them.
    struct Lines : talk_base::StreamInterface {
        std::string text;
        bool Write(const void* data, size_t len) override {
            text.append(static_cast<const char*>(data), len);
            return true;
        }
        size_t Read(void*, size_t) override { return 0; }
        void Close() override {}
    } lines;
    talk_base::LogMessage::AddLogToStream(&lines, talk_base::LS_INFO);
    talk_base::Thread worker("transport_work");
    ASSERT_TRUE(worker.Start());
    // Invoke() waits for the worker, so the line carries the worker's name and is complete before
    // the stream is removed.
    worker.Invoke([] { TLOG(LS_INFO) << "a line"; });
    worker.Stop();
    talk_base::LogMessage::RemoveLogToStream(&lines);
    // The anchors demand exactly one line: starting and stopping the thread must log nothing at
    // this level.
    EXPECT_TRUE(
        std::regex_search(lines.text, std::regex(R"(^\[[0-9]+\] \[transport_work\] info .*: a line\n$)")))
        << lines.text;
}
