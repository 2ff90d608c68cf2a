// Seeds of the inflate fuzz target: texts, ramps and noise compressed by zlib at three levels, in
// the compressed-data format (method byte 8, zlib stream, two check bytes that bring the 16-bit
// one's complement sum of big-endian words to 0xFFFF).
#include <zlib.h>

#include <algorithm>

#include "fuzz/fuzz_target.h"

namespace fuzz {
namespace {

// The compressed-data format around a zlib stream of `plain`.
Bytes pack(const Bytes& plain, int level) {
    uLongf n = compressBound(uLong(plain.size()));
    Bytes z(n);
    compress2(z.data(), &n, plain.data(), uLong(plain.size()), level);
    z.resize(n);
    Bytes out(z.size() + 1);
    out[0] = 8;
    std::copy(z.begin(), z.end(), out.begin() + 1);
    // Two check bytes that make the 16-bit one's complement sum of all bytes 0xFFFF.
    auto sum = [](const Bytes& b) {
        uint32_t s = 0;
        for (size_t i = 0; i + 1 < b.size() + 1; i += 2) {
            uint32_t w = uint32_t(b[i]) << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
            s += w;
            s = (s & 0xFFFF) + (s >> 16);
        }
        return s;
    };
    uint32_t s = sum(out);
    // Solve for the word that brings the sum to 0xFFFF at the position the bytes land on.
    uint16_t need = uint16_t(0xFFFF - s);
    if (out.size() % 2 == 0) {
        out.push_back(uint8_t(need >> 8));
        out.push_back(uint8_t(need));
    } else {
        out.push_back(uint8_t(need));
        out.push_back(uint8_t(need >> 8));
    }
    return out;
}

}

void inflate_seeds(std::vector<Bytes>& out) {
    Bytes text_like, ramp, noise(3000);
    for (int i = 0; i < 4000; ++i) text_like.push_back(uint8_t("camera "[i % 7]));
    for (int i = 0; i < 2048; ++i) ramp.push_back(uint8_t(i));
    uint32_t st = 1;
    for (auto& b : noise) b = uint8_t((st = st * 1103515245u + 12345u) >> 24);
    for (int level : {0, 1, 9}) {
        out.push_back(pack(text_like, level));
        out.push_back(pack(ramp, level));
        out.push_back(pack(noise, level));
    }
    out.push_back(pack({}, 6));
    out.push_back(pack(Bytes(60000, 0), 9)); // expands by far more than 100 times
}

} // namespace fuzz
