/* The decoder on real files that nobody here made (music, speech and sound effects shipped in
 * Debian packages: testkit::realworld_files()) and on the demo card: every MPEG audio file
 * against the reference decoder, whole file and worst 20 ms segment. A file must reach 40 dB
 * whole-file and no 20 ms segment may fall below 20 dB. Where the expected quarter-rate signal
 * itself exceeds full scale, mpg123's 16-bit output (clipped at the full rate) is not the signal a
 * quarter-rate player should give: such a file is judged against mpg123's unclipped float output
 * taken to the quarter rate and limited there, as the player limits its samples, and must reach
 * 25 dB whole-file (the limiting of two different filter banks still differs). The files that do
 * not reach that are listed below with the floors they are held to and why. PCM WAV files named .mp3 are not MPEG audio and are
 * skipped. The table of figures is printed. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/accuracy/accuracy.h"
#include "tests/support/need.h"

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

struct Floor {
    const char* file; /* relative to its folder */
    double whole;     /* dB */
    double worst;     /* dB, the worst 20 ms segment */
    const char* why;
};

/* Files held below the general floors, with the reason found. "overload": the expected signal is
 * far beyond full scale for much of the file (peak 47228, a sixth of the output samples at the
 * limit): against the limited reference 28.4 dB whole-file, one segment at 19.9 dB. */
const Floor kFloors[] = {
    {"scratch/Scream-male2.mp3", 25.0, 19.0, "overload: a sixth of its output samples at the limit"},
};

const Floor* floor_for(const std::string& rel)
{
    for (const Floor& f : kFloors) {
        if (rel == f.file) {
            return &f;
        }
    }
    return nullptr;
}

struct Tally {
    int files = 0;
    int skipped = 0;
    int at_general_floors = 0;
};

void check_file(const std::string& path, const std::string& rel, Tally* t)
{
    if (accuracy::is_pcm_wav(path)) {
        printf("  %-34s not MPEG audio (a PCM WAV file): skipped\n", rel.c_str());
        t->skipped++;
        return;
    }
    accuracy::Comparison c;
    std::string err;
    if (!accuracy::measure(path, &c, &err)) {
        ADD_FAILURE() << rel << ": " << err;
        return;
    }
    t->files++;
    /* the expected signal beyond full scale: judged on mpg123's unclipped float output */
    double peak = c.ref_peak;
    if (c.snr_db < 40.0) {
        std::vector<float> ref;
        if (accuracy::reference_decode_float(path, &ref, &err)) {
            peak = accuracy::quarter_rate_peak(ref);
        }
    }
    const bool beyond = peak > 32767.0;
    const accuracy::Comparison clipped = c; /* against mpg123's 16-bit output, shown beside */
    if (beyond) {
        std::vector<float> ref;
        std::vector<int16_t> ours;
        int rate = 0;
        if (!accuracy::reference_decode_float(path, &ref, &err) ||
            !accuracy::decode_with_player(path, &ours, &rate, &err)) {
            ADD_FAILURE() << rel << ": " << err;
            return;
        }
        c = accuracy::compare_limited(ref, ours, 32, rate);
    }
    const double general_whole = beyond ? 25.0 : 40.0;
    const bool general = c.snr_db >= general_whole && c.worst_db >= 20.0;
    t->at_general_floors += general;
    const Floor* f = floor_for(rel);
    const double whole = f ? f->whole : general_whole;
    const double worst = f ? f->worst : 20.0;
    printf("  %-34s SNR %6.1f dB  worst 20 ms %6.1f dB at %7.2f s  peak %6.0f%s  lag %d gain %.4f%s%s\n",
           rel.c_str(), c.snr_db, c.worst_db, c.worst_at, peak,
           beyond ? " (beyond full scale: against the limited reference)" : "", c.lag, c.gain,
           f ? "  held to its floor: " : "", f ? f->why : "");
    if (beyond) {
        printf("  %-34s (against mpg123's 16-bit output: SNR %6.1f dB, worst 20 ms %6.1f dB)\n", "", clipped.snr_db,
               clipped.worst_db);
    }
    EXPECT_GE(c.snr_db, whole) << rel;
    EXPECT_GE(c.worst_db, worst) << rel;
    EXPECT_GT(c.compared, 100u) << rel;
    if (c.ref_peak < 1.0) {
        return; /* a silent file (ours silent too, or the SNR above shows it): no lag or gain */
    }
    EXPECT_EQ(c.lag, 0) << rel;
    EXPECT_NEAR(c.gain, 1.0, 0.03) << rel;
}

TEST(AccuracyRealWorld, EveryMpegAudioFile)
{
    NEED_REALWORLD();
    if (!accuracy::have_tool("mpg123")) {
        GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    }
    Tally t;
    for (const std::string& path : testkit::realworld_files()) {
        check_file(path, testkit::realworld_name(path), &t);
    }
    printf("  %d MPEG audio files (%d PCM WAV skipped); %d at 40 dB (25 dB beyond full scale) and 20 dB "
           "in every segment\n",
           t.files, t.skipped, t.at_general_floors);
}

TEST(AccuracyRealWorld, DemoCard)
{
    if (!accuracy::have_tool("mpg123")) {
        GTEST_SKIP() << "mpg123 (reference decoder) not installed";
    }
    const std::string dir = SOURCE_DIR "/demo";
    Tally t;
    for (const char* name : {"01_HELLO.MP3", "02_TONES.MP3", "03_RADIO.MP3"}) {
        ASSERT_TRUE(exists(dir + "/" + name)) << name;
        check_file(dir + "/" + name, name, &t);
    }
}

} /* namespace */
