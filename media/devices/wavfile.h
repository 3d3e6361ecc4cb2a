// WAV files of 16-bit PCM audio for the voice engine's audio devices: the file device reads one in place
// of a microphone, and the device layer records what it plays and captures into others. Each object is
// used by one thread at a time (the device's).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace media {

class WavReader {
public:
    static std::unique_ptr<WavReader> Create();
    ~WavReader();

    // 0 when the file is open and at its first sample, -1 otherwise (and the reader is closed). PCM and
    // extensible formats are accepted; chunks before the format, and between it and the samples, are
    // skipped (with their pad byte).
    int Open(const char* path);
    // len bytes of samples into buf and len, or -1 when fewer are left: the reader is then closed (the end
    // of the samples ends the stream). Chunks after the samples are never read as audio.
    int Read(void* buf, int len);
    int Rewind() { return -1; }
    bool IsOpen() const { return file_ != nullptr; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int BitsPerSample() const { return bitsPerSample_; }
    void Close();

private:
    WavReader() = default;

    std::FILE* file_ = nullptr;
    std::string path_;
    int sampleRate_ = 0, channels_ = 0, bitsPerSample_ = 0;
    // Bytes of samples not yet read.
    long long dataLeft_ = 0;
};

class WavWriter {
public:
    static std::unique_ptr<WavWriter> Create();
    ~WavWriter();

    // Set the format before Open. The header is rewritten after every write, so a file cut off at any
    // moment still has lengths that match what it holds.
    void SetSampleRate(int rate) { sampleRate_ = rate; }
    void SetChannels(int channels) { channels_ = channels; }
    void SetBitsPerSample(int bits) { bitsPerSample_ = bits; }
    int Open(const char* path);
    // True when every byte was written (a negative len writes nothing and is true); a failed write closes
    // the writer.
    bool Write(const void* data, int len);
    int Rewind() { return -1; }
    bool IsOpen() const { return file_ != nullptr; }
    void Close();

private:
    WavWriter() = default;
    bool writeHeader();

    std::FILE* file_ = nullptr;
    std::string path_;
    int sampleRate_ = 0, channels_ = 0, bitsPerSample_ = 0;
    long long dataBytes_ = 0;
};

} // namespace media
