/* Renders a WAV file to PNG frames through the Zarn C API: one picture a
 * video frame, drawn from the samples the library's frame clock gives that
 * frame, in the default look. Like `zarn render`, the engine first hears the
 * song's first 10 s unseen, so that it opens on a picture drawn from this
 * music; the frames are those of `zarn render` with the same size, frame rate
 * and seed.
 *
 *   wav_to_png SONG.wav FOLDER [WIDTH HEIGHT FPS]
 *
 * Build it with pkg-config:
 *   cc -O2 wav_to_png.c $(pkg-config --cflags --libs zarn libpng) -lm -o wav_to_png
 * or with CMake (this folder's CMakeLists.txt, find_package(Zarn)).
 *
 * The WAV must be 16-bit integer or 32-bit float PCM, mono or stereo. The
 * whole file is read into memory: an example, not a tool for long files
 * (the zarn command streams them). */
#include <zarn/zarn.h>

#include <png.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct sound {
    int32_t rate;
    uint32_t channels;
    int64_t frames; /* samples a channel */
    float* planes[2];
};

static int fail(const char* message, const char* detail) {
    fprintf(stderr, "wav_to_png: %s%s\n", message, detail != NULL ? detail : "");
    return 1;
}

static uint32_t le16(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

/* Reads the sound of a PCM WAV file into planes of floats at full scale 1,
 * 16-bit samples divided by 32768 as the zarn command decodes them. Returns
 * NULL on success, or what is wrong. */
static const char* read_wav(const char* path, struct sound* sound) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return "cannot open the file";
    }
    unsigned char header[12];
    unsigned char chunk[8];
    unsigned char format[16];
    uint32_t bits = 0, kind = 0;
    const char* error = NULL;
    memset(sound, 0, sizeof *sound);
    if (fread(header, 1, 12, file) != 12 || memcmp(header, "RIFF", 4) != 0 ||
        memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
    }
    while (error == NULL && fread(chunk, 1, 8, file) == 8) {
        const uint32_t size = le32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (fread(format, 1, 16, file) != 16 ||
                fseek(file, (long)(size - 16 + (size & 1)), SEEK_CUR) != 0) {
                error = "a short format chunk";
                break;
            }
            kind = le16(format);
            sound->channels = le16(format + 2);
            sound->rate = (int32_t)le32(format + 4);
            bits = le16(format + 14);
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (sound->channels < 1 || sound->channels > 2 || sound->rate < 1 ||
                !((kind == 1 && bits == 16) || (kind == 3 && bits == 32))) {
                error = "only 16-bit or float, mono or stereo WAV files are read here";
                break;
            }
            const uint32_t bytes = bits / 8;
            sound->frames = size / (bytes * sound->channels);
            unsigned char* data = malloc(size > 0 ? size : 1);
            for (uint32_t c = 0; c < sound->channels; ++c) {
                sound->planes[c] = malloc(sizeof(float) * (size_t)(sound->frames > 0 ? sound->frames : 1));
            }
            if (data == NULL || sound->planes[0] == NULL ||
                (sound->channels > 1 && sound->planes[1] == NULL)) {
                free(data);
                error = "out of memory";
                break;
            }
            sound->frames = (int64_t)(fread(data, 1, size, file) / (bytes * sound->channels));
            for (int64_t i = 0; i < sound->frames; ++i) {
                for (uint32_t c = 0; c < sound->channels; ++c) {
                    const unsigned char* p = data + ((size_t)i * sound->channels + c) * bytes;
                    if (kind == 1) {
                        sound->planes[c][i] = (float)(int16_t)le16(p) / 32768.0f;
                    } else {
                        uint32_t word = le32(p);
                        memcpy(&sound->planes[c][i], &word, sizeof word);
                    }
                }
            }
            free(data);
            fclose(file);
            return NULL;
        } else if (fseek(file, (long)(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    fclose(file);
    return error != NULL ? error : "no sound data in the file";
}

/* Writes a frame of 0x00RRGGBB pixels as an 8-bit RGB PNG. Returns 0 on success. */
static int write_png(const char* path, const uint32_t* pixels, int32_t width, int32_t height,
                     unsigned char* row) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    if (info == NULL || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = pixels[(size_t)y * (size_t)width + (size_t)x];
            row[3 * x] = (unsigned char)(pixel >> 16);
            row[3 * x + 1] = (unsigned char)(pixel >> 8);
            row[3 * x + 2] = (unsigned char)pixel;
        }
        png_write_row(png, row);
    }
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return fclose(file) != 0;
}

/* Draws frame i of the sound: the window of samples the frame clock gives it. */
static zarn_result draw_frame(zarn_engine* engine, const struct sound* sound, int32_t fps, int64_t i,
                              uint32_t* pixels) {
    const int64_t first = zarn_frame_first_sample(sound->rate, fps, 1, i);
    const int64_t left = sound->frames - first;
    const float* channels[2] = {sound->planes[0] + first,
                                sound->channels > 1 ? sound->planes[1] + first : NULL};
    const uint32_t window = left < ZARN_SAMPLE_WINDOW ? (uint32_t)left : ZARN_SAMPLE_WINDOW;
    return zarn_render(engine, channels, sound->channels, window, ZARN_FORCED_MODE_NONE, pixels);
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) {
        return fail("usage: wav_to_png SONG.wav FOLDER [WIDTH HEIGHT FPS]", NULL);
    }
    const int32_t width = argc == 6 ? atoi(argv[3]) : 1280;
    const int32_t height = argc == 6 ? atoi(argv[4]) : 720;
    const int32_t fps = argc == 6 ? atoi(argv[5]) : 30;
    if (fps < 1 || fps > ZARN_MAX_FPS) {
        return fail("the frame rate must be 1 to 1000", NULL);
    }
    struct sound sound;
    const char* error = read_wav(argv[1], &sound);
    if (error != NULL) {
        return fail(error, NULL);
    }
    zarn_engine* engine = zarn_create(width, height, 1);
    uint32_t* pixels =
        malloc(sizeof(uint32_t) * (size_t)(width > 0 ? width : 1) * (size_t)(height > 0 ? height : 1));
    unsigned char* row = malloc(3 * (size_t)(width > 0 ? width : 1));
    int status = 0;
    if (engine == NULL || pixels == NULL || row == NULL) {
        status = fail("cannot draw frames of that size", NULL);
    } else if (zarn_set_look(engine, ZARN_DEFAULT_LOOK) != ZARN_OK) {
        status = fail("the library has no default look", NULL);
    }
    const int64_t count = zarn_frame_count(sound.rate, fps, 1, sound.frames);
    const int64_t warm_frames = zarn_frame_at_time_ns(fps, 1, INT64_C(10000000000));
    for (int64_t i = 0; status == 0 && i < warm_frames && i < count; ++i) {
        draw_frame(engine, &sound, fps, i, pixels);
    }
    for (int64_t i = 0; status == 0 && i < count; ++i) {
        const zarn_result result = draw_frame(engine, &sound, fps, i, pixels);
        if (result != ZARN_OK) {
            status = fail("the engine cannot draw: ", zarn_result_text(result));
            break;
        }
        char path[4096];
        snprintf(path, sizeof path, "%s/frame-%06lld.png", argv[2], (long long)i + 1);
        if (write_png(path, pixels, width, height, row) != 0) {
            status = fail("cannot write ", path);
        }
    }
    zarn_destroy(engine);
    free(pixels);
    free(row);
    free(sound.planes[0]);
    free(sound.planes[1]);
    return status;
}
