/* Host-side input and output that the front ends and the test kit share: the stream driver's
 * reader for a host file, and the header of a 16-bit PCM WAV file. Header only; host programs
 * only (module code never sees FILE). */
#ifndef APPS_COMMON_HOST_IO_H
#define APPS_COMMON_HOST_IO_H

#include <cstdio>
#include <vector>

namespace hostio {

/* The stream driver's read routine (mpstream_read_fn) for a FILE*: the bytes read, 0 at the end,
 * -1 on a read error. */
inline int file_read(void* ctx, unsigned char* dst, int max)
{
    FILE* f = static_cast<FILE*>(ctx);
    size_t got = std::fread(dst, 1, (size_t)max, f);
    if (got == 0 && std::ferror(f)) {
        return -1;
    }
    return (int)got;
}

/* The 44 bytes before the samples of a 16-bit PCM WAV file (little-endian fields). */
inline std::vector<unsigned char> wav_header(unsigned int rate, unsigned int channels, unsigned int data_bytes)
{
    unsigned char h[44];
    auto tag = [&h](int at, const char* t) {
        for (int i = 0; i < 4; i++) {
            h[at + i] = (unsigned char)t[i];
        }
    };
    auto le = [&h](int at, unsigned int x, int bytes) {
        for (int i = 0; i < bytes; i++) {
            h[at + i] = (unsigned char)(x >> (8 * i));
        }
    };
    tag(0, "RIFF");
    le(4, 36 + data_bytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    le(16, 16, 4);
    le(20, 1, 2);                   /* PCM */
    le(22, channels, 2);
    le(24, rate, 4);
    le(28, rate * channels * 2, 4); /* bytes per second */
    le(32, channels * 2, 2);        /* block alignment */
    le(34, 16, 2);                  /* bits per sample */
    tag(36, "data");
    le(40, data_bytes, 4);
    return std::vector<unsigned char>(h, h + sizeof h);
}

} /* namespace hostio */

#endif
