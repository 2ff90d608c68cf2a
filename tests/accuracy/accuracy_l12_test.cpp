/* Layers I and II against the reference decoder: every ISO Layer I and II compliance stream and
 * twolame files over the six sample rates, four channel modes, with and without CRC. Each must
 * reach 30 dB in-band SNR, in the whole file and in its worst 20 ms segment (15 dB for the
 * compliance streams, whose signals sweep across the band edge), at lag 0 and unit gain (within
 * 3%). The table of figures is printed. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/accuracy/accuracy.h"

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void expect_accurate(const std::string& label, const std::string& path, double worst = 30.0)
{
    accuracy::Comparison c;
    std::string err;
    ASSERT_TRUE(accuracy::measure(path, &c, &err)) << label << ": " << err;
    printf("  %-34s SNR %6.1f dB  worst 20 ms %6.1f dB at %6.2f s  lag %3d  gain %.4f  (%zu samples)\n",
           label.c_str(), c.snr_db, c.worst_db, c.worst_at, c.lag, c.gain, c.compared);
    EXPECT_GE(c.snr_db, 30.0) << label;
    EXPECT_GE(c.worst_db, worst) << label;
    EXPECT_EQ(c.lag, 0) << label;
    EXPECT_NEAR(c.gain, 1.0, 0.03) << label;
    EXPECT_GT(c.compared, 1000u) << label;
}

TEST(AccuracyL12, ConformanceStreams)
{
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l2-test32.bit")) {
        GTEST_SKIP() << "conformance folder " << dir << " not present";
    }
    if (!accuracy::have_tool("mpg123")) {
        GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    }
    const char* const streams[] = {"l1-fl1", "l1-fl2", "l1-fl3", "l1-fl4", "l1-fl5", "l1-fl6", "l1-fl7",
                                   "l1-fl8", "l2-fl10", "l2-fl11", "l2-fl12", "l2-fl13", "l2-fl14",
                                   "l2-fl15", "l2-fl16", "l2-test32"};
    for (const char* name : streams) {
        /* their test signals cross the top of the compared band, where a segment in which the
         * signal leaves the band shows the two decoders' different band edges (15-30 dB) */
        expect_accurate(name, dir + "/" + name + ".bit", 15.0);
    }
}

TEST(AccuracyL12, TwolameFiles)
{
    if (!accuracy::have_tool("twolame") || !accuracy::have_tool("mpg123")) {
        GTEST_SKIP() << "twolame or mpg123 not installed";
    }
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    struct Mode {
        const char* flag;
        const char* name;
        int channels;
    };
    const Mode modes[] = {{"s", "stereo", 2}, {"j", "joint", 2}, {"d", "dual", 2}, {"m", "mono", 1}};
    const int rates[] = {32000, 44100, 48000, 16000, 22050, 24000};
    for (int r = 0; r < 6; r++) {
        const int rate = rates[r];
        const bool lsf = rate < 32000;
        for (int mi = 0; mi < 4; mi++) {
            const Mode& m = modes[mi];
            const bool crc = (r + mi) % 2 == 0; /* every rate and every mode meets both */
            std::string wav = tmp.file("in" + std::to_string(rate) + m.name + ".wav");
            std::string mp2 = tmp.file("out" + std::to_string(rate) + m.name + (crc ? "crc" : "") + ".mp2");
            ASSERT_TRUE(accuracy::write_test_wav(wav, rate, m.channels, 1.5));
            const char* bitrate = m.channels == 1 ? (lsf ? "64" : "96") : (lsf ? "128" : "192");
            std::vector<std::string> cmd = {"twolame", "-b", bitrate, "-m", m.flag};
            if (crc) {
                cmd.push_back("-p");
            }
            cmd.push_back(wav);
            cmd.push_back(mp2);
            ASSERT_EQ(accuracy::run(cmd), 0) << "twolame failed for " << mp2;
            char label[64];
            snprintf(label, sizeof label, "twolame %5d Hz %-6s %s%s", rate, m.name, bitrate, crc ? " crc" : "");
            expect_accurate(label, mp2);
        }
    }
}

} /* namespace */
