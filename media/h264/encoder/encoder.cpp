// The encoder's interface: memory query, set-up and the per-picture sequence.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/h264/encoder/state.h"
#include "media/h264/encoder/vector.h"

using h264::enc::Encoder;
using h264::enc::Frame;
using h264::enc::MbInfo;

namespace {

// Lays out one encoder in caller memory and codes pictures with it. h264enc_query_memory must
// accept the parameters first, since h264enc_init carves up the block unchecked. h264enc_encode
// then picks source and reconstruction planes, resolves the frame mode, runs codePicture until the
// output fits, deblocks if enabled and stores a kept picture as a reference. References change
// places by swapping plane pointers, while shortExists, ltUsed and lastMarking record what is held
// where.
constexpr uint32_t kScratchBytes = 2976;

size_t align16(size_t v) {
    return (v + 15) & ~size_t{15};
}

// The 384 bytes per macroblock are 256 luma and 2 x 64 chroma; the + 2 adds a border of one
// macroblock on every side.
size_t frameBytes(int cols, int rows) {
    return size_t{384} * static_cast<size_t>(cols + 2) * (rows + 2);
}

int frameCount(const h264enc_params& p) {
    return 1 + p.long_term_slots + (p.own_frame_copy ? 1 : 0) + (p.denoise ? 1 : 0);
}

size_t halfPlaneBytes(int cols, int rows) {
    return size_t{256} * static_cast<size_t>(cols + 2) * (rows + 2);
}

size_t halfScratchBytes(int cols) {
    return align16(size_t{6} * static_cast<size_t>(16 * cols + 24) * 2);
}

size_t stagingBytes(int mbs) {
    return size_t{594} * static_cast<size_t>(mbs) + 4096;
}

// Counts the buffers that h264enc_init hands out. A buffer added there must be added here too, or
// init runs past the end of the instance.
size_t instanceBytes(const h264enc_params& p) {
    const int cols = (p.width + 15) / 16, rows = (p.height + 15) / 16;
    const int mbs = cols * rows;
    return align16(sizeof(Encoder)) + align16(sizeof(MbInfo) * static_cast<size_t>(mbs)) +
           align16(stagingBytes(mbs)) + frameBytes(cols, rows) * static_cast<size_t>(frameCount(p)) +
           3 * halfPlaneBytes(cols, rows) + halfScratchBytes(cols) + 16;
}

// Plane pointers aim at the first picture sample, past the border, so luma coordinates down to -16
// stay in the buffer. With cols = 2, ls is 64 and f.y lies 16 x 64 + 16 = 1040 bytes in.
void layoutFrame(Frame& f, uint8_t* base, int cols, int rows) {
    const int ls = 16 * (cols + 2), cs = 8 * (cols + 2);
    uint8_t* y = base;
    uint8_t* u = y + static_cast<size_t>(ls) * 16 * (rows + 2);
    uint8_t* v = u + static_cast<size_t>(cs) * 8 * (rows + 2);
    f.y = y + 16 * ls + 16;
    f.u = u + 8 * cs + 8;
    f.v = v + 8 * cs + 8;
}

void padFrame(Encoder& e, Frame& f) {
    h264::enc::h264enc_pad_plane(f.y, e.ls, e.padW, e.padH, 16);
    h264::enc::h264enc_pad_plane(f.u, e.cs, e.padW / 2, e.padH / 2, 8);
    h264::enc::h264enc_pad_plane(f.v, e.cs, e.padW / 2, e.padH / 2, 8);
}

} // namespace

int h264enc_query_memory(const h264enc_params* p, uint32_t* instance, uint32_t* work) {
    if (!p || !instance || !work)
        return H264ENC_ERR_ARGUMENT;
    auto flag = [](int32_t v) { return v == 0 || v == 1; };
    if (p->idr_period < 0 || p->cpb_bytes < 0 || p->width < 1 || p->height < 1 ||
        !flag(p->no_overflow_clamp) || !flag(p->fill_underflow) || !flag(p->mb_rate_control) ||
        !flag(p->own_frame_copy) || static_cast<uint32_t>(p->long_term_slots) > 8)
        return H264ENC_ERR_PARAMS;
    if ((p->width & 1) || (p->height & 1))
        return H264ENC_ERR_ODD_SIZE;
    // Reconstruction covers whole macroblocks and would otherwise go into the caller's planes,
    // which may end at the real width and height.
    if (((p->width & 15) || (p->height & 15)) && !p->own_frame_copy)
        return H264ENC_ERR_NEEDS_COPY;
    // Keep every size within 32 bits (and within the largest level).
    const int64_t cols = (int64_t{p->width} + 15) / 16, rows = (int64_t{p->height} + 15) / 16;
    // 543 is the side limit of level 5.1, the square root of 8 x 36864 rounded down.
    if (cols * rows > 36864 || cols > 543 || rows > 543)
        return H264ENC_ERR_PARAMS;
    // Has to wait for the limits above, as instanceBytes multiplies cols and rows in int.
    const size_t inst = instanceBytes(*p);
    *instance = static_cast<uint32_t>(inst);
    *work = static_cast<uint32_t>(((cols * rows * 1188) >> 1) + 2991);
    return H264ENC_OK;
}

int h264enc_init(void* instance, const h264enc_params* p) {
    auto* base = static_cast<uint8_t*>(instance);
    Encoder* e = new (instance) Encoder{};
    e->p = *p;
    e->cols = (p->width + 15) / 16;
    e->rows = (p->height + 15) / 16;
    e->mbCount = e->cols * e->rows;
    e->padW = 16 * e->cols;
    e->padH = 16 * e->rows;
    e->cropping = (p->width & 15) || (p->height & 15);
    e->swMin = -56;
    e->swMaxX = 64 * e->cols - 8;
    e->swMaxY = 64 * e->rows - 8;
    e->rwMin = -40;
    e->rwMaxX = 64 * e->cols - 24;
    e->rwMaxY = 64 * e->rows - 24;
    e->ls = 16 * (e->cols + 2);
    e->cs = 8 * (e->cols + 2);
    size_t off = align16(sizeof(Encoder));
    e->mb = reinterpret_cast<MbInfo*>(base + off);
    off += align16(sizeof(MbInfo) * static_cast<size_t>(e->mbCount));
    e->staging = base + off;
    e->stagingCap = stagingBytes(e->mbCount);
    off += align16(e->stagingCap);
    const size_t fb = frameBytes(e->cols, e->rows);
    layoutFrame(e->ref, base + off, e->cols, e->rows);
    off += fb;
    for (int i = 0; i < p->long_term_slots; ++i) {
        layoutFrame(e->lt[i], base + off, e->cols, e->rows);
        off += fb;
    }
    if (p->own_frame_copy) {
        layoutFrame(e->own, base + off, e->cols, e->rows);
        off += fb;
    }
    if (p->denoise) {
        layoutFrame(e->hist, base + off, e->cols, e->rows);
        std::memset(base + off, 0, fb);
        off += fb;
    }
    // These get the same offset as luma in layoutFrame, so codePicture can start filling them at
    // -12, -12.
    uint8_t** halves[3] = {&e->halfH, &e->halfV, &e->halfC};
    for (uint8_t** h : halves) {
        *h = base + off + 16 * e->ls + 16;
        off += halfPlaneBytes(e->cols, e->rows);
    }
    e->halfScratch = reinterpret_cast<int16_t*>(base + off);
    off += halfScratchBytes(e->cols);
    e->qTablesQp = -1;
    e->qTablesSlice = -1;
    return H264ENC_OK;
}

namespace {

// Resolves the frame mode; false for a P picture that cannot be coded.
bool resolveMode(Encoder& e) {
    const h264enc_frame_params& f = e.fp;
    e.idrPicture = false;
    e.switching = false;
    // For ref, -1 is none, 0 the short-term picture and n long-term slot n. For marking, -1 is not
    // kept, 0 short-term and n stored in slot n.
    int ref = -1, marking = 0;
    switch (f.frame_mode) {
    case 0:
        if (e.group == 0) {
            e.idrPicture = true;
            marking = e.p.long_term_slots > 0 ? 1 : 0;
        } else {
            ref = e.lastMarking;
            marking = 0;
        }
        break;
    case 1:
        ref = e.lastMarking;
        marking = -1;
        break;
    case 2:
        ref = e.lastMarking;
        marking = 0;
        break;
    case 3:
        ref = 1;
        marking = 0;
        break;
    case 4:
        ref = 1;
        marking = 1;
        break;
    case H264ENC_MODE_EXPLICIT:
        if (f.ref_choice == -1) {
            e.idrPicture = true;
            marking = f.ref_marking;
        } else {
            // Choice 0 means the newest reference wherever it is stored: after a picture marked 2
            // it predicts from slot 2.
            ref = f.ref_choice == 0 ? e.lastMarking : f.ref_choice;
            marking = f.ref_marking;
        }
        break;
    default:
        e.idrPicture = true;
        marking = e.p.long_term_slots > 0 ? 1 : 0;
        break;
    }
    if (e.idrPicture) {
        // An IDR picture is always a reference: long-term slot 0 when slots exist, else short-term.
        marking = e.p.long_term_slots > 0 ? 1 : 0;
    }
    e.refIndex = ref;
    e.marking = marking;
    // Compares with the previous reference, so it must run before lastMarking is updated.
    e.switching = !e.idrPicture && ref >= 0 && ref != e.lastMarking;
    if (marking != -1)
        e.lastMarking = marking;
    return true;
}

bool pictureCodable(const Encoder& e) {
    if (e.idrPicture)
        return true;
    // An IDR picture sets qpSet, so a stream cannot begin with a P picture.
    if (!e.qpSet)
        return false;
    // These range checks must come before refIndex is used to index ltUsed.
    if (e.refIndex > e.p.long_term_slots || e.marking > e.p.long_term_slots || e.refIndex < 0)
        return false;
    // Prediction needs a picture in the chosen slot.
    if (e.refIndex == 0 && !e.shortExists)
        return false;
    if (e.refIndex >= 1 && !e.ltUsed[e.refIndex - 1])
        return false;
    return true;
}

// Returns false when the output does not fit. By then QP, idrId and other state in e have changed,
// so the caller must restore e before another try.
bool codePicture(Encoder& e) {
    e.outOverflow = false;
    if (e.idrPicture) {
        // An IDR starts at QP 30 within the limits; a retry with min_qp 36 starts at 36.
        e.qp = std::max(e.fp.min_qp, std::min(e.fp.max_qp, 30));
        e.qTablesQp = -1;
        e.picInitQp = e.qp;
        e.group = 0;
        // Consecutive IDR pictures must differ in idr_pic_id.
        e.idrId ^= 1;
        e.qpSet = true;
        h264::enc::writeParameterSets(e);
    }
    h264::enc::pictureTarget(e);
    h264::enc::pictureQp(e);
    // The macroblock walk's deviation and steady count go on from the last picture's last macroblock.
    const bool swapped = e.refIndex >= 1;
    // The coding steps can then read e.ref whichever reference was chosen. The second swap puts
    // the slots back before either return.
    if (swapped)
        std::swap(e.ref, e.lt[e.refIndex - 1]);
    // Must follow the swap. The area reaches 12 samples beyond each edge, within the 16-sample
    // border.
    if (!e.idrPicture)
        h264::enc::h264enc_half_planes(e.ref.y, e.ls, e.halfH, e.halfV, e.halfC, -12, -12, e.padW + 24,
                                       e.padH + 24, e.halfScratch);
    h264::enc::encodeSliceData(e);
    if (swapped)
        std::swap(e.ref, e.lt[e.refIndex - 1]);
    if (e.outOverflow)
        return false;
    h264::enc::endOfPicture(e, e.finalSkipRun == e.mbCount);
    return !e.outOverflow;
}

} // namespace

int h264enc_encode(void* instance, void* work, const h264enc_frame_params* frame, const h264enc_picture* pic,
                   const uint8_t** out, uint32_t* outLength) {
    if (!instance || !work || !pic || !out || !outLength)
        return H264ENC_ERR_PICTURE;
    Encoder& e = *static_cast<Encoder*>(instance);
    // Rounding up to 16 can cost 15 bytes, which h264enc_query_memory includes: 2991 is
    // kScratchBytes + 15.
    auto* w = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(work) + 15) & ~uintptr_t{15});
    e.out = w + kScratchBytes;
    e.outCap = size_t{594} * static_cast<size_t>(e.mbCount);
    e.outLen = 0;
    e.srcY = pic->y;
    e.srcU = pic->u;
    e.srcV = pic->v;
    e.srcYs = pic->y_stride;
    e.srcUs = pic->u_stride;
    e.srcVs = pic->v_stride;
    // A null frame repeats the last parameters. Effort is read here because e.fp is updated only
    // further down.
    const int effort = frame ? frame->effort : e.fp.effort;
    if (e.p.denoise && effort <= 1) {
        h264::enc::h264enc_prefilter_plane(pic->y, pic->y_stride, e.hist.y, e.ls, e.p.width, e.p.height);
        h264::enc::h264enc_prefilter_plane(pic->u, pic->u_stride, e.hist.u, e.cs, e.p.width / 2,
                                           e.p.height / 2);
        h264::enc::h264enc_prefilter_plane(pic->v, pic->v_stride, e.hist.v, e.cs, e.p.width / 2,
                                           e.p.height / 2);
        e.srcY = e.hist.y;
        e.srcU = e.hist.u;
        e.srcV = e.hist.v;
        e.srcYs = e.ls;
        e.srcUs = e.srcVs = e.cs;
    }
    if (frame) {
        e.fp = *frame;
        e.framesSet = true;
    }
    if (e.fp.max_qp == 0 || e.fp.max_qp > 51)
        e.fp.max_qp = 51;
    if (e.fp.min_qp < 10)
        e.fp.min_qp = 10;
    if (e.fp.min_qp > e.fp.max_qp)
        e.fp.min_qp = e.fp.max_qp;
    e.deblock = !(e.fp.effort == 8 || e.fp.effort == 10);
    // Without its own copy the encoder reconstructs over the caller's picture, so pic is both
    // input and output.
    if (e.p.own_frame_copy) {
        e.recY = e.own.y;
        e.recU = e.own.u;
        e.recV = e.own.v;
        e.recYs = e.ls;
        e.recUs = e.recVs = e.cs;
    } else {
        e.recY = pic->y;
        e.recU = pic->u;
        e.recV = pic->v;
        e.recYs = pic->y_stride;
        e.recUs = pic->u_stride;
        e.recVs = pic->v_stride;
    }
    resolveMode(e);
    if (!pictureCodable(e))
        return H264ENC_ERR_PICTURE;

    // A picture that does not fit the output area is coded again at a coarser QP.
    alignas(16) static thread_local unsigned char saved[sizeof(Encoder)];
    // Taken after the mode is resolved, so a retry codes the same picture from the same counters
    // and only the QP limits differ.
    std::memcpy(saved, &e, sizeof(Encoder));
    int floorQp = e.fp.min_qp;
    for (;;) {
        if (codePicture(e))
            break;
        // Must be read before the restore, which overwrites e.qp.
        const int used = e.qp;
        std::memcpy(static_cast<void*>(&e), saved, sizeof(Encoder));
        // A source that was reconstructed in place is no longer there to code again, and 51 is the
        // coarsest QP.
        if (!e.p.own_frame_copy || used >= 51)
            return H264ENC_ERR_PICTURE;
        // After a failed try at QP 30 the floor becomes 36; further failures at the floor give 42,
        // 48 and 51. The caller's max_qp gives way if needed.
        floorQp = std::min(51, std::max(floorQp, used) + 6);
        e.fp.min_qp = floorQp;
        if (e.fp.max_qp < floorQp)
            e.fp.max_qp = floorQp;
    }

    // Waits until the whole picture is coded, because intra prediction works from unfiltered
    // neighbours.
    if (e.deblock)
        h264::enc::deblockPicture(e);
    e.last = e.p.own_frame_copy ? e.own : Frame{e.recY, e.recU, e.recV};
    e.hasLast = true;
    if (e.marking >= 0) {
        // With its own copy the encoder only trades buffers, and the old reference buffer takes
        // the next reconstruction. Samples in the caller's planes must be copied, since the caller
        // may reuse them.
        if (e.p.own_frame_copy) {
            std::swap(e.own, e.ref);
        } else {
            for (int y = 0; y < e.padH; ++y)
                h264::enc::h264enc_copy_bytes(e.ref.y + y * e.ls, e.recY + y * e.recYs,
                                              static_cast<size_t>(e.padW));
            for (int y = 0; y < e.padH / 2; ++y) {
                h264::enc::h264enc_copy_bytes(e.ref.u + y * e.cs, e.recU + y * e.recUs,
                                              static_cast<size_t>(e.padW / 2));
                h264::enc::h264enc_copy_bytes(e.ref.v + y * e.cs, e.recV + y * e.recVs,
                                              static_cast<size_t>(e.padW / 2));
            }
        }
        padFrame(e, e.ref);
        ++e.group;
        // Here group counts kept pictures since the last IDR. With idr_period 3 it goes 1, 2, 3
        // and back to 0, which makes the next mode 0 picture an IDR.
        if (e.p.idr_period && static_cast<int>(e.group) >= e.p.idr_period && e.fp.frame_mode == 0)
            e.group = 0;
        // Mirrors what the slice header tells the decoder: an IDR empties all references, and
        // storing a later picture in a slot drops the short-term one.
        if (e.idrPicture) {
            std::fill(e.ltUsed, e.ltUsed + 8, false);
            if (e.marking >= 1)
                e.ltUsed[0] = true;
            e.shortExists = e.marking == 0;
        } else if (e.marking == 0) {
            e.shortExists = true;
        } else {
            e.ltUsed[e.marking - 1] = true;
            e.shortExists = false;
        }
        // The slot's old buffer becomes the spare e.ref, whose content no longer counts because
        // shortExists is false here.
        if (e.marking >= 1)
            std::swap(e.ref, e.lt[e.marking - 1]);
    }
    // The swaps above moved the planes, so last must be pointed at their new place.
    if (e.marking >= 0)
        e.last = e.marking >= 1 ? e.lt[e.marking - 1] : e.ref;
    ++e.total;
    *out = e.out;
    *outLength = static_cast<uint32_t>(e.outLen);
    return H264ENC_OK;
}

// Hands out pointers to live buffers, not a copy; the next h264enc_encode call may overwrite them.
int h264enc_last_picture(const void* instance, const uint8_t* planes[3], int32_t strides[3]) {
    const Encoder& e = *static_cast<const Encoder*>(instance);
    if (!e.hasLast)
        return H264ENC_ERR_PICTURE;
    planes[0] = e.last.y;
    planes[1] = e.last.u;
    planes[2] = e.last.v;
    const bool own = e.p.own_frame_copy;
    strides[0] = own ? e.ls : e.recYs;
    strides[1] = own ? e.cs : e.recUs;
    strides[2] = own ? e.cs : e.recVs;
    return 0;
}
