// The H.264 baseline encoder: planar 4:2:0 pictures in, an Annex B byte stream out, with its own
// rate control and reference control (one short-term reference plus long-term slots). It runs in
// caller-provided memory, allocates nothing and takes no locks; one instance is used by one thread.
#pragma once

#include <cstdint>

struct h264enc_params {
    int32_t width;
    int32_t height;
    int32_t idr_period;
    int32_t cpb_bytes;
    int32_t no_overflow_clamp;
    int32_t fill_underflow;
    int32_t mb_rate_control;
    int32_t own_frame_copy;
    int32_t long_term_slots;
    int32_t reserved;
    int32_t denoise;
};

using h264enc_nal_callback = void (*)(const uint8_t* nal, uint32_t length, void* user);

struct h264enc_frame_params {
    int32_t effort;
    int32_t frame_mode;
    int32_t ref_choice;
    int32_t ref_marking;
    int32_t frame_bytes;
    int32_t min_qp;
    int32_t max_qp;
    uint32_t max_slice_bytes;
    h264enc_nal_callback nal_callback;
    void* callback_user;
};

struct h264enc_picture {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t y_stride;
    int32_t u_stride;
    int32_t v_stride;
};

enum : int {
    H264ENC_OK = 0,
    H264ENC_ERR_ARGUMENT = 1,
    H264ENC_ERR_PARAMS = 2,
    H264ENC_ERR_PICTURE = 3,
    H264ENC_ERR_NEEDS_COPY = 4,
    H264ENC_ERR_ODD_SIZE = 5,
};

enum : int32_t {
    H264ENC_MODE_AUTO = 0,
    H264ENC_MODE_EXPLICIT = 99,
};

int h264enc_query_memory(const h264enc_params* params, uint32_t* instanceBytes, uint32_t* workBytes);
int h264enc_init(void* instance, const h264enc_params* params);
// Returns 0 and the start and length of this picture's NAL units (each after 00 00 00 01), or 3
// when the picture cannot be coded.
int h264enc_encode(void* instance, void* work, const h264enc_frame_params* frame,
                   const h264enc_picture* picture, const uint8_t** out, uint32_t* outLength);

// Planes and strides of the reconstruction of the last coded picture (0), or 3 before the first.
int h264enc_last_picture(const void* instance, const uint8_t* planes[3], int32_t strides[3]);
