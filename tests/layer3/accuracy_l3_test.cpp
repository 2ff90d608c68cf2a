/* Layer III against the reference decoder: every ISO Layer III conformance stream and lame files
 * over the nine sample rates of MPEG-1, MPEG-2 and MPEG-2.5, CBR and VBR, the channel modes, with
 * CRC and in free format. Each must reach 30 dB in-band SNR at lag 0 and unit gain (within 3%);
 * the stream that falls short is measured and held to its known figure. The table of figures is
 * printed. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "player/decoder/mp3dec.h"
#include "tests/accuracy/accuracy.h"
#include "tests/support/programs.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void print(const std::string& label, const accuracy::Comparison& c) {
    printf("  %-40s SNR %6.1f dB  worst 20 ms %6.1f dB at %6.2f s  lag %3d  gain %.4f  (%zu samples)\n",
           label.c_str(), c.snr_db, c.worst_db, c.worst_at, c.lag, c.gain, c.compared);
}

accuracy::Comparison measured(const std::string& label, const std::string& path) {
    accuracy::Comparison c;
    std::string err;
    EXPECT_TRUE(accuracy::measure(path, &c, &err)) << label << ": " << err;
    print(label, c);
    return c;
}

/* Whole file and worst 20 ms segment at their floors, lag 0, unit gain. */
void expect_accurate(const std::string& label, const std::string& path, double whole = 30.0,
                     double worst = 30.0) {
    const accuracy::Comparison c = measured(label, path);
    EXPECT_GE(c.snr_db, whole) << label;
    EXPECT_GE(c.worst_db, worst) << label;
    EXPECT_EQ(c.lag, 0) << label;
    EXPECT_NEAR(c.gain, 1.0, 0.03) << label;
    EXPECT_GT(c.compared, 1000u) << label;
}

bool have_reference() { return accuracy::have_tool("mpg123"); }

/* This spies on the rows the Layer III transform stage hands to the synthesis and follows them
 * through the stages of the 8-point transform in double precision: the peak magnitude met, and the
 * number of rows (of 8 output samples) in which some value reaches 32768 (where a Q16.16 format
 * would wrap). */
struct Range {
    double peak = 0;
    long rows_over = 0;
    long rows = 0;
};
Range g_range;
SBT_FUNCTION g_synthesis;

void spy_rows(float* rows, short* pcm, int n) {
    const double pi = 4.0 * atan(1.0);
    for (int r = 0; r < 18; r++) {
        /* the Layer III rows are Q24.8 ints (value x 256) */
        double x[8];
        for (int i = 0; i < 8; i++) x[i] = reinterpret_cast<const int*>(rows)[32 * r + i] / 256.0;
        double s1[8], s2[8], s3[8];
        for (int q = 0; q < 4; q++) {
            s1[q] = (double)x[q] + x[7 - q];
            s1[4 + q] = 0.5 / cos(pi / 16 * (2 * q + 1)) * ((double)x[q] - x[7 - q]);
        }
        for (int g = 0; g < 2; g++)
            for (int q = 0; q < 2; q++) {
                s2[4 * g + q] = s1[4 * g + q] + s1[4 * g + 3 - q];
                s2[4 * g + 2 + q] = 0.5 / cos(pi / 8 * (2 * q + 1)) * (s1[4 * g + q] - s1[4 * g + 3 - q]);
            }
        for (int g = 0; g < 4; g++) {
            s3[2 * g] = s2[2 * g] + s2[2 * g + 1];
            s3[2 * g + 1] = 0.5 / cos(pi / 4) * (s2[2 * g] - s2[2 * g + 1]);
        }
        bool over = false;
        for (int i = 0; i < 8; i++)
            for (double v : {(double)x[i], s1[i], s2[i], s3[i]}) {
                g_range.peak = std::max(g_range.peak, fabs(v));
                over |= fabs(v) >= 32768.0;
            }
        g_range.rows_over += over;
        g_range.rows++;
    }
    g_synthesis(rows, pcm, n);
}

Range transform_range(const std::string& path) {
    std::vector<unsigned char> d = testkit::file_bytes(path);
    d.resize(d.size() + 2048, 0);
    const size_t n = d.size() - 2048;
    g_range = Range();
    frame_header h;
    int br = 0, skip = 0;
    const int len = head_info3(d.data(), (unsigned)n, &h, &br, &skip);
    if (len <= 0 || !audio_decode_init(&h, len)) return g_range;
    g_synthesis = sbt;
    sbt = spy_rows;
    std::vector<short> pcm(1152);
    for (size_t at = (size_t)skip; at + (size_t)len < n;) {
        const decode_result r = audio_decode(d.data() + at, pcm.data());
        at += r.in_bytes > 0 ? (size_t)r.in_bytes : 1;
    }
    sbt = g_synthesis;
    return g_range;
}

TEST(AccuracyL3, ConformanceStreams) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-compl.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    if (!have_reference()) GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    const char* const streams[] = {"l3-compl",      "l3-he_32khz",        "l3-he_44khz",
                                   "l3-he_48khz",   "l3-he_free",         "l3-hecommon",
                                   "l3-si",         "l3-si_block",        "M2L3_bitrate_16_all",
                                   "M2L3_bitrate_22_all", "M2L3_bitrate_24_all", "M2L3_compl24",
                                   "M2L3_noise"};
    for (const char* name : streams) {
        /* the two compliance streams put much of their energy at the top of the band, where a
         * quiet segment of the compared band shows differences of a few units */
        const bool edge = std::string(name) == "l3-compl" || std::string(name) == "M2L3_compl24";
        expect_accurate(name, dir + "/" + name + ".bit", 30.0, edge ? 20.0 : 30.0);
    }
}

/* l3-test45 and l3-test46 (MPEG-2 intensity stereo) are measured in layer3_stereo_test. */

/* Streams whose signal needs values beyond 32768 inside the 8-point transform: l3-si_huff drives
 * the quarter-rate signal far above full scale, and the 0 dB sine of l3-sin1k0db fills one
 * subband at full scale. The synthesis's data format has the headroom for both (in Q16.16 they
 * wrapped, 1.5 dB). */
TEST(AccuracyL3, StreamsBeyondFullScaleInsideTheTransform) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-si_huff.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    if (!have_reference()) GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    for (const char* name : {"l3-si_huff", "l3-sin1k0db"}) {
        const std::string bit = dir + "/" + name + ".bit";
        expect_accurate(name, bit);
        const Range r = transform_range(bit);
        printf("    peak transform value %.0f; rows with values of 32768 or more: %ld of %ld\n", r.peak,
               r.rows_over, r.rows);
        EXPECT_GE(r.peak, 32768.0);
        EXPECT_GT(r.rows_over, 0);
    }
    /* and a stream of ordinary level stays below */
    const Range ok = transform_range(dir + "/l3-compl.bit");
    EXPECT_LT(ok.peak, 32768.0);
}

/* l3-he_mode goes from one channel to two and back; each frame is decoded with its own channel
 * count (about 74 dB between the switches), but in the first granule after each switch mpg123 and
 * the stream's own reference output disagree with each other (8 and 4 dB there; 60 dB and more
 * everywhere else), and this decoder, which mixes the two channels' overlap into one, follows
 * neither exactly. */
TEST(AccuracyL3, ModeSwitches) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-he_mode.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    if (!have_reference()) GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    const accuracy::Comparison mode = measured("l3-he_mode (channel count changes)", dir + "/l3-he_mode.bit");
    EXPECT_GE(mode.snr_db, 20.0);
}

TEST(AccuracyL3, LameFiles) {
    if (!accuracy::have_tool("lame") || !have_reference()) GTEST_SKIP() << "lame or mpg123 not installed";
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    struct Case {
        int rate;
        int channels;
        const char* mode; /* lame -m */
        const char* name;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {44100, 2, "j", "joint 128", {"-b", "128"}},
        {44100, 2, "s", "stereo vbr", {"-V", "4"}},
        {44100, 1, "m", "mono crc", {"-b", "64", "-p"}},
        {48000, 2, "j", "joint vbr", {"-V", "2"}},
        {48000, 2, "s", "stereo 192 crc", {"-b", "192", "-p"}},
        {32000, 2, "j", "joint 96", {"-b", "96"}},
        {32000, 1, "m", "mono vbr", {"-V", "5"}},
        {32000, 2, "s", "stereo free 160", {"-b", "160", "--freeformat"}},
        {22050, 2, "j", "joint 64", {"-b", "64"}},
        {22050, 1, "m", "mono vbr", {"-V", "4"}},
        {24000, 2, "s", "stereo 80 crc", {"-b", "80", "-p"}},
        {24000, 2, "j", "joint vbr", {"-V", "3"}},
        {16000, 2, "j", "joint 48", {"-b", "48"}},
        {16000, 1, "m", "mono free 40", {"-b", "40", "--freeformat"}},
        {11025, 2, "j", "joint 32", {"-b", "32"}},
        {11025, 1, "m", "mono vbr", {"-V", "4"}},
        {12000, 2, "s", "stereo 48 crc", {"-b", "48", "-p"}},
        {12000, 1, "m", "mono 24", {"-b", "24"}},
        {8000, 2, "j", "joint vbr", {"-V", "4"}},
        {8000, 1, "m", "mono 16 crc", {"-b", "16", "-p"}},
    };
    for (const Case& c : cases) {
        const std::string stem = std::to_string(c.rate) + "_" + std::to_string(&c - cases);
        const std::string wav = tmp.file(stem + ".wav");
        const std::string mp3 = tmp.file(stem + ".mp3");
        ASSERT_TRUE(accuracy::write_test_wav(wav, c.rate, c.channels, 1.5));
        std::vector<std::string> cmd = {"lame", "--quiet", "--resample", std::to_string(c.rate / 1000.0),
                                        "-m", c.mode};
        for (const std::string& f : c.flags) cmd.push_back(f);
        cmd.push_back(wav);
        cmd.push_back(mp3);
        ASSERT_EQ(accuracy::run(cmd), 0) << "lame failed for " << c.name;
        char label[64];
        snprintf(label, sizeof label, "lame %5d Hz %s", c.rate, c.name);
        expect_accurate(label, mp3);
    }
}

/* Loud material at every sample rate, made at test time: a 0 dBFS sine (1 kHz, or a twentieth of
 * the rate where that lies beyond the band the player keeps), a 0 dBFS sweep from 30 Hz to 0.09
 * times the rate (the compared band ends at 0.105) in joint stereo, and, where espeak-ng is installed, speech normalised to -1 dBFS. Full-scale
 * material drives the values inside the 8-point transform well beyond full scale (a sine filling
 * one subband reaches 1.3 times it); each file must reach 50 dB whole-file and 30 dB in every
 * 20 ms segment. */
TEST(AccuracyL3, LoudMaterial) {
    if (!accuracy::have_tool("lame") || !accuracy::have_tool("sox") || !have_reference())
        GTEST_SKIP() << "lame, sox or mpg123 not installed";
    const bool speech = accuracy::have_tool("espeak-ng");
    if (!speech) printf("  (espeak-ng not installed: no speech cases)\n");
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const int rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    const std::string text = tmp.file("text.txt");
    {
        std::ofstream t(text);
        t << "Testing the decoder at full level: one, two, three. Speech, music and sound effects.";
    }
    std::string voice;
    if (speech) {
        voice = tmp.file("voice.wav");
        ASSERT_EQ(accuracy::run({"espeak-ng", "-w", voice, "-f", text}), 0);
    }
    for (int rate : rates) {
        const std::string r = std::to_string(rate);
        const int top = rate * 9 / 100; /* inside the compared band (0.105 x the rate) */
        const int tone = std::min(1000, rate / 20);
        struct Case {
            std::string name;
            std::vector<std::string> sox; /* the source: a sox command writing to the file at the end */
            const char* mode;             /* lame -m */
        };
        std::vector<Case> cases = {
            {"sine " + std::to_string(tone) + " Hz 0 dBFS",
             {"sox", "-R", "-n", "-r", r, "-c", "1", "-b", "16", "", "synth", "1.5", "sine", std::to_string(tone),
              "gain", "-n", "0"},
             "m"},
            {"sweep 0 dBFS",
             {"sox", "-R", "-n", "-r", r, "-c", "2", "-b", "16", "", "synth", "2", "sine",
              "30:" + std::to_string(top), "gain", "-n", "0"},
             "j"},
        };
        if (speech)
            cases.push_back({"speech -1 dBFS",
                             {"sox", "-R", voice, "-r", r, "-c", "1", "-b", "16", "", "gain", "-n", "-1"}, "m"});
        for (Case& c : cases) {
            const std::string wav = tmp.file("loud" + r + ".wav");
            const std::string mp3 = tmp.file("loud" + r + ".mp3");
            for (std::string& a : c.sox)
                if (a.empty()) a = wav;
            ASSERT_EQ(accuracy::run(c.sox), 0) << "sox failed: " << c.name << " at " << r;
            ASSERT_EQ(accuracy::run({"lame", "--quiet", "-m", c.mode, "-V", "2", wav, mp3}), 0) << c.name;
            char label[80];
            snprintf(label, sizeof label, "%5d Hz %s", rate, c.name.c_str());
            expect_accurate(label, mp3, 50.0, 30.0);
        }
    }
}

/* Short blocks at every sample rate: bursts of noise after silence, which lame codes with start,
 * short and stop blocks. In a short block the lines run band by band and window by window, so the
 * lines of the kept subbands reach beyond line 144 in the stream's order (to 156 at 44.1 kHz, 174
 * at 32 kHz); in a long block the alias reduction of the top kept subband needs the 8 lines above
 * it. Decoded to line 144 only, these files lost 5-30 dB and had clicks (2.8 dB in a segment at
 * 8 kHz). */
TEST(AccuracyL3, ShortBlocks) {
    if (!accuracy::have_tool("lame") || !accuracy::have_tool("sox") || !have_reference())
        GTEST_SKIP() << "lame, sox or mpg123 not installed";
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    for (int rate : {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000}) {
        const std::string r = std::to_string(rate);
        const std::string wav = tmp.file("bursts" + r + ".wav"), mp3 = tmp.file("bursts" + r + ".mp3");
        ASSERT_EQ(accuracy::run({"sox", "-R", "-n", "-r", r, "-c", "1", "-b", "16", wav, "synth", "0.04", "pinknoise",
                                 "fade", "q", "0", "0.04", "0.03", "pad", "0.2", "0.1", "repeat", "5", "gain",
                                 "-n", "-3"}),
                  0);
        ASSERT_EQ(accuracy::run({"lame", "--quiet", "-V", "2", wav, mp3}), 0);
        expect_accurate(r + " Hz noise bursts (short blocks)", mp3, 50.0, 30.0);
    }
}

} /* namespace */
