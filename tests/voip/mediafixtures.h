// Fixtures of the call engines' tests: WAV files for the file audio device and a one-camera list.
#pragma once

#include "media/devices/wavfile.h"
#include "voip/videoengine/capture.h"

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

} // namespace testsupport
