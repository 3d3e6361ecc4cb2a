// Sample-level routines of the H.264 decoder: prediction, motion compensation, residual
// reconstruction, DC transforms and deblocking edges, reached through one process-wide table.
// Stateless; callable from any thread. The table is filled once before the first decoder runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/h264/standard_tables.h"

namespace h264 {

enum : int {
    AVAIL_ABOVE = 1,
    AVAIL_LEFT = 2,
    AVAIL_ABOVE_LEFT = 32,
    AVAIL_ABOVE_RIGHT = 64,
};

using ChromaMcFn = int (*)(const uint8_t* ref, int refStride, uint8_t* dst, int dstStride, int width,
                           int height, int xFrac, int yFrac);
using ResidualAddFn = int (*)(const uint8_t** stream, const uint8_t* pred, const int16_t* dc, uint8_t* dst,
                              int predStride, int dstStride, int qp, int count);
using DeblockFn = int (*)(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                          const uint8_t* tc0, const uint8_t* bs);
using LumaMcFn = int (*)(const uint8_t* ref, int refStride, uint8_t* dst, int dstStride, int xFrac, int yFrac,
                         int width, int height);
using IntraPredFn = int (*)(const uint8_t* left, const uint8_t* top, const uint8_t* topLeft, uint8_t* dst,
                            int leftStride, int dstStride, int mode, int avail);
using DcTransformFn = int (*)(const uint8_t** stream, int16_t* dc, int qp);

// Slot order is fixed; the decoder reads it on every call.
struct dsp_routine_table {
    ChromaMcFn chroma_mc;
    ResidualAddFn residual_add_4x4;
    DeblockFn deblock_chroma_horizontal;
    DeblockFn deblock_chroma_vertical;
    DeblockFn deblock_luma_horizontal;
    DeblockFn deblock_luma_vertical;
    LumaMcFn luma_mc;
    IntraPredFn intra_pred_16x16;
    IntraPredFn intra_pred_4x4;
    IntraPredFn intra_pred_chroma;
    DcTransformFn chroma_dc_transform;
    DcTransformFn luma_dc_transform;
};

// Fills the table with the fastest routines this processor runs (the same values every time).
void dsp_fill_table(dsp_routine_table* table);
// The portable routines only; tests compare them with the vector ones.
void dsp_fill_table_portable(dsp_routine_table* table);
const dsp_routine_table& dsp_table();

// Direct helpers.
void block_clear(void* p, size_t bytes);
void ref_row_fill(const uint8_t* src, uint8_t* dst, int leftCount, int copyCount, int rightCount);

struct PicturePosition {
    uint32_t widthMbs;
    uint8_t* luma;
    uint8_t* cb;
    uint8_t* cr;
};
void mb_write_back(const PicturePosition* pos, const uint8_t* mbBuffer);

// Coefficient stream helpers (the record format is written by the CAVLC parser).
void coeff_unpack_4x4(const uint8_t** stream, int16_t* block);
void luma_dc_hadamard_scale(int16_t* dc, int qp);

// Individual routines, exposed for tests.
int chroma_mc_c(const uint8_t* ref, int refStride, uint8_t* dst, int dstStride, int width, int height,
                int xFrac, int yFrac);
int luma_mc_c(const uint8_t* ref, int refStride, uint8_t* dst, int dstStride, int xFrac, int yFrac, int width,
              int height);
int residual_add_4x4_c(const uint8_t** stream, const uint8_t* pred, const int16_t* dc, uint8_t* dst,
                       int predStride, int dstStride, int qp, int count);
int intra_pred_16x16_c(const uint8_t* left, const uint8_t* top, const uint8_t* topLeft, uint8_t* dst,
                       int leftStride, int dstStride, int mode, int avail);
int intra_pred_4x4_c(const uint8_t* left, const uint8_t* top, const uint8_t* topLeft, uint8_t* dst,
                     int leftStride, int dstStride, int mode, int avail);
int intra_pred_chroma_c(const uint8_t* left, const uint8_t* top, const uint8_t* topLeft, uint8_t* dst,
                        int leftStride, int dstStride, int mode, int avail);
int chroma_dc_transform_c(const uint8_t** stream, int16_t* dc, int qp);
int luma_dc_transform_c(const uint8_t** stream, int16_t* dc, int qp);
int deblock_luma_vertical_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                            const uint8_t* tc0, const uint8_t* bs);
int deblock_luma_horizontal_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs);
int deblock_chroma_vertical_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                              const uint8_t* tc0, const uint8_t* bs);
int deblock_chroma_horizontal_c(uint8_t* pix, int stride, const uint8_t* alpha, const uint8_t* beta,
                                const uint8_t* tc0, const uint8_t* bs);

// Sum of absolute differences of a w x h block against another (vector form, chosen at run time).
int luma_mc_simd(const uint8_t* ref, int refStride, uint8_t* dst, int dstStride, int xFrac, int yFrac,
                 int width, int height);
// Inverse 4x4 transform of already scaled coefficients added to a prediction.
void idct4x4_add(const int16_t* coef, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride);

// Constant tables of the standard: the scan and the loop filter's are in standard_tables.h.
extern const uint8_t kNormAdjust[6][3]; // dequantisation scale by qp % 6 and position class
extern const uint8_t kChromaQp[52];     // chroma QP by luma QP index

} // namespace h264
