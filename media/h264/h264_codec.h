// H.264 encoder and decoder adapters behind small video codec interfaces: the encoder takes I420
// frames and produces an Annex B byte stream; the decoder takes frames of RTP payload records
// (single NAL units, STAP-A, FU-A) and returns cropped I420 pictures. The video layer calls each
// adapter under its own lock, so calls on one adapter never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/h264/encoder/h264enc.h"

struct h264d_instance;

namespace webrtc {

// Status codes of the video codec interface.
enum : int32_t {
    kVideoCodecOk = 0,
    kVideoCodecError = -1,
    kVideoCodecMemory = -3,
    kVideoCodecErrParameter = -4,
    kVideoCodecUninitialized = -7,
    kVideoCodecIncompleteFrame = -12,
};

enum class FrameType : int32_t { Key = 3, Delta = 4 };

// Reference-control bits of an encode request.
enum ReferenceControl : uint32_t {
    kForceKeyFrame = 1u << 0,
    kForceGolden = 1u << 1,
    kForceAltRef = 1u << 2,
    kNoRefLast = 1u << 3,
    kNoRefGolden = 1u << 4,
    kNoRefAltRef = 1u << 5,
    kNoUpdateLast = 1u << 6,
    kNoUpdateGolden = 1u << 7,
    kNoUpdateAltRef = 1u << 8,
};

struct VideoCodecSettings {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t startBitrate = 0; // kbit/s
    uint32_t maxBitrate = 0;   // kbit/s, 0 = unspecified
    uint32_t minBitrate = 0;   // kbit/s
};

// Planar I420 without row padding.
struct RawImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timestamp = 0;
    const uint8_t* buffer = nullptr;
    size_t length = 0;
    size_t size = 0;
};

struct EncodedImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timestamp = 0;
    FrameType frameType = FrameType::Delta;
    bool droppable = false;
    uint8_t* buffer = nullptr; // supplied by the caller
    size_t length = 0;
    size_t size = 0; // capacity of buffer
};

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    virtual int32_t InitEncode(const VideoCodecSettings& settings) = 0;
    virtual int32_t Encode(uint32_t referenceControl, const RawImage& input, EncodedImage& encoded) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t Reset() = 0;
    virtual int32_t SetRates(uint32_t bitrate, uint32_t frameRate) = 0;
    virtual uint32_t GetRates(uint32_t* bitrate, uint32_t* frameRate) const = 0;
    virtual int32_t SetCodecOption(int32_t option) = 0;
};

// A frame of payload records: 16-bit big-endian length, then one RTP payload.
struct EncodedFrame {
    uint32_t timestamp = 0;
    const uint8_t* buffer = nullptr;
    size_t length = 0;
    bool complete = true;
};

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timestamp = 0;
    std::unique_ptr<uint8_t[]> buffer;
    size_t length = 0;
    size_t size = 0;
};

struct DecodeInfo {
    bool decoded = false;
    bool corrupted = false;
    bool referenceUpdated = false;
    int32_t count = 0;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    virtual int32_t InitDecode() = 0;
    virtual int32_t Decode(const EncodedFrame& frame, DecodedImage** image, DecodeInfo* info) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t Reset() = 0;
};

class H264Encoder final : public VideoEncoder {
public:
    H264Encoder() = default;
    ~H264Encoder() override;
    int32_t InitEncode(const VideoCodecSettings& settings) override;
    int32_t Encode(uint32_t referenceControl, const RawImage& input, EncodedImage& encoded) override;
    int32_t Release() override;
    int32_t Reset() override;
    int32_t SetRates(uint32_t bitrate, uint32_t frameRate) override;
    uint32_t GetRates(uint32_t* bitrate, uint32_t* frameRate) const override;
    int32_t SetCodecOption(int32_t option) override;

    // The reconstruction of the last coded picture (what a decoder shows), for tests and tools.
    bool Reconstruction(const uint8_t* planes[3], int strides[3]) const;
    // The per-picture parameters of the last Encode call.
    int32_t lastRefChoice() const;
    int32_t lastRefMarking() const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t maxBitrate_ = 0;
    bool initialised_ = false;
    bool forceKey_ = false;
    std::vector<uint8_t> instance_;
    std::vector<uint8_t> work_;
    std::unique_ptr<h264enc_params> config_;
    std::unique_ptr<h264enc_frame_params> frameParams_;
    uint32_t bitrate_ = 0;
    uint32_t frameRate_ = 0;
};

class H264Decoder final : public VideoDecoder {
public:
    H264Decoder() = default;
    ~H264Decoder() override;
    int32_t InitDecode() override;
    int32_t Decode(const EncodedFrame& frame, DecodedImage** image, DecodeInfo* info) override;
    int32_t Release() override;
    int32_t Reset() override;

private:
    bool feed(const uint8_t* nal, size_t length, uint32_t timestamp, bool& error, int32_t& result);
    void deliver(uint32_t timestamp, int32_t& result);

    std::unique_ptr<uint8_t[]> nalBuffer_;
    size_t nalCapacity_ = 0;
    uint8_t lastSps_[100] = {};
    int32_t lastSpsLength_ = 0;
    DecodedImage decodedImage_;
    bool initialised_ = false;
    h264d_instance* decoder_ = nullptr;
};

} // namespace webrtc
