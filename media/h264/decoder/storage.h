// Decoding state of one decoder instance: parameter sets, the picture being decoded, its macroblock
// records and the decoded picture buffer. Owned by the instance; decoding thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/h264/decoder/bitreader.h"

namespace h264 {

// Largest picture we accept: 36864 macroblocks (4096x2304), no side above 543 macroblocks.
constexpr int kMaxPictureMbs = 36864;
constexpr int kMaxSideMbs = 543;

struct Vui {
    bool aspectRatioInfoPresent = false;
    int aspectRatioIdc = 0;
    int sarWidth = 0, sarHeight = 0;
    bool videoSignalTypePresent = false;
    bool videoFullRange = false;
    bool colourDescriptionPresent = false;
    int matrixCoefficients = 2;
    bool bitstreamRestriction = false;
    int numReorderFrames = 16;
    int maxDecFrameBuffering = 16;
};

struct Sps {
    int profileIdc = 0, levelIdc = 0, id = 0;
    int log2MaxFrameNum = 4;
    uint32_t maxFrameNum = 16;
    int pocType = 0;
    uint32_t maxPocLsb = 16;
    bool deltaPicOrderAlwaysZero = false;
    int offsetForNonRefPic = 0, offsetForTopToBottomField = 0;
    std::vector<int32_t> offsetForRefFrame;
    int numRefFrames = 0;
    bool gapsAllowed = false;
    int widthMbs = 0, heightMbs = 0;
    bool cropping = false;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool vuiPresent = false;
    Vui vui;
    int dpbSize = 1;

    bool sameAs(const Sps& o) const;
};

struct Pps {
    int id = 0, spsId = 0;
    bool picOrderPresent = false;
    int numSliceGroups = 1, mapType = 0;
    std::vector<uint32_t> runLength, topLeft, bottomRight, sliceGroupId;
    bool changeDirection = false;
    uint32_t changeRate = 1;
    uint32_t picSizeInMapUnits = 0;
    int numRefIdxActive = 1;
    int initQp = 26;
    int chromaQpOffset = 0;
    bool deblockingControl = false, constrainedIntra = false, redundantPicCntPresent = false;
};

struct Reorder {
    int idc;
    uint32_t value;
};
struct Mmco {
    int op;
    uint32_t a; // difference_of_pic_nums_minus1, long_term_pic_num, or max_long_term_frame_idx_plus1
    uint32_t b; // long_term_frame_idx
};

struct SliceHeader {
    int nalRefIdc = 0, nalType = 0;
    bool idr = false;
    uint32_t firstMb = 0;
    int sliceType = 0; // 0 P, 2 I
    int ppsId = 0;
    uint32_t frameNum = 0;
    uint32_t idrPicId = 0;
    uint32_t pocLsb = 0;
    int32_t deltaPocBottom = 0;
    int32_t deltaPoc[2] = {0, 0};
    uint32_t redundantPicCnt = 0;
    int numRefIdxActive = 1;
    std::vector<Reorder> reorder;
    bool noOutputOfPriorPics = false, longTermReference = false, adaptive = false;
    std::vector<Mmco> mmco;
    int qp = 26;
    int disableDeblock = 0;
    int alphaOffset = 0, betaOffset = 0; // doubled
    uint32_t sliceGroupChangeCycle = 0;
};

enum class RefStatus : uint8_t { None = 0, NonExisting = 1, Short = 2, Long = 3 };

struct Picture {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* data = nullptr; // 16-byte aligned
    size_t capacity = 0;
    int picNum = 0;        // PicNum or LongTermPicNum
    uint32_t frameNum = 0; // FrameNum or LongTermFrameIdx (see longTermFrameIdx)
    uint32_t longTermFrameIdx = 0;
    int32_t poc = 0;
    RefStatus status = RefStatus::None;
    bool waiting = false;
    bool queued = false; // in the output queue, not yet fetched
    bool current = false;
    uint32_t pictureId = 0;
    uint32_t concealed = 0;
    bool isIdr = false;
    bool isRef() const { return status != RefStatus::None; }
};

struct OutputEntry {
    Picture* picture;
    uint32_t pictureId;
    uint32_t concealed;
    bool isIdr;
};

struct Macroblock {
    uint8_t type = 0; // 0 P_Skip, 1-5 P types, 6 I4x4, 7-30 I16x16, 31 I_PCM
    uint8_t decoded = 0;
    uint8_t disableDeblock = 0;
    int8_t alphaOffset = 0, betaOffset = 0;
    uint8_t qp = 0;
    int8_t chromaQpOffset = 0;
    uint8_t chromaPredMode = 0;
    uint8_t uniform = 0; // one motion and reference for the whole macroblock (inter only)
    uint16_t nz = 0;     // luma 4x4 blocks with coefficients, bit = raster index
    int sliceId = -1;
    uint8_t totalCoeff[24] = {}; // 16 luma in raster order, then Cb and Cr 2x2 each
    int8_t intraModes[16] = {};  // raster order
    int8_t refIdx[4] = {-1, -1, -1, -1};
    const Picture* refPic[4] = {};
    int16_t mv[16][2] = {};
    Macroblock* left = nullptr;
    Macroblock* above = nullptr;
    Macroblock* aboveRight = nullptr;
    Macroblock* aboveLeft = nullptr;
    bool isIntra() const { return type >= 6; }
};

struct PocState {
    int32_t prevPocMsb = 0;
    uint32_t prevPocLsb = 0;
    uint32_t prevFrameNum = 0;
    int32_t prevFrameNumOffset = 0;
    bool prevHadMmco5 = false;
};

struct Dpb {
    std::vector<std::unique_ptr<Picture>> pool;
    std::vector<OutputEntry> output;
    size_t outputRead = 0;
    int dpbSize = 1;
    int maxRefFrames = 1;
    uint32_t maxFrameNum = 16;
    int maxLongTermFrameIdx = -1; // -1: none
    uint32_t prevRefFrameNum = 0;
    bool noReordering = false;
    bool flushed = false;
    size_t pictureBytes = 0;
};

struct Storage;

// Unit outcomes of decodeNal.
enum class NalOutcome {
    Processed = 0,
    PictureDone = 1,
    NewSequence = 2,
    Error = 3,
    MissingParams = 4,
    NoMemory = 5
};

struct Storage {
    int prevSpsId = 32;
    int activePpsId = 256, activeSpsId = 32;
    const Pps* activePps = nullptr;
    const Sps* activeSps = nullptr;
    bool newSequence = false;
    std::array<std::unique_ptr<Sps>, 32> sps;
    std::array<std::unique_ptr<Pps>, 256> pps;

    std::vector<uint8_t> sliceGroupMap;
    int picSizeInMbs = 0, widthMbs = 0, heightMbs = 0;

    bool pictureInProgress = false;
    bool pictureFinished = false;
    int sliceIdCounter = 0;
    int mbsDecoded = 0;
    uint32_t concealedCount = 0;
    uint32_t pictureId = 0;
    bool lastSliceParsed = false; // a slice header of the current picture parsed
    int lastSliceType = 0;

    std::vector<Macroblock> mbs;
    bool noOutputReordering = false;
    Dpb dpb;
    PocState poc;
    Picture* current = nullptr;

    // Values of the previous slice for new-picture detection.
    bool firstPicture = true;
    SliceHeader prev;
    bool prevValid = false;
    SliceHeader hdr; // current picture's (latest) slice header

    // Remembered unit.
    const uint8_t* rememberedInput = nullptr;
    size_t rememberedCovered = 0;
    std::vector<uint8_t> nal; // payload without emulation prevention, plus padding
    size_t nalBytes = 0;

    uint32_t inputPictureId = 0;
    uint32_t pictureCount = 0;
    bool concealFromReference = false;
};

// Stream intake (nal.cpp)
int extractNal(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t& outBytes,
               size_t& covered);
NalOutcome decodeNal(Storage& s, const uint8_t* data, size_t length, uint32_t pictureId, size_t& covered);
bool parseSps(BitReader& br, Sps& sps);
// The sample aspect ratio that a VUI with aspect ratio information signals (0:0 when unknown).
void sampleAspectRatio(const Vui& v, uint32_t& width, uint32_t& height);
bool parsePps(BitReader& br, Pps& pps, const std::array<std::unique_ptr<Sps>, 32>& spsTable);

// Pictures (picture.cpp)
bool initDpb(Storage& s);
// 0 started; 1 started but the slice is in error (frame_num); 2 no memory.
int startPicture(Storage& s);
bool allocatePicture(Picture* p, size_t bytes);
void finishPicture(Storage& s);
void flushDpb(Storage& s);
bool handleFrameNumGap(Storage& s);
bool buildRefList(Storage& s, const SliceHeader& h, std::vector<Picture*>& list);
void deblockPicture(Storage& s);
void concealPicture(Storage& s);

// Slice data (slice.cpp)
bool decodeSliceData(Storage& s, BitReader& br, const SliceHeader& h, const std::vector<Picture*>& refs);
int nextMbAddr(const Storage& s, int n);
bool buildSliceGroupMap(Storage& s, const SliceHeader& h);

} // namespace h264
