/*
 * Stands in for a sound card with two WAV files. A frame of the microphone file is mixed to mono,
 * resampled if needed, queued in pending_ and handed to the sink; what the sink gives back goes to
 * the speaker file. step() does one such round, called by the device's own thread or by the owner.
 * It holds lock_ throughout, sink callbacks included, so a sink must not call stop(), step() or
 * the file setters from a callback.
 */
#include "media/devices/audiodevice.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>

namespace media {

FileAudioDevice::FileAudioDevice(Clock clock) : clock_(clock) {}

FileAudioDevice::~FileAudioDevice() {
    // The thread has to be gone before the resampler it uses is freed.
    stop();
    if (resampler_)
        speex_resampler_destroy(resampler_);
}

bool FileAudioDevice::setMicrophoneFile(const std::string& path) {
    std::lock_guard g(lock_);
    // The old source goes before the new one is checked: a failed call leaves a silent microphone,
    // and no samples of the old file stay queued.
    mic_.reset();
    pending_.clear();
    if (resampler_) {
        speex_resampler_destroy(resampler_);
        resampler_ = nullptr;
    }
    if (path.empty())
        return true;
    auto reader = WavReader::Create();
    if (reader->Open(path.c_str()) != 0 || reader->BitsPerSample() != 16 || reader->Channels() < 1 ||
        reader->Channels() > 2 || reader->SampleRate() < 8000 || reader->SampleRate() > 48000)
        return false;
    micChannels_ = reader->Channels();
    if (reader->SampleRate() != kEngineRate) {
        int error = 0;
        resampler_ = speex_resampler_init(1, spx_uint32_t(reader->SampleRate()), kEngineRate, 5, &error);
        if (!resampler_)
            return false;
    }
    mic_ = std::move(reader);
    return true;
}

bool FileAudioDevice::setSpeakerFile(const std::string& path) {
    std::lock_guard g(lock_);
    speaker_.reset();
    if (path.empty())
        return true;
    auto writer = WavWriter::Create();
    // The format is set before Open, which already writes it into the header.
    writer->SetSampleRate(kEngineRate);
    writer->SetChannels(1);
    writer->SetBitsPerSample(16);
    if (writer->Open(path.c_str()) != 0)
        return false;
    speaker_ = std::move(writer);
    return true;
}

bool FileAudioDevice::deviceName(bool playout, int index, std::string& name, std::string& id) const {
    if (index != 0)
        return false;
    name = playout ? "File speaker" : "File microphone";
    id = playout ? "file-speaker" : "file-microphone";
    return true;
}

void FileAudioDevice::readMicrophone(int16_t* out) {
    while (mic_ && int(pending_.size()) < kFrameSamples) {
        // 10 ms of the file's own rate at a time.
        const int rate = mic_->SampleRate();
        // At 44100 Hz stereo this is 441 * 2 = 882 samples, or 1764 bytes.
        std::vector<int16_t> raw(size_t(rate / 100 * micChannels_));
        // Read gives a whole block or nothing, so a last piece shorter than 10 ms is not played.
        if (mic_->Read(raw.data(), int(raw.size() * sizeof(int16_t))) < 0) {
            mic_.reset();
            break;
        }
        std::vector<int16_t> mono(size_t(rate / 100));
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = micChannels_ == 2 ? int16_t((raw[2 * i] + raw[2 * i + 1]) / 2) : raw[i];
        if (!resampler_) {
            pending_.insert(pending_.end(), mono.begin(), mono.end());
            continue;
        }
        spx_uint32_t inLength = spx_uint32_t(mono.size());
        // Room for 320 samples: 8000 Hz, the lowest rate accepted, turns 80 samples into about
        // 160. A block may yield fewer than a frame needs; the loop then reads another.
        std::vector<int16_t> resampled(size_t(kFrameSamples) * 2);
        spx_uint32_t outLength = spx_uint32_t(resampled.size());
        speex_resampler_process_int(resampler_, 0, mono.data(), &inLength, resampled.data(), &outLength);
        pending_.insert(pending_.end(), resampled.begin(), resampled.begin() + outLength);
    }
    const size_t take = std::min<size_t>(pending_.size(), kFrameSamples);
    std::copy_n(pending_.begin(), take, out);
    std::fill(out + take, out + kFrameSamples, int16_t(0));
    pending_.erase(pending_.begin(), pending_.begin() + long(take));
}

void FileAudioDevice::step() {
    std::lock_guard g(lock_);
    if (!sink_)
        return;
    int16_t frame[kFrameSamples];
    readMicrophone(frame);
    // The same buffer serves both directions, so the sink has to fill all of it in needPlayout, or
    // captured samples end up in the speaker file.
    sink_->recorded(frame, kFrameSamples);
    sink_->needPlayout(frame, kFrameSamples);
    if (speaker_ && !speaker_->Write(frame, int(sizeof frame))) {
        // Dropping the writer first means that one failure is reported once, not on each later
        // frame.
        speaker_.reset();
        sink_->deviceEvent(10019, nullptr);
    }
}

bool FileAudioDevice::start(AudioDeviceSink* sink) {
    if (running_ || !sink)
        return false;
    {
        std::lock_guard g(lock_);
        sink_ = sink;
    }
    running_ = true;
    if (clock_ == Clock::OwnThread) {
        thread_ = std::thread([this] {
            // A real-time device: each frame is due 10 ms after the one before, whatever a frame took.
            auto due = std::chrono::steady_clock::now();
            while (running_) {
                step();
                // Counted from the last due time, not from now: after a frame that took 25 ms, the
                // next ones run without sleeping until the clock is caught up.
                due += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(due);
            }
        });
    }
    return true;
}

void FileAudioDevice::stop() {
    // The flag ends the loop, and the join comes before taking lock_, since the thread needs that
    // lock to finish its step.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    std::lock_guard g(lock_);
    sink_ = nullptr;
}

} // namespace media
