// Pictures: the decoded picture buffer with reference marking and output order, picture order
// counts, the deblocking pass and the concealment of missing macroblocks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/h264/decoder/dsp.h"
#include "media/h264/decoder/storage.h"

namespace h264 {

namespace {

// Finds a buffer that nobody needs: not a reference, not waiting for output, not queued for the
// caller and not being decoded. If there is none the pool grows. Pictures are held by pointer, so
// growth leaves their addresses valid, but the pool must not be grown while it is being iterated.
Picture* freePicture(Storage& s) {
    Dpb& d = s.dpb;
    for (auto& p : d.pool)
        if (!p->isRef() && !p->waiting && !p->queued && !p->current)
            return p.get();
    d.pool.push_back(std::make_unique<Picture>());
    return d.pool.back().get();
}

// Counts the pictures that occupy a slot of the decoded picture buffer. One that is merely queued
// for the caller does not count, although its memory is still held, which is why the pool can be
// larger than dpbSize.
int fullness(const Dpb& d) {
    int n = 0;
    for (const auto& p : d.pool)
        if (!p->current && (p->isRef() || p->waiting))
            ++n;
    return n;
}

int refCount(const Dpb& d) {
    int n = 0;
    for (const auto& p : d.pool)
        if (!p->current && p->isRef())
            ++n;
    return n;
}

// The queue entry copies the id, the concealment count and the IDR flag. The queued flag keeps
// freePicture from reusing the pixels until clearQueue runs.
void queuePicture(Dpb& d, Picture* p) {
    p->queued = true;
    d.output.push_back({p, p->pictureId, p->concealed, p->isIdr});
}

// Gives the buffers of the queue back to the pool. Entries the caller has not read are lost, and
// picture data obtained from the queue can be overwritten by the next picture.
void clearQueue(Dpb& d) {
    for (auto& e : d.output)
        e.picture->queued = false;
    d.output.clear();
    d.outputRead = 0;
}

// Outputs the waiting picture with the smallest order count; false when none waits.
bool bumpOne(Dpb& d) {
    Picture* best = nullptr;
    for (auto& p : d.pool)
        if (p->waiting && !p->current && (!best || p->poc < best->poc))
            best = p.get();
    if (!best)
        return false;
    best->waiting = false;
    queuePicture(d, best);
    return true;
}

// Makes frame numbers comparable across the wrap: a number above the current one must come from
// before it. With maxFrameNum 16 and a current number of 2, a stored 14 becomes -2 and sorts as
// older than 1.
int frameNumWrap(const Picture& p, uint32_t currentFrameNum, uint32_t maxFrameNum) {
    return p.frameNum > currentFrameNum ? static_cast<int>(p.frameNum) - static_cast<int>(maxFrameNum)
                                        : static_cast<int>(p.frameNum);
}

// Placeholders from frame number gaps take part in the sliding window and in the initial reference
// list just as real short-term pictures do.
bool isShort(const Picture& p) {
    return p.status == RefStatus::Short || p.status == RefStatus::NonExisting;
}

// Makes room for one more reference by releasing the oldest short-term picture, if the limit is
// reached. The picture merely loses its reference status and may still wait for output. False
// means that all slots are held by long-term pictures, so nothing could be released.
bool slidingWindow(Storage& s, uint32_t frameNum) {
    Dpb& d = s.dpb;
    if (refCount(d) < d.maxRefFrames)
        return true;
    Picture* victim = nullptr;
    int best = 0;
    for (auto& p : d.pool) {
        if (p->current || !isShort(*p))
            continue;
        const int w = frameNumWrap(*p, frameNum, d.maxFrameNum);
        if (!victim || w < best) {
            victim = p.get();
            best = w;
        }
    }
    if (!victim)
        return false;
    victim->status = RefStatus::None;
    return true;
}

// Derives the order count that decides the output position, the smaller of the two field counts.
// It also advances s.poc, so it must run exactly once per stored picture, in decoding order. mmco5
// has to be known beforehand: it resets the stored state as well as the result.
int32_t computePoc(Storage& s, const SliceHeader& h, bool mmco5) {
    const Sps& sps = *s.activeSps;
    PocState& st = s.poc;
    int32_t poc = 0;
    if (sps.pocType == 0) {
        int32_t prevMsb = h.idr ? 0 : st.prevPocMsb;
        uint32_t prevLsb = h.idr ? 0 : st.prevPocLsb;
        const int64_t max = sps.maxPocLsb;
        int64_t msb;
        // Only the low bits are sent, so a jump of half the range or more is taken as a wrap. With
        // a range of 16, going from 14 to 2 adds 16 to the high part and gives 18; going from 2 to
        // 14 subtracts 16 and gives -2, a picture shown before its predecessor.
        if (h.pocLsb < prevLsb && int64_t{prevLsb} - h.pocLsb >= max / 2)
            msb = int64_t{prevMsb} + max;
        else if (h.pocLsb > prevLsb && int64_t{h.pocLsb} - prevLsb > max / 2)
            msb = int64_t{prevMsb} - max;
        else
            msb = prevMsb;
        const int64_t top = msb + h.pocLsb, bottom = top + h.deltaPocBottom;
        poc = static_cast<int32_t>(std::min(top, bottom));
        // Other pictures leave the state alone, so the next count is predicted from the last
        // reference picture.
        if (h.nalRefIdc) {
            if (mmco5) {
                st.prevPocMsb = 0;
                // After operation 5 the picture counts as the start of a new order, with its
                // smaller field at 0, so just the distance of the top field from it is carried on.
                st.prevPocLsb = static_cast<uint32_t>(top - std::min(top, bottom));
            } else {
                st.prevPocMsb = static_cast<int32_t>(msb);
                st.prevPocLsb = h.pocLsb;
            }
        }
    } else {
        int64_t offset;
        if (h.idr)
            offset = 0;
        else if (st.prevFrameNum > h.frameNum)
            offset = int64_t{st.prevFrameNumOffset} + sps.maxFrameNum;
        else
            offset = st.prevFrameNumOffset;
        if (sps.pocType == 1) {
            const int64_t n = static_cast<int64_t>(sps.offsetForRefFrame.size());
            // An empty offset table leaves abs at 0, which also avoids the division by n below.
            int64_t abs = n ? offset + h.frameNum : 0;
            if (h.nalRefIdc == 0 && abs > 0)
                --abs;
            int64_t expected = 0;
            if (abs > 0) {
                int64_t delta = 0;
                for (auto o : sps.offsetForRefFrame)
                    delta += o;
                // Splits the distance into whole passes over the table plus a remainder. For
                // offsets {2, 4} and abs = 5, cycle is 2 and inCycle is 0, so expected is 2 * 6 +
                // 2 = 14.
                const int64_t cycle = (abs - 1) / n, inCycle = (abs - 1) % n;
                expected = cycle * delta;
                for (int64_t i = 0; i <= inCycle; ++i)
                    expected += sps.offsetForRefFrame[static_cast<size_t>(i)];
            }
            if (h.nalRefIdc == 0)
                expected += sps.offsetForNonRefPic;
            const int64_t top = expected + h.deltaPoc[0];
            const int64_t bottom = top + sps.offsetForTopToBottomField + h.deltaPoc[1];
            poc = static_cast<int32_t>(std::min(top, bottom));
        } else {
            // Type 2 outputs in decoding order: with no offset, frame number 3 gives 6 for a
            // reference picture and 5 for any other, which places the latter just ahead.
            if (h.idr)
                poc = 0;
            else if (h.nalRefIdc == 0)
                poc = static_cast<int32_t>(2 * (offset + h.frameNum) - 1);
            else
                poc = static_cast<int32_t>(2 * (offset + h.frameNum));
        }
        // Unlike the state of type 0, this is updated by every picture, reference or not.
        st.prevFrameNumOffset = mmco5 ? 0 : static_cast<int32_t>(offset);
        st.prevFrameNum = mmco5 ? 0 : h.frameNum;
    }
    return mmco5 ? 0 : poc;
}

// Matches real short-term pictures only, so a marking operation cannot turn a gap placeholder into
// a long-term picture.
Picture* findShort(Storage& s, int picNum, uint32_t currentFrameNum) {
    for (auto& p : s.dpb.pool)
        if (!p->current && p->status == RefStatus::Short &&
            frameNumWrap(*p, currentFrameNum, s.dpb.maxFrameNum) == picNum)
            return p.get();
    return nullptr;
}
Picture* findLong(Storage& s, uint32_t idx) {
    for (auto& p : s.dpb.pool)
        if (!p->current && p->status == RefStatus::Long && p->longTermFrameIdx == idx)
            return p.get();
    return nullptr;
}

// Applies the adaptive marking operations; returns whether the current picture became long-term.
bool applyMmco(Storage& s, const SliceHeader& h, Picture* cur, bool& mmco5) {
    Dpb& d = s.dpb;
    bool currentLong = false;
    const int currPicNum = static_cast<int>(h.frameNum);
    for (const Mmco& m : h.mmco) {
        switch (m.op) {
        case 1: {
            // The operation codes the distance minus one: at frame number 5, a = 0 addresses
            // picture number 4, the frame just before.
            if (Picture* p = findShort(s, currPicNum - static_cast<int>(m.a + 1), h.frameNum))
                p->status = RefStatus::None;
            break;
        }
        case 2:
            if (Picture* p = findLong(s, m.a))
                p->status = RefStatus::None;
            break;
        case 3: {
            Picture* p = findShort(s, currPicNum - static_cast<int>(m.a + 1), h.frameNum);
            if (!p)
                break; // an error of the picture; the remaining operations still apply
            // A long-term index belongs to one picture at a time, so its previous holder is
            // released before the index is given away.
            if (Picture* old = findLong(s, m.b); old && old != p)
                old->status = RefStatus::None;
            p->status = RefStatus::Long;
            p->longTermFrameIdx = m.b;
            break;
        }
        case 4:
            // a is the highest permitted index plus one. A value of 2 keeps indexes 0 and 1; a
            // value of 0 gives -1 and releases every long-term picture.
            d.maxLongTermFrameIdx = static_cast<int>(m.a) - 1;
            for (auto& p : d.pool)
                if (!p->current && p->status == RefStatus::Long &&
                    static_cast<int>(p->longTermFrameIdx) > d.maxLongTermFrameIdx)
                    p->status = RefStatus::None;
            break;
        case 5:
            for (auto& p : d.pool)
                if (!p->current)
                    p->status = RefStatus::None;
            d.maxLongTermFrameIdx = -1;
            // Order counts restart with this picture, so everything still waiting has to go out
            // first, or old and new counts would be mixed in bumpOne.
            while (bumpOne(d)) {
            }
            mmco5 = true;
            break;
        case 6:
            if (Picture* old = findLong(s, m.b))
                old->status = RefStatus::None;
            // The current picture needs a slot too. Its own status is set by storePicture once all
            // operations are done.
            if (refCount(d) >= d.maxRefFrames)
                slidingWindow(s, h.frameNum);
            cur->longTermFrameIdx = m.b;
            currentLong = true;
            break;
        default:
            break;
        }
    }
    return currentLong;
}

// Files the finished picture: it computes the order count, applies the reference marking, and then
// queues the picture or lets it wait for its turn. The marking runs while the picture is still
// flagged as current, which hides it from the counting, searching and bumping helpers.
void storePicture(Storage& s) {
    Dpb& d = s.dpb;
    const SliceHeader& h = s.hdr;
    Picture* cur = s.current;
    bool mmco5 = false;
    // Looked up ahead of the marking, because computePoc needs the answer and applyMmco runs
    // later.
    for (const Mmco& m : h.mmco)
        mmco5 |= m.op == 5 && h.nalRefIdc && !h.idr;
    cur->poc = computePoc(s, h, mmco5);
    cur->frameNum = h.frameNum;
    cur->isIdr = h.idr;
    cur->pictureId = s.pictureId;
    cur->concealed = s.concealedCount;
    cur->status = RefStatus::None;
    bool keep = true;
    if (h.nalRefIdc == 0) {
        // Sets the state as if the preceding reference had been stored, so that the next picture
        // may carry the same frame number without looking like a gap. Number 5 gives 4, and 0
        // wraps to maxFrameNum - 1.
        d.prevRefFrameNum = (h.frameNum + d.maxFrameNum - 1) % d.maxFrameNum;
    } else if (h.idr) {
        // startPicture leaves the queue alone for an IDR picture, so it is emptied here. After
        // that the pictures still waiting are queued, ahead of the IDR picture, unless the stream
        // asks to drop them.
        clearQueue(d);
        for (auto& p : d.pool)
            if (!p->current)
                p->status = RefStatus::None;
        while (bumpOne(d)) {
        }
        if (h.noOutputOfPriorPics || d.noReordering)
            clearQueue(d);
        if (h.longTermReference) {
            cur->status = RefStatus::Long;
            cur->longTermFrameIdx = 0;
            d.maxLongTermFrameIdx = 0;
        } else {
            cur->status = RefStatus::Short;
            d.maxLongTermFrameIdx = -1;
        }
        cur->frameNum = 0;
        cur->poc = 0;
        d.prevRefFrameNum = 0;
    } else {
        bool currentLong = false;
        if (h.adaptive) {
            currentLong = applyMmco(s, h, cur, mmco5);
        } else if (!slidingWindow(s, h.frameNum)) {
            keep = false;
        }
        if (currentLong) {
            // keep stays true for a long-term picture, so it is also put up for output below.
            cur->status = RefStatus::Long;
        } else if (keep && refCount(d) < d.maxRefFrames) {
            cur->status = RefStatus::Short;
        } else {
            keep = false;
        }
        if (mmco5) {
            cur->frameNum = 0;
            d.prevRefFrameNum = 0;
        } else {
            d.prevRefFrameNum = h.frameNum;
        }
    }
    // Must precede the output step, because fullness and bumpOne pass over a current picture.
    cur->current = false;
    s.current = nullptr;
    if (d.noReordering) {
        cur->waiting = false;
        queuePicture(d, cur);
        return;
    }
    // A reference picture for which no slot could be found is neither kept nor shown.
    if (!keep && h.nalRefIdc) {
        cur->waiting = false;
        return;
    }
    cur->waiting = true;
    // The picture just stored competes with the others, so a non-reference picture with the
    // smallest count goes out immediately. A bumped picture that is still a reference keeps its
    // slot, so several may be needed; the loop also ends when nothing waits any more.
    while (fullness(d) > d.dpbSize && bumpOne(d)) {
    }
}

void fillMb(uint8_t* y, uint8_t* u, uint8_t* v, int ls, int cs, int value) {
    for (int r = 0; r < 16; ++r)
        std::memset(y + r * ls, value, 16);
    for (int r = 0; r < 8; ++r) {
        std::memset(u + r * cs, value, 8);
        std::memset(v + r * cs, value, 8);
    }
}

// Smooth fill of one plane block of size n from its decoded neighbours.
void smoothFill(uint8_t* dst, int stride, int n, const uint8_t* A, const uint8_t* B, const uint8_t* L,
                const uint8_t* R, int edgeStride) {
    // A and B are the rows above and below the block, L and R the columns beside it; null marks an
    // edge that is not available. The block gets the mean of the edges plus a horizontal and a
    // vertical slope, in steps of a quarter block.
    const int half = n / 2;
    int sum = 0, edges = 0;
    auto rowSum = [&](const uint8_t* p, int from, int to) {
        int t = 0;
        for (int i = from; i < to; ++i)
            t += p[i];
        return t;
    };
    auto colSum = [&](const uint8_t* p, int from, int to) {
        int t = 0;
        for (int i = from; i < to; ++i)
            t += p[i * edgeStride];
        return t;
    };
    if (A)
        sum += rowSum(A, 0, n), ++edges;
    if (B)
        sum += rowSum(B, 0, n), ++edges;
    if (L)
        sum += colSum(L, 0, n), ++edges;
    if (R)
        sum += colSum(R, 0, n), ++edges;
    // An edge has n samples, so shifting by 4 or 3 gives the mean of one edge, and each doubling
    // of the edge count adds one bit.
    const int base = n == 16 ? 4 : 3;
    int dc = 0;
    if (edges == 1)
        dc = sum >> base;
    else if (edges == 2)
        dc = sum >> (base + 1);
    else if (edges == 4)
        dc = sum >> (base + 2);
    else if (edges == 3)
        dc = (sum * 21) >> (n == 16 ? 10 : 9);
    const int gBase = n == 16 ? 3 : 2, fallback = n == 16 ? 5 : 4;
    int H = 0, V = 0;
    const int ab = (A ? 1 : 0) + (B ? 1 : 0), lr = (L ? 1 : 0) + (R ? 1 : 0);
    // H is half the difference between the means of the left and right halves. For a row above of
    // 120 on the left and 80 on the right, 8 * 40 = 320 >> 4 gives 20, and with dc = 100 the four
    // columns become 120, 110, 90 and 80.
    if (ab) {
        if (A)
            H += rowSum(A, 0, half) - rowSum(A, half, n);
        if (B)
            H += rowSum(B, 0, half) - rowSum(B, half, n);
        H >>= gBase + ab;
    } else if (L && R) {
        // Without a row above or below, the two side columns show the slope. Whole columns are
        // summed here, hence the larger shift, which keeps the same scale: 16 * 40 >> 5 is 20
        // again.
        H = (colSum(L, 0, n) - colSum(R, 0, n)) >> fallback;
    }
    if (lr) {
        if (L)
            V += colSum(L, 0, half) - colSum(L, half, n);
        if (R)
            V += colSum(R, 0, half) - colSum(R, half, n);
        V >>= gBase + lr;
    } else if (A && B) {
        V = (rowSum(A, 0, n) - rowSum(B, 0, n)) >> fallback;
    }
    const int h[4] = {H, H >> 1, -(H >> 1), -H};
    const int v[4] = {V, V >> 1, -(V >> 1), -V};
    const int cell = n / 4;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int val = dc + h[x / cell] + v[y / cell];
            dst[y * stride + x] = static_cast<uint8_t>(std::clamp(val, 0, 255));
        }
}

// Picks the short-term picture closest before the current one in decoding order, or failing that
// the long-term picture with the lowest index. Gap placeholders are passed over, as they hold no
// decoded image. Returns null if there is no reference at all.
Picture* concealSource(Storage& s) {
    Picture* best = nullptr;
    int bestNum = 0;
    const uint32_t fn = s.hdr.frameNum;
    for (auto& p : s.dpb.pool) {
        if (p->current || p->status != RefStatus::Short)
            continue;
        const int w = frameNumWrap(*p, fn, s.dpb.maxFrameNum);
        if (!best || w > bestNum)
            best = p.get(), bestNum = w;
    }
    if (best)
        return best;
    for (auto& p : s.dpb.pool)
        if (!p->current && p->status == RefStatus::Long &&
            (!best || p->longTermFrameIdx < best->longTermFrameIdx))
            best = p.get();
    return best;
}

// Gives a concealed macroblock a defined state for deblockPicture: no coefficients, no motion,
// filtering on. Setting decoded lets the macroblocks concealed after it use its pixels as an edge.
void markConcealed(Macroblock& m) {
    m.type = 6;
    m.qp = 40;
    m.disableDeblock = 0;
    m.alphaOffset = m.betaOffset = 0;
    m.decoded = 1;
    std::memset(m.totalCoeff, 0, sizeof m.totalCoeff);
    for (int i = 0; i < 4; ++i) {
        m.refIdx[i] = -1;
        m.refPic[i] = nullptr;
    }
    std::memset(m.mv, 0, sizeof m.mv);
}

} // namespace

// Keeps the present buffer when the size matches, so a steady stream does not allocate. On failure
// data is null and capacity 0, so the next attempt allocates anew instead of trusting a stale
// pointer.
bool allocatePicture(Picture* p, size_t bytes) {
    if (p->storage && p->data && p->capacity == bytes)
        return true;
    p->storage.reset(new (std::nothrow) uint8_t[bytes + 16]);
    if (!p->storage) {
        p->data = nullptr;
        p->capacity = 0;
        return false;
    }
    const uintptr_t a = reinterpret_cast<uintptr_t>(p->storage.get());
    // Moves up to the next multiple of 16: an address ending in 8 moves by 8, an aligned one by
    // (16 - 0) & 15 = 0. The shift is at most 15, which the 16 extra bytes cover.
    p->data = p->storage.get() + ((16 - (a & 15)) & 15);
    p->capacity = bytes;
    return true;
}

// Sizes all per-picture state for the active SPS. It runs when a new sequence is activated, after
// any open picture has been finished, since it empties the macroblock array and discards stored
// pictures.
bool initDpb(Storage& s) {
    const Sps& sps = *s.activeSps;
    const bool sameSize = s.widthMbs == sps.widthMbs && s.heightMbs == sps.heightMbs;
    s.widthMbs = sps.widthMbs;
    s.heightMbs = sps.heightMbs;
    s.picSizeInMbs = sps.widthMbs * sps.heightMbs;
    s.mbs.assign(static_cast<size_t>(s.picSizeInMbs), Macroblock{});
    const int w = s.widthMbs;
    for (int i = 0; i < s.picSizeInMbs; ++i) {
        // The neighbour links point into s.mbs itself, so the vector must not be resized without
        // rebuilding them. At a width of 11, macroblock 12 links to 11 on the left, 1 above, 2
        // above right and 0 above left.
        Macroblock& m = s.mbs[static_cast<size_t>(i)];
        const int x = i % w, y = i / w;
        m.left = x > 0 ? &s.mbs[static_cast<size_t>(i - 1)] : nullptr;
        m.above = y > 0 ? &s.mbs[static_cast<size_t>(i - w)] : nullptr;
        m.aboveRight = (y > 0 && x + 1 < w) ? &s.mbs[static_cast<size_t>(i - w + 1)] : nullptr;
        m.aboveLeft = (y > 0 && x > 0) ? &s.mbs[static_cast<size_t>(i - w - 1)] : nullptr;
    }
    s.sliceGroupMap.assign(static_cast<size_t>(s.picSizeInMbs), 0);
    Dpb& d = s.dpb;
    (void)sameSize;
    // Drop every picture that the caller has not been handed yet for output.
    for (auto& p : d.pool) {
        p->status = RefStatus::None;
        p->waiting = false;
        p->current = false;
    }
    // Queued pictures survive because the output entries still point to them. If the size has
    // changed, allocatePicture replaces their buffers when they are reused.
    std::erase_if(d.pool, [](const std::unique_ptr<Picture>& p) { return !p->queued; });
    d.dpbSize = sps.dpbSize;
    d.maxRefFrames = std::max(1, sps.numRefFrames);
    d.maxFrameNum = sps.maxFrameNum;
    d.maxLongTermFrameIdx = -1;
    d.prevRefFrameNum = 0;
    // Pictures go out directly in decoding order if the user asks for it, if the order count type
    // implies it, or if the stream declares that nothing is reordered.
    d.noReordering = s.noOutputReordering || sps.pocType == 2 ||
                     (sps.vuiPresent && sps.vui.bitstreamRestriction && sps.vui.numReorderFrames == 0);
    d.pictureBytes = static_cast<size_t>(s.picSizeInMbs) * 384;
    s.poc = PocState{};
    s.prevSpsId = sps.id;
    return true;
}

// Moves all waiting pictures to the output queue in display order, without waiting for the buffer
// to fill up.
void flushDpb(Storage& s) {
    while (bumpOne(s.dpb)) {
    }
    s.dpb.flushed = true;
}

// Prepares for the first slice of a picture and takes a buffer. Returns 0 when ready, 1 when the
// frame number gap could not be handled, and 2 when memory ran out. After 1 the picture stays
// open; if no slice of it gets through, finishPicture drops it.
int startPicture(Storage& s) {
    const SliceHeader& h = s.hdr;
    s.pictureInProgress = true;
    s.pictureFinished = false;
    s.mbsDecoded = 0;
    s.concealedCount = 0;
    s.pictureId = s.inputPictureId;
    s.sliceIdCounter = 0;
    s.lastSliceParsed = false;
    for (auto& m : s.mbs) {
        m.decoded = 0;
        m.sliceId = -1;
    }
    int result = 0;
    if (!h.idr) {
        // The output of the previous picture is valid up to here; its buffers may be reused from
        // now on.
        clearQueue(s.dpb);
        // Gap filling takes buffers from the pool too, so it comes before the buffer for this
        // picture is chosen.
        result = handleFrameNumGap(s) ? 0 : 1;
    }
    Picture* p = freePicture(s);
    if (!allocatePicture(p, s.dpb.pictureBytes)) {
        s.pictureInProgress = false;
        return 2;
    }
    p->current = true;
    p->status = RefStatus::None;
    p->waiting = false;
    s.current = p;
    return result;
}

// Stands in for frames the encoder skipped on purpose, so that the sliding window and the picture
// numbers develop as they did there. Returns false if the frame number repeats on a reference
// picture, if the window cannot move or if memory runs out.
bool handleFrameNumGap(Storage& s) {
    const SliceHeader& h = s.hdr;
    Dpb& d = s.dpb;
    if (!s.activeSps->gapsAllowed)
        return true;
    if (h.frameNum == d.prevRefFrameNum)
        return h.nalRefIdc == 0;
    uint32_t unused = (d.prevRefFrameNum + 1) % d.maxFrameNum;
    if (h.frameNum == unused)
        return true;
    // From a previous number of 3 to a current 7 this inserts 4, 5 and 6. The frame number was
    // read with just enough bits to stay below maxFrameNum, so the wrapping counter is sure to
    // reach it.
    while (unused != h.frameNum) {
        if (!slidingWindow(s, unused))
            return false;
        Picture* p = freePicture(s);
        if (!allocatePicture(p, d.pictureBytes))
            return false;
        p->status = RefStatus::NonExisting;
        p->frameNum = unused;
        // A placeholder is not shown: it neither waits nor gets queued.
        p->waiting = false;
        p->poc = 0;
        d.prevRefFrameNum = unused;
        while (fullness(d) > d.dpbSize && bumpOne(d)) {
        }
        unused = (unused + 1) % d.maxFrameNum;
    }
    return true;
}

// Builds the list that P slices index: short-term pictures from newest to oldest, then long-term
// ones by rising index, then the changes the slice asks for. Entries beyond the available pictures
// are null. False means that a change names a picture which is not there.
bool buildRefList(Storage& s, const SliceHeader& h, std::vector<Picture*>& list) {
    std::vector<Picture*> shorts, longs;
    const uint32_t maxFn = s.dpb.maxFrameNum;
    for (auto& p : s.dpb.pool) {
        if (p->current)
            continue;
        if (isShort(*p)) {
            p->picNum = frameNumWrap(*p, h.frameNum, maxFn);
            shorts.push_back(p.get());
        } else if (p->status == RefStatus::Long) {
            p->picNum = static_cast<int>(p->longTermFrameIdx);
            longs.push_back(p.get());
        }
    }
    std::sort(shorts.begin(), shorts.end(), [](Picture* a, Picture* b) { return a->picNum > b->picNum; });
    std::sort(longs.begin(), longs.end(), [](Picture* a, Picture* b) { return a->picNum < b->picNum; });
    const size_t n = static_cast<size_t>(h.numRefIdxActive);
    list.assign(shorts.begin(), shorts.end());
    list.insert(list.end(), longs.begin(), longs.end());
    // One spare slot takes the entry pushed out by each insertion; it is cut off at the end.
    list.resize(n + 1, nullptr);
    list[n] = nullptr;
    // Each command codes its distance from the picture number of the previous one, starting from
    // the current frame number, so pred is carried through the loop.
    int pred = static_cast<int>(h.frameNum);
    const int maxPicNum = static_cast<int>(maxFn);
    size_t refIdx = 0;
    for (const Reorder& r : h.reorder) {
        Picture* pic = nullptr;
        if (r.idc < 2) {
            const int diff = static_cast<int>(r.value) + 1;
            int noWrap;
            if (r.idc == 0) {
                noWrap = pred - diff;
                if (noWrap < 0)
                    noWrap += maxPicNum;
            } else {
                noWrap = pred + diff;
                if (noWrap >= maxPicNum)
                    noWrap -= maxPicNum;
            }
            pred = noWrap;
            // Converts back to the scale of frameNumWrap. With a period of 16 and a current number
            // of 2, going back 4 gives -2, then 14 after the wrap, and 14 > 2 turns it into -2
            // again.
            const int picNum = noWrap > static_cast<int>(h.frameNum) ? noWrap - maxPicNum : noWrap;
            for (Picture* p : shorts)
                if (p->picNum == picNum)
                    pic = p;
            // A placeholder may sit in the initial list, but naming one explicitly is an error.
            if (!pic || pic->status == RefStatus::NonExisting)
                return false;
        } else {
            for (Picture* p : longs)
                if (p->longTermFrameIdx == r.value)
                    pic = p;
            if (!pic)
                return false;
        }
        // Inserts the picture and removes its later duplicate. Moving picture 3 to the front of 4,
        // 3, 2 gives 3, 4, 3, 2 after the shift and 3, 4, 2 after the compaction.
        for (size_t c = n; c > refIdx; --c)
            list[c] = list[c - 1];
        list[refIdx++] = pic;
        size_t nIdx = refIdx;
        for (size_t c = refIdx; c <= n; ++c)
            if (list[c] != pic)
                list[nIdx++] = list[c];
        for (; nIdx <= n; ++nIdx)
            list[nIdx] = nullptr;
    }
    list.resize(n);
    return true;
}

void concealPicture(Storage& s) {
    Picture* cur = s.current;
    const int w = s.widthMbs, hgt = s.heightMbs;
    const int ls = w * 16, cs = w * 8;
    uint8_t* Y = cur->data;
    uint8_t* U = Y + static_cast<size_t>(ls) * hgt * 16;
    uint8_t* V = U + static_cast<size_t>(cs) * hgt * 8;
    const bool intra = !s.lastSliceParsed ? false : s.lastSliceType == 2;
    Picture* src = (!intra || s.concealFromReference) ? concealSource(s) : nullptr;
    auto mbAt = [&](int x, int y) -> Macroblock& { return s.mbs[static_cast<size_t>(y * w + x)]; };
    // With nothing decoded there are no neighbours to start from, so the whole picture becomes a
    // copy or mid grey.
    if (s.mbsDecoded == 0) {
        if (src && (!intra || s.concealFromReference))
            std::memcpy(Y, src->data, s.dpb.pictureBytes);
        else
            std::memset(Y, 128, s.dpb.pictureBytes);
        for (auto& m : s.mbs) {
            if (!m.decoded) {
                markConcealed(m);
                ++s.concealedCount;
            }
        }
        return;
    }
    auto conceal = [&](int x, int y) {
        Macroblock& m = mbAt(x, y);
        if (m.decoded)
            return;
        uint8_t* py = Y + y * 16 * ls + x * 16;
        uint8_t* pu = U + y * 8 * cs + x * 8;
        uint8_t* pv = V + y * 8 * cs + x * 8;
        if (!intra && src) {
            const size_t off = static_cast<size_t>(py - Y);
            const size_t coff = static_cast<size_t>(pu - U);
            // The planes lie in the same layout in both pictures, so the offsets of the current
            // one also find the same position in the source.
            const uint8_t* sy = src->data + off;
            const uint8_t* su = src->data + (U - Y) + coff;
            const uint8_t* sv = src->data + (V - Y) + coff;
            for (int r = 0; r < 16; ++r)
                std::memcpy(py + r * ls, sy + r * ls, 16);
            for (int r = 0; r < 8; ++r) {
                std::memcpy(pu + r * cs, su + r * cs, 8);
                std::memcpy(pv + r * cs, sv + r * cs, 8);
            }
        } else {
            const bool a = y > 0 && mbAt(x, y - 1).decoded, b = y + 1 < hgt && mbAt(x, y + 1).decoded;
            const bool l = x > 0 && mbAt(x - 1, y).decoded, r = x + 1 < w && mbAt(x + 1, y).decoded;
            if (!a && !b && !l && !r) {
                fillMb(py, pu, pv, ls, cs, 128);
            } else {
                smoothFill(py, ls, 16, a ? py - ls : nullptr, b ? py + 16 * ls : nullptr,
                           l ? py - 1 : nullptr, r ? py + 16 : nullptr, ls);
                smoothFill(pu, cs, 8, a ? pu - cs : nullptr, b ? pu + 8 * cs : nullptr, l ? pu - 1 : nullptr,
                           r ? pu + 8 : nullptr, cs);
                smoothFill(pv, cs, 8, a ? pv - cs : nullptr, b ? pv + 8 * cs : nullptr, l ? pv - 1 : nullptr,
                           r ? pv + 8 : nullptr, cs);
            }
        }
        markConcealed(m);
        ++s.concealedCount;
    };
    // Work spreads out from the first decoded macroblock: its row to the left and right, then the
    // rows above going up, then those below going down. Each step thus borders on a macroblock
    // that is already filled. At a width of 4, a first index of 6 starts at column 2 of row 1.
    int first = 0;
    while (first < s.picSizeInMbs && !s.mbs[static_cast<size_t>(first)].decoded)
        ++first;
    const int fx = first % w, fy = first / w;
    for (int x = fx - 1; x >= 0; --x)
        conceal(x, fy);
    for (int x = fx + 1; x < w; ++x)
        conceal(x, fy);
    for (int y = fy - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            conceal(x, y);
    for (int y = fy + 1; y < hgt; ++y)
        for (int x = 0; x < w; ++x)
            conceal(x, y);
}

// Closes the open picture; without one it does nothing, so it may be called again. The order
// matters: the filter reads across macroblock borders and needs the gaps filled, and storing may
// hand the picture out, so its pixels must be final by then.
void finishPicture(Storage& s) {
    if (!s.pictureInProgress || !s.current)
        return;
    const bool anyDecoded = s.mbsDecoded > 0;
    const bool complete = s.mbsDecoded >= s.picSizeInMbs;
    if (!complete)
        concealPicture(s);
    if (anyDecoded)
        deblockPicture(s);
    s.pictureInProgress = false;
    // Makes decodeSlice ignore late slices of this picture instead of writing into a stored one.
    s.pictureFinished = true;
    if (!s.lastSliceParsed) {
        // Nothing of this picture parsed: it is not kept.
        s.current->current = false;
        s.current = nullptr;
        return;
    }
    storePicture(s);
    ++s.pictureCount;
}

// ---------------------------------------------------------------------------------------------
// Deblocking

namespace {

// Maps a 4x4 block in raster order to its 8x8 quadrant, the unit that has its own reference: block
// 6, in row 1 and column 2, gives 1, and block 13 gives 2.
int blk8(int blk) {
    return ((blk >> 3) << 1) | ((blk & 3) >> 1);
}

int strength(const Macroblock& p, int bp, const Macroblock& q, int bq, bool mbEdge) {
    if (p.isIntra() || q.isIntra())
        return mbEdge ? 4 : 3;
    if (p.totalCoeff[bp] || q.totalCoeff[bq])
        return 2;
    // Compares the pictures themselves, not the list indexes, because two slices can list the same
    // picture under different indexes.
    if (p.refPic[blk8(bp)] != q.refPic[blk8(bq)])
        return 1;
    // Vectors count quarter pixels, so 4 is a difference of one full pixel.
    if (std::abs(p.mv[bp][0] - q.mv[bq][0]) >= 4 || std::abs(p.mv[bp][1] - q.mv[bq][1]) >= 4)
        return 1;
    return 0;
}

int lumaQp(const Macroblock& m) {
    return m.type == 31 ? 0 : m.qp;
}
int chromaQp(const Macroblock& m) {
    return kChromaQp[std::clamp(lumaQp(m) + m.chromaQpOffset, 0, 51)];
}

} // namespace

// Filters the macroblocks in raster order, for each the vertical edges first and then the
// horizontal ones. The order is part of the result, as each edge reads pixels that earlier edges
// have changed. The output serves as reference for later pictures, so any deviation would spread.
void deblockPicture(Storage& s) {
    const dsp_routine_table& t = dsp_table();
    const int w = s.widthMbs, hgt = s.heightMbs;
    const int ls = w * 16, cs = w * 8;
    uint8_t* Y = s.current->data;
    uint8_t* U = Y + static_cast<size_t>(ls) * hgt * 16;
    uint8_t* V = U + static_cast<size_t>(cs) * hgt * 8;
    for (int my = 0; my < hgt; ++my) {
        for (int mx = 0; mx < w; ++mx) {
            const Macroblock& m = s.mbs[static_cast<size_t>(my * w + mx)];
            if (m.disableDeblock == 1)
                continue;
            const Macroblock* left = mx > 0 ? &s.mbs[static_cast<size_t>(my * w + mx - 1)] : nullptr;
            const Macroblock* top = my > 0 ? &s.mbs[static_cast<size_t>((my - 1) * w + mx)] : nullptr;
            // With mode 2 a neighbour from another slice is treated like the border of the
            // picture. The mode of the current macroblock decides about its left and top edges.
            if (left && m.disableDeblock == 2 && left->sliceId != m.sliceId)
                left = nullptr;
            if (top && m.disableDeblock == 2 && top->sliceId != m.sliceId)
                top = nullptr;
            const bool mIntra = m.isIntra();
            const bool mUniform = !mIntra && m.uniform;
            const uint16_t mNz = mIntra ? 0xffff : m.nz;
            for (int dir = 0; dir < 2; ++dir) {
                const Macroblock* nb = dir == 0 ? left : top;
                // Entries 0 to 3 are the segments of the macroblock edge, entries e * 4 + k those
                // of inner edge e.
                uint8_t bs[16];
                // Inner edges.
                if (mIntra) {
                    std::memset(bs + 4, 3, 12);
                } else if (mUniform) {
                    // One motion for the whole macroblock: only coefficients set the inner strengths.
                    for (int e = 1; e < 4; ++e)
                        for (int k = 0; k < 4; ++k) {
                            // bq is the block behind the edge and bp the one before it. For e = 2
                            // and k = 1 these are 6 and 5 across a vertical edge, 9 and 5 across a
                            // horizontal one.
                            const int bq = dir == 0 ? (k * 4 + e) : (e * 4 + k);
                            const int bp = dir == 0 ? bq - 1 : bq - 4;
                            bs[e * 4 + k] = static_cast<uint8_t>((((mNz >> bq) | (mNz >> bp)) & 1) << 1);
                        }
                } else {
                    for (int e = 1; e < 4; ++e)
                        for (int k = 0; k < 4; ++k) {
                            const int bq = dir == 0 ? (k * 4 + e) : (e * 4 + k);
                            const int bp = dir == 0 ? bq - 1 : bq - 4;
                            bs[e * 4 + k] = static_cast<uint8_t>(strength(m, bp, m, bq, false));
                        }
                }
                // Macroblock edge.
                if (!nb) {
                    std::memset(bs, 0, 4);
                } else if (mIntra || nb->isIntra()) {
                    std::memset(bs, 4, 4);
                } else if (mUniform && nb->uniform) {
                    // Both sides move as one: one motion comparison, then coefficients per segment.
                    const uint16_t nNz = nb->nz;
                    const bool moved = nb->refPic[0] != m.refPic[0] ||
                                       std::abs(nb->mv[0][0] - m.mv[0][0]) >= 4 ||
                                       std::abs(nb->mv[0][1] - m.mv[0][1]) >= 4;
                    for (int k = 0; k < 4; ++k) {
                        const int bq = dir == 0 ? k * 4 : k;
                        // On the other side lies the last column of the left neighbour, or the
                        // last row of the one above.
                        const int bp = dir == 0 ? (k * 4 + 3) : (12 + k);
                        bs[k] = static_cast<uint8_t>((((mNz >> bq) | (nNz >> bp)) & 1) ? 2 : (moved ? 1 : 0));
                    }
                } else {
                    for (int k = 0; k < 4; ++k) {
                        const int bq = dir == 0 ? k * 4 : k;
                        const int bp = dir == 0 ? (k * 4 + 3) : (12 + k);
                        bs[k] = static_cast<uint8_t>(strength(*nb, bp, m, bq, true));
                    }
                }
                bool any = false;
                for (int i = 0; i < 16; ++i)
                    any |= bs[i] != 0;
                if (!any)
                    continue;
                const int qpIn = lumaQp(m);
                // The macroblock edge uses the rounded mean of both sides, so 30 and 33 give 32.
                // Without a neighbour the strengths are 0 and the value just keeps the table
                // lookups defined.
                const int qpEdge = nb ? (lumaQp(*nb) + qpIn + 1) >> 1 : qpIn;
                const int aIn = std::clamp(qpIn + m.alphaOffset, 0, 51),
                          bIn = std::clamp(qpIn + m.betaOffset, 0, 51);
                const int aEd = std::clamp(qpEdge + m.alphaOffset, 0, 51),
                          bEd = std::clamp(qpEdge + m.betaOffset, 0, 51);
                // Slot 0 is for the macroblock edge, slot 1 for the inner edges.
                uint8_t alpha[2] = {kAlpha[aEd], kAlpha[aIn]}, beta[2] = {kBeta[bEd], kBeta[bIn]};
                uint8_t tc0[16];
                // The clipping limit applies to strengths 1 to 3, which is why the table is
                // indexed by strength minus one; 0 and 4 get 0.
                for (int i = 0; i < 16; ++i)
                    tc0[i] = bs[i] && bs[i] < 4 ? kTc0[i < 4 ? aEd : aIn][bs[i] - 1] : 0;
                uint8_t* py = Y + my * 16 * ls + mx * 16;
                if (dir == 0)
                    t.deblock_luma_vertical(py, ls, alpha, beta, tc0, bs);
                else
                    t.deblock_luma_horizontal(py, ls, alpha, beta, tc0, bs);
                const int cIn = chromaQp(m);
                // Each side is converted to its chroma value before averaging. The conversion is a
                // table lookup, so averaging the luma values first could give another result.
                const int cEdge = nb ? (chromaQp(*nb) + cIn + 1) >> 1 : cIn;
                const int caIn = std::clamp(cIn + m.alphaOffset, 0, 51),
                          cbIn = std::clamp(cIn + m.betaOffset, 0, 51);
                const int caEd = std::clamp(cEdge + m.alphaOffset, 0, 51),
                          cbEd = std::clamp(cEdge + m.betaOffset, 0, 51);
                uint8_t calpha[2] = {kAlpha[caEd], kAlpha[caIn]}, cbeta[2] = {kBeta[cbEd], kBeta[cbIn]};
                uint8_t ctc0[8];
                // A chroma block is 8 pixels wide and has one inner edge, in its middle. That lies
                // where luma edge 2 does, so its strengths come from entries 8 to 11.
                for (int k = 0; k < 4; ++k) {
                    ctc0[k] = bs[k] && bs[k] < 4 ? kTc0[caEd][bs[k] - 1] : 0;
                    ctc0[4 + k] = bs[8 + k] && bs[8 + k] < 4 ? kTc0[caIn][bs[8 + k] - 1] : 0;
                }
                uint8_t* pu = U + my * 8 * cs + mx * 8;
                uint8_t* pv = V + my * 8 * cs + mx * 8;
                if (dir == 0) {
                    t.deblock_chroma_vertical(pu, cs, calpha, cbeta, ctc0, bs);
                    t.deblock_chroma_vertical(pv, cs, calpha, cbeta, ctc0, bs);
                } else {
                    t.deblock_chroma_horizontal(pu, cs, calpha, cbeta, ctc0, bs);
                    t.deblock_chroma_horizontal(pv, cs, calpha, cbeta, ctc0, bs);
                }
            }
        }
    }
}

} // namespace h264
