// Sums of absolute differences used by the encoder's decisions, chosen once for the processor.
// Stateless; any thread.
#pragma once

#include <cstdint>

namespace h264::enc {

// SAD of a w x h block stored at stride 16 against a block of a plane (w, h 8 or 16).
int sadPlane(const uint8_t* block16, const uint8_t* plane, int stride, int w, int h);
// 16x16 SAD of two stride-16 blocks; quad receives the 8x8 quarters (top-left, top-right,
// bottom-left, bottom-right).
int sad16Quad(const uint8_t* a16, const uint8_t* b16, int quad[4]);
int sad16QuadPlane(const uint8_t* block16, const uint8_t* plane, int stride, int quad[4]);

// Portable forms, for tests.
int sadPlanePortable(const uint8_t* block16, const uint8_t* plane, int stride, int w, int h);

} // namespace h264::enc
