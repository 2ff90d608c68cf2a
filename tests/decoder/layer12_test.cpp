/* Layers I and II and the front end: table selection and decoding limits, the dispatch of the
 * synthesis routine, frame results, dequantised values, refused frames, and damaged frames (read
 * only inside their reading window, no table or buffer overrun). */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "player/decoder/csbt.h"
#include "player/decoder/cup.h"
#include "player/decoder/mp3dec.h"
#include "tests/decoder/frames.h"

namespace {

using frames::BitWriter;
using frames::header;

frame_header parse(const std::vector<uint8_t>& bytes, int* len = nullptr)
{
    frame_header h{};
    std::vector<uint8_t> b = bytes;
    b.resize(16000, 0);
    /* Free format needs a following header; these tests give the length themselves. */
    int n = head_info(b.data(), (unsigned)b.size(), &h);
    if (len) {
        *len = n;
    }
    return h;
}

struct L2Case {
    const char* what;
    int id, bri, sri, mode;
    int accepted;
    int nbat[4];
    int alloc_entries, decode_limit;
};

TEST(Layer2Init, TableSelectionAndDecodeLimit)
{
    const L2Case cases[] = {
        {"44.1k joint 128k: table 0", 1, 8, 0, 1, 1, {6, 16, 24, 8}, 54, 16},
        {"48k stereo 64k: table 2", 1, 4, 1, 0, 1, {4, 0, 12, 0}, 16, 16},
        {"32k mono 48k: table 3", 1, 2, 2, 3, 1, {2, 0, 10, 0}, 12, 8},
        {"44.1k mono 56k: table 0", 1, 3, 0, 3, 1, {3, 8, 12, 4}, 27, 8},
        {"44.1k stereo 192k: table 1", 1, 10, 0, 2, 1, {6, 16, 24, 14}, 60, 16},
        {"MPEG-2 24k mono: table 4", 0, 3, 1, 3, 1, {4, 0, 7, 19}, 30, 8},
        {"MPEG-2 16k joint 160k: table 4", 0, 14, 2, 1, 1, {8, 0, 14, 38}, 60, 16},
        {"free format 48k: table 0", 1, 0, 1, 3, 1, {3, 8, 12, 4}, 27, 8},
        {"free format 44.1k: table 1", 1, 0, 0, 3, 1, {3, 8, 12, 7}, 30, 8},
        {"stereo 56k refused", 1, 3, 0, 0, 0, {}, 0, 0},
        {"stereo 80k refused", 1, 5, 0, 1, 0, {}, 0, 0},
        {"mono 224k refused", 1, 11, 0, 3, 0, {}, 0, 0},
        {"forbidden bit rate refused", 1, 15, 0, 3, 0, {}, 0, 0},
        {"reserved sample rate refused", 1, 8, 3, 3, 0, {}, 0, 0},
    };
    for (const L2Case& c : cases) {
        int own = 0;
        frame_header h = parse(header(c.id, 2, 1, c.bri, c.sri, 0, c.mode), &own);
        const int len = own > 0 ? own : 400; /* free format: the length the search would find */
        EXPECT_EQ(audio_decode_init(&h, len), c.accepted) << c.what;
        if (!c.accepted) {
            continue;
        }
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(nbatL2[i], c.nbat[i]) << c.what << " class " << i;
        }
        EXPECT_EQ(l12_state.alloc_entries, c.alloc_entries) << c.what;
        EXPECT_EQ(l12_state.decode_limit, c.decode_limit) << c.what;
        /* A silent frame: the skip code at the limit, the end code after the last entry; where
         * the limit is the last entry the end code replaces the skip code. */
        std::vector<uint8_t> f = header(c.id, 2, 1, c.bri, c.sri, 0, c.mode);
        f.resize((size_t)len + L12_READ_SLACK, 0);
        short pcm[288];
        EXPECT_EQ(audio_decode(f.data(), pcm).in_bytes, len) << c.what;
        EXPECT_EQ(samp_dispatch[c.decode_limit], c.decode_limit == c.alloc_entries ? 36 : 37) << c.what;
        EXPECT_EQ(samp_dispatch[c.alloc_entries], 36) << c.what;
        EXPECT_EQ(l12_state.skip_bits, 0) << c.what;
    }
    frame_header l3 = parse(header(1, 1, 1, 9, 0, 0, 0));
    EXPECT_EQ(L2audio_decode_init(&l3, 417), 0);
}

TEST(FrontEnd, RoutineSelectionInfoAndTables)
{
    frame_header mono2 = parse(header(1, 2, 1, 8, 1, 0, 3));
    ASSERT_EQ(audio_decode_init(&mono2, 384), 1);
    EXPECT_EQ(first_init, 0);
    EXPECT_EQ(sbt, &sbt_layer1and2_mono);
    EXPECT_EQ(decode_routine, &L2audio_decode);
    decoder_info info{};
    audio_decode_info(&info);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frame_out, 576);
    EXPECT_EQ(info.sample_rate, 12000);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.frame_bytes, 384);
    EXPECT_EQ(info.kind, 0);

    frame_header joint1 = parse(header(1, 3, 1, 12, 0, 0, 1));
    ASSERT_EQ(audio_decode_init(&joint1, 416), 1);
    EXPECT_EQ(sbt, &sbt_layer1and2_stereo);
    EXPECT_EQ(decode_routine, &L1audio_decode);
    EXPECT_EQ(l1_entries, 64);
    EXPECT_EQ(l12_state.decode_limit, 16);
    audio_decode_info(&info);
    EXPECT_EQ(info.frame_out, 192);
    EXPECT_EQ(info.sample_rate, 11025);

    frame_header mono1 = parse(header(1, 3, 1, 1, 2, 0, 3));
    ASSERT_EQ(audio_decode_init(&mono1, 48), 1);
    EXPECT_EQ(l1_entries, 32);
    EXPECT_EQ(l12_state.decode_limit, 8);
    EXPECT_EQ(L1audio_decode_init(&mono2, 384), 0);      /* not Layer I */
    frame_header reserved = parse(header(1, 3, 1, 1, 3, 0, 3));
    EXPECT_EQ(L1audio_decode_init(&reserved, 48), 0);    /* reserved sample rate refused */

    /* Layer III: the routines are selected even when its initialisation refuses the header. */
    frame_header mono3 = parse(header(1, 1, 1, 9, 0, 0, 3));
    audio_decode_init(&mono3, 417);
    EXPECT_EQ(sbt, &sbt_layer3_mono);
    EXPECT_EQ(decode_routine, &L3audio_decode);
    frame_header stereo3 = parse(header(1, 1, 1, 9, 0, 0, 0));
    audio_decode_init(&stereo3, 417);
    EXPECT_EQ(sbt, &sbt_layer3_stereo);

    /* Tables built by the first initialisation. */
    const signed char g26[3] = {1, 1, 1}, g0[3] = {-1, -1, -1};
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(group3_table[26][s], g26[s]);
        EXPECT_EQ(group3_table[27][s], g0[s]); /* invalid codes repeat code modulo 27 */
        EXPECT_EQ(group5_table[124][s], 2);
        EXPECT_EQ(group5_table[125][s], -2);
        EXPECT_EQ(group9_table[728][s], 4);
        EXPECT_EQ(group9_table[1000][s], group9_table[1000 - 729][s]);
    }
    EXPECT_EQ(group5_table[7][0], 0);  /* 7 = 2 + 1 x 5: digits 2, 1, 0 */
    EXPECT_EQ(group5_table[7][1], -1);
    EXPECT_EQ(group5_table[7][2], -2);
}

/* Entry k of row r of `sample` as a Layer I/II fixed-point sample, in units of 16-bit PCM. */
double row_value(int r, int k)
{
    return ((const l12_word*)sample)[64 * r + k] / (double)(1 << L12_FRACTION);
}

/* The standard's dequantised sample in units of 16-bit PCM: the value times 2 / steps times the
 * scale factor 2 x 2^(-i/3), times 32768. */
double dequantised(int value, double steps_n, int scf)
{
    return value * (2.0 / steps_n) * 65536.0 * std::pow(2.0, -scf / 3.0);
}

/* What the fixed point may lose: two units of the format and a relative 2^-27. */
double tolerance(double want)
{
    return 2.0 / (1 << L12_FRACTION) + std::fabs(want) * 1e-8;
}

/* Decodes one frame from a buffer that holds exactly its reading window (frame, padding, slack). */
decode_result decode_exact(const std::vector<uint8_t>& frame, int window, short* pcm)
{
    std::vector<uint8_t> b(frame.begin(), frame.end());
    b.resize((size_t)window, 0);
    b.shrink_to_fit();
    return audio_decode(b.data(), pcm);
}

TEST(Layer2Decode, ResultsValuesCrcAndRefusal)
{
    frame_header h = parse(header(1, 2, 1, 8, 0, 0, 3));
    ASSERT_EQ(audio_decode_init(&h, 417), 1);
    short pcm[288 + 1];
    auto code = [](int g, int s) { return (g * 3 + s) % 15; };
    std::vector<uint8_t> padded = frames::layer2_mono_frame(1, 10, code);
    decode_result r = decode_exact(padded, 418 + 4, pcm);
    EXPECT_EQ(r.in_bytes, 418);
    EXPECT_EQ(r.out_bytes, 576);
    /* Subband 0: 15 steps (class 5), value = code - 7, scale factor 10; rows 3g + s. */
    for (int g = 0; g < 12; g++) {
        for (int s = 0; s < 3; s++) {
            const double want = dequantised(code(g, s) - 7, 15, 10);
            EXPECT_NEAR(row_value(3 * g + s, 0), want, tolerance(want)) << g << " " << s;
            EXPECT_EQ(row_value(3 * g + s, 1), 0.0);
            EXPECT_EQ(row_value(3 * g + s, 8), 0.0);
        }
    }
    r = decode_exact(frames::layer2_mono_frame(0, 10, code), 417 + 4, pcm);
    EXPECT_EQ(r.in_bytes, 417);
    EXPECT_EQ(r.out_bytes, 576);

    /* The same frame with a CRC word: the 16 bits are skipped, the output is the same. */
    std::vector<short> plain(288), crc(288);
    audio_decode_init(&h, 417);
    decode_exact(frames::layer2_mono_frame(0, 10, code), 421, plain.data());
    std::vector<uint8_t> f0 = frames::layer2_mono_frame(0, 10, code);
    std::vector<uint8_t> with_crc(f0.begin(), f0.begin() + 4);
    with_crc[1] &= 0xFE;
    with_crc.push_back(0xAB);
    with_crc.push_back(0xCD);
    with_crc.insert(with_crc.end(), f0.begin() + 4, f0.end() - 2);
    audio_decode_init(&h, 417);
    decode_exact(with_crc, 421, crc.data());
    EXPECT_EQ(plain, crc);

    /* Bytes that are not a frame (and the MPEG-2.5 sync): {0, 0}, output and samples untouched. */
    for (std::vector<uint8_t> junk : {std::vector<uint8_t>(421, 0x41), std::vector<uint8_t>{0xFF, 0xE5, 0x80, 0xC0}}) {
        const double before = row_value(0, 0);
        for (short& v : pcm) {
            v = 0x3C3C;
        }
        r = decode_exact(junk, 421, pcm);
        EXPECT_EQ(r.in_bytes, 0);
        EXPECT_EQ(r.out_bytes, 0);
        EXPECT_EQ(row_value(0, 0), before);
        for (short v : pcm) {
            EXPECT_EQ(v, 0x3C3C);
        }
    }
}

TEST(Layer1Decode, JointStereoValuesAndPadding)
{
    /* 44.1 kHz, 384 kbit/s, joint stereo with mode extension 0 (bound 4 subbands): 416 bytes. */
    std::vector<uint8_t> hb = header(1, 3, 1, 12, 0, 1, 1, 0);
    frame_header h = parse(hb);
    ASSERT_EQ(audio_decode_init(&h, 416), 1);
    BitWriter w;
    for (uint8_t b : hb) {
        w.put(b, 8);
    }
    for (int sb = 0; sb < 4; sb++) {   /* per channel */
        w.put(sb == 0 ? 1 : 0, 4);     /* left: code 1, 2-bit samples */
        w.put(sb == 0 ? 2 : 0, 4);     /* right: code 2, 3-bit samples */
    }
    for (int sb = 4; sb < 32; sb++) {  /* joint: one code for both channels */
        w.put(sb == 4 ? 3 : 0, 4);
    }
    const int scf[4] = {3, 6, 9, 12};  /* sb0 L, sb0 R, sb4 L, sb4 R */
    for (int s : scf) {
        w.put((unsigned)s, 6);
    }
    for (int t = 0; t < 12; t++) {
        w.put((unsigned)(t % 4), 2);
        w.put((unsigned)(t % 8), 3);
        w.put((unsigned)(t % 16), 4);
    }
    std::vector<uint8_t> frame = w.bytes;
    frame.resize(420, 0);
    short pcm[96];
    decode_result r = decode_exact(frame, 420 + 4, pcm);
    EXPECT_EQ(r.in_bytes, 420); /* padded: 4 more bytes */
    EXPECT_EQ(r.out_bytes, 192);
    for (int t = 0; t < 12; t++) {
        const struct {
            int entry, value, steps, scf;
        } want[4] = {{0, t % 4 - 1, 3, 3}, {1, t % 8 - 3, 7, 6}, {8, t % 16 - 7, 15, 9}, {9, t % 16 - 7, 15, 12}};
        for (const auto& e : want) {
            const double v = dequantised(e.value, e.steps, e.scf);
            EXPECT_NEAR(row_value(t, e.entry), v, tolerance(v)) << t << " entry " << e.entry;
        }
        EXPECT_EQ(row_value(t, 2), 0.0);
        EXPECT_EQ(row_value(t, 16), 0.0);
    }
}

/* Every Layer II quantisation class of allocation class 0 (44.1 kHz mono, table 1) at its
 * largest, smallest and a middle code, at the largest and the smallest scale factors, against the
 * standard's dequantisation; then the loudest frame the syntax allows (16-bit codes at the
 * largest scale factor, twice full scale in subband 0) through the synthesis: the output is
 * limited at full scale with the synthesis's sign, never wrapped to the other sign. */
TEST(Layer2Decode, EveryClassAtItsExtremesAndTheLoudestFrame)
{
    const int quant_class[16] = {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    frame_header h = parse(header(1, 2, 1, 8, 0, 0, 3));
    auto frame = [](int alloc, int scf, int group_bits, int code_bits, auto codes) {
        BitWriter w;
        for (uint8_t b : header(1, 2, 1, 8, 0, 0, 3)) {
            w.put(b, 8);
        }
        const int nbits[4] = {4, 4, 3, 2}, counts[4] = {3, 8, 12, 7};
        for (int c = 0, sb = 0; c < 4; c++) {
            for (int i = 0; i < counts[c]; i++, sb++) {
                w.put(sb == 0 ? (unsigned)alloc : 0u, nbits[c]);
            }
        }
        w.put(2, 2);
        w.put((unsigned)scf, 6);
        for (int g = 0; g < 12; g++) {
            if (group_bits) {
                w.put((unsigned)codes(g, 0), group_bits);
            } else {
                for (int s = 0; s < 3; s++) {
                    w.put((unsigned)codes(g, s), code_bits);
                }
            }
        }
        std::vector<uint8_t> f = w.bytes;
        f.resize(417 + L12_READ_SLACK, 0);
        return f;
    };
    short pcm[288];
    for (int alloc = 1; alloc < 16; alloc++) {
        const int q = quant_class[alloc];
        const int group_bits = q == 1 ? 5 : q == 2 ? 7 : q == 4 ? 10 : 0;
        const int levels = q == 1 ? 3 : q == 2 ? 5 : q == 4 ? 9 : 0;
        const int n = q == 3 ? 3 : q == 5 ? 4 : q - 1;
        for (int scf : {0, 1, 62, 63}) {
            ASSERT_EQ(audio_decode_init(&h, 417), 1);
            /* granule g: codes all lowest (g % 3 == 0), all highest (1), middle (2) */
            auto codes = [&](int g, int) {
                const int top = group_bits ? levels * levels * levels - 1 : (1 << n) - 1;
                return g % 3 == 0 ? 0 : g % 3 == 1 ? top : group_bits ? (levels * levels * levels) / 2 : top / 2;
            };
            decode_exact(frame(alloc, scf, group_bits, n, codes), 417 + L12_READ_SLACK, pcm);
            for (int g = 0; g < 12; g++) {
                for (int s = 0; s < 3; s++) {
                    int value;
                    if (group_bits) {
                        int c = codes(g, 0);
                        for (int d = 0; d < s; d++) {
                            c /= levels;
                        }
                        value = c % levels - levels / 2;
                    } else {
                        value = codes(g, s) - ((1 << (n - 1)) - 1);
                    }
                    const double want = dequantised(value, steps[q], scf);
                    EXPECT_NEAR(row_value(3 * g + s, 0), want, tolerance(want))
                        << "class " << q << " scf " << scf << " granule " << g << " sample " << s;
                }
            }
        }
    }
    for (int top : {1, 0}) { /* code 65535: +32768 steps of 2/65535; code 0: -32767 */
        ASSERT_EQ(audio_decode_init(&h, 417), 1);
        std::vector<uint8_t> f = frame(15, 0, 0, 16, [&](int, int) { return top ? 65535 : 0; });
        int limited = 0;
        for (int i = 0; i < 3; i++) {
            decode_exact(f, 417 + L12_READ_SLACK, pcm);
        }
        for (short v : pcm) {
            EXPECT_TRUE(top ? v <= 0 : v >= 0) << v;
            limited += v == (top ? -32768 : 32767);
        }
        EXPECT_GT(limited, 0);
    }
}

/* Damaged frames: random bits behind valid headers of every layer, mode and protection, decoded
 * from buffers that end exactly at the reading window, under the sanitizers. Allocation code 15
 * everywhere (forbidden in Layer I) is among them. Nothing is read or written out of bounds and
 * the entries above the decoding limit stay 0. */
TEST(Layer12Decode, DamagedFramesStayInBounds)
{
    std::mt19937 gen(99);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Stream {
        int layer, id, bri, sri, mode, prot;
        int first_mode; /* the mode of the initialising header (may differ from the frames') */
    };
    const Stream streams[] = {{3, 1, 12, 0, 1, 1, 1}, {3, 1, 14, 1, 0, 0, 0}, {3, 1, 2, 2, 3, 1, 3},
                              {3, 1, 6, 0, 1, 1, 3}, {3, 0, 8, 1, 1, 0, 1}, {2, 1, 8, 0, 1, 1, 1},
                              {2, 1, 14, 1, 2, 0, 2}, {2, 1, 4, 2, 3, 1, 3}, {2, 0, 10, 0, 1, 0, 1},
                              {2, 1, 10, 0, 1, 1, 3}, {2, 1, 6, 0, 3, 1, 0}};
    for (const Stream& st : streams) {
        int len = 0;
        frame_header h = parse(header(st.id, st.layer, st.prot, st.bri, st.sri, 0, st.first_mode), &len);
        ASSERT_GT(len, 0);
        ASSERT_EQ(audio_decode_init(&h, len), 1);
        for (int i = 0; i < 300; i++) {
            int pad = i & 1;
            std::vector<uint8_t> f(header(st.id, st.layer, st.prot, st.bri, st.sri, pad, st.mode, i % 4));
            int body = len + pad * (st.layer == 3 ? 4 : 1) + L12_READ_SLACK;
            while ((int)f.size() < body) {
                f.push_back((uint8_t)(i % 3 == 0 ? 0xFF : byte(gen)));
            }
            short pcm[288];
            decode_result r = decode_exact(f, body, pcm);
            EXPECT_EQ(r.in_bytes, len + pad * (st.layer == 3 ? 4 : 1));
            const int limit = l12_state.decode_limit; /* the frame's own: its mode counts */
            EXPECT_EQ(limit, st.mode == 3 ? 8 : 16);
            for (int row = 0; row < 36; row++) {
                for (int k = limit; k < 64; k++) {
                    ASSERT_EQ(row_value(row, k), 0.0) << "layer " << st.layer << " entry " << k;
                }
            }
        }
    }
}

} /* namespace */
