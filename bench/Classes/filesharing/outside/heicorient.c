/* Encodes a binary PPM (P6) as HEIC the way a phone stores its photos: the pixels as the sensor took them,
 * with the rotation or mirroring that shows them upright in the file's irot/imir boxes.
 * Usage: heicorient IN.ppm OUT.heic ORIENTATION(1-8) [QUALITY]. Built by make-set.sh. */
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* libheif hands the finished file's bytes to this callback, and userdata is the FILE* that main
   passes to heif_context_write. A short write becomes an error code, which main then gets back as
   the result of that call. */
static struct heif_error write_file(struct heif_context* ctx, const void* data, size_t size, void* userdata) {
    (void)ctx;
    struct heif_error err = {heif_error_Ok, heif_suberror_Unspecified, ""};
    if (fwrite(data, 1, size, (FILE*)userdata) != size) {
        err.code = heif_error_Encoding_error;
        err.message = "write failed";
    }
    return err;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s IN.ppm OUT.heic ORIENTATION [QUALITY]\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    int width = 0, height = 0, maxval = 0;
    /* fscanf stops right after the digits of maxval, so fgetc takes the one whitespace byte before
       the pixels; left unread, it would shift every sample by a byte. A maxval of 255 means one
       byte per sample, as the 8-bit plane below needs. */
    if (!in || fscanf(in, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255 || fgetc(in) == EOF) {
        fprintf(stderr, "not an 8-bit binary PPM: %s\n", argv[1]);
        return 1;
    }
    struct heif_context* ctx = heif_context_alloc();
    struct heif_encoder* encoder = NULL;
    struct heif_image* image = NULL;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok ||
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code !=
            heif_error_Ok ||
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code != heif_error_Ok) {
        fprintf(stderr, "no HEVC encoder\n");
        return 1;
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        /* Rows are packed in the PPM but lie stride bytes apart in the plane: at width 5 a row
           reads 15 bytes, and row 2 starts at 2 * stride, not at 30. */
        if (fread(plane + (size_t)y * stride, 3, (size_t)width, in) != (size_t)width) {
            fprintf(stderr, "short PPM\n");
            return 1;
        }
    }
    fclose(in);
    heif_encoder_set_lossy_quality(encoder, argc > 4 ? atoi(argv[4]) : 85);
    struct heif_encoding_options* options = heif_encoding_options_alloc();
    /* The enum's values are the EXIF orientation numbers, so 6 means a quarter turn clockwise for
       display. */
    options->image_orientation = (enum heif_orientation)atoi(argv[3]);
    struct heif_error err = heif_context_encode_image(ctx, image, encoder, options, NULL);
    if (err.code != heif_error_Ok) {
        fprintf(stderr, "encoding: %s\n", err.message);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    struct heif_writer writer;
    memset(&writer, 0, sizeof writer);
    writer.writer_api_version = 1;
    writer.write = write_file;
    err = heif_context_write(ctx, &writer, out);
    /* fclose flushes what stdio still buffers, so a full disk may show up only here. */
    if (!out || err.code != heif_error_Ok || fclose(out) != 0) {
        fprintf(stderr, "writing %s failed\n", argv[2]);
        return 1;
    }
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return 0;
}
