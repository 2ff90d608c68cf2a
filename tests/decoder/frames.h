/* Test fixtures for the decoder: an MSB-first bit writer and builders of small Layer I and
 * Layer II frames with chosen allocations, scale factors and samples. */
#ifndef TESTS_DECODER_FRAMES_H
#define TESTS_DECODER_FRAMES_H

#include <cstdint>
#include <vector>

namespace frames {

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0; /* bits in the last byte */
    void put(unsigned v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if (used == 0) {
                bytes.push_back(0);
            }
            bytes.back() |= (uint8_t)(((v >> i) & 1) << (7 - used));
            used = (used + 1) & 7;
        }
    }
    size_t bits() const { return bytes.size() * 8 - (used ? 8 - used : 0); }
};

/* Header bytes: sync 0xFFF, the given id, layer code, protection bit, indices, padding, mode. */
inline std::vector<uint8_t> header(int id, int layer_code, int protection, int bri, int sri, int pad,
                                   int mode, int mode_ext = 0)
{
    return {0xFF, (uint8_t)(0xF0 | (id << 3) | (layer_code << 1) | protection),
            (uint8_t)((bri << 4) | (sri << 2) | (pad << 1)), (uint8_t)((mode << 6) | (mode_ext << 4))};
}

/* A single-channel MPEG-1 Layer II frame at 44.1 kHz, 128 kbit/s (table 1: 30 subbands, 417 bytes
 * or 418 padded): subband 0 with allocation code 3 (15 steps, three 4-bit codes per granule), one
 * scale factor `scf`, and sample codes from `code(granule, sample)`; every other subband silent. */
template <typename F>
std::vector<uint8_t> layer2_mono_frame(int pad, int scf, F code)
{
    BitWriter w;
    for (uint8_t b : header(1, 2, 1, 8, 0, pad, 3)) {
        w.put(b, 8);
    }
    const int nbits[4] = {4, 4, 3, 2};
    const int counts[4] = {3, 8, 12, 7};
    for (int c = 0, sb = 0; c < 4; c++) {
        for (int i = 0; i < counts[c]; i++, sb++) {
            w.put(sb == 0 ? 3 : 0, nbits[c]);
        }
    }
    w.put(2, 2);   /* scale factor selection: one factor for the frame */
    w.put((unsigned)scf, 6);
    for (int g = 0; g < 12; g++) {
        for (int s = 0; s < 3; s++) {
            w.put((unsigned)code(g, s) & 15, 4);
        }
    }
    std::vector<uint8_t> f = w.bytes;
    f.resize(417 + pad, 0);
    return f;
}

inline std::vector<uint8_t> layer2_mono_frame(int pad = 0, int scf = 10)
{
    return layer2_mono_frame(pad, scf, [](int g, int s) { return (g * 3 + s) % 15; });
}

} /* namespace frames */

#endif
