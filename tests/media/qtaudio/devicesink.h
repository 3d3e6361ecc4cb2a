// The voice engine's side of the call's audio device in tests: it counts and numbers the frames it plays,
// keeps what it is handed as recorded and the device's events, and waits for what the device's thread
// delivers.
#pragma once

#include "media/devices/audiodevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace testsupport {

struct DeviceSink : media::AudioDeviceSink {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> events;
    std::vector<int16_t> recordedSamples;
    int played = 0;
    void recorded(const int16_t* samples, int count) override {
        std::lock_guard g(lock);
        recordedSamples.insert(recordedSamples.end(), samples, samples + count);
        changed.notify_all();
    }
    void needPlayout(int16_t* samples, int count) override {
        std::lock_guard g(lock);
        for (int i = 0; i < count; ++i)
            samples[i] = int16_t(played * count + i);
        ++played;
        changed.notify_all();
    }
    void deviceEvent(int code, const void*) override {
        std::lock_guard g(lock);
        events.push_back(code);
        changed.notify_all();
    }
    template <class Done>
    bool waitFor(Done done) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::seconds(5), [&] { return done(); });
    }
};

} // namespace testsupport
