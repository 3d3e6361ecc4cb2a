/*
 * Runs VoEWrap with WAV files in place of the microphone and speaker, and checks its device calls,
 * the application data it sends and receives, and the engine events it passes on. The fixture
 * writes a parameter file into a temporary documents folder and loads it before a test builds its
 * wrapper, because Init takes the audio files from those parameters. They live outside the
 * wrapper, so they are reset after each test. Outgoing packets are recorded by the transport,
 * which lets a test read their bytes and feed them back as if a peer had sent them.
 */
#include "voip/voewrap.h"

#include "tests/voip/mediafixtures.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using voip::VoEWrap;

namespace {

struct RecordingTransport : voip::IExternalTransport {
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
    int appData = 0;
    bool SendPacket(int kind, int, const void* data, int length) override {
        // The bytes are copied, so a test can read them after SendPacket has returned.
        sent.emplace_back(kind, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                     static_cast<const uint8_t*>(data) + length));
        return true;
    }
    void OnRtcpAppData(int, int, unsigned char, unsigned int, const void*, unsigned int) override {
        ++appData;
    }
};

struct Events : voip::IVoEDeviceObserver {
    std::vector<std::string> seen;
    void OnDeviceListChange() override { seen.push_back("list"); }
    void OnDeviceVolumeChange(int type, float v) override {
        // The volume is cut to tenths, so 0.5 is recorded as 5 and the strings compare exactly.
        seen.push_back("volume " + std::to_string(type) + " " + std::to_string(int(v * 10)));
    }
    void OnDeviceMuteChange(int type, bool mute) override {
        seen.push_back("mute " + std::to_string(type) + " " + std::to_string(mute));
    }
    void OnDeviceError(int type, int error) override {
        seen.push_back("error " + std::to_string(type) + " " + std::to_string(error));
    }
    void OnDeviceInterrupt(int type, bool on) override {
        seen.push_back("interrupt " + std::to_string(type) + " " + std::to_string(on));
    }
};

class VoEWrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path comes first, since LoadVoipParams takes no argument and has to find the file in
        // this folder.
        voip::SetDocumentsPath(dir.path().toStdString());
        // A 16 kHz mono WAV file of silence for the microphone.
        const std::string mic = dir.filePath("mic.wav").toStdString();
        // 1600 zero samples at 16000 Hz make 0.1 s of silence.
        testsupport::writeWav(mic, 16000, std::vector<int16_t>(1600));
        QFile params(dir.filePath("voip.korvel.txt"));
        ASSERT_TRUE(params.open(QIODevice::WriteOnly));
        // The two audio files are given as full paths but the trace as a bare name, which must end
        // up in the documents folder.
        params.write(QByteArray("{\"audioFileMic\": \"") + mic.c_str() + "\", \"audioFileSpk\": \"" +
                     dir.filePath("spk.wav").toUtf8() + "\", \"apmFileTrace\": \"apm.wav\"}");
        // Closing flushes the text to disk before it is loaded on the next line.
        params.close();
        ASSERT_EQ(voip::LoadVoipParams(), 1);
    }
    void TearDown() override { voip::ResetVoipParams(); }
    // The folder and the files in it are deleted with the fixture, after TearDown has run.
    QTemporaryDir dir;
};

} // namespace

TEST_F(VoEWrapTest, AudioFilesTakeTheDevicesPlaceAndTheTraceGoesToDocuments) {
    VoEWrap wrap;
    int count = 0;
    EXPECT_EQ(wrap.GetDeviceCount(0, &count), voip::kAbsent);
    ASSERT_EQ(wrap.Init(), voip::kOk);
    EXPECT_EQ(wrap.Init(), voip::kAlreadyDone);
    EXPECT_TRUE(dynamic_cast<voe::FileAudioDevice*>(wrap.engine()->device()));
    // Both output files must exist as soon as Init returns, before any channel is created.
    EXPECT_TRUE(QFile::exists(dir.filePath("apm.wav")));
    EXPECT_TRUE(QFile::exists(dir.filePath("spk.wav")));

    ASSERT_EQ(wrap.GetDeviceCount(0, &count), voip::kOk);
    EXPECT_EQ(count, 1);
    // Device types 0 and 1 are used in this test; 2 is refused here and in SetDevice below.
    EXPECT_EQ(wrap.GetDeviceCount(2, &count), voip::kBadArgument);
    std::string name, id;
    ASSERT_EQ(wrap.GetDeviceName(1, 0, name, id), voip::kOk);
    EXPECT_EQ(wrap.SetDevice(1, id), voip::kOk);
    EXPECT_EQ(wrap.SetDevice(1, ""), voip::kOk);
    EXPECT_EQ(wrap.SetDevice(1, "no such device"), voip::kBadArgument);
    EXPECT_EQ(wrap.SetDevice(2, ""), voip::kBadArgument);
    // The engine cannot set a device's volume.
    EXPECT_EQ(wrap.SetVolume(1, 100), voip::kFailed);
    EXPECT_EQ(wrap.SetMute(0, true), voip::kOk);
    bool mute = false;
    EXPECT_EQ(wrap.GetMute(0, mute), voip::kOk);
    EXPECT_TRUE(mute);

    std::vector<voe::CodecInst> codecs;
    EXPECT_EQ(wrap.GetCodecs("SPEEX", codecs), voip::kOk);
    ASSERT_EQ(codecs.size(), 2u);
    // Speex comes back as two entries and their order counts: the 16 kHz one must be first.
    EXPECT_EQ(codecs[0].plfreq, 16000);
    EXPECT_EQ(wrap.GetCodecs("ISAC", codecs), voip::kFailed);

    // The wrapper holds one reference to the engine's frame source while it lives.
    voe::VoEFrameSource* source = voe::VoEFrameSource::GetInterface(wrap.engine());
    EXPECT_EQ(source->Release(), 1);
}

TEST_F(VoEWrapTest, ApplicationDataGoesStraightToTheCallsTransport) {
    VoEWrap wrap;
    ASSERT_EQ(wrap.Init(), voip::kOk);
    RecordingTransport transport;
    int channel = -1;
    EXPECT_EQ(wrap.CreateChannel(channel, nullptr), voip::kBadArgument);
    ASSERT_EQ(wrap.CreateChannel(channel, &transport), voip::kOk);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // RTCP application data comes in whole 32-bit words, so 6 bytes are refused where 8 are
    // accepted.
    EXPECT_EQ(wrap.SendAppDataRTCP(channel, 3, 0x52565954, data, 6), voip::kBadArgument);
    EXPECT_EQ(wrap.SendAppDataRTCP(channel, 3, 0x52565954, nullptr, 8), voip::kBadArgument);
    ASSERT_EQ(wrap.SendAppDataRTCP(channel, 3, 0x52565954, data, 8), voip::kOk);
    // Exactly one packet also shows that the two refused calls sent nothing.
    ASSERT_EQ(transport.sent.size(), 1u);
    // These names refer into the vector, so another send could move its elements while the packet
    // is still read below.
    const auto& [kind, packet] = transport.sent[0];
    EXPECT_EQ(kind, 1);
    // 4 bytes of header, 4 of SSRC, 4 of name and 8 of data make 20.
    ASSERT_EQ(packet.size(), 20u);
    // The top two bits hold RTP version 2 (0x80) and the low five the subtype 3, giving 0x83; 204
    // is the RTCP type for application data.
    EXPECT_EQ(packet[0], 0x83);
    EXPECT_EQ(packet[1], 204);
    // RTCP counts its length in 32-bit words less one: 20 / 4 - 1 = 4.
    EXPECT_EQ(packet[2] << 8 | packet[3], 4);
    unsigned ssrc = 0;
    ASSERT_EQ(wrap.engine()->GetLocalSSRC(channel, ssrc), 0);
    EXPECT_EQ(unsigned(packet[4]) << 24 | unsigned(packet[5]) << 16 | unsigned(packet[6]) << 8 | packet[7],
              ssrc);

    // The peer's application data reaches the call.
    ASSERT_EQ(wrap.StartReceive(channel), voip::kOk);
    // The packet just sent is looped back as the peer's, so one buffer tests both directions.
    EXPECT_EQ(wrap.ReceivedPacket(channel, packet.data(), unsigned(packet.size())), voip::kOk);
    EXPECT_EQ(transport.appData, 1);

    EXPECT_EQ(wrap.DeleteChannel(channel + 5), voip::kBadArgument);
    EXPECT_EQ(wrap.DeleteChannel(channel), voip::kOk);
}

TEST_F(VoEWrapTest, DeviceEventsReachTheObserverAndAnInterruptionDropsPackets) {
    VoEWrap wrap;
    ASSERT_EQ(wrap.Init(), voip::kOk);
    Events events;
    wrap.SetDeviceObserver(&events);
    RecordingTransport transport;
    int channel = -1;
    ASSERT_EQ(wrap.CreateChannel(channel, &transport), voip::kOk);
    voe::VoiceEngineObserver& engineSide = wrap;
    // What the last argument points to depends on the code: a float for 7002, a byte for 7003, and
    // null for the others used here.
    const float volume = 0.5f;
    const uint8_t muted = 1;
    engineSide.CallbackOnError(-1, 7002, &volume);
    engineSide.CallbackOnError(-1, 7003, &muted);
    engineSide.CallbackOnError(-1, 10020, nullptr);
    engineSide.CallbackOnError(-1, 8062, nullptr);
    // A 12-byte RTP header (version 2, payload type 99, sequence 1, timestamp 2, SSRC 3) and one
    // byte of payload.
    const uint8_t rtp[] = {0x80, 99, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 9};
    // Between 8062 and 8063 the packet is turned away with an error; the same bytes are accepted
    // once the interruption ends.
    EXPECT_EQ(wrap.ReceivedPacket(channel, rtp, sizeof rtp), voip::kDeviceError);
    engineSide.CallbackOnError(-1, 8063, nullptr);
    EXPECT_EQ(wrap.ReceivedPacket(channel, rtp, sizeof rtp), voip::kOk);
    // An unknown code must add nothing to the five notices expected below.
    engineSide.CallbackOnError(-1, 1234, nullptr);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"volume 1 5", "mute 0 1", "error 0 -5", "interrupt 2 1",
                                                     "interrupt 2 0"}));
}
