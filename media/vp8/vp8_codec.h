// VP8 encoder and decoder over libvpx behind the same video codec interfaces as the H.264 adapters: the
// encoder takes unpadded I420 frames and produces one VP8 frame each, in real time; the decoder takes one
// whole VP8 frame (its RTP payloads already joined) and returns unpadded I420. The video layer calls each
// object under its own lock, so calls on one object never overlap.
#pragma once

#include "media/h264/h264_codec.h"

#include <vpx/vpx_codec.h>
#include <vpx/vpx_encoder.h>

namespace webrtc {

class VP8Encoder final : public VideoEncoder {
public:
    // complexity: libvpx's speed setting (negative: real-time speed that adapts to the CPU's load).
    explicit VP8Encoder(int complexity = -6) : complexity_(complexity) {}
    ~VP8Encoder() override;
    int32_t InitEncode(const VideoCodecSettings& settings) override;
    int32_t Encode(uint32_t referenceControl, const RawImage& input, EncodedImage& encoded) override;
    int32_t Release() override;
    int32_t Reset() override;
    int32_t SetRates(uint32_t bitrate, uint32_t frameRate) override;
    uint32_t GetRates(uint32_t* bitrate, uint32_t* frameRate) const override;
    int32_t SetCodecOption(int32_t) override { return kVideoCodecOk; }

private:
    int complexity_;
    bool initialised_ = false;
    vpx_codec_ctx_t codec_{};
    vpx_codec_enc_cfg_t config_{};
    VideoCodecSettings settings_;
    uint32_t bitrate_ = 0;
    uint32_t frameRate_ = 30;
};

class VP8Decoder final : public VideoDecoder {
public:
    VP8Decoder() = default;
    ~VP8Decoder() override;
    int32_t InitDecode() override;
    // The frame's buffer is one VP8 frame. info->count is the number of frames since the last one that
    // updated a reference.
    int32_t Decode(const EncodedFrame& frame, DecodedImage** image, DecodeInfo* info) override;
    int32_t Release() override;
    int32_t Reset() override;

private:
    bool initialised_ = false;
    vpx_codec_ctx_t codec_{};
    DecodedImage decodedImage_;
    int32_t sinceReferenceUpdate_ = 0;
};

} // namespace webrtc
