/* Layer II at full scale against the reference decoder: 0 dBFS sines and sweeps over the kept
 * band, made at test time with sox and twolame, MPEG-1 and MPEG-2 rates, stereo, joint stereo and
 * mono. The fixed-point dequantisation and synthesis must take them without wrapping: each file
 * reaches 50 dB in-band SNR at lag 0 and unit gain (a wrapped sum is a full-scale click of the
 * other sign, which no file of this kind survives above 20 dB). */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/accuracy/accuracy.h"

namespace {

TEST(LoudLayer2, FullScaleSinesAndSweeps)
{
    if (!accuracy::have_tool("sox") || !accuracy::have_tool("twolame") || !accuracy::have_tool("mpg123")) {
        GTEST_SKIP() << "sox, twolame or mpg123 not installed";
    }
    accuracy::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    struct Case {
        int rate;
        const char* signal; /* sox synth arguments */
        const char* mode;   /* twolame -m */
        const char* bitrate;
        int channels;
    };
    const Case cases[] = {
        {44100, "sine 440", "s", "192", 2},     {48000, "sine 20:4363", "j", "192", 2},
        {32000, "sine 20:2909", "m", "96", 1},  {24000, "sine 20:2181", "j", "128", 2},
        {22050, "sine 1000", "m", "96", 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + c.mode;
        const std::string wav = tmp.file(name + ".wav"), mp2 = tmp.file(name + ".mp2");
        std::vector<std::string> synth = {"sox", "-R", "-n", "-r", std::to_string(c.rate), "-c",
                                          std::to_string(c.channels), "-b", "16", wav, "synth", "1.5"};
        for (size_t p = 0, q; p < std::string(c.signal).size(); p = q + 1) {
            const std::string s = c.signal;
            q = s.find(' ', p);
            if (q == std::string::npos) {
                q = s.size();
            }
            synth.push_back(s.substr(p, q - p));
        }
        synth.insert(synth.end(), {"gain", "-n", "0"});
        ASSERT_EQ(accuracy::run(synth), 0) << name;
        ASSERT_EQ(accuracy::run({"twolame", "--quiet", "-b", c.bitrate, "-m", c.mode, wav, mp2}), 0) << name;
        accuracy::Comparison cmp;
        std::string err;
        ASSERT_TRUE(accuracy::measure(mp2, &cmp, &err)) << name << ": " << err;
        printf("  0 dBFS %-14s %5d Hz %-2s SNR %6.1f dB  lag %d  gain %.4f\n", c.signal, c.rate, c.mode,
               cmp.snr_db, cmp.lag, cmp.gain);
        EXPECT_GE(cmp.snr_db, 50.0) << name;
        EXPECT_EQ(cmp.lag, 0) << name;
        EXPECT_NEAR(cmp.gain, 1.0, 0.01) << name;
    }
}

} /* namespace */
