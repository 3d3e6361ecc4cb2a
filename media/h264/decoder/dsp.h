// Sample-level routines of the H.264 decoder: prediction, motion compensation, residual
// reconstruction, DC transforms and deblocking edges, reached through one process-wide table.
// Stateless; callable from any thread. The table is filled once before the first decoder runs.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Individual routines, exposed for the encoder's reconstruction and for tests.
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
// Whole-area half samples (horizontal, vertical, centre) of a plane over [x0, x0 + w) x [y0, y0 + h);
// w a multiple of 8. The plane must hold 2 samples left/above and 3 right/below that area; scratch
// holds 6 * w values.
void half_sample_planes(const uint8_t* ref, int stride, uint8_t* h, uint8_t* v, uint8_t* c, int x0, int y0,
                        int w, int hgt, int16_t* scratch);
// Forward core transform of the sixteen 4x4 blocks of src - pred (16x16), blocks in raster order,
// coefficients in raster order within each block.
void fdct_16x16(const uint8_t* src, int srcStride, const uint8_t* pred, int predStride, int16_t (*coef)[16]);
// The same for the four 4x4 blocks of an 8x8 block whose rows have 16 readable samples.
void fdct_8x8(const uint8_t* src, int srcStride, const uint8_t* pred, int predStride, int16_t (*coef)[16]);
// SAD of a block against the rounded average of two blocks (which share a stride).
uint32_t sad_average(const uint8_t* s, int sStride, const uint8_t* a, const uint8_t* b, int abStride, int w,
                     int h);
// 16x16 SAD that also gives the four 8x8 quarters (top-left, top-right, bottom-left, bottom-right).
uint32_t sad_16x16_quad(const uint8_t* a, int aStride, const uint8_t* b, int bStride, uint32_t quad[4]);
// Rounded average (a + b + 1) >> 1 of two blocks.
void average_blocks(const uint8_t* a, int aStride, const uint8_t* b, int bStride, uint8_t* dst, int dstStride,
                    int w, int h);
// Whether every one of 16 coefficients lies within its threshold (|c[i]| <= t[i]).
bool coefficients_within(const int16_t* c, const int16_t* t);
uint32_t sadSimd(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int w, int h);

// Inverse 4x4 transform of already scaled coefficients added to a prediction (shared with the encoder).
void idct4x4_add(const int16_t* coef, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride);

// Shared constant tables of the standard.
extern const uint8_t kZigzag4x4[16];    // scan index -> raster position
extern const uint8_t kNormAdjust[6][3]; // dequantisation scale by qp % 6 and position class
extern const uint8_t kChromaQp[52];     // chroma QP by luma QP index
extern const uint8_t kAlpha[52];
extern const uint8_t kBeta[52];
extern const uint8_t kTc0[52][3];
// Position class of a 4x4 coefficient: 0 both row and column even, 1 both odd, 2 the others.
inline constexpr uint8_t kPositionClass[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};
inline int positionClass(int pos) {
    return kPositionClass[pos];
}

} // namespace h264
