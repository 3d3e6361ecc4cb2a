// CAVLC residual block parsing: reads one block and appends its non-zero coefficients to the
// macroblock's coefficient stream (records of a header byte and a one- or two-byte value).
// Stateless apart from constant tables; decoding thread.
#pragma once

#include <cstdint>

#include "media/h264/decoder/bitreader.h"

namespace h264 {

constexpr int kChromaDcSelector = 17;

// nC selector 0..16, or 17 for chroma DC; maxNumCoeff 16, 15 or 4. Returns 0 or -2 (malformed); on
// failure the reader and write pointer stay where they were.
int cavlc_read_residual_block(BitReader& br, uint8_t* count, uint8_t** stream, int ncSelector,
                              int maxNumCoeff);

} // namespace h264
