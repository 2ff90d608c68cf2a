// Build-time generator of the loader's splash pictures:
//   splash_pack KODAK.png DCAM.png OUT.cpp OUT.h
// Reads the two source pictures (288 x 216 and 180 x 240 picture groups, RGB), turns every
// pixel into one 3-byte group (Cb, Y, Cr) of BT.601 studio-range YCbCr, which is how both LCDs
// of the simulated camera read a group once the loader has spread it over 4 bytes, and stores
// each picture in the loader's compressed-data format:
//   byte 0      8, the deflate method
//   1 .. n-3    a zlib stream (header, deflate data, Adler-32)
//   n-2, n-1    check bytes: the 16-bit one's complement sum of all n bytes is then 0xFFFF
// `splash` (Kodak) is made of odd length and `splash2` (DCAM) of even length, so that both
// placements of the check bytes are in use. The loader's decoder writes at most (n - 3) * 100
// bytes, so a picture must not compress better than that: the generator fails otherwise.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#include "../apps/common/version.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Picture {
    const char* name;
    int groups_per_row;
    int rows;
    bool odd_length;
};

unsigned char clamp_round(double v, double lo, double hi) {
    return static_cast<unsigned char>(std::fmin(hi, std::fmax(lo, std::floor(v + 0.5))));
}

// RGB -> (Cb, Y, Cr), ITU-R BT.601 studio range (Y 16..235, Cb and Cr 16..240).
Bytes to_groups(const unsigned char* rgb, size_t pixels) {
    Bytes out(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const double r = rgb[3 * i] / 255.0, g = rgb[3 * i + 1] / 255.0, b = rgb[3 * i + 2] / 255.0;
        const double y = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
        const double cb = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
        const double cr = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
        out[3 * i] = clamp_round(cb, 16, 240);
        out[3 * i + 1] = clamp_round(y, 16, 235);
        out[3 * i + 2] = clamp_round(cr, 16, 240);
    }
    return out;
}

uint32_t ones_complement_sum(const Bytes& p) {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < p.size(); i += 2) sum += static_cast<uint32_t>(p[i]) << 8 | p[i + 1];
    if (i < p.size()) sum += static_cast<uint32_t>(p[i]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum);
}

bool zlib_stream(const Bytes& raw, int level, int mem_level, int strategy, Bytes& out) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15, mem_level, strategy) != Z_OK) return false;
    out.assign(deflateBound(&s, raw.size()), 0);
    s.next_in = const_cast<Bytef*>(raw.data());
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return r == Z_STREAM_END;
}

// The smallest zlib stream of the wanted parity of the whole block (stream + 3 bytes).
bool pack(const Bytes& raw, bool odd_length, Bytes& block) {
    Bytes best, z;
    for (int level = 9; level >= 1; --level)
        for (int mem_level : {9, 8})
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED})
                if (zlib_stream(raw, level, mem_level, strategy, z) &&
                    ((z.size() + 3) % 2 == 1) == odd_length && (best.empty() || z.size() < best.size()))
                    best = z;
    if (best.empty()) return false;
    block.clear();
    block.push_back(8);
    block.insert(block.end(), best.begin(), best.end());
    block.push_back(0);
    block.push_back(0);
    // With both check bytes 0, the sum S of the block plus the check word C = 0xFFFF - S gives
    // 0xFFFF. For even n the check bytes form one word (high, low); for odd n the first is the
    // low byte of one word and the second the high byte of the last, padded word.
    const uint32_t c = 0xFFFF - ones_complement_sum(block);
    const size_t n = block.size();
    if (n % 2 == 0) {
        block[n - 2] = static_cast<unsigned char>(c >> 8);
        block[n - 1] = static_cast<unsigned char>(c);
    } else {
        block[n - 2] = static_cast<unsigned char>(c);
        block[n - 1] = static_cast<unsigned char>(c >> 8);
    }
    return ones_complement_sum(block) == 0xFFFF;
}

bool round_trip(const Bytes& block, const Bytes& raw) {
    Bytes back(raw.size());
    uLongf len = back.size();
    return uncompress(back.data(), &len, block.data() + 1, block.size() - 3) == Z_OK &&
           len == raw.size() && back == raw;
}

void emit_array(FILE* f, const char* name, const Bytes& b) {
    fprintf(f, "extern \"C\" const unsigned char %s[%zu] = {", name, b.size());
    for (size_t i = 0; i < b.size(); ++i) fprintf(f, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", b[i]);
    fprintf(f, "\n};\n\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        print_version("splash_pack");
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: splash_pack KODAK.png DCAM.png OUT.cpp OUT.h\nPacks the two splash pictures into the "
               "loader's compressed-picture source OUT.cpp and its header OUT.h.\n");
        return 0;
    }
    if (argc != 5) {
        fprintf(stderr, "usage: splash_pack KODAK.png DCAM.png OUT.cpp OUT.h\n");
        return 2;
    }
    const Picture pictures[2] = {{"splash", 288, 216, true}, {"splash2", 180, 240, false}};
    Bytes blocks[2];
    for (int k = 0; k < 2; ++k) {
        const Picture& p = pictures[k];
        int w = 0, h = 0, channels = 0;
        unsigned char* rgb = stbi_load(argv[1 + k], &w, &h, &channels, 3);
        if (!rgb) {
            fprintf(stderr, "splash_pack: %s: %s\n", argv[1 + k], stbi_failure_reason());
            return 1;
        }
        if (w != p.groups_per_row || h != p.rows) {
            fprintf(stderr, "splash_pack: %s is %d x %d, the picture needs %d x %d\n", argv[1 + k], w, h,
                    p.groups_per_row, p.rows);
            stbi_image_free(rgb);
            return 1;
        }
        const Bytes raw = to_groups(rgb, static_cast<size_t>(w) * h);
        stbi_image_free(rgb);
        if (!pack(raw, p.odd_length, blocks[k]) || !round_trip(blocks[k], raw)) {
            fprintf(stderr, "splash_pack: %s: cannot make a block of %s length\n", argv[1 + k],
                    p.odd_length ? "odd" : "even");
            return 1;
        }
        // The decoder's output limit is (n - 3) * 100 bytes: n >= ceil(size / 100) + 3.
        const size_t least = (raw.size() + 99) / 100 + 3;
        if (blocks[k].size() < least) {
            fprintf(stderr, "splash_pack: %s compresses to %zu bytes, less than the %zu bytes the decoder "
                    "needs to unpack it whole; give the picture more detail\n", argv[1 + k], blocks[k].size(), least);
            return 1;
        }
        printf("splash_pack: %s: %zu bytes unpacked, %zu bytes stored\n", p.name, raw.size(), blocks[k].size());
    }

    const std::string tmp_c = std::string(argv[3]) + ".tmp", tmp_h = std::string(argv[4]) + ".tmp";
    FILE* c = fopen(tmp_c.c_str(), "w");
    FILE* h = fopen(tmp_h.c_str(), "w");
    if (!c || !h) {
        fprintf(stderr, "splash_pack: cannot write the output files\n");
        return 1;
    }
    fprintf(c, "/* The loader's splash pictures in the compressed-data format; made by tools/splash_pack\n"
               " * from loader/assets/. Do not edit. */\n#include \"loader/splash_assets.h\"\n\n");
    emit_array(c, "splash", blocks[0]);
    emit_array(c, "splash2", blocks[1]);
    fprintf(h, "/* The loader's splash pictures; made by tools/splash_pack. Do not edit. */\n"
               "#ifndef LOADER_SPLASH_ASSETS_H\n#define LOADER_SPLASH_ASSETS_H\n\n"
               "#define SPLASH_LENGTH %zu  /* Kodak picture, 216 rows x 288 groups of (Cb, Y, Cr) */\n"
               "#define SPLASH2_LENGTH %zu /* DCAM picture, 240 rows x 180 groups of (Cb, Y, Cr) */\n\n"
               "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
               "extern const unsigned char splash[SPLASH_LENGTH];\n"
               "extern const unsigned char splash2[SPLASH2_LENGTH];\n"
               "#ifdef __cplusplus\n}\n#endif\n\n#endif\n",
            blocks[0].size(), blocks[1].size());
    const bool ok = fclose(c) == 0 && fclose(h) == 0 && rename(tmp_c.c_str(), argv[3]) == 0 &&
                    rename(tmp_h.c_str(), argv[4]) == 0;
    if (!ok) {
        fprintf(stderr, "splash_pack: cannot write the output files\n");
        return 1;
    }
    return 0;
}
