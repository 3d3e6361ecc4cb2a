// The H.264 baseline decoder: Annex B or bare NAL units in, decoded I420 pictures out. A C-style
// interface over an opaque instance; one instance is used by one thread at a time.
#pragma once

#include <cstdint>

struct h264d_instance;

struct h264d_input {
    const uint8_t* stream;
    uint32_t length;
    uint32_t pictureId;            // attached to the picture that the first slice of this input begins
    uint32_t concealFromReference; // conceal intra pictures from a reference picture too
};

struct h264d_picture {
    const uint8_t* data; // luma, then Cb, then Cr, coded size, no padding
    uint32_t pictureId;
    uint32_t isIdr;
    uint32_t concealedMacroblocks;
};

struct h264d_info {
    uint32_t profile;
    uint32_t width;  // coded width in pixels, a multiple of 16
    uint32_t height; // coded height in pixels, a multiple of 16
    uint32_t fullRange;
    uint32_t matrixCoefficients;
    uint32_t sarWidth;
    uint32_t sarHeight;
    uint32_t croppingFlag;
    uint32_t cropLeft;
    uint32_t cropWidth;
    uint32_t cropTop;
    uint32_t cropHeight;
};

enum : int {
    H264D_STREAM_DONE = 1,
    H264D_PICTURE_DONE = 2,
    H264D_PICTURE_MORE = 3,
    H264D_HEADERS_MORE = 4,
    H264D_ERR_PARAM = -1,
    H264D_ERR_STREAM = -2,
    H264D_ERR_INSTANCE = -3,
    H264D_ERR_MEMORY = -4,
    H264D_ERR_NO_HEADERS = -6,
};

enum : int {
    H264D_NO_PICTURE = 0,
    H264D_PICTURE = 2,
};

int h264d_open(h264d_instance** out, uint32_t noOutputReordering);
void h264d_close(h264d_instance* instance);
int h264d_get_info(h264d_instance* instance, h264d_info* info);
int h264d_decode(h264d_instance* instance, const h264d_input* input, const uint8_t** next);
int h264d_next_picture(h264d_instance* instance, h264d_picture* picture, uint32_t flush);
