/* The decoder's output, sample for sample, on every stream of the conformance folder (damaged and
 * unusual ones included): the sample count and an FNV-1a hash of qdec's raw output (little-endian
 * PCM), one qdec process per stream, as the decoder produced them when this table was made. Changes meant to
 * make the decoder cheaper must leave every entry as it is; a change of the output itself means
 * remaking the table (PRINT_CHECKSUMS=1 prints it) and saying why in the commit.
 * Every level of the host's vector paths (plain integer code, SSE2, AVX2 where the processor has
 * it) must give these samples, and the same samples on the real files.
 * Skips when the conformance folder is absent. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>


#include "tests/accuracy/accuracy.h"
#include "tests/support/conformance.h"
#include "tests/support/need.h"
#include "tests/support/programs.h"

namespace {

struct Expected {
    const char* file;      /* relative to the conformance folder */
    long samples;          /* -1: qdec refuses the stream (no playable frame) */
    unsigned long long fnv;
};

const Expected kExpected[] = {
    {"ILL2_center2.bit", 288, 0x18ae58818aee3e0full},
    {"ILL2_dual.bit", 288, 0x18ae58818aee3e0full},
    {"ILL2_dynx22.bit", 288, 0xe03ce94eddaf9a17ull},
    {"ILL2_dynx31.bit", 288, 0xa67f779ed224d3f2ull},
    {"ILL2_dynx32.bit", 288, 0x4714cfb880732732ull},
    {"ILL2_ext_switching.bit", 2592, 0xb7afb6d7cf59a55dull},
    {"ILL2_layer1.bit", 288, 0xdeb4ddd428ec1a5bull},
    {"ILL2_layer3.bit", 2880, 0x311652f403a56e8eull},
    {"ILL2_mono.bit", 288, 0xcd9b8633448b0f39ull},
    {"ILL2_multilingual.bit", 288, 0x9c3ff9f7d6f0586eull},
    {"ILL2_overalloc1.bit", 288, 0x505747f50df7c133ull},
    {"ILL2_overalloc2.bit", 288, 0x18ae58818aee3e0full},
    {"ILL2_prediction.bit", 288, 0x819b2245d04ad756ull},
    {"ILL2_samples.bit", 288, 0x18ae58818aee3e0full},
    {"ILL2_scf63.bit", 288, 0x18ae58818aee3e0full},
    {"ILL2_tca21.bit", 288, 0x495ea02ea57caabcull},
    {"ILL2_tca30.bit", 288, 0x495ea02ea57caabcull},
    {"ILL2_tca30_PC.bit", 288, 0xbaf043ab9c67ab34ull},
    {"ILL2_tca31_PC.bit", 288, 0x978785284bf22958ull},
    {"ILL2_tca31_mtx0.bit", 288, 0xe56fc0c76c6a5460ull},
    {"ILL2_tca31_mtx2.bit", 288, 0xb41a9cafe7e3772dull},
    {"ILL2_tca32_PC.bit", 288, 0xb0016b9ffb786597ull},
    {"ILL2_wrongcrc.bit", 288, 0x18ae58818aee3e0full},
    {"ILL4_ext_id1.bit", 288, 0x18ae58818aee3e0full},
    {"ILL4_sync.bit", 288, 0xde298b79fc5abb05ull},
    {"ILL4_wrong_length1.bit", 288, 0x66b2c17b080fb426ull},
    {"ILL4_wrong_length2.bit", 288, 0x610be00581d33ab3ull},
    {"ILL4_wrongcrc.bit", 288, 0xde298b79fc5abb05ull},
    {"M2L3_bitrate_16_all.bit", 68544, 0x9aa43c4e28905ee8ull},
    {"M2L3_bitrate_22_all.bit", 68544, 0x6f31a6368072ebf2ull},
    {"M2L3_bitrate_24_all.bit", 68544, 0x682b95d4cdce0b4bull},
    {"M2L3_compl24.bit", 30528, 0x015ce9c3472c60ecull},
    {"M2L3_noise.bit", 55584, 0xe6b8592b999565d6ull},
    {"l1-fl1.bit", 4704, 0x9a1e9b32cd6b5e72ull},
    {"l1-fl2.bit", 4704, 0xd5671dc0219a3e2dull},
    {"l1-fl3.bit", 4704, 0x3fa4fdc930124a97ull},
    {"l1-fl4.bit", 4704, 0xf807dc8c74a554feull},
    {"l1-fl5.bit", 4704, 0x549921683e7dd344ull},
    {"l1-fl6.bit", 4704, 0x0536017b7293a6e2ull},
    {"l1-fl7.bit", 6048, 0x49cd6b3f21fa99deull},
    {"l1-fl8.bit", 4704, 0x806f673fbcb56360ull},
    {"l2-fl10.bit", 14112, 0xca567bf7345c956aull},
    {"l2-fl11.bit", 14112, 0x01c78ee74655023cull},
    {"l2-fl12.bit", 14112, 0x1f8126f0b027d0eaull},
    {"l2-fl13.bit", 14112, 0x0b78ca2e193ea836ull},
    {"l2-fl14.bit", 4608, 0x71295496ed72dda3ull},
    {"l2-fl15.bit", 4608, 0x423de4f376786e87ull},
    {"l2-fl16.bit", 18144, 0x2d44bf3a3a0bbb9dull},
    {"l2-nonstandard-fl1_fl2_ff.bit", 384, 0xf34b59c1f3d29755ull},
    {"l2-nonstandard-free_format.bit", 14112, 0xca567bf7345c956aull},
    {"l2-nonstandard-test32-size.bit", 18144, 0xb3326494e8e038ddull},
    {"l2-test32.bit", 18144, 0xc3b5051415d5b7dbull},
    {"l3-compl.bit", 62208, 0xf2e546305c206835ull},
    {"l3-he_32khz.bit", 43200, 0x482b3fd557117eddull},
    {"l3-he_44khz.bit", 118080, 0xf50bca68f0a2434dull},
    {"l3-he_48khz.bit", 43200, 0x482b3fd557117eddull},
    {"l3-he_free.bit", 19584, 0x7fd576afd55708cbull},
    {"l3-he_mode.bit", 36864, 0x2766bd49c5f625b7ull},
    {"l3-hecommon.bit", 8640, 0x80776145dd3c6ce3ull},
    {"l3-nonstandard-apetag.bit", 288, 0x56b50e6f9ba3c21eull},
    /* one frame fewer since the driver refuses a frame whose header is of another kind */
    {"l3-nonstandard-big-iscf.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-compl-sideinfo-bigvalues.bit", 62208, 0x7cc1b099858ba201ull},
    {"l3-nonstandard-compl-sideinfo-blocktype.bit", 62208, 0xd4cceacd39d0828bull},
    {"l3-nonstandard-compl-sideinfo-size.bit", 62208, 0x0bda5255a2524b45ull},
    /* its 410 frames at 44.1 kHz; the 150 frames at 48 kHz behind them are of another stream */
    {"l3-nonstandard-he_44_48khz.bit", 118080, 0xf50bca68f0a2434dull},
    {"l3-nonstandard-id3v1-apetag.bit", 288, 0x56b50e6f9ba3c21eull},
    {"l3-nonstandard-id3v1.bit", 288, 0x56b50e6f9ba3c21eull},
    {"l3-nonstandard-id3v2-only.bit", -1, 0},
    {"l3-nonstandard-id3v2.bit", 288, 0x56b50e6f9ba3c21eull},
    {"l3-nonstandard-sideinfo-size.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-sin1k0db_lame_vbrtag.bit", 91296, 0x002d01d5bf054721ull},
    {"l3-nonstandard-small.bit", -1, 0},
    {"l3-nonstandard-vbrtag-corrupted.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-empty.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-noframes.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-only.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-oob-read.bit", 288, 0xb9d0059d61083025ull},
    {"l3-si.bit", 33984, 0x02c49679df2d7e77ull},
    {"l3-si_block.bit", 18432, 0x369bd87ad54724abull},
    {"l3-si_huff.bit", 21600, 0x4de0f20bab20f50dull},
    {"l3-sin1k0db.bit", 91296, 0xf475d917ccc72ed6ull},
    {"l3-test45.bit", 118368, 0x06b6d2837f143e04ull},
    {"l3-test46.bit", 36000, 0xb0b8332cea1c5231ull},
    {"fuzz/l3-compl-cut.mp3", 288, 0x56b50e6f9ba3c21eull},
};

const std::string kQdec = BINARY_DIR "/bin/qdec";

unsigned long long fnv1a(const std::string& bytes)
{
    unsigned long long h = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        h ^= byte;
        h *= 0x100000001b3ull;
    }
    return h;
}


bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* qdec's raw output of path with the host's vector level at most level ("" leaves it alone);
 * samples -1 when qdec refuses the stream. */
struct Decoded {
    long samples;
    std::string pcm;
};
Decoded decode(const std::string& path, const std::string& level, accuracy::TempDir& tmp)
{
    const std::string out = tmp.file("out.raw");
    remove(out.c_str());
    std::vector<std::string> argv = {kQdec, "-q", "-r"};
    if (!level.empty()) {
        argv.push_back("--host-simd=" + level);
    }
    argv.push_back(path);
    argv.push_back(out);
    if (accuracy::run(argv) != 0) {
        return {-1, std::string()};
    }
    std::string pcm = testkit::file_text(out);
    const long n = (long)(pcm.size() / 2);
    return {n, std::move(pcm)};
}

TEST(OutputChecksums, EveryConformanceStreamDecodesToTheSameSamples)
{
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir)) {
        GTEST_SKIP() << "conformance folder " << dir << " not present";
    }
    const bool print = getenv("PRINT_CHECKSUMS") != nullptr;
    accuracy::TempDir tmp;
    for (const char* level : {"", "plain", "sse2", "avx2"}) {
        if (print && *level) {
            break; /* the table once, at the processor's own level */
        }
        for (const Expected& e : kExpected) {
            const std::string path = dir + "/" + e.file;
            if (!exists(path)) {
                ADD_FAILURE() << e.file << " missing from " << dir;
                continue;
            }
            const Decoded d = decode(path, level, tmp);
            const unsigned long long h = d.samples >= 0 ? fnv1a(d.pcm) : 0;
            if (print) {
                printf("    {\"%s\", %ld, 0x%016llxull},\n", e.file, d.samples, h);
            }
            EXPECT_EQ(d.samples, e.samples) << e.file << " at host level " << (*level ? level : "default");
            EXPECT_EQ(h, e.fnv) << e.file << " at host level " << (*level ? level : "default");
        }
    }
}

/* Real files exercise what the conformance streams may not (loud music, long runs of granules at
 * the window's bound): each vector level gives the plain integer code's samples on every one. */
TEST(OutputChecksums, EveryHostVectorLevelGivesThePlainCodesSamplesOnRealFiles)
{
    NEED_REALWORLD();
    const std::vector<std::string> files = testkit::realworld_files();
    accuracy::TempDir tmp;
    for (const std::string& f : files) {
        const Decoded plain = decode(f, "plain", tmp);
        for (const char* level : {"sse2", "avx2"}) {
            const Decoded d = decode(f, level, tmp);
            EXPECT_EQ(d.samples, plain.samples) << f << " at " << level;
            EXPECT_TRUE(d.pcm == plain.pcm) << f << " at " << level << " differs from the plain code";
        }
    }
}

} /* namespace */
