/*
 * Implements the decoder's public calls on top of the NAL, storage and picture buffer code.
 * h264d_decode feeds the caller's bytes to decodeNal until a picture completes, a new sequence
 * starts, memory runs out or the input ends. It reports through *next how far it got. Finished
 * pictures collect in the storage's output list, and h264d_next_picture hands them out one per
 * call. The instance state lets a new sequence be reported in two calls, so pictures of the old
 * sequence can be drained before the caller learns of new headers.
 */
#include <cstring>
#include <new>

#include "media/h264/decoder/dsp.h"
#include "media/h264/decoder/h264d.h"
#include "media/h264/decoder/storage.h"

namespace {

constexpr uint32_t kStateReady = 1;
constexpr uint32_t kStatePending = 2;

} // namespace

struct h264d_instance {
    // Zero means not opened. h264d_decode rejects such an instance, and h264d_open sets the ready
    // state last.
    uint32_t state = 0;
    h264::Storage storage;
};

namespace h264 {

// The table is built once, on first use; C++ guarantees that initialisation of a function-local
// static is thread safe.
const dsp_routine_table& dsp_table() {
    static const dsp_routine_table table = [] {
        dsp_routine_table t{};
        dsp_fill_table(&t);
        return t;
    }();
    return table;
}

} // namespace h264

// *out is written only on success, so the caller's pointer is untouched after an error. The
// dsp_table call discards its result because it only forces the table to be built here instead of
// during the first decode.
int h264d_open(h264d_instance** out, uint32_t noOutputReordering) {
    if (!out)
        return H264D_ERR_PARAM;
    auto* inst = new (std::nothrow) h264d_instance();
    if (!inst)
        return H264D_ERR_MEMORY;
    (void)h264::dsp_table();
    inst->storage.noOutputReordering = noOutputReordering != 0;
    inst->state = kStateReady;
    *out = inst;
    return 0;
}

void h264d_close(h264d_instance* instance) {
    delete instance;
}

// Works only while both a sequence and a picture parameter set are active. Without cropping the
// crop fields stay zero, so the caller must check croppingFlag before using them.
int h264d_get_info(h264d_instance* instance, h264d_info* info) {
    if (!instance || !info)
        return H264D_ERR_PARAM;
    const h264::Sps* sps = instance->storage.activeSps;
    if (!sps || !instance->storage.activePps)
        return H264D_ERR_NO_HEADERS;
    std::memset(info, 0, sizeof *info);
    info->profile = static_cast<uint32_t>(sps->profileIdc);
    info->width = static_cast<uint32_t>(sps->widthMbs * 16);
    info->height = static_cast<uint32_t>(sps->heightMbs * 16);
    info->matrixCoefficients = 2;
    info->sarWidth = info->sarHeight = 1;
    if (sps->vuiPresent) {
        const h264::Vui& v = sps->vui;
        if (v.videoSignalTypePresent) {
            info->fullRange = v.videoFullRange ? 1 : 0;
            if (v.colourDescriptionPresent)
                info->matrixCoefficients = static_cast<uint32_t>(v.matrixCoefficients);
        }
        if (v.aspectRatioInfoPresent)
            h264::sampleAspectRatio(v, info->sarWidth, info->sarHeight);
    }
    if (sps->cropping) {
        info->croppingFlag = 1;
        info->cropLeft = static_cast<uint32_t>(2 * sps->cropLeft);
        // Crop offsets count in units of two luma samples. With heightMbs 68, cropTop 0 and
        // cropBottom 4, the height is 1088 - 8 = 1080.
        info->cropWidth = static_cast<uint32_t>(16 * sps->widthMbs - 2 * (sps->cropLeft + sps->cropRight));
        info->cropTop = static_cast<uint32_t>(2 * sps->cropTop);
        info->cropHeight = static_cast<uint32_t>(16 * sps->heightMbs - 2 * (sps->cropTop + sps->cropBottom));
    }
    return 0;
}

namespace {

bool anyUsableParams(const h264::Storage& s) {
    for (const auto& p : s.pps)
        if (p && s.sps[static_cast<size_t>(p->spsId)])
            return true;
    return false;
}

int decodeImpl(h264d_instance* inst, const h264d_input* in, const uint8_t** next) {
    h264::Storage& s = inst->storage;
    s.concealFromReference = in->concealFromReference != 0;
    int result = H264D_STREAM_DONE;
    const uint8_t* pos = in->stream;
    size_t remaining = in->length;
    *next = pos;
    // The previous call stopped at a new sequence to let old pictures out. This call reads no
    // input, leaves *next at the stream start and goes straight to reporting the headers.
    if (inst->state == kStatePending) {
        inst->state = kStateReady;
    } else {
        for (;;) {
            size_t covered = 0;
            const h264::NalOutcome o = h264::decodeNal(s, pos, remaining, in->pictureId, covered);
            // When decodeNal remembers this very position, the same bytes must be presented again,
            // so neither pos nor remaining moves.
            const bool consumed = s.rememberedInput != pos;
            if (consumed) {
                // Without the clamp, a covered count above remaining would wrap the unsigned
                // subtraction.
                covered = std::min(covered, remaining);
                pos += covered;
                remaining -= covered;
            }
            *next = pos;
            switch (o) {
            case h264::NalOutcome::PictureDone:
                return remaining == 0 ? H264D_PICTURE_DONE : H264D_PICTURE_MORE;
            case h264::NalOutcome::NewSequence:
                goto sequence;
            case h264::NalOutcome::NoMemory:
                return H264D_ERR_MEMORY;
            case h264::NalOutcome::MissingParams:
                // Missing parameter sets count as a stream error only if the input is used up and
                // no stored picture set has its sequence set.
                if (remaining == 0 && !anyUsableParams(s))
                    result = H264D_ERR_STREAM;
                break;
            default:
                break;
            }
            if (remaining == 0)
                return result;
        }
    }
sequence:
    // Clearing flushed makes the next call fall through to H264D_HEADERS_MORE, so the drain
    // request is issued once.
    if (s.dpb.flushed && s.dpb.outputRead < s.dpb.output.size()) {
        s.dpb.flushed = false;
        inst->state = kStatePending;
        return H264D_PICTURE_MORE;
    }
    return H264D_HEADERS_MORE;
}

} // namespace

int h264d_decode(h264d_instance* inst, const h264d_input* in, const uint8_t** next) {
    if (!inst || inst->state == 0)
        return H264D_ERR_INSTANCE;
    if (!in || !in->stream || !next || in->length == 0)
        return H264D_ERR_PARAM;
    try {
        return decodeImpl(inst, in, next);
    } catch (const std::bad_alloc&) {
        return H264D_ERR_MEMORY;
    }
}

int h264d_next_picture(h264d_instance* inst, h264d_picture* out, uint32_t flush) {
    if (!inst || !out)
        return -1;
    h264::Dpb& d = inst->storage.dpb;
    if (flush) {
        // The unfinished picture has to be completed before the flush, or it could not be among
        // the pictures the flush releases.
        if (inst->storage.pictureInProgress)
            h264::finishPicture(inst->storage);
        h264::flushDpb(inst->storage);
    }
    if (d.outputRead >= d.output.size())
        return H264D_NO_PICTURE;
    const h264::OutputEntry& e = d.output[d.outputRead++];
    out->data = e.picture->data;
    out->pictureId = e.pictureId;
    out->isIdr = e.isIdr ? 1 : 0;
    out->concealedMacroblocks = e.concealed;
    return H264D_PICTURE;
}
