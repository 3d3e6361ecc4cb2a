// Fixtures of the call engines' tests: WAV files for the file audio device and a one-camera list.
#pragma once

#include "media/devices/wavfile.h"
#include "voip/videoengine/capture.h"
#include "voip/videoengine/videoengine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A mono 16-bit WAV file of the given samples.
inline void writeWav(const std::string& path, int rate, const std::vector<int16_t>& samples) {
    auto w = media::WavWriter::Create();
    w->SetSampleRate(rate);
    w->SetChannels(1);
    w->SetBitsPerSample(16);
    ASSERT_EQ(w->Open(path.c_str()), 0);
    ASSERT_TRUE(w->Write(samples.data(), int(samples.size() * 2)));
}

// The samples of a 16-bit WAV file, read 10 ms (at 16 kHz) at a time.
inline std::vector<int16_t> readWav(const std::string& path) {
    auto r = media::WavReader::Create();
    std::vector<int16_t> out;
    if (r->Open(path.c_str()) != 0)
        return out;
    int16_t frame[160];
    while (r->Read(frame, sizeof frame) > 0)
        out.insert(out.end(), frame, frame + 160);
    return out;
}

// One synthetic camera, "cam0", offering one picture size.
class OneCamera : public vie::CaptureDeviceList {
public:
    explicit OneCamera(vie::CaptureCapability capability) : capability_(capability) {}
    int count() const override { return 1; }
    bool info(int index, std::string& name, std::string& id) const override {
        if (index != 0)
            return false;
        name = "Test camera";
        id = "cam0";
        return true;
    }
    std::unique_ptr<vie::CaptureDevice> open(const std::string& id) override {
        if (id != "cam0")
            return nullptr;
        return std::make_unique<vie::SyntheticCamera>(id, std::vector<vie::CaptureCapability>{capability_});
    }

private:
    vie::CaptureCapability capability_;
};

// Makes the engine send its camera "cam0" on the channel with the codec of that name at the given size;
// the camera (stepped by the test), or null with the test failed.
inline vie::SyntheticCamera* startSending(vie::VideoEngine& engine, int channel, const std::string& codec,
                                          int width, int height, int& captureId) {
    vie::VideoCodec c;
    for (int i = 0; i < engine.NumberOfCodecs() && c.plName != codec; ++i)
        EXPECT_EQ(engine.GetCodec(i, c), 0);
    EXPECT_EQ(c.plName, codec);
    c.width = width;
    c.height = height;
    vie::CaptureCapability cap;
    if (c.plName != codec || engine.SetSendCodec(channel, c) != 0 || engine.StartSend(channel) != 0 ||
        engine.AllocateCaptureDevice("cam0", captureId) != 0 ||
        engine.GetCaptureCapability("cam0", 0, cap) != 0 || engine.StartCapture(captureId, cap) != 0) {
        ADD_FAILURE() << "the camera does not send";
        return nullptr;
    }
    return static_cast<vie::SyntheticCamera*>(engine.captureDevice(captureId));
}

} // namespace testsupport
