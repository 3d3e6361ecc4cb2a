/*
 * Wraps two C-style H.264 libraries, h264enc and h264d, as an encoder and a decoder that report
 * failures as codec return codes. The encoder turns one planar 4:2:0 picture per call into a
 * bitstream, deriving a byte budget and a reference choice for each frame. The decoder splits a
 * frame into length-prefixed records, rebuilds NAL units from them in a scratch buffer, and passes
 * each through feed to the library; deliver then copies finished pictures into one reused image.
 * InitEncode or InitDecode must succeed before other work, and a failure can send either object
 * back to the uninitialised state.
 */
#include "media/h264/h264_codec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/h264/decoder/h264d.h"

namespace webrtc {

// ---------------------------------------------------------------------------------------------
// Encoder

H264Encoder::~H264Encoder() {
    Release();
}

// Rebuilds everything from scratch, so it may be called again on a running encoder. Every failure
// after Release leaves the object uninitialised, because initialised_ is set only at the very end.
int32_t H264Encoder::InitEncode(const VideoCodecSettings& s) {
    if ((s.maxBitrate != 0 && s.startBitrate > s.maxBitrate) || s.width <= 0 || s.height <= 0)
        return kVideoCodecErrParameter;
    if (Release() < 0)
        return kVideoCodecError;
    frameParams_.reset(new (std::nothrow) h264enc_frame_params{});
    config_.reset(new (std::nothrow) h264enc_params{});
    if (!frameParams_ || !config_) {
        Release();
        return kVideoCodecMemory;
    }
    h264enc_params& c = *config_;
    c.width = s.width;
    c.height = s.height;
    c.idr_period = 0;
    // Bitrates are in kbit/s, so this is a quarter of a second at the maximum rate: 1000 gives
    // 1000000 >> 5 = 31250 bytes. The 64-bit product avoids overflow before the shift.
    c.cpb_bytes = static_cast<int32_t>((uint64_t{s.maxBitrate} * 1000) >> 5);
    c.no_overflow_clamp = 1;
    c.fill_underflow = 0;
    c.mb_rate_control = 1;
    c.own_frame_copy = 1; // the input is never written over
    c.long_term_slots = 2;
    c.reserved = 1;
    c.denoise = 0;
    uint32_t instBytes = 0, workBytes = 0;
    // The library allocates nothing here: it reports the two sizes for this configuration and the
    // vectors below supply the memory. The same config must therefore be used for the query and
    // for h264enc_init.
    if (h264enc_query_memory(&c, &instBytes, &workBytes) != 0) {
        Release();
        return kVideoCodecErrParameter;
    }
    // The earlier allocations use nothrow, but a vector reports lack of memory by throwing, so the
    // exception is turned into a return code here.
    try {
        instance_.assign(instBytes, 0);
        work_.assign(workBytes, 0);
    } catch (const std::bad_alloc&) {
        Release();
        return kVideoCodecMemory;
    }
    h264enc_init(instance_.data(), &c);
    maxBitrate_ = s.maxBitrate;
    frameRate_ = 30;
    // Until SetRates is called, the target is the midpoint of the limits at 30 frames per second:
    // 200 and 1000 give 600. startBitrate is only checked against the maximum.
    bitrate_ = (s.maxBitrate + s.minBitrate) >> 1;
    width_ = s.width;
    height_ = s.height;
    forceKey_ = false;
    initialised_ = true;
    return kVideoCodecOk;
}

// clear alone would keep the vectors' capacity, hence the shrink_to_fit calls. The rates and
// dimensions keep their old values, so GetRates still answers after a release.
int32_t H264Encoder::Release() {
    instance_.clear();
    instance_.shrink_to_fit();
    work_.clear();
    work_.shrink_to_fit();
    config_.reset();
    frameParams_.reset();
    initialised_ = false;
    return kVideoCodecOk;
}

// Leaves the encoder not initialised: Encode reports -7 until the next InitEncode.
int32_t H264Encoder::Reset() {
    if (!initialised_)
        return kVideoCodecUninitialized;
    Release();
    return kVideoCodecOk;
}

// Takes effect with the next Encode, which computes its budget afresh for each frame. A maximum of
// 0 means no cap. Zero frame rates are refused because Encode and keyFrameBudget divide by this
// value.
int32_t H264Encoder::SetRates(uint32_t bitrate, uint32_t frameRate) {
    if (!initialised_)
        return kVideoCodecUninitialized;
    if (frameRate == 0)
        return kVideoCodecErrParameter;
    if (maxBitrate_ > 0 && maxBitrate_ < bitrate)
        bitrate = maxBitrate_;
    bitrate_ = bitrate;
    frameRate_ = frameRate;
    return kVideoCodecOk;
}

uint32_t H264Encoder::GetRates(uint32_t* bitrate, uint32_t* frameRate) const {
    if (bitrate)
        *bitrate = bitrate_;
    if (frameRate)
        *frameRate = frameRate_;
    return frameRate_;
}

// Accepts every option and changes nothing.
int32_t H264Encoder::SetCodecOption(int32_t) {
    return kVideoCodecOk;
}

// Reports what the latest Encode settled on, including a switch to a key frame, since the
// parameter block outlives the call. Gives 0 when no block is allocated.
int32_t H264Encoder::lastRefChoice() const {
    return frameParams_ ? frameParams_->ref_choice : 0;
}
int32_t H264Encoder::lastRefMarking() const {
    return frameParams_ ? frameParams_->ref_marking : 0;
}

namespace {

// Reduces the flag bits to a single reference, first match wins. Choice -1 is a key frame, 0 the
// last picture, 1 golden and 2 alt ref. When the last picture is allowed it is taken and the
// remaining bits are not looked at. For example, kNoRefLast alone gives choice 1 with marking 2;
// adding kNoRefGolden gives choice 2 with marking 1; adding kNoRefAltRef as well leaves nothing to
// refer to, so a key frame results.
void mapReferenceControl(uint32_t bits, int32_t& choice, int32_t& marking) {
    if (bits & kForceKeyFrame) {
        choice = -1, marking = 1;
    } else if (!(bits & kNoRefLast)) {
        choice = 0, marking = 0;
    } else if (!(bits & kNoRefGolden) && (bits & kNoUpdateAltRef)) {
        choice = 1, marking = 0;
    } else if (!(bits & kNoRefGolden)) {
        choice = 1, marking = 2;
    } else if (bits & kNoRefAltRef) {
        choice = -1, marking = 1;
    } else if (bits & kNoUpdateGolden) {
        choice = 2, marking = 0;
    } else {
        choice = 2, marking = 1;
    }
}

// Size target in bytes for a key frame, independent of the bitrate. From 10 frames per second
// upwards it comes to 3750: at 30, k is 900 and 112500 / 30 = 3750. Below that it grows as the
// rate falls: 5 gives 37500 / 5 = 7500. frameRate must not be 0.
uint32_t keyFrameBudget(uint32_t frameRate) {
    const auto k = static_cast<uint32_t>(static_cast<float>(frameRate) * 300.0f / 10.0f);
    if (k >= 300)
        return ((k * 1000) >> 3) / frameRate;
    return 37500 / frameRate;
}

} // namespace

int32_t H264Encoder::Encode(uint32_t referenceControl, const RawImage& input, EncodedImage& encoded) {
    if (!initialised_)
        return kVideoCodecUninitialized;
    const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
    // One full-size luma plane plus two quarter-size chroma planes: 640x480 needs 460800 bytes,
    // with the second plane at offset 307200 and the third at 384000.
    const size_t needed = w * h * 3 / 2;
    if (!input.buffer || input.length < needed)
        return kVideoCodecErrParameter;
    // From here on, a failed call leaves a length of 0 rather than that of an earlier frame.
    encoded.length = 0;
    // The planes are read only: the encoder keeps its reconstruction in its own frame buffer.
    uint8_t* base = const_cast<uint8_t*>(input.buffer);
    h264enc_picture pic{base, base + w * h, base + (5 * w * h) / 4, width_, width_ / 2, width_ / 2};
    h264enc_frame_params& f = *frameParams_;
    f.effort = 3;
    f.frame_mode = H264ENC_MODE_EXPLICIT;
    f.min_qp = 16;
    f.max_qp = 36;
    f.max_slice_bytes = 0;
    f.nal_callback = nullptr;
    f.callback_user = nullptr;
    // A pending forced key frame overrides whatever references the caller asked for.
    mapReferenceControl(forceKey_ ? kForceKeyFrame : referenceControl, f.ref_choice, f.ref_marking);
    // Spreads the bitrate evenly over the frames: 1000 kbit/s at 30 frames per second is 125000 /
    // 30 = 4166 bytes.
    f.frame_bytes = static_cast<int32_t>(((uint64_t{bitrate_} * 1000) >> 3) / frameRate_);
    if (f.ref_choice == -1)
        f.frame_bytes = static_cast<int32_t>(keyFrameBudget(frameRate_));
    const uint8_t* out = nullptr;
    uint32_t outLength = 0;
    int status = h264enc_encode(instance_.data(), work_.data(), &f, &pic, &out, &outLength);
    // A key frame refers to nothing, so a refused one is not tried again; this limits the retry to
    // one.
    if (status == H264ENC_ERR_PICTURE && f.ref_choice != -1) {
        // The requested reference does not exist (for example an empty long-term slot): code a key frame.
        f.ref_choice = -1;
        f.ref_marking = 1;
        f.frame_bytes = static_cast<int32_t>(keyFrameBudget(frameRate_));
        status = h264enc_encode(instance_.data(), work_.data(), &f, &pic, &out, &outLength);
    }
    if (status != 0 || !out)
        return kVideoCodecError;
    if (!encoded.buffer || outLength > encoded.size) {
        // The receiver never sees this picture, so the next one must not refer to it.
        forceKey_ = true;
        return kVideoCodecError;
    }
    // Cleared only once the output is known to fit, so the request for a key frame survives failed
    // calls in between.
    forceKey_ = false;
    std::memcpy(encoded.buffer, out, outLength);
    encoded.length = outLength;
    encoded.timestamp = input.timestamp;
    encoded.width = width_;
    encoded.height = height_;
    // Judged by the parameters actually used, so a delta request that fell back is labelled as a
    // key frame.
    encoded.frameType = f.ref_choice == -1 ? FrameType::Key : FrameType::Delta;
    encoded.droppable = false;
    return kVideoCodecOk;
}

bool H264Encoder::Reconstruction(const uint8_t* planes[3], int strides[3]) const {
    if (!initialised_)
        return false;
    return h264enc_last_picture(instance_.data(), planes, strides) == 0;
}

// ---------------------------------------------------------------------------------------------
// Decoder

H264Decoder::~H264Decoder() {
    Release();
}

int32_t H264Decoder::InitDecode() {
    if (Release() < 0)
        return kVideoCodecError;
    if (!decoder_ && h264d_open(&decoder_, 1) != 0) {
        decoder_ = nullptr;
        return kVideoCodecError;
    }
    initialised_ = true;
    return kVideoCodecOk;
}

// Also forgets the stored SPS, so the first one after InitDecode does not trigger a needless
// reopen in feed.
int32_t H264Decoder::Release() {
    nalBuffer_.reset();
    nalCapacity_ = 0;
    decodedImage_.buffer.reset();
    decodedImage_.size = 0;
    decodedImage_.length = 0;
    if (decoder_) {
        h264d_close(decoder_);
        decoder_ = nullptr;
    }
    lastSpsLength_ = 0;
    initialised_ = false;
    return kVideoCodecOk;
}

// Replaces only the library decoder; the buffers and the remembered SPS stay. If opening fails,
// initialised_ remains true, so Reset can be tried again, while Decode refuses to run because
// decoder_ is null.
int32_t H264Decoder::Reset() {
    if (!initialised_)
        return kVideoCodecUninitialized;
    if (decoder_)
        h264d_close(decoder_);
    decoder_ = nullptr;
    if (h264d_open(&decoder_, 1) != 0) {
        decoder_ = nullptr;
        return kVideoCodecError;
    }
    return kVideoCodecOk;
}

// Drains the pictures the library has ready. They share one image, so when several come out, the
// last one copied is what the caller sees. result is touched only after a full copy.
void H264Decoder::deliver(uint32_t timestamp, int32_t& result) {
    h264d_picture pic;
    h264d_info info;
    while (h264d_next_picture(decoder_, &pic, 0) == H264D_PICTURE) {
        if (h264d_get_info(decoder_, &info) != 0)
            continue;
        // Coded sizes are whole macroblocks, so the visible area can be smaller: 1920x1088 cropped
        // to 1920x1080 gives a length of 3110400 bytes.
        uint32_t cx = 0, cy = 0, cw = info.width, ch = info.height;
        if (info.croppingFlag) {
            cx = info.cropLeft, cy = info.cropTop, cw = info.cropWidth, ch = info.cropHeight;
        }
        const size_t length = size_t{cw} * ch * 3 / 2;
        // The buffer only grows; a smaller picture reuses it, which is why size and length are
        // kept apart.
        if (decodedImage_.size < length) {
            decodedImage_.buffer.reset(new (std::nothrow) uint8_t[length]);
            decodedImage_.size = decodedImage_.buffer ? length : 0;
            if (!decodedImage_.buffer)
                continue; // this picture is dropped
        }
        const uint8_t* y = pic.data;
        const uint8_t* u = y + size_t{info.width} * info.height;
        const uint8_t* v = u + size_t{info.width / 2} * (info.height / 2);
        uint8_t* dst = decodedImage_.buffer.get();
        // Rows are copied one by one because the source stride is the coded width while the output
        // is packed to the cropped width. Chroma offsets and sizes are half the luma ones, and dst
        // runs on from plane to plane.
        for (uint32_t r = 0; r < ch; ++r, dst += cw)
            std::memcpy(dst, y + size_t{cy + r} * info.width + cx, cw);
        for (const uint8_t* plane : {u, v})
            for (uint32_t r = 0; r < ch / 2; ++r, dst += cw / 2)
                std::memcpy(dst, plane + size_t{cy / 2 + r} * (info.width / 2) + cx / 2, cw / 2);
        decodedImage_.width = static_cast<int32_t>(cw);
        decodedImage_.height = static_cast<int32_t>(ch);
        decodedImage_.timestamp = timestamp;
        decodedImage_.length = length;
        result = kVideoCodecOk;
    }
}

// Gives one NAL unit, without a start code, to the library. Returns false only if the decoder
// could not be reopened, which makes Decode stop at once; a stream error is reported through error
// instead.
bool H264Decoder::feed(const uint8_t* nal, size_t length, uint32_t timestamp, bool& error, int32_t& result) {
    if (length == 0)
        return true;
    // Type 7 is a sequence parameter set. One that differs from the last stored set gets a fresh
    // decoder, so no state from the old sequence carries over. A repeated identical set leaves the
    // decoder and its reference pictures alone.
    if (length <= 99 && (nal[0] & 0x1f) == 7) {
        if (lastSpsLength_ != 0 &&
            (static_cast<size_t>(lastSpsLength_) != length || std::memcmp(lastSps_, nal, length) != 0)) {
            h264d_close(decoder_);
            decoder_ = nullptr;
            if (h264d_open(&decoder_, 1) != 0) {
                decoder_ = nullptr;
                initialised_ = false; // reported until the next InitDecode
                return false;
            }
        }
        std::memcpy(lastSps_, nal, length);
        lastSpsLength_ = static_cast<int32_t>(length);
    }
    // After a stream error, the remaining units of this frame are not decoded.
    if (error)
        return true;
    size_t consumed = 0;
    int stalls = 0;
    // A call may return without consuming input, so the same bytes are offered again. Eight such
    // calls in a row end the loop; any progress sets the count back to 0.
    while (consumed < length && stalls < 8) {
        h264d_input in{nal + consumed, static_cast<uint32_t>(length - consumed), timestamp, 1};
        const uint8_t* next = nullptr;
        const int r = h264d_decode(decoder_, &in, &next);
        const size_t advanced = next ? static_cast<size_t>(next - (nal + consumed)) : 0;
        if (r == H264D_ERR_STREAM) {
            error = true;
            return true;
        }
        if (r == H264D_PICTURE_DONE || r == H264D_PICTURE_MORE)
            deliver(timestamp, result);
        if (r < 0 && r != H264D_ERR_STREAM)
            return true;
        // H264D_PICTURE_MORE is not listed here, so after its pictures are delivered the loop goes
        // on with the remaining bytes.
        if (r == H264D_STREAM_DONE || r == H264D_PICTURE_DONE)
            break;
        stalls = advanced ? 0 : stalls + 1;
        consumed += advanced;
    }
    return true;
}

// The input is a run of records, each a 16-bit big-endian length followed by an RTP H.264 payload.
// The returned image belongs to the decoder and is overwritten by later pictures.
int32_t H264Decoder::Decode(const EncodedFrame& frame, DecodedImage** image, DecodeInfo* info) {
    if (info)
        *info = DecodeInfo{};
    if (image)
        *image = nullptr;
    if (!initialised_ || !decoder_)
        return kVideoCodecUninitialized;
    if (!frame.complete)
        return kVideoCodecIncompleteFrame;
    if (!frame.buffer && frame.length)
        return kVideoCodecErrParameter;
    // Any unit rebuilt from the frame is shorter than the frame itself, so its length bounds the
    // scratch buffer. The margin saves reallocating for slightly larger frames: 1000 bytes reserve
    // 1210.
    if (nalCapacity_ < frame.length) {
        nalBuffer_.reset();
        const auto capacity = static_cast<size_t>(static_cast<float>(frame.length) * 1.2f + 10.0f);
        nalBuffer_.reset(new (std::nothrow) uint8_t[capacity]);
        nalCapacity_ = nalBuffer_ ? capacity : 0;
        if (!nalBuffer_)
            return kVideoCodecError;
    }
    // Only deliver changes this to kVideoCodecOk, so a frame that yields no picture returns an
    // error even when nothing in it was damaged.
    int32_t result = kVideoCodecError;
    bool error = false;
    // Bytes gathered so far for a fragmented unit; 0 means none is open. Being local, it requires
    // all fragments of a unit to arrive in the same frame.
    size_t fuLength = 0;
    const uint8_t* p = frame.buffer;
    const uint8_t* end = frame.buffer + frame.length;
    uint8_t* nal = nalBuffer_.get();
    while (frame.length && end - p >= 2) {
        const size_t recordLength = (size_t{p[0]} << 8) | p[1];
        p += 2;
        if (recordLength > static_cast<size_t>(end - p))
            break; // a record that runs past the frame ends it
        const uint8_t* rec = p;
        p += recordLength;
        if (recordLength == 0)
            continue;
        const int type = rec[0] & 0x1f;
        // STAP-A: several whole units in one payload, each behind its own 16-bit length. An empty
        // one is passed on and ignored by feed.
        if (type == 24) {
            const uint8_t* q = rec + 1;
            const uint8_t* recEnd = rec + recordLength;
            while (recEnd - q >= 2) {
                const size_t n = (size_t{q[0]} << 8) | q[1];
                q += 2;
                if (n > static_cast<size_t>(recEnd - q))
                    break;
                std::memcpy(nal, q, n);
                q += n;
                if (!feed(nal, n, frame.timestamp, error, result))
                    return kVideoCodecError;
            }
        } else if (type == 28) {
            if (recordLength < 2)
                continue;
            const uint8_t indicator = rec[0], header = rec[1];
            if (header & 0x80) {
                // FU-A drops the original NAL header, so it is rebuilt from the type in the
                // fragment header and the importance bits in the indicator: 0x7C and 0x85 give
                // 0x65, an IDR slice.
                nal[0] = static_cast<uint8_t>((header & 0x1f) | (indicator & 0x60));
                fuLength = 1;
            } else if (fuLength == 0) {
                continue; // a fragment without its start
            }
            const size_t n = recordLength - 2;
            if (fuLength + n > nalCapacity_) {
                // Closes the unit, so its later fragments are skipped until a new start arrives.
                fuLength = 0;
                continue;
            }
            std::memcpy(nal + fuLength, rec + 2, n);
            fuLength += n;
            // The end bit completes the unit; without it, the gathered bytes are never fed.
            if (header & 0x40) {
                if (!feed(nal, fuLength, frame.timestamp, error, result))
                    return kVideoCodecError;
                fuLength = 0;
            }
        } else {
            // Other types are taken as a single complete unit whose header is already in place.
            std::memcpy(nal, rec, recordLength);
            if (!feed(nal, recordLength, frame.timestamp, error, result))
                return kVideoCodecError;
        }
    }
    if (info) {
        info->decoded = true;
        info->corrupted = error;
        info->count = 0;
        info->referenceUpdated = true;
    }
    if (image)
        *image = &decodedImage_;
    return result;
}

} // namespace webrtc
