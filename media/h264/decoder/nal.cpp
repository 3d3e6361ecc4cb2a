// Stream intake: NAL unit extraction, parameter sets, slice headers, activation and dispatch.
#include <algorithm>
#include <cstring>

#include "media/h264/decoder/storage.h"

namespace h264 {

namespace {

// Level limits: level_idc, MaxFS (macroblocks), MaxDPB in units of 1024 bytes times 2 (half steps).
struct LevelLimit {
    int level;
    int maxFs;
    // Counts units of 512 bytes, so that a limit such as 148.5 KB stays a whole number: 297 stands
    // for 297 * 512 = 152064 bytes.
    int maxDpbHalfKb;
};
// parseSps searches this by level_idc. A level that is not listed is no error there: the buffer
// size then falls back to the number of reference frames the SPS declares.
constexpr LevelLimit kLevels[] = {
    {10, 99, 297},     {11, 396, 675},    {12, 396, 1782},   {13, 396, 1782},    {20, 396, 1782},
    {21, 792, 3564},   {22, 1620, 6075},  {30, 1620, 6075},  {31, 3600, 13500},  {32, 5120, 15360},
    {40, 8192, 24576}, {41, 8192, 24576}, {42, 8704, 26112}, {50, 22080, 82800}, {51, 36864, 138240}};

// Gives the number of bits that can tell v values apart: 0 and 1 give 0, 5 gives 3 and 8 gives 3.
// The 64-bit shift lets the loop end for v above 2^31, where a 32-bit shift would run out of
// range.
int ceilLog2(uint32_t v) {
    int n = 0;
    while ((1ull << n) < v)
        ++n;
    return n;
}

// Reads the HRD parameters and throws the values away. They still have to be walked field by
// field, because the VUI fields after them start at whatever bit this structure ends on, and its
// length depends on cpbCnt and on the Exp-Golomb codes inside. False means a bad count or data
// that ran out, and parseVui then gives up too.
bool parseHrd(BitReader& br) {
    const uint32_t cpbCnt = br.ue() + 1;
    if (cpbCnt > 32)
        return false;
    br.read(4);
    br.read(4);
    for (uint32_t i = 0; i < cpbCnt; ++i) {
        br.ue();
        br.ue();
        br.read(1);
    }
    br.read(5);
    br.read(5);
    br.read(5);
    br.read(5);
    return !br.overrun();
}

// Stores the few VUI fields the decoder or its caller uses and steps over the rest in bitstream
// order. Each optional group is guarded by its own flag, so skipping or adding a read shifts every
// later field. A false result makes parseSps reject the whole parameter set, not just its VUI.
bool parseVui(BitReader& br, Vui& v) {
    v.aspectRatioInfoPresent = br.readFlag();
    if (v.aspectRatioInfoPresent) {
        v.aspectRatioIdc = static_cast<int>(br.read(8));
        if (v.aspectRatioIdc == 255) {
            v.sarWidth = static_cast<int>(br.read(16));
            v.sarHeight = static_cast<int>(br.read(16));
        }
    }
    if (br.readFlag())
        br.read(1);
    v.videoSignalTypePresent = br.readFlag();
    if (v.videoSignalTypePresent) {
        br.read(3);
        v.videoFullRange = br.readFlag();
        v.colourDescriptionPresent = br.readFlag();
        if (v.colourDescriptionPresent) {
            br.read(8);
            br.read(8);
            v.matrixCoefficients = static_cast<int>(br.read(8));
        }
    }
    if (br.readFlag()) {
        // Short-circuit evaluation leaves the second code unread when the first is out of range;
        // that does no harm, since the function returns and the reader is dropped.
        if (br.ue() > 5 || br.ue() > 5)
            return false;
    }
    if (br.readFlag()) {
        // A zero in either half of the timing ratio is rejected.
        if (br.read(32) == 0 || br.read(32) == 0)
            return false;
        br.read(1);
    }
    const bool nalHrd = br.readFlag();
    if (nalHrd && !parseHrd(br))
        return false;
    const bool vclHrd = br.readFlag();
    if (vclHrd && !parseHrd(br))
        return false;
    // This bit exists in the stream if at least one of the two HRD structures was present, so both
    // flags have to be kept until here.
    if (nalHrd || vclHrd)
        br.read(1);
    br.read(1);
    v.bitstreamRestriction = br.readFlag();
    if (v.bitstreamRestriction) {
        br.read(1);
        if (br.ue() > 16 || br.ue() > 16 || br.ue() > 16 || br.ue() > 16)
            return false;
        // The two declarators are evaluated left to right, which matches the order of the codes in
        // the stream. parseSps later checks the pair against each other and against the reference
        // count.
        const uint32_t reorder = br.ue(), maxDec = br.ue();
        if (reorder > 16 || maxDec > 16)
            return false;
        v.numReorderFrames = static_cast<int>(reorder);
        v.maxDecFrameBuffering = static_cast<int>(maxDec);
    }
    return !br.overrun();
}

// Walks one scaling list for its length alone. Each delta updates next modulo 256; once next
// becomes 0 no further deltas are coded and the remaining entries repeat last. With last = 8 a
// first delta of -8 gives (8 - 8 + 256) % 256 = 0, so the list ends after a single code.
bool skipScalingList(BitReader& br, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int32_t delta = br.se();
            if (delta < -128 || delta > 127)
                return false;
            // Adding 256 keeps the operand of % non-negative, as last is at least 0 and delta at
            // least -128.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

} // namespace

// Leaves 0 by 0 when the ratio is not known: for an aspect_ratio_idc of 0 or outside the table,
// and for 255 when either explicit half is zero. A caller has to test for zero before dividing.
void sampleAspectRatio(const Vui& v, uint32_t& width, uint32_t& height) {
    // aspect_ratio_idc 1 to 16 of the standard's table; 255 carries its own pair.
    static constexpr uint32_t kSar[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                             {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                             {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    width = height = 0;
    if (v.aspectRatioIdc >= 1 && v.aspectRatioIdc <= 16) {
        width = kSar[v.aspectRatioIdc][0];
        height = kSar[v.aspectRatioIdc][1];
    } else if (v.aspectRatioIdc == 255 && v.sarWidth && v.sarHeight) {
        width = static_cast<uint32_t>(v.sarWidth);
        height = static_cast<uint32_t>(v.sarHeight);
    }
}

// Lets decodeNal tell a repeated SPS from a changed one. True keeps the running sequence and its
// stored pictures; false takes the active sequence down until an IDR slice arrives. A new field
// that influences decoding has to be added here, or a change to it would be ignored while the SPS
// is active. The id is not compared because the caller looks both up under the same one.
bool Sps::sameAs(const Sps& o) const {
    return profileIdc == o.profileIdc && levelIdc == o.levelIdc && maxFrameNum == o.maxFrameNum &&
           pocType == o.pocType && maxPocLsb == o.maxPocLsb &&
           deltaPicOrderAlwaysZero == o.deltaPicOrderAlwaysZero &&
           offsetForNonRefPic == o.offsetForNonRefPic &&
           offsetForTopToBottomField == o.offsetForTopToBottomField &&
           offsetForRefFrame == o.offsetForRefFrame && numRefFrames == o.numRefFrames &&
           gapsAllowed == o.gapsAllowed && widthMbs == o.widthMbs && heightMbs == o.heightMbs &&
           cropping == o.cropping && cropLeft == o.cropLeft && cropRight == o.cropRight &&
           cropTop == o.cropTop && cropBottom == o.cropBottom && vuiPresent == o.vuiPresent;
}

// Cuts the first NAL unit out of the input and undoes the byte stuffing. Returns 0 with the
// payload in out and its size in outBytes, or 1 for malformed data. covered tells how much input
// the unit used up, so that the caller can continue at the next start code; for a bare unit it is
// the whole input.
int extractNal(const uint8_t* d, size_t len, std::vector<uint8_t>& out, size_t& outBytes, size_t& covered) {
    size_t start = 0, end = len;
    covered = len;
    // Input that does not open with 00 00 00 or 00 00 01 is taken as one unit without a start
    // code. The length test comes first so that the byte reads stay within the input.
    const bool bare = len < 4 || d[0] != 0 || d[1] != 0 || d[2] > 1;
    if (!bare) {
        size_t i = 0;
        while (i < len && d[i] == 0)
            ++i;
        // Any number of leading zeros is accepted as long as there are at least two and a 1
        // follows.
        if (i >= len || d[i] != 1 || i < 2)
            return 1;
        start = i + 1;
        // Scan for the end of the unit.
        size_t k = start;
        end = len;
        while (k + 2 < len) {
            // Two zeros followed by 0 or 1 cannot occur inside a stuffed unit, so this is either
            // the next start code, zero padding or an error. Running z past the zeros decides
            // which.
            if (d[k] == 0 && d[k + 1] == 0 && d[k + 2] <= 1) {
                size_t z = k;
                while (z < len && d[z] == 0)
                    ++z;
                if (z == len) {
                    end = k;
                    covered = len;
                    break;
                }
                if (d[z] == 1) {
                    end = k;
                    const size_t zeros = z - k;
                    // At most three of the zeros are left for the next unit, the rest count as
                    // padding of this one. With zeros from 10 to 14 and the 1 at 15, end is 10 and
                    // covered is 15 - 3 = 12, so the next call starts at 00 00 00 01.
                    covered = z - std::min<size_t>(3, zeros);
                    break;
                }
                if (z - k >= 2 && d[k + 2] == 0)
                    return 1; // three zero bytes inside a unit
                if (d[k + 2] == 1)
                    break; // unreachable: handled above
                k = z;
                continue;
            }
            ++k;
        }
        // The scan needs three bytes to look at, so one or two zeros at the very end of the input
        // get past it and are trimmed here.
        if (end == len) {
            // Trailing zero bytes at the end of the input are not part of the unit.
            while (end > start && d[end - 1] == 0)
                --end;
        }
    }
    const size_t raw = end - start;
    // The buffer belongs to the instance and is reused. It is sized for the raw unit plus padding;
    // removing stuffing can just make the payload shorter, so the writes below fit.
    out.resize(raw + kBitReaderPadding);
    size_t n = 0;
    int zeros = 0;
    for (size_t i = start; i < end; ++i) {
        const uint8_t b = d[i];
        // After two zeros a 3 is a stuffing byte: it is dropped and the zero count restarts,
        // turning 00 00 03 01 into 00 00 01. It must be followed by a byte of at most 3. Values 0
        // to 2 after two zeros are forbidden inside a unit and reject it.
        if (zeros >= 2) {
            if (b == 3) {
                if (i + 1 >= end || d[i + 1] > 3)
                    return 1;
                zeros = 0;
                continue;
            }
            if (b < 3)
                return 1;
        }
        out[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    while (n > 0 && out[n - 1] == 0)
        --n;
    // Clears everything behind the payload, including bytes left from a longer earlier unit, so
    // that reads running into the padding see zeros.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
    outBytes = n;
    return 0;
}

// Reads a sequence parameter set and derives the picture size and the capacity of the decoded
// picture buffer. False covers both broken syntax and features this decoder lacks. The caller
// parses into a fresh object, so a half-filled result is dropped without touching a stored set.
bool parseSps(BitReader& br, Sps& s) {
    s.profileIdc = static_cast<int>(br.read(8));
    br.read(8);
    s.levelIdc = static_cast<int>(br.read(8));
    const uint32_t id = br.ue();
    if (id > 31)
        return false;
    s.id = static_cast<int>(id);
    switch (s.profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: {
        // Extended syntax: only 4:2:0, 8-bit, flat scaling is decodable here.
        if (br.ue() != 1)
            return false;
        if (br.ue() != 0 || br.ue() != 0)
            return false;
        br.read(1);
        if (br.readFlag()) {
            for (int i = 0; i < 8; ++i)
                if (br.readFlag() && !skipScalingList(br, i < 6 ? 16 : 64))
                    return false;
            return false; // scaling matrices are not supported
        }
        break;
    }
    default:
        break;
    }
    const uint32_t log2Fn = br.ue();
    if (log2Fn > 12)
        return false;
    // log2Fn is at most 12, which gives 4 to 16 bits and a maxFrameNum from 16 to 65536, always a
    // power of two.
    s.log2MaxFrameNum = static_cast<int>(log2Fn + 4);
    s.maxFrameNum = 1u << s.log2MaxFrameNum;
    const uint32_t pocType = br.ue();
    if (pocType > 2)
        return false;
    s.pocType = static_cast<int>(pocType);
    if (s.pocType == 0) {
        const uint32_t l = br.ue();
        if (l > 12)
            return false;
        s.maxPocLsb = 1u << (l + 4);
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = br.readFlag();
        s.offsetForNonRefPic = br.se();
        s.offsetForTopToBottomField = br.se();
        const uint32_t n = br.ue();
        if (n > 255)
            return false;
        s.offsetForRefFrame.resize(n);
        for (auto& o : s.offsetForRefFrame)
            o = br.se();
    }
    const uint32_t refs = br.ue();
    if (refs > 16)
        return false;
    s.numRefFrames = static_cast<int>(refs);
    s.gapsAllowed = br.readFlag();
    // Widening to 64 bits before adding 1 keeps the largest code from wrapping to 0. It also makes
    // w and h at least 1, which the division by the macroblock count further down relies on.
    const uint64_t w = uint64_t{br.ue()} + 1, h = uint64_t{br.ue()} + 1;
    if (w > kMaxSideMbs || h > kMaxSideMbs || w * h > kMaxPictureMbs)
        return false;
    s.widthMbs = static_cast<int>(w);
    s.heightMbs = static_cast<int>(h);
    // Interlaced streams are turned down here, so the rest of the decoder deals with whole frames.
    if (!br.readFlag())
        return false; // frame_mbs_only_flag
    br.read(1);
    s.cropping = br.readFlag();
    if (s.cropping) {
        const uint64_t l = br.ue(), r = br.ue(), t = br.ue(), b = br.ue();
        // Crop offsets count steps of two luma pixels, so a width of w macroblocks holds 8 * w of
        // them, and at least one step must stay visible. A height of 68 macroblocks is 1088
        // pixels; cropBottom = 4 removes 8 and leaves 1080.
        if (l + r >= 8 * w || t + b >= 8 * h)
            return false;
        s.cropLeft = static_cast<int>(l);
        s.cropRight = static_cast<int>(r);
        s.cropTop = static_cast<int>(t);
        s.cropBottom = static_cast<int>(b);
    }
    s.vuiPresent = br.readFlag();
    if (br.overrun())
        return false;

    const int mbs = s.widthMbs * s.heightMbs;
    // Starting value for levels that are missing from the table and for pictures larger than their
    // level permits.
    s.dpbSize = s.numRefFrames;
    for (const auto& l : kLevels) {
        if (l.level != s.levelIdc)
            continue;
        if (mbs <= l.maxFs) {
            // One 4:2:0 macroblock takes 256 + 64 + 64 = 384 bytes. For level 30 at 45 by 36
            // macroblocks this gives 6075 * 512 / (1620 * 384) = 5 frames. The result is capped at
            // 16 and raised to the declared reference count if that is larger.
            const int64_t bytes = int64_t{l.maxDpbHalfKb} * 512;
            s.dpbSize = static_cast<int>(std::min<int64_t>(16, bytes / (int64_t{mbs} * 384)));
            s.dpbSize = std::max(s.dpbSize, s.numRefFrames);
        }
        break;
    }
    if (s.vuiPresent) {
        if (!parseVui(br, s.vui))
            return false;
        // The stream may ask for a smaller buffer than the level grants, which makes pictures come
        // out earlier. The value has to cover the reordering depth and the reference frames, and
        // may not exceed the size derived above.
        if (s.vui.bitstreamRestriction) {
            if (s.vui.maxDecFrameBuffering < s.vui.numReorderFrames ||
                s.vui.maxDecFrameBuffering < s.numRefFrames || s.vui.maxDecFrameBuffering > s.dpbSize)
                return false;
            s.dpbSize = std::max(1, s.vui.maxDecFrameBuffering);
        }
    }
    // storePicture bumps pictures while the buffer holds more than dpbSize, so at least one slot
    // is kept.
    s.dpbSize = std::max(1, s.dpbSize);
    return true;
}

// Reads a picture parameter set on its own. The SPS array is not consulted, because the set may
// arrive before the SPS it names; whatever depends on the picture size is checked later by
// sliceGroupsFit.
bool parsePps(BitReader& br, Pps& p, const std::array<std::unique_ptr<Sps>, 32>&) {
    const uint32_t id = br.ue(), spsId = br.ue();
    if (id > 255 || spsId > 31)
        return false;
    p.id = static_cast<int>(id);
    p.spsId = static_cast<int>(spsId);
    if (br.readFlag())
        return false; // entropy_coding_mode_flag
    p.picOrderPresent = br.readFlag();
    const uint32_t groups = br.ue() + 1;
    // The test for 0 catches the largest code, whose + 1 wraps around.
    if (groups > 8 || groups == 0)
        return false;
    p.numSliceGroups = static_cast<int>(groups);
    if (groups > 1) {
        const uint32_t type = br.ue();
        if (type > 6)
            return false;
        p.mapType = static_cast<int>(type);
        if (type == 0) {
            p.runLength.resize(groups);
            for (auto& r : p.runLength) {
                const uint64_t v = uint64_t{br.ue()} + 1;
                if (v > kMaxPictureMbs)
                    return false;
                r = static_cast<uint32_t>(v);
            }
        } else if (type == 2) {
            // Rectangles are stored for all groups but the last, which takes the macroblocks that
            // no rectangle covers.
            p.topLeft.resize(groups - 1);
            p.bottomRight.resize(groups - 1);
            for (uint32_t i = 0; i + 1 < groups; ++i) {
                p.topLeft[i] = br.ue();
                p.bottomRight[i] = br.ue();
            }
        } else if (type >= 3 && type <= 5) {
            p.changeDirection = br.readFlag();
            const uint64_t rate = uint64_t{br.ue()} + 1;
            if (rate > kMaxPictureMbs)
                return false;
            p.changeRate = static_cast<uint32_t>(rate);
        } else if (type == 6) {
            const uint64_t n = uint64_t{br.ue()} + 1;
            if (n > kMaxPictureMbs)
                return false;
            p.picSizeInMapUnits = static_cast<uint32_t>(n);
            const int bits = ceilLog2(groups);
            p.sliceGroupId.resize(n);
            for (auto& g : p.sliceGroupId) {
                g = bits ? br.read(bits) : 0;
                // The bit width can express more ids than there are groups: three groups use 2
                // bits, so a coded 3 has to be refused.
                if (g >= groups)
                    return false;
            }
        }
    }
    const uint32_t l0 = br.ue(), l1 = br.ue();
    if (l0 > 31 || l1 > 31)
        return false;
    p.numRefIdxActive = static_cast<int>(l0 + 1);
    if (br.readFlag())
        return false; // weighted_pred_flag
    if (br.read(2) > 2)
        return false;
    // Both start values are coded relative to 26. The second one is checked but not stored.
    const int32_t qp = br.se() + 26, qs = br.se() + 26, cqo = br.se();
    if (qp < 0 || qp > 51 || qs < 0 || qs > 51 || cqo < -12 || cqo > 12)
        return false;
    p.initQp = qp;
    p.chromaQpOffset = cqo;
    p.deblockingControl = br.readFlag();
    p.constrainedIntra = br.readFlag();
    p.redundantPicCntPresent = br.readFlag();
    return !br.overrun();
}

namespace {

// Parses a slice header after the NAL header byte. Returns Processed, Error or MissingParams.
NalOutcome parseSliceHeader(Storage& s, BitReader& br, SliceHeader& h) {
    h.reorder.clear();
    h.mmco.clear();
    const uint32_t firstMb = br.ue();
    const uint32_t type = br.ue();
    const uint32_t ppsId = br.ue();
    // The overrun test precedes the lookup, so that an id made from missing bits does not select a
    // parameter set.
    if (br.overrun() || ppsId > 255)
        return NalOutcome::Error;
    const Pps* pps = s.pps[ppsId].get();
    if (!pps || !s.sps[static_cast<size_t>(pps->spsId)])
        return NalOutcome::MissingParams;
    const Sps* sps = s.sps[static_cast<size_t>(pps->spsId)].get();
    // 33 means that the active SPS was replaced by a different one, and an id below 32 is an SPS
    // in use. In both cases a change of sequence has to begin with an IDR picture. 32, nothing
    // active yet, lets a non-IDR slice through, so decoding can start in the middle of a stream.
    if (!h.idr && (s.activeSpsId == 33 || (s.activeSpsId < 32 && pps->spsId != s.activeSpsId)))
        return NalOutcome::MissingParams;
    h.ppsId = static_cast<int>(ppsId);
    if (firstMb >= static_cast<uint32_t>(sps->widthMbs * sps->heightMbs))
        return NalOutcome::Error;
    h.firstMb = firstMb;
    if (type > 9)
        return NalOutcome::Error;
    // Types 5 to 9 repeat 0 to 4 with the promise that all slices of the picture share the type. P
    // (0) and I (2) are what remains for this decoder.
    const int t = static_cast<int>(type % 5);
    if (t != 0 && t != 2)
        return NalOutcome::Error;
    h.sliceType = t;
    if (t == 0 && (h.idr || sps->numRefFrames == 0))
        return NalOutcome::Error;
    h.frameNum = br.read(sps->log2MaxFrameNum);
    if (h.idr) {
        if (h.frameNum != 0)
            return NalOutcome::Error;
        h.idrPicId = br.ue();
        if (h.idrPicId > 65535)
            return NalOutcome::Error;
    }
    h.pocLsb = 0;
    h.deltaPocBottom = 0;
    h.deltaPoc[0] = h.deltaPoc[1] = 0;
    if (sps->pocType == 0) {
        h.pocLsb = br.read(static_cast<int>(ceilLog2(sps->maxPocLsb)));
        if (pps->picOrderPresent)
            h.deltaPocBottom = br.se();
        // The order count of an IDR picture, the smaller of its two field counts, must be 0. For
        // deltaPocBottom = -2 that requires pocLsb = 2; for a positive delta it requires 0.
        if (h.idr && (h.pocLsb > sps->maxPocLsb / 2 ||
                      static_cast<int64_t>(h.pocLsb) != std::max<int64_t>(0, -int64_t{h.deltaPocBottom})))
            return NalOutcome::Error;
    } else if (sps->pocType == 1 && !sps->deltaPicOrderAlwaysZero) {
        h.deltaPoc[0] = br.se();
        if (pps->picOrderPresent)
            h.deltaPoc[1] = br.se();
        if (h.idr &&
            std::min<int64_t>(h.deltaPoc[0],
                              int64_t{h.deltaPoc[0]} + sps->offsetForTopToBottomField + h.deltaPoc[1]) != 0)
            return NalOutcome::Error;
    }
    h.redundantPicCnt = 0;
    if (pps->redundantPicCntPresent) {
        h.redundantPicCnt = br.ue();
        if (h.redundantPicCnt > 127)
            return NalOutcome::Error;
    }
    h.numRefIdxActive = pps->numRefIdxActive;
    if (t == 0) {
        if (br.readFlag()) {
            const uint32_t n = br.ue();
            if (n > 15)
                return NalOutcome::Error;
            h.numRefIdxActive = static_cast<int>(n + 1);
        } else if (h.numRefIdxActive > 16) {
            return NalOutcome::Error;
        }
        if (br.readFlag()) {
            for (;;) {
                const uint32_t idc = br.ue();
                // The overrun test also ends the loop on truncated data, where the closing 3 might
                // not turn up.
                if (idc > 3 || br.overrun())
                    return NalOutcome::Error;
                if (idc == 3)
                    break;
                const uint32_t v = br.ue();
                if (idc < 2 && v >= sps->maxFrameNum)
                    return NalOutcome::Error;
                h.reorder.push_back({static_cast<int>(idc), v});
                if (static_cast<int>(h.reorder.size()) > h.numRefIdxActive)
                    return NalOutcome::Error;
            }
            if (h.reorder.empty())
                return NalOutcome::Error;
        }
    }
    h.noOutputOfPriorPics = h.longTermReference = h.adaptive = false;
    if (h.nalRefIdc) {
        if (h.idr) {
            h.noOutputOfPriorPics = br.readFlag();
            h.longTermReference = br.readFlag();
            if (h.longTermReference && sps->numRefFrames == 0)
                return NalOutcome::Error;
        } else {
            h.adaptive = br.readFlag();
            if (h.adaptive) {
                int n4 = 0, n5 = 0, n6 = 0, n123 = 0;
                for (;;) {
                    const uint32_t op = br.ue();
                    if (op > 6 || br.overrun())
                        return NalOutcome::Error;
                    if (op == 0)
                        break;
                    Mmco m{static_cast<int>(op), 0, 0};
                    // a holds the picture number difference for 1 and 3, the long-term number for
                    // 2 and the new limit plus one for 4; b is the long-term index for 3 and 6.
                    // applyMmco reads them with the same meaning.
                    if (op == 1 || op == 3)
                        m.a = br.ue();
                    if (op == 2)
                        m.a = br.ue();
                    if (op == 3 || op == 6)
                        m.b = br.ue();
                    if (op == 4) {
                        m.a = br.ue();
                        if (m.a > static_cast<uint32_t>(sps->numRefFrames))
                            return NalOutcome::Error;
                    }
                    n4 += op == 4;
                    n5 += op == 5;
                    n6 += op == 6;
                    n123 += op <= 3;
                    h.mmco.push_back(m);
                    // Bounds the list to 2 * numRefFrames + 1 operations; one reference frame
                    // permits three.
                    if (static_cast<int>(h.mmco.size()) + 1 > 2 * sps->numRefFrames + 2)
                        return NalOutcome::Error;
                }
                // Operation 5 drops all references itself, so it may not be combined with
                // operations 1 to 3 on single ones.
                if (n4 > 1 || n5 > 1 || n6 > 1 || (n5 && n123))
                    return NalOutcome::Error;
            }
        }
    }
    const int32_t qp = pps->initQp + br.se();
    if (qp < 0 || qp > 51)
        return NalOutcome::Error;
    h.qp = qp;
    h.disableDeblock = 0;
    h.alphaOffset = h.betaOffset = 0;
    if (pps->deblockingControl) {
        const uint32_t idc = br.ue();
        if (idc > 2)
            return NalOutcome::Error;
        h.disableDeblock = static_cast<int>(idc);
        if (idc != 1) {
            const int32_t a = br.se(), b = br.se();
            if (a < -6 || a > 6 || b < -6 || b > 6)
                return NalOutcome::Error;
            // The offsets are coded in halves, so -6 to 6 becomes -12 to 12, the scale
            // deblockPicture adds to the quantiser.
            h.alphaOffset = a * 2;
            h.betaOffset = b * 2;
        }
    }
    h.sliceGroupChangeCycle = 0;
    if (pps->numSliceGroups > 1 && pps->mapType >= 3 && pps->mapType <= 5) {
        const uint32_t size = static_cast<uint32_t>(sps->widthMbs * sps->heightMbs);
        const uint32_t units = (size + pps->changeRate - 1) / pps->changeRate;
        const int bits = ceilLog2(size / pps->changeRate + 1);
        h.sliceGroupChangeCycle = bits ? br.read(bits) : 0;
        if (h.sliceGroupChangeCycle > units)
            return NalOutcome::Error;
    }
    if (br.overrun())
        return NalOutcome::Error;
    return NalOutcome::Processed;
}

// Compares the header with the previous slice's to find picture boundaries, as slices carry no
// explicit mark. It follows the ids into the parameter sets unchecked, so it may run only after
// parseSliceHeader has succeeded.
bool firstSliceOfNewPicture(const Storage& s, const SliceHeader& h) {
    if (s.firstPicture || !s.prevValid)
        return true;
    const SliceHeader& p = s.prev;
    const Sps* sps = s.sps[static_cast<size_t>(s.pps[static_cast<size_t>(h.ppsId)]->spsId)].get();
    if ((p.nalRefIdc == 0) != (h.nalRefIdc == 0) || p.idr != h.idr || p.frameNum != h.frameNum)
        return true;
    if (p.idr && h.idr && p.idrPicId != h.idrPicId)
        return true;
    if (sps->pocType == 0 && (p.pocLsb != h.pocLsb || p.deltaPocBottom != h.deltaPocBottom))
        return true;
    if (sps->pocType == 1 && !sps->deltaPicOrderAlwaysZero &&
        (p.deltaPoc[0] != h.deltaPoc[0] || p.deltaPoc[1] != h.deltaPoc[1]))
        return true;
    return false;
}

// Checks the slice group values against the picture size, which parsePps could not know.
bool sliceGroupsFit(const Pps& p, const Sps& sps) {
    const uint32_t size = static_cast<uint32_t>(sps.widthMbs * sps.heightMbs);
    if (p.numSliceGroups <= 1)
        return true;
    switch (p.mapType) {
    case 0:
        for (auto r : p.runLength)
            if (r > size)
                return false;
        return true;
    case 2:
        for (size_t i = 0; i < p.topLeft.size(); ++i) {
            const uint32_t tl = p.topLeft[i], br = p.bottomRight[i], w = static_cast<uint32_t>(sps.widthMbs);
            // Besides lying in the picture, a rectangle must not run backwards in columns. At a
            // width of 11, corners 13 and 34 are in order as numbers but lie in columns 2 and 1,
            // so they are refused.
            if (br >= size || tl > br || tl % w > br % w)
                return false;
        }
        return true;
    case 3:
    case 4:
    case 5:
        return p.changeRate <= size;
    case 6:
        return p.picSizeInMapUnits >= size;
    default:
        return true;
    }
}

// Activation at the first slice of a picture.
NalOutcome activate(Storage& s, const SliceHeader& h) {
    const Pps* pps = s.pps[static_cast<size_t>(h.ppsId)].get();
    const Sps* sps = pps ? s.sps[static_cast<size_t>(pps->spsId)].get() : nullptr;
    auto fail = [&](NalOutcome o) {
        s.activePps = nullptr;
        s.activeSps = nullptr;
        s.activePpsId = 256;
        s.activeSpsId = 32;
        return o;
    };
    if (!pps || !sps || !sliceGroupsFit(*pps, *sps))
        return fail(NalOutcome::MissingParams);
    if (!s.activePps) {
        s.activePps = pps;
        s.activeSps = sps;
        s.activePpsId = pps->id;
        s.activeSpsId = sps->id;
        // Activation takes two calls. The first records the new sets and reports NewSequence
        // without using up the slice; the same slice then comes in again, finds newSequence set
        // and builds the picture buffer. Between the two the caller can learn of the new format.
        s.newSequence = true;
        return NalOutcome::NewSequence;
    }
    if (s.newSequence) {
        s.newSequence = false;
        if (!initDpb(s))
            return fail(NalOutcome::NoMemory);
        return NalOutcome::Processed;
    }
    if (pps->id == s.activePpsId)
        return NalOutcome::Processed;
    if (pps->spsId == s.activeSpsId) {
        s.activePps = pps;
        s.activePpsId = pps->id;
        return NalOutcome::Processed;
    }
    if (!h.idr)
        return fail(NalOutcome::MissingParams);
    s.activePps = pps;
    s.activeSps = sps;
    s.activePpsId = pps->id;
    s.activeSpsId = sps->id;
    s.newSequence = true;
    return NalOutcome::NewSequence;
}

NalOutcome decodeSlice(Storage& s, BitReader& br, SliceHeader& h, bool& consumed) {
    NalOutcome o = parseSliceHeader(s, br, h);
    if (o != NalOutcome::Processed)
        return o;
    const bool newPicture = firstSliceOfNewPicture(s, h);
    if (newPicture && s.pictureInProgress) {
        // The slice at hand belongs to the next picture. The finished one is reported first and
        // the slice is left unconsumed, so decodeNal gets to it again on the following call.
        finishPicture(s);
        consumed = false;
        return NalOutcome::PictureDone;
    }
    if (newPicture) {
        o = activate(s, h);
        if (o == NalOutcome::NewSequence)
            consumed = false;
        if (o != NalOutcome::Processed)
            return o;
        s.firstPicture = false;
        // startPicture and handleFrameNumGap read the header from s.hdr, so it has to be set
        // before the call.
        s.hdr = h;
        const int started = startPicture(s);
        if (started == 2)
            return NalOutcome::NoMemory;
        if (started == 1)
            return NalOutcome::Error;
    } else {
        if (h.ppsId != s.activePpsId)
            return NalOutcome::Error;
        if (s.pictureFinished || !s.pictureInProgress)
            return NalOutcome::Processed; // late slice of a completed picture
        s.hdr = h;
    }
    // Recorded before the macroblock data is decoded, so that damaged data does not upset the
    // boundary check for the next slice, and finishPicture still keeps the picture.
    s.prev = h;
    s.prevValid = true;
    s.lastSliceParsed = true;
    s.lastSliceType = h.sliceType;
    if (!buildSliceGroupMap(s, h))
        return NalOutcome::Error;
    std::vector<Picture*> refs;
    if (h.sliceType == 0 && !buildRefList(s, h, refs))
        return NalOutcome::Error;
    const bool ok = decodeSliceData(s, br, h, refs);
    // A full picture is closed at once, even if the slice ended with an error. An incomplete one
    // stays open until a later unit shows that a new picture begins.
    if (s.mbsDecoded >= s.picSizeInMbs) {
        finishPicture(s);
        return NalOutcome::PictureDone;
    }
    return ok ? NalOutcome::Processed : NalOutcome::Error;
}

} // namespace

NalOutcome decodeNal(Storage& s, const uint8_t* data, size_t length, uint32_t pictureId, size_t& covered) {
    // When the last call left its unit unconsumed, s.nal still holds the extracted payload, and
    // the caller repeats the same pointer. Extraction is then skipped and the remembered length is
    // reported.
    if (s.rememberedInput == data && data) {
        covered = s.rememberedCovered;
    } else {
        s.rememberedInput = nullptr;
        if (extractNal(data, length, s.nal, s.nalBytes, covered) != 0)
            return NalOutcome::Error;
    }
    if (s.nalBytes == 0)
        return NalOutcome::Processed;
    const uint8_t header = s.nal[0];
    // A header byte of 0x67 gives refIdc 3 and type 7, an SPS; 0x65 gives type 5, an IDR slice.
    const int refIdc = (header >> 5) & 3, type = header & 31;
    if (type >= 2 && type <= 4)
        return NalOutcome::Error;
    if ((type == 5 || type == 7 || type == 8) && refIdc == 0)
        return NalOutcome::Error;
    if (type >= 6 && type <= 12 && type != 7 && type != 8 && refIdc != 0)
        return NalOutcome::Error;
    if (type == 0 || type >= 13)
        return NalOutcome::Processed;

    // Units other than slices begin a new picture.
    if (type >= 6 && type <= 11 && s.pictureInProgress) {
        // The picture must be closed before the unit takes effect, because a new SPS or PPS can
        // clear the active pointers that concealment, deblocking and storing depend on.
        finishPicture(s);
        s.rememberedInput = data;
        s.rememberedCovered = covered;
        return NalOutcome::PictureDone;
    }

    BitReader br(s.nal.data() + 1, s.nalBytes - 1);
    if (type == 1 || type == 5) {
        SliceHeader h;
        h.nalRefIdc = refIdc;
        h.nalType = type;
        h.idr = type == 5;
        s.inputPictureId = pictureId;
        bool consumed = true;
        const NalOutcome o = decodeSlice(s, br, h, consumed);
        if (consumed) {
            s.rememberedInput = nullptr;
        } else {
            s.rememberedInput = data;
            s.rememberedCovered = covered;
        }
        return o;
    }
    s.rememberedInput = nullptr;
    if (type == 7) {
        auto sps = std::make_unique<Sps>();
        if (!parseSps(br, *sps))
            return NalOutcome::Error;
        const size_t id = static_cast<size_t>(sps->id);
        if (s.sps[id] && static_cast<int>(id) == s.activeSpsId) {
            // Returning early keeps the stored object, and with it the activeSps pointer, alive.
            if (s.sps[id]->sameAs(*sps))
                return NalOutcome::Processed;
            s.sps[id] = std::move(sps);
            // The old SPS has just been destroyed, so the pointers into it must go. The ids 257
            // and 33 match no real set, and 33 makes parseSliceHeader wait for an IDR slice.
            s.activePpsId = 257;
            s.activeSpsId = 33;
            s.activePps = nullptr;
            s.activeSps = nullptr;
            return NalOutcome::Processed;
        }
        s.sps[id] = std::move(sps);
        return NalOutcome::Processed;
    }
    if (type == 8) {
        auto pps = std::make_unique<Pps>();
        if (!parsePps(br, *pps, s.sps))
            return NalOutcome::Error;
        const size_t id = static_cast<size_t>(pps->id);
        // The active PPS now names another SPS, so activation has to start over with the next
        // picture.
        if (static_cast<int>(id) == s.activePpsId && s.pps[id] && s.pps[id]->spsId != pps->spsId) {
            s.activePpsId = 257;
            s.activePps = nullptr;
        }
        if (s.pps[id]) {
            *s.pps[id] = *pps; // in place: the active pointer stays valid
        } else {
            s.pps[id] = std::move(pps);
        }
        return NalOutcome::Processed;
    }
    return NalOutcome::Processed;
}

} // namespace h264
