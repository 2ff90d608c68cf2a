/* Layer III joint stereo against independent decoders: where intensity coding starts when the
 * right channel holds coded values above the lines the quarter-rate output decodes, the MPEG-2
 * intensity position 2^slen - 1, and a silent right channel in a mid/side + intensity frame.
 * Each case is a short stream of crafted MPEG-2 frames, written to a temporary file and decoded
 * by this decoder and by Debian's mpg123 (and ffmpeg when it is installed); the conformance
 * streams with intensity stereo are measured the same way. Figures: whole file and worst 20 ms. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/accuracy/accuracy.h"
#include "tests/support/programs.h"

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

/* ---- Second reference decoder and the worst 20 ms segment -------------------------------- */

/* ffmpeg's decoding: 16-bit interleaved stereo at the stream's rate, from the first frame. */
bool ffmpeg_decode(const std::string& path, std::vector<int16_t>* pcm, std::string* err) {
    accuracy::TempDir tmp;
    const std::string raw = tmp.file("ref.raw");
    const int rc = accuracy::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-acodec",
                                  "pcm_s16le", "-ac", "2", raw});
    if (rc != 0 || !testkit::read_raw16(raw, pcm)) {
        *err = "ffmpeg failed on " + path;
        return false;
    }
    return true;
}

/* A conformance stream's own reference output (full rate, interleaved stereo). */
bool iso_reference(const std::string& path, std::vector<int16_t>* pcm) {
    return testkit::read_raw16(path, pcm) && !pcm->empty();
}

struct Figures {
    double whole = 0, worst = 0;
    int lag = 0;
    double gain = 0;
};

/* Ours against one reference decoding: whole file (the harness's comparison) and worst 20 ms. */
Figures against(const std::string& label, const char* reference, const std::vector<int16_t>& ref,
                const std::vector<int16_t>& ours, int rate) {
    const accuracy::Comparison c = accuracy::compare(ref, ours, 32, rate);
    Figures f{c.snr_db, c.worst_db, c.lag, c.gain};
    printf("  %-44s %-7s SNR %6.1f dB  worst 20 ms %6.1f dB  lag %2d  gain %.4f\n", label.c_str(), reference,
           f.whole, f.worst, f.lag, f.gain);
    return f;
}

/* Ours against mpg123 and, when installed, ffmpeg, held to a whole-file and a worst-segment floor.
 * Where the two decoders contradict each other (hold_ffmpeg false: see the cases) ffmpeg's figure is
 * shown but not held. */
void expect_close_to_references(const std::string& label, const std::string& path, double whole_floor,
                                double worst_floor, bool hold_ffmpeg = true) {
    std::vector<int16_t> ours, ref;
    int rate = 0, unused = 0;
    std::string err;
    ASSERT_TRUE(accuracy::decode_with_player(path, &ours, &rate, &err)) << err;
    ASSERT_TRUE(accuracy::reference_decode(path, &ref, &unused, &err)) << err;
    std::vector<Figures> all = {against(label, "mpg123", ref, ours, rate)};
    if (accuracy::have_tool("ffmpeg")) {
        ASSERT_TRUE(ffmpeg_decode(path, &ref, &err)) << err;
        const Figures f = against(label, "ffmpeg", ref, ours, rate);
        if (hold_ffmpeg) all.push_back(f);
    } else {
        printf("  %-44s ffmpeg  not installed: compared with mpg123 only\n", label.c_str());
    }
    for (const Figures& f : all) {
        EXPECT_GE(f.whole, whole_floor) << label;
        EXPECT_GE(f.worst, worst_floor) << label;
        EXPECT_EQ(f.lag, 0) << label;
        EXPECT_NEAR(f.gain, 1.0, 0.03) << label;
    }
}

/* ---- Crafted MPEG-2 joint-stereo frames -------------------------------------------------- */

struct BitWriter {
    std::vector<unsigned char> bytes;
    long bits = 0;
    void put(unsigned v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= (unsigned char)(0x80 >> (bits % 8));
            bits++;
        }
    }
    void append(const BitWriter& o) {
        for (long i = 0; i < o.bits; i++) put((o.bytes[(size_t)(i / 8)] >> (7 - i % 8)) & 1, 1);
    }
};


/* One channel's block of one granule: spectral values -1, 0 or 1 in the order of the stream,
 * coded with big-value table 1 over every region, no count-1 part; the scale factors as given
 * (value, bits). */
struct Block {
    std::vector<int> lines = std::vector<int>(576, 0);
    bool short_blocks = false;
    int global_gain = 180;
    int scalefac_compress = 0;
    std::vector<std::pair<int, int>> scalefactors;

    BitWriter main_data(int* big_values) const {
        BitWriter w;
        for (const auto& s : scalefactors) w.put((unsigned)s.first, s.second);
        int last = -1;
        for (int i = 0; i < 576; i++)
            if (lines[(size_t)i] != 0) last = i;
        *big_values = (last + 2) / 2;
        /* table 1 (ISO/IEC 11172-3 Table B.7): (0,0) 1, (0,1) 001, (1,0) 01, (1,1) 000 */
        for (int p = 0; p < *big_values; p++) {
            const int x = lines[(size_t)(2 * p)], y = lines[(size_t)(2 * p + 1)];
            if (x == 0 && y == 0) w.put(1, 1);
            if (x == 0 && y != 0) w.put(1, 3);
            if (x != 0 && y == 0) w.put(1, 2);
            if (x != 0 && y != 0) w.put(0, 3);
            if (x != 0) w.put(x < 0, 1);
            if (y != 0) w.put(y < 0, 1);
        }
        return w;
    }
};

void put_granule(BitWriter* s, const Block& b, int part2_3_length, int big_values, bool mpeg1) {
    s->put((unsigned)part2_3_length, 12);
    s->put((unsigned)big_values, 9);
    s->put((unsigned)b.global_gain, 8);
    s->put((unsigned)b.scalefac_compress, mpeg1 ? 4 : 9);
    if (b.short_blocks) {
        s->put(1, 1);                            /* window switching */
        s->put(2, 2);                            /* short blocks */
        s->put(0, 1);                            /* not mixed */
        for (int r = 0; r < 2; r++) s->put(1, 5); /* table 1 */
        s->put(0, 9);                            /* subblock gains */
    } else {
        s->put(0, 1);
        for (int r = 0; r < 3; r++) s->put(1, 5);
        s->put(15, 4); /* region0_count */
        s->put(7, 3);  /* region1_count */
    }
    if (mpeg1) s->put(0, 1); /* preflag */
    s->put(0, 1);            /* scalefac_scale */
    s->put(0, 1);            /* count-1 table A */
}

void put_header(BitWriter* s, bool mpeg1, int mode_extension) {
    s->put(0xFFF, 12);
    s->put(mpeg1, 1);
    s->put(1, 2);             /* Layer III */
    s->put(1, 1);             /* no CRC */
    s->put(mpeg1 ? 9 : 8, 4); /* 128 kbit/s at 44.1 kHz: 417 bytes; 64 kbit/s at 22.05 kHz: 208 */
    s->put(0, 2);             /* 44100 or 22050 Hz */
    s->put(0, 2);             /* no padding, private bit */
    s->put(1, 2);             /* joint stereo */
    s->put((unsigned)mode_extension, 2);
    s->put(0, 4); /* copyright, original, emphasis */
}

/* A joint-stereo frame without CRC of granules {left, right}: one granule of MPEG-2 at
 * 22.05 kHz, or two of MPEG-1 at 44.1 kHz (no scale factors shared between them). */
std::vector<unsigned char> frame(bool mpeg1, int mode_extension, const std::vector<std::pair<Block, Block>>& granules) {
    BitWriter s, main;
    put_header(&s, mpeg1, mode_extension);
    s.put(0, mpeg1 ? 9 : 8); /* main_data_begin */
    s.put(0, mpeg1 ? 3 : 2); /* private bits */
    if (mpeg1) s.put(0, 8);  /* scfsi of both channels */
    for (const auto& g : granules)
        for (const Block* b : {&g.first, &g.second}) {
            int bv = 0;
            const BitWriter m = b->main_data(&bv);
            put_granule(&s, *b, (int)m.bits, bv, mpeg1);
            main.append(m);
        }
    s.append(main);
    const long bytes = mpeg1 ? 417 : 208;
    EXPECT_LE(s.bits, bytes * 8);
    s.bytes.resize((size_t)bytes, 0);
    return s.bytes;
}

/* Short-block band boundaries in lines per window: MPEG-1 at 44.1 kHz (ISO/IEC 11172-3) and
 * MPEG-2 at 22.05 kHz (ISO/IEC 13818-3). */
const int kShort44[14] = {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192};
const int kShort22[14] = {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192};

enum RightSpectrum {
    kRightSilent,     /* no nonzero value: intensity coded from band 0 */
    kRightBandZero,   /* a value in band 0 only: intensity coded from band 1 */
    kRightAboveLimit, /* values only above line 144 (long bands 14 and 15 of MPEG-2, 15 and 16 of
                         MPEG-1; short band 8 of window 1): no band the output needs is intensity
                         coded (in window 1) */
    kRightOneWindow,  /* short blocks: a value in band 2 of window 1 only */
};

struct StereoCase {
    const char* name;
    bool mpeg1;
    int mode_extension;   /* 1 intensity, 3 mid/side and intensity */
    RightSpectrum right;
    bool short_blocks;
    int compress;         /* the right channel's scalefac_compress (MPEG-2: intensity scale = bit 0) */
    int slen[3];          /* MPEG-2: its position lengths of the three groups of bands this gives */
    bool last_positions;  /* every other band at position 2^slen - 1 */
};

/* Two thirds of a second of MPEG-2 frames (a third of a second of MPEG-1 frames): the left
 * channel fills lines 0..239 at random, the right channel as the case says; signs and positions
 * vary from granule to granule (a fixed pseudo-random sequence). Positions avoid 7 except where
 * it is the last of 3-bit positions: mpg123 leaves a position 7 uncoded also among MPEG-2's 4-
 * and 5-bit positions, where the standard's reference decoder applies it (l3-test45 below). */
std::vector<unsigned char> stream(const StereoCase& c) {
    std::vector<unsigned char> out;
    unsigned seed = 2024;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const int* sb = c.mpeg1 ? kShort44 : kShort22;
    /* MPEG-2 bands per group of the right channel: e < 180 gives 7, 7, 7 long or 4, 4, 4 short
     * bands; MPEG-1: slen1 for long bands 0-10 and short bands 0-5, slen2 above */
    const int bands = c.short_blocks ? 12 : 21;
    auto group_slen = [&c](int band) {
        if (c.mpeg1) return c.compress == 13 ? 3 : 0; /* scalefac_compress 13: (3, 3); 0: (0, 0) */
        return c.slen[band / (c.short_blocks ? 4 : 7)];
    };
    for (int f = 0; f < 25; f++) {
        std::vector<std::pair<Block, Block>> granules;
        for (int g = 0; g < (c.mpeg1 ? 2 : 1); g++) {
            Block left, right;
            left.short_blocks = right.short_blocks = c.short_blocks;
            for (int i = 0; i < 240; i++)
                if (rnd() % 3 == 0) left.lines[(size_t)i] = rnd() % 2 ? 1 : -1;
            if (c.right == kRightBandZero) right.lines[1] = 1; /* band 0 (of window 0) */
            if (c.right == kRightAboveLimit) {
                if (c.short_blocks) {
                    right.lines[(size_t)(3 * sb[8] + (sb[9] - sb[8]) + 3)] = 1;
                } else {
                    right.lines[c.mpeg1 ? 150 : 170] = rnd() % 2 ? 1 : -1;
                    right.lines[c.mpeg1 ? 170 : 201] = 1;
                }
            }
            if (c.right == kRightOneWindow) right.lines[(size_t)(3 * sb[2] + (sb[3] - sb[2]) + 1)] = 1;
            right.scalefac_compress = c.compress;
            for (int b = 0; b < bands; b++)
                for (int w = 0; w < (c.short_blocks ? 3 : 1); w++) {
                    const int slen = group_slen(b), last = (1 << slen) - 1;
                    int p = last > 0 ? (int)(rnd() % (unsigned)last) : 0;
                    if (p == 7) p = 6;
                    if (c.last_positions && b % 2 == 1) p = last;
                    right.scalefactors.push_back({p, slen});
                }
            granules.push_back({left, right});
        }
        const std::vector<unsigned char> fr = frame(c.mpeg1, c.mode_extension, granules);
        out.insert(out.end(), fr.begin(), fr.end());
    }
    return out;
}

/* scalefac_compress of an MPEG-2 intensity right channel with e = c >> 1 < 180: slen 0, 1, 2 =
 * e / 36, (e mod 36) / 6, e mod 6 */
constexpr int compress(int s0, int s1, int s2, int scale) { return 2 * (36 * s0 + 6 * s1 + s2) + scale; }
constexpr bool M1 = true, M2 = false, kLong = false, kShort = true;

const StereoCase kStereoCases[] = {
    /* where intensity coding starts, found among all of the right channel's coded lines */
    {"right coded above line 144", M2, 1, kRightAboveLimit, kLong, compress(3, 3, 3, 0), {3, 3, 3}, false},
    {"right coded above line 144, m/s", M2, 3, kRightAboveLimit, kLong, compress(3, 3, 3, 1), {3, 3, 3}, false},
    {"right coded above line 144, short", M2, 1, kRightAboveLimit, kShort, compress(3, 3, 3, 0), {3, 3, 3}, false},
    {"right coded above line 144, short, m/s", M2, 3, kRightAboveLimit, kShort, compress(3, 3, 3, 0), {3, 3, 3}, false},
    /* (MPEG-1 factors without mid/side sum to 1: only the mid/side cases show in the mix) */
    {"MPEG-1 right coded above line 144, m/s", M1, 3, kRightAboveLimit, kLong, 13, {}, false},
    {"MPEG-1 right coded above line 144, short, m/s", M1, 3, kRightAboveLimit, kShort, 13, {}, false},
    {"MPEG-1 right in one window, short, m/s", M1, 3, kRightOneWindow, kShort, 13, {}, false},
    {"right in one window, short", M2, 1, kRightOneWindow, kShort, compress(3, 3, 3, 0), {3, 3, 3}, false},
    /* a silent right channel, decided before mid/side processing */
    {"silent right", M2, 1, kRightSilent, kLong, compress(3, 3, 3, 0), {3, 3, 3}, false},
    {"silent right, m/s", M2, 3, kRightSilent, kLong, compress(3, 3, 3, 0), {3, 3, 3}, false},
    {"silent right, short, m/s", M2, 3, kRightSilent, kShort, compress(2, 2, 2, 1), {2, 2, 2}, false},
    {"MPEG-1 silent right, m/s", M1, 3, kRightSilent, kLong, 13, {}, false},
    {"MPEG-1 silent right, short, m/s", M1, 3, kRightSilent, kShort, 13, {}, false},
    /* the last position 2^slen - 1 as an ordinary position: slen 0 (0 is the only position),
     * 1, 2 and 4; with 3-bit positions 7 stays uncoded */
    {"slen 0 and 3", M2, 1, kRightBandZero, kLong, compress(0, 3, 3, 0), {0, 3, 3}, false},
    {"slen 0 and 3, m/s", M2, 3, kRightBandZero, kLong, compress(0, 3, 3, 0), {0, 3, 3}, false},
    {"last positions, slen 1 and 2", M2, 1, kRightBandZero, kLong, compress(1, 2, 3, 0), {1, 2, 3}, true},
    {"last positions, slen 1 and 2, m/s", M2, 3, kRightBandZero, kLong, compress(1, 2, 3, 1), {1, 2, 3}, true},
    {"last positions, slen 4", M2, 1, kRightBandZero, kLong, compress(4, 4, 3, 0), {4, 4, 3}, true},
    {"last positions, slen 4, m/s", M2, 3, kRightBandZero, kLong, compress(4, 4, 3, 0), {4, 4, 3}, true},
    {"last positions, slen 2, short", M2, 1, kRightBandZero, kShort, compress(2, 2, 2, 0), {2, 2, 2}, true},
    {"last position 7 of slen 3", M2, 1, kRightBandZero, kLong, compress(3, 3, 3, 0), {3, 3, 3}, true},
    {"last position 7 of slen 3, m/s", M2, 3, kRightBandZero, kLong, compress(3, 3, 3, 1), {3, 3, 3}, true},
    {"MPEG-1 position 7, m/s", M1, 3, kRightBandZero, kLong, 13, {}, true},
    /* short blocks without intensity coding: the short band across line 144 is kept whole */
    {"MPEG-1 short blocks", M1, 0, kRightBandZero, kShort, 0, {}, false},
    {"MPEG-1 short blocks, m/s", M1, 2, kRightBandZero, kShort, 0, {}, false},
    {"short blocks", M2, 0, kRightBandZero, kShort, 0, {0, 0, 0}, false},
};

TEST(Layer3Stereo, CraftedFramesMatchTheReferences) {
    if (!accuracy::have_tool("mpg123")) GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    for (const StereoCase& c : kStereoCases) {
        const std::string path = tmp.file("case" + std::to_string(&c - kStereoCases) + ".mp3");
        const std::vector<unsigned char> s = stream(c);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f != nullptr);
        ASSERT_EQ(fwrite(s.data(), 1, s.size(), f), s.size());
        fclose(f);
        /* A 3-bit position 7 among MPEG-2's last positions: mpg123 leaves it uncoded (as the
         * standard does, and as 7 always is in MPEG-1), ffmpeg applies it; this decoder follows
         * mpg123, so ffmpeg's figure is only shown. */
        const bool ffmpeg_agrees = std::string(c.name).find("position 7 of slen 3") == std::string::npos;
        expect_close_to_references(c.name, path, 45.0, 35.0, ffmpeg_agrees);
    }
}

/* The conformance streams with MPEG-2 intensity stereo. l3-test46 (mid/side and intensity, last
 * positions 2^slen - 1 with 1- and 2-bit positions) follows mpg123; its own .pcm takes those
 * positions as uncoded. l3-test45 (intensity in most frames, short blocks among them) uses
 * position 7 among 4- and 5-bit positions, which mpg123 leaves uncoded and the stream's own
 * .pcm (the standard's reference decoder) applies: there the .pcm is the reference held. */
TEST(Layer3Stereo, IntensityConformanceStreams) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-test46.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    if (!accuracy::have_tool("mpg123")) GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    /* ffmpeg: 25.6 dB whole file, 14.4 dB worst 20 ms here, where mpg123 gives 56.0 and 38.9:
     * the two references contradict each other on this stream, so only mpg123 is held. */
    expect_close_to_references("l3-test46", dir + "/l3-test46.bit", 45.0, 30.0, false);

    const std::string bit = dir + "/l3-test45.bit";
    std::vector<int16_t> ours, ref;
    int rate = 0, unused = 0;
    std::string err;
    ASSERT_TRUE(accuracy::decode_with_player(bit, &ours, &rate, &err)) << err;
    ASSERT_TRUE(iso_reference(dir + "/l3-test45.pcm", &ref));
    const Figures own = against("l3-test45", "its .pcm", ref, ours, rate);
    EXPECT_GE(own.whole, 45.0);
    EXPECT_GE(own.worst, 25.0);
    EXPECT_EQ(own.lag, 0);
    ASSERT_TRUE(accuracy::reference_decode(bit, &ref, &unused, &err)) << err;
    const Figures m = against("l3-test45", "mpg123", ref, ours, rate);
    EXPECT_GE(m.whole, 25.0); /* position 7 uncoded there */
    if (accuracy::have_tool("ffmpeg") && ffmpeg_decode(bit, &ref, &err)) against("l3-test45", "ffmpeg", ref, ours, rate);
}

} /* namespace */
