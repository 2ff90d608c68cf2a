/* The decoder's output, sample for sample, on every stream of the conformance folder (damaged and
 * unusual ones included): the sample count and an FNV-1a hash of qdec's raw output (little-endian
 * PCM), one qdec process per stream, as the decoder produced them when this table was made. Changes meant to
 * make the decoder cheaper must leave every entry as it is; a change of the output itself means
 * remaking the table (PRINT_CHECKSUMS=1 prints it) and saying why in the commit.
 * Skips when the conformance folder is absent. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/accuracy/accuracy.h"

namespace {

struct Expected {
    const char* file;      /* relative to the conformance folder */
    long samples;          /* -1: qdec refuses the stream (no playable frame) */
    unsigned long long fnv;
};

const Expected kExpected[] = {
    {"ILL2_center2.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL2_dual.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL2_dynx22.bit", 288, 0x088d3a444a896226ull},
    {"ILL2_dynx31.bit", 288, 0x3ffd645b965279ffull},
    {"ILL2_dynx32.bit", 288, 0x73b43d7c390a1d4cull},
    {"ILL2_ext_switching.bit", 2592, 0xda2aa69422f78e19ull},
    {"ILL2_layer1.bit", 288, 0xe30958bd9e9eeca6ull},
    {"ILL2_layer3.bit", 2880, 0x046750ad71750732ull},
    {"ILL2_mono.bit", 288, 0x3229df081400b953ull},
    {"ILL2_multilingual.bit", 288, 0x262c6aae0da4a5f1ull},
    {"ILL2_overalloc1.bit", 288, 0x470e0d8fce4c3bfaull},
    {"ILL2_overalloc2.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL2_prediction.bit", 288, 0x5297c3572bd6f233ull},
    {"ILL2_samples.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL2_scf63.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL2_tca21.bit", 288, 0x36ea587956748e19ull},
    {"ILL2_tca30.bit", 288, 0x36ea587956748e19ull},
    {"ILL2_tca30_PC.bit", 288, 0x430a89d177ba366eull},
    {"ILL2_tca31_PC.bit", 288, 0x8d971526f2254022ull},
    {"ILL2_tca31_mtx0.bit", 288, 0x556635631930e159ull},
    {"ILL2_tca31_mtx2.bit", 288, 0xd9fe1fc47e879939ull},
    {"ILL2_tca32_PC.bit", 288, 0xd9184e04d611f514ull},
    {"ILL2_wrongcrc.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL4_ext_id1.bit", 288, 0x1a618c67bfe3c1ffull},
    {"ILL4_sync.bit", 288, 0xc897f2aff92bdb0dull},
    {"ILL4_wrong_length1.bit", 288, 0xb2aef584bec778cfull},
    {"ILL4_wrong_length2.bit", 288, 0x66e8520aef203e40ull},
    {"ILL4_wrongcrc.bit", 288, 0xc897f2aff92bdb0dull},
    {"M2L3_bitrate_16_all.bit", 68544, 0x8e1115b20f83379aull},
    {"M2L3_bitrate_22_all.bit", 68544, 0xf81467c677c95dc5ull},
    {"M2L3_bitrate_24_all.bit", 68544, 0x5ddb4c67b9c088b9ull},
    {"M2L3_compl24.bit", 30528, 0xc8697b0b0d84874eull},
    {"M2L3_noise.bit", 55584, 0x9d5009a5dfbe3aa6ull},
    {"l1-fl1.bit", 4704, 0x4331f0a15c3f3e2cull},
    {"l1-fl2.bit", 4704, 0x32f2b53ecea630a2ull},
    {"l1-fl3.bit", 4704, 0x6ca60fe5e585b574ull},
    {"l1-fl4.bit", 4704, 0xd0b4551778eb4d36ull},
    {"l1-fl5.bit", 4704, 0x98e96e0015e2ccabull},
    {"l1-fl6.bit", 4704, 0x703cf6d805b29e06ull},
    {"l1-fl7.bit", 6048, 0x6252eaf183c273a0ull},
    {"l1-fl8.bit", 4704, 0x9979bec3003804a4ull},
    {"l2-fl10.bit", 14112, 0xd327d01624811320ull},
    {"l2-fl11.bit", 14112, 0x9d81d400d5dcecbeull},
    {"l2-fl12.bit", 14112, 0x5493852e7a8a033bull},
    {"l2-fl13.bit", 14112, 0x7382fcd21a2662d5ull},
    {"l2-fl14.bit", 4608, 0x1932874dff191149ull},
    {"l2-fl15.bit", 4608, 0x862b75e042da7c3bull},
    {"l2-fl16.bit", 18144, 0xc98e0521704c5ef1ull},
    {"l2-nonstandard-fl1_fl2_ff.bit", 96, 0xab0c262759a1d225ull},
    {"l2-nonstandard-free_format.bit", 14112, 0xd327d01624811320ull},
    {"l2-nonstandard-test32-size.bit", 18144, 0x5f301bb68075074full},
    {"l2-test32.bit", 18144, 0x5525b9514cc5d47aull},
    {"l3-compl.bit", 62208, 0xcd92464070edde0eull},
    {"l3-he_32khz.bit", 43200, 0xf8c2f5b4e8d4899aull},
    {"l3-he_44khz.bit", 118080, 0x781824f2452a4baaull},
    {"l3-he_48khz.bit", 43200, 0xf8c2f5b4e8d4899aull},
    {"l3-he_free.bit", 19584, 0x1b4d609cb16215e7ull},
    {"l3-he_mode.bit", 36864, 0xcc26ba289a0d5a95ull},
    {"l3-hecommon.bit", 8640, 0x604b53c37ca42157ull},
    {"l3-nonstandard-apetag.bit", 288, 0x3a9c0c55728a6849ull},
    /* one frame fewer since the driver refuses a frame whose header is of another kind */
    {"l3-nonstandard-big-iscf.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-compl-sideinfo-bigvalues.bit", 62208, 0xd96a4a6d87e030daull},
    {"l3-nonstandard-compl-sideinfo-blocktype.bit", 62208, 0x4ca03b3a774a476bull},
    {"l3-nonstandard-compl-sideinfo-size.bit", 62208, 0xe802070065ec1820ull},
    /* its 410 frames at 44.1 kHz; the 150 frames at 48 kHz behind them are of another stream */
    {"l3-nonstandard-he_44_48khz.bit", 118080, 0x781824f2452a4baaull},
    {"l3-nonstandard-id3v1-apetag.bit", 288, 0x3a9c0c55728a6849ull},
    {"l3-nonstandard-id3v1.bit", 288, 0x3a9c0c55728a6849ull},
    {"l3-nonstandard-id3v2-only.bit", -1, 0x0000000000000000ull},
    {"l3-nonstandard-id3v2.bit", 288, 0x3a9c0c55728a6849ull},
    {"l3-nonstandard-sideinfo-size.bit", 96, 0xad5f05c116f6195full},
    {"l3-nonstandard-sin1k0db_lame_vbrtag.bit", 91296, 0xb30edaf45facfe4cull},
    {"l3-nonstandard-small.bit", -1, 0x0000000000000000ull},
    {"l3-nonstandard-vbrtag-corrupted.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-empty.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-noframes.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-only.bit", 288, 0xb9d0059d61083025ull},
    {"l3-nonstandard-vbrtag-oob-read.bit", 288, 0xb9d0059d61083025ull},
    {"l3-si.bit", 33984, 0x99f63acfd8713c85ull},
    {"l3-si_block.bit", 18432, 0xfe634acb8d2a9340ull},
    {"l3-si_huff.bit", 21600, 0x2b52cad76ca33d01ull},
    {"l3-sin1k0db.bit", 91296, 0x173d95fa7656076eull},
    {"l3-test45.bit", 118224, 0x49276dd4e82d1609ull},
    {"l3-test46.bit", 36000, 0x809867fb62d90b61ull},
    {"fuzz/l3-compl-cut.mp3", 288, 0x3a9c0c55728a6849ull},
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

std::string slurp(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            s.append(buf, n);
        }
        fclose(f);
    }
    return s;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(OutputChecksums, EveryConformanceStreamDecodesToTheSameSamples)
{
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir)) {
        GTEST_SKIP() << "conformance folder " << dir << " not present";
    }
    const bool print = getenv("PRINT_CHECKSUMS") != nullptr;
    accuracy::TempDir tmp;
    int checked = 0;
    for (const Expected& e : kExpected) {
        const std::string path = dir + "/" + e.file;
        if (!exists(path)) {
            ADD_FAILURE() << e.file << " missing from " << dir;
            continue;
        }
        const std::string out = tmp.file("out.raw");
        remove(out.c_str());
        const int rc = accuracy::run({kQdec, "-q", "-r", path, out});
        const bool ok = rc == 0;
        const std::string pcm = ok ? slurp(out) : std::string();
        const long samples = ok ? (long)(pcm.size() / 2) : -1;
        const unsigned long long h = ok ? fnv1a(pcm) : 0;
        if (print) {
            printf("    {\"%s\", %ld, 0x%016llxull},\n", e.file, samples, h);
        }
        EXPECT_EQ(samples, e.samples) << e.file;
        EXPECT_EQ(h, e.fnv) << e.file;
        checked++;
    }
    EXPECT_EQ(checked, (int)(sizeof kExpected / sizeof kExpected[0]));
}

} /* namespace */
