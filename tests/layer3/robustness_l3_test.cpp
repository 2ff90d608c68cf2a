/* Layer III robustness and stream behaviour: every damaged, unusual and fuzzed stream of the
 * conformance folder goes through the stream driver (as the player and qdec run it) and must
 * decode or be refused without a fault (the sanitizer build checks every access); mutated
 * copies of a valid stream likewise; and a file decoded after another gives the same output as
 * when decoded alone. */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "player/decoder/mp3dec.h"
#include "player/decoder/mpstream.h"
#include "tests/accuracy/accuracy.h"
#include "tests/support/levels.h"
#include "tests/support/stream_decode.h"
#include "tests/support/programs.h"

#include <cstring>
#include <memory>

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::vector<std::string> damaged_streams(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& d : {dir, dir + "/fuzz"}) {
        DIR* dp = opendir(d.c_str());
        if (!dp) continue;
        while (dirent* e = readdir(dp)) {
            const std::string n = e->d_name;
            if (n == "." || n == ".." || n.size() < 4 || n.substr(n.size() - 4) == ".pcm" ||
                n.substr(n.size() - 3) == ".md")
                continue;
            if (d != dir || n.find("-nonstandard-") != std::string::npos || n.rfind("ILL", 0) == 0)
                out.push_back(d + "/" + n);
        }
        closedir(dp);
    }
    return out;
}

TEST(Layer3Robustness, DamagedAndUnusualStreams) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-compl.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    const std::vector<std::string> files = damaged_streams(dir);
    ASSERT_GT(files.size(), 20u);
    for (const std::string& f : files) {
        std::vector<int16_t> pcm;
        int rate = 0;
        std::string err;
        const bool ok = accuracy::decode_with_player(f, &pcm, &rate, &err); /* decodes or is refused */
        printf("  %-60s %s %zu samples\n", f.substr(dir.size() + 1).c_str(), ok ? "decoded" : "refused", pcm.size());
        SCOPED_TRACE(f);
    }
}

TEST(Layer3Robustness, MutatedStreams) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-si.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    accuracy::TempDir tmp;
    for (const char* name : {"l3-si", "M2L3_compl24", "l3-test46"}) {
        std::vector<unsigned char> data = testkit::file_bytes(dir + "/" + name + ".bit");
        if (data.size() > 60000) data.resize(60000);
        unsigned seed = 12345;
        for (int round = 0; round < 6; round++) {
            std::vector<unsigned char> m = data;
            for (size_t i = 0; i < m.size() / 50; i++) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = 4 + (seed >> 4) % (m.size() - 4);
                seed = seed * 1103515245u + 12345u;
                m[at] = (unsigned char)(round % 2 ? 0xFF : seed >> 16);
            }
            const std::string path = tmp.file(std::string(name) + std::to_string(round) + ".mp3");
            std::ofstream(path, std::ios::binary).write((const char*)m.data(), (std::streamsize)m.size());
            std::vector<int16_t> pcm;
            int rate = 0;
            std::string err;
            EXPECT_TRUE(accuracy::decode_with_player(path, &pcm, &rate, &err)) << path << ": " << err;
        }
    }
}

/* A silent single-channel MPEG-1 Layer III frame at 32 kHz of bit-rate index br. */
std::vector<unsigned char> silent_l3_frame(int br) {
    static const int kbit[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    std::vector<unsigned char> f((size_t)(144 * kbit[br] / 32), 0);
    f[0] = 0xFF;
    f[1] = 0xFB;
    f[2] = (unsigned char)((br << 4) | (2 << 2));
    f[3] = 0xC0;
    return f;
}

/* Layer III frames take their length from their own headers: after a short first frame, longer
 * ones (up to 1441 bytes) must still be read inside the caller's buffer, wherever they fall in it.
 * The driver's refill rule keeps at least 2500 bytes ahead of a frame, or moves the rest of the
 * file to the buffer's start; the buffer here is a heap block of the minimum size, so that the
 * sanitizer build sees any read past it. */
TEST(Layer3Streams, LongerFramesThanTheFirstStayInsideTheBuffer) {
    for (int lead = 0; lead < 16; lead++) {
        std::vector<unsigned char> data = silent_l3_frame(1); /* 144 bytes */
        for (int i = 0; i < lead; i++) {
            const std::vector<unsigned char> f = silent_l3_frame(1);
            data.insert(data.end(), f.begin(), f.end());
        }
        for (int i = 0; i < 40; i++) {
            const std::vector<unsigned char> f = silent_l3_frame(14); /* 1440 bytes */
            data.insert(data.end(), f.begin(), f.end());
        }
        testkit::MemReader file{data.data(), data.size()};
        testkit::StreamOptions opt;
        opt.buffer_bytes = MPSTREAM_MIN_BUFFER;
        opt.max_steps = 200;
        int frames = 0;
        opt.on_step = [&](int rc, const decode_result&, const testkit::StreamState&) {
            frames += rc == MPSTREAM_FRAME;
            return true;
        };
        const testkit::StreamRun run = testkit::decode_stream(testkit::mem_read, &file, opt);
        ASSERT_EQ(run.start, 144);
        EXPECT_GE(frames, 1 + lead + 38) << lead;
    }
}

TEST(Layer3Streams, AFileDecodesTheSameAfterAnother) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/M2L3_compl24.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    const std::string a = dir + "/l3-si_block.bit";
    const std::string b = dir + "/M2L3_compl24.bit";
    const std::string c = dir + "/l3-test46.bit";
    std::vector<int16_t> alone, after_a, after_c, scratch;
    int rate = 0;
    std::string err;
    ASSERT_TRUE(accuracy::decode_with_player(b, &alone, &rate, &err)) << err;
    ASSERT_TRUE(accuracy::decode_with_player(a, &scratch, &rate, &err)) << err;
    ASSERT_TRUE(accuracy::decode_with_player(b, &after_a, &rate, &err)) << err;
    ASSERT_TRUE(accuracy::decode_with_player(c, &scratch, &rate, &err)) << err;
    ASSERT_TRUE(accuracy::decode_with_player(b, &after_c, &rate, &err)) << err;
    EXPECT_EQ(after_a, alone);
    EXPECT_EQ(after_c, alone);
}

/* A block's lines past its count are cleared only up to the last line a later stage reads (a
 * long block's 152 lines and the 56 above them, the intensity-stereo right channel all 576): a
 * stream decodes the same, at every level, when before each frame every granule slot holds
 * other values from line 208 on. The streams: long, short and mixed blocks, mid/side and
 * intensity stereo, MPEG-1 at 32, 44.1 and 48 kHz and MPEG-2. */
TEST(Layer3Streams, LinesAboveTheClearedOnesAreNotRead) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-compl.bit")) GTEST_SKIP() << "conformance folder " << dir << " not present";
    const auto decode = [](const std::string& path, bool stale) {
        std::vector<unsigned char> data = testkit::file_bytes(path);
        testkit::MemReader file{data.data(), data.size()};
        testkit::StreamOptions opt;
        unsigned fill = 0x9E3779B9u;
        if (stale)
            opt.on_step = [&fill](int, const decode_result&, const testkit::StreamState&) {
                int* lines = reinterpret_cast<int*>(sample); /* four granule slots of 576 */
                for (int slot = 0; slot < 4; slot++)
                    for (int i = 208; i < 576; i++) {
                        fill = fill * 1664525u + 1013904223u;
                        lines[576 * slot + i] = (int)(fill >> 8) - (1 << 23);
                    }
                return true;
            };
        return testkit::decode_stream(testkit::mem_read, &file, opt).pcm;
    };
    std::string missing;
    std::vector<int> levels = testkit::vector_levels(&missing);
    levels.insert(levels.begin(), host_simd::kPlain);
    for (const char* name : {"l3-compl.bit", "l3-si.bit", "l3-si_block.bit", "l3-test45.bit", "l3-test46.bit",
                             "l3-he_32khz.bit", "l3-he_48khz.bit", "l3-hecommon.bit", "M2L3_compl24.bit",
                             "M2L3_bitrate_16_all.bit"}) {
        const std::string path = dir + "/" + name;
        const std::vector<short> want = decode(path, false);
        ASSERT_FALSE(want.empty()) << name;
        for (int level : levels) {
            testkit::AtLevel at(level);
            EXPECT_EQ(decode(path, true), want) << name << " at " << at.name();
        }
    }
    if (!missing.empty()) GTEST_SKIP() << missing;
}

/* Damaged streams reach state that valid ones leave untouched (side information kept from
 * granule to granule, reservoir bytes beyond the fill): each is decoded once after the stream
 * before it in the list and once right after itself, and both outputs must agree. */
TEST(Layer3Streams, DamagedStreamsDecodeTheSameAfterAnother) {
    const std::string dir = CONFORMANCE_DIR;
    if (!exists(dir + "/l3-nonstandard-compl-sideinfo-size.bit"))
        GTEST_SKIP() << "conformance folder " << dir << " not present";
    const char* const names[] = {"l3-nonstandard-compl-sideinfo-size.bit",
                                 "l3-nonstandard-compl-sideinfo-blocktype.bit",
                                 "l3-nonstandard-compl-sideinfo-bigvalues.bit",
                                 "l3-nonstandard-big-iscf.bit", "l3-si_huff.bit",
                                 "l3-nonstandard-compl-sideinfo-size.bit"};
    for (const char* name : names) {
        std::vector<int16_t> first, again;
        int rate = 0;
        std::string err;
        ASSERT_TRUE(accuracy::decode_with_player(dir + "/" + name, &first, &rate, &err)) << err;
        ASSERT_TRUE(accuracy::decode_with_player(dir + "/" + name, &again, &rate, &err)) << err;
        EXPECT_EQ(first, again) << name;
    }
}

} /* namespace */
