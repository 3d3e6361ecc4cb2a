/*
 * Runs libvpx's VP8 encoder and decoder for real-time calls. InitEncode or InitDecode must succeed
 * before the other calls work; until then these report kVideoCodecUninitialized, and Release leads
 * back to that state. The encoder keeps its settings, its libvpx configuration and its current
 * rates, so that SetRates can change a running codec and Reset can reopen it at the same rates.
 * The decoder keeps one picture buffer, which it fills anew for each decoded frame and lends to
 * the caller.
 */
#include "media/vp8/vp8_codec.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cstring>

namespace webrtc {

namespace {

// Timestamps count ticks of this clock and are passed to libvpx as they are, which is why it is
// also the encoder's time base.
constexpr int kRtpClock = 90000;

// The control bits are independent, so one frame can, for example, skip a reference and leave
// another without an update.
vpx_enc_frame_flags_t flagsOf(uint32_t control) {
    vpx_enc_frame_flags_t flags = 0;
    if (control & kForceKeyFrame)
        flags |= VPX_EFLAG_FORCE_KF;
    if (control & kForceGolden)
        flags |= VP8_EFLAG_FORCE_GF;
    if (control & kForceAltRef)
        flags |= VP8_EFLAG_FORCE_ARF;
    if (control & kNoRefLast)
        flags |= VP8_EFLAG_NO_REF_LAST;
    if (control & kNoRefGolden)
        flags |= VP8_EFLAG_NO_REF_GF;
    if (control & kNoRefAltRef)
        flags |= VP8_EFLAG_NO_REF_ARF;
    if (control & kNoUpdateLast)
        flags |= VP8_EFLAG_NO_UPD_LAST;
    if (control & kNoUpdateGolden)
        flags |= VP8_EFLAG_NO_UPD_GF;
    if (control & kNoUpdateAltRef)
        flags |= VP8_EFLAG_NO_UPD_ARF;
    return flags;
}

} // namespace

VP8Encoder::~VP8Encoder() {
    Release();
}

int32_t VP8Encoder::InitEncode(const VideoCodecSettings& settings) {
    // A maxBitrate of 0 means no cap. Odd sizes are refused because Encode counts a frame as width
    // * height * 3 / 2 bytes. The check comes before Release, so bad settings leave a running
    // encoder as it was.
    if ((settings.maxBitrate && settings.startBitrate > settings.maxBitrate) || settings.width <= 0 ||
        settings.height <= 0 || settings.width % 2 || settings.height % 2)
        return kVideoCodecErrParameter;
    Release();
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK)
        return kVideoCodecError;
    settings_ = settings;
    // Without a start rate the middle of the range is taken: 100 and 500 give 300.
    bitrate_ =
        settings.startBitrate ? settings.startBitrate : (settings.maxBitrate + settings.minBitrate) / 2;
    config_.g_w = unsigned(settings.width);
    config_.g_h = unsigned(settings.height);
    config_.g_timebase = {1, kRtpClock};
    config_.g_threads = 1;
    // Real time: no frames held back, every frame decodable after a loss of the ones before it but the
    // last reference, a steady rate.
    config_.g_lag_in_frames = 0;
    config_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config_.rc_end_usage = VPX_CBR;
    config_.rc_target_bitrate = bitrate_;
    config_.rc_min_quantizer = 2;
    config_.rc_max_quantizer = 56;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
    // The three buffer sizes are in milliseconds of data at the target rate.
    config_.rc_buf_initial_sz = 500;
    config_.rc_buf_optimal_sz = 600;
    config_.rc_buf_sz = 1000;
    // Key frames come when the peer asks for one (a picture-loss indication), and at least every 100 s.
    config_.kf_mode = VPX_KF_AUTO;
    // Counted in frames, so the 100 s hold at 30 frames a second.
    config_.kf_max_dist = 3000;
    if (vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK)
        return kVideoCodecMemory;
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, complexity_);
    vpx_codec_control(&codec_, VP8E_SET_NOISE_SENSITIVITY, 0);
    vpx_codec_control(&codec_, VP8E_SET_STATIC_THRESHOLD, 1);
    vpx_codec_control(&codec_, VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
    // Set only once the context is open, since Release destroys the context whenever this is true.
    initialised_ = true;
    return kVideoCodecOk;
}

int32_t VP8Encoder::Encode(uint32_t referenceControl, const RawImage& input, EncodedImage& encoded) {
    // Cleared before any check, so a failed call does not leave the length of an earlier frame.
    encoded.length = 0;
    if (!initialised_)
        return kVideoCodecUninitialized;
    const size_t needed = size_t(settings_.width) * size_t(settings_.height) * 3 / 2;
    if (!input.buffer || input.length < needed || input.width != settings_.width ||
        input.height != settings_.height)
        return kVideoCodecErrParameter;
    vpx_image_t image;
    // Wraps the caller's buffer without copying it; an alignment of 1 says that the rows have no
    // padding.
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(settings_.width), unsigned(settings_.height), 1,
                 const_cast<uint8_t*>(input.buffer));
    // At 30 frames a second a frame lasts 90000 / 30 = 3000 ticks.
    const unsigned long duration = kRtpClock / std::max<uint32_t>(frameRate_, 1);
    if (vpx_codec_encode(&codec_, &image, input.timestamp, duration, flagsOf(referenceControl),
                         VPX_DL_REALTIME) != VPX_CODEC_OK)
        return kVideoCodecError;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        // The output buffer is the caller's and is never grown here; a frame that does not fit is
        // an error.
        if (encoded.length + pkt->data.frame.sz > encoded.size)
            return kVideoCodecError;
        std::memcpy(encoded.buffer + encoded.length, pkt->data.frame.buf, pkt->data.frame.sz);
        encoded.length += pkt->data.frame.sz;
        encoded.frameType = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) ? FrameType::Key : FrameType::Delta;
        encoded.droppable = pkt->data.frame.flags & VPX_FRAME_IS_DROPPABLE;
    }
    // Reached even when libvpx gave no frame packet. The call then succeeds with length 0, so a
    // caller has to look at the length before sending.
    encoded.width = settings_.width;
    encoded.height = settings_.height;
    encoded.timestamp = input.timestamp;
    return kVideoCodecOk;
}

int32_t VP8Encoder::Release() {
    if (initialised_)
        vpx_codec_destroy(&codec_);
    initialised_ = false;
    return kVideoCodecOk;
}

int32_t VP8Encoder::Reset() {
    if (!initialised_)
        return kVideoCodecUninitialized;
    // InitEncode sets bitrate_ back to the start rate, so the current one is saved first and
    // applied again afterwards. It leaves frameRate_ alone.
    const VideoCodecSettings settings = settings_;
    const uint32_t bitrate = bitrate_;
    const int32_t result = InitEncode(settings);
    if (result == kVideoCodecOk)
        SetRates(bitrate, frameRate_);
    return result;
}

int32_t VP8Encoder::SetRates(uint32_t bitrate, uint32_t frameRate) {
    if (!initialised_)
        return kVideoCodecUninitialized;
    if (frameRate == 0)
        return kVideoCodecErrParameter;
    // A rate above the cap is lowered, not refused: with a maximum of 500, a request for 800 sets
    // 500, and GetRates then reports 500.
    if (settings_.maxBitrate && bitrate > settings_.maxBitrate)
        bitrate = settings_.maxBitrate;
    bitrate_ = bitrate;
    frameRate_ = frameRate;
    // libvpx takes the whole configuration again, so config_ must stay as InitEncode filled it
    // apart from the rate.
    config_.rc_target_bitrate = bitrate;
    return vpx_codec_enc_config_set(&codec_, &config_) == VPX_CODEC_OK ? kVideoCodecOk : kVideoCodecError;
}

uint32_t VP8Encoder::GetRates(uint32_t* bitrate, uint32_t* frameRate) const {
    if (bitrate)
        *bitrate = bitrate_;
    if (frameRate)
        *frameRate = frameRate_;
    return frameRate_;
}

VP8Decoder::~VP8Decoder() {
    Release();
}

int32_t VP8Decoder::InitDecode() {
    Release();
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    if (vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), &config, 0) != VPX_CODEC_OK)
        return kVideoCodecError;
    initialised_ = true;
    sinceReferenceUpdate_ = 0;
    return kVideoCodecOk;
}

int32_t VP8Decoder::Decode(const EncodedFrame& frame, DecodedImage** image, DecodeInfo* info) {
    // Both outputs are cleared before the checks, so an early return leaves a null image and
    // default info.
    if (info)
        *info = DecodeInfo{};
    if (image)
        *image = nullptr;
    if (!initialised_)
        return kVideoCodecUninitialized;
    if (!frame.complete)
        return kVideoCodecIncompleteFrame;
    if (!frame.buffer || frame.length == 0)
        return kVideoCodecErrParameter;
    // The failure is kept rather than returned at once, so that info can still be filled in for
    // the caller.
    const bool corrupt =
        vpx_codec_decode(&codec_, frame.buffer, unsigned(frame.length), nullptr, 0) != VPX_CODEC_OK;
    int updates = 0;
    vpx_codec_control(&codec_, VP8D_GET_LAST_REF_UPDATES, &updates);
    // Counts frames since a reference last changed: an updating frame gives 0, and two more that
    // update nothing give 1 and 2.
    sinceReferenceUpdate_ = updates ? 0 : sinceReferenceUpdate_ + 1;
    vpx_codec_iter_t iter = nullptr;
    vpx_image_t* out = corrupt ? nullptr : vpx_codec_get_frame(&codec_, &iter);
    if (info) {
        info->decoded = true;
        info->corrupted = corrupt;
        info->referenceUpdated = updates != 0;
        info->count = sinceReferenceUpdate_;
    }
    // Having no picture is an error even if the data decoded; info->corrupted tells the two cases
    // apart.
    if (!out)
        return kVideoCodecError;
    const int w = int(out->d_w), h = int(out->d_h);
    // Chroma sizes round up, so odd pictures keep their last column and row: 5x3 takes 15 + 2 * 3
    // * 2 = 27 bytes.
    const size_t length = size_t(w) * size_t(h) + 2 * size_t((w + 1) / 2) * size_t((h + 1) / 2);
    // The buffer only grows, so a smaller picture reuses it; length, not size, tells how much of
    // it is valid.
    if (decodedImage_.size < length) {
        decodedImage_.buffer.reset(new uint8_t[length]);
        decodedImage_.size = length;
    }
    // Rows without padding.
    uint8_t* dst = decodedImage_.buffer.get();
    for (int plane = 0; plane < 3; ++plane) {
        // libvpx's stride can be wider than the picture, so each row is copied alone while dst
        // runs on through all three planes.
        const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
        for (int y = 0; y < ph; ++y, dst += pw)
            std::memcpy(dst, out->planes[plane] + size_t(y) * size_t(out->stride[plane]), size_t(pw));
    }
    decodedImage_.width = w;
    decodedImage_.height = h;
    decodedImage_.timestamp = frame.timestamp;
    decodedImage_.length = length;
    // The image stays the decoder's own, and the next decoded frame overwrites it, so the caller
    // must be done with it or copy it by then.
    if (image)
        *image = &decodedImage_;
    return kVideoCodecOk;
}

int32_t VP8Decoder::Release() {
    if (initialised_)
        vpx_codec_destroy(&codec_);
    initialised_ = false;
    return kVideoCodecOk;
}

int32_t VP8Decoder::Reset() {
    if (!initialised_)
        return kVideoCodecUninitialized;
    // The new context has no reference frames, so decoding can resume only with a key frame.
    return InitDecode();
}

} // namespace webrtc
