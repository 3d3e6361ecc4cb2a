// Encoder instance contents and the routines shared by the encoder's parts. The instance lives in
// caller memory; everything here runs on the thread of the encode call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/h264/encoder/bitwriter.h"
#include "media/h264/encoder/h264enc.h"
#include "media/h264/encoder/vector.h"

namespace h264::enc {

constexpr int kMarkerMv = -32768;

struct Frame {
    uint8_t* y = nullptr; // interior top-left; a border of 16 luma and 8 chroma samples surrounds it
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

// What later macroblocks and the loop filter need of a coded macroblock.
struct MbInfo {
    uint8_t intra;   // 0 inter or skip, 1 Intra 16x16, 2 Intra 4x4
    uint8_t qp;      // QP used for reconstruction and deblocking
    uint16_t nz;     // luma 4x4 blocks with levels, bit = raster index
    int16_t slice;   // slice number within the picture
    uint8_t uniform; // inter with one vector for the whole macroblock
    int16_t mv[16][2];
    int8_t i4[16];  // Intra 4x4 modes (raster), -1 when not Intra 4x4
    uint8_t tc[24]; // total coefficients: 16 luma raster, then U and V 2x2
};

struct Encoder {
    h264enc_params p;
    int cols, rows, mbCount;
    int padW, padH;
    bool cropping;
    int swMin, swMaxX, swMaxY; // search window, absolute quarter-sample positions
    int rwMin, rwMaxX, rwMaxY; // refinement window
    int ls, cs;                // frame buffer strides
    Frame ref, lt[8], own, hist;
    uint8_t *halfH, *halfV, *halfC; // half samples of the reference luma, stride ls
    int16_t* halfScratch;           // six rows of intermediate values for halfC

    // Current picture.
    const uint8_t *srcY, *srcU, *srcV;
    int srcYs, srcUs, srcVs;
    uint8_t *recY, *recU, *recV;
    int recYs, recUs, recVs;

    h264enc_frame_params fp;
    bool framesSet;
    bool deblock;
    bool idrPicture;
    int refIndex; // -1 none, 0 short-term, k long-term slot k-1
    int marking;
    bool switching;

    uint32_t group, total, idrId;
    int lastMarking;
    bool shortExists;
    bool ltUsed[8];

    // Rate control.
    int32_t fullness, planned, target, qp, runningQp, lastQpSent, modelCorr, switchCorr, deviation, steady;
    bool qpSet;
    int64_t deviation64;
    QuantBlock qLuma, qChroma;
    int qTablesQp, qTablesSlice;

    int32_t typical[2][2];
    MbInfo* mb;
    uint8_t* staging;
    size_t stagingCap;

    // Output.
    uint8_t* out;
    size_t outCap, outLen;
    bool outOverflow;
    size_t pictureStart; // output length before this picture

    // Slice state.
    BitWriter bw;
    int slice;
    int firstMbOfSlice;
    int skipRun;
    int picInitQp;
    size_t sliceBytesBefore; // output bytes of this picture before the current NAL
    int finalSkipRun;
    Frame last; // where the last reconstruction lives
    bool hasLast;
};

// Bitstream (bitstream.cpp)
void beginNal(Encoder& e, int header);
void endNal(Encoder& e);
void writeParameterSets(Encoder& e);
void writeSliceHeader(Encoder& e, int firstMb);
void writeFiller(Encoder& e, int bytes);
void h264enc_cavlc_block(BitWriter& bw, const int16_t* levels, int count, int nc);

// Rate control (ratecontrol.cpp)
void pictureTarget(Encoder& e);
void pictureQp(Encoder& e);
void setQp(Encoder& e, int q);
void macroblockWalk(Encoder& e, int done);
void endOfPicture(Encoder& e, bool nothingCoded);
void buildQuant(Encoder& e);
// The quantiser of QP q (10 to 51) for an I slice or a P slice.
void buildQuantBlock(QuantBlock& qb, int q, bool intraSlice);

// Macroblocks (macroblock.cpp)
void encodeSliceData(Encoder& e);
void deblockPicture(Encoder& e);

} // namespace h264::enc
