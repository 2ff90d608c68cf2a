// The two splash pictures built into the loader: the compressed-data format with both placements
// of the check bytes, whole unpacking within the decoder's 100:1 output bound, studio-range
// YCbCr groups, and source images that the authoring program still reproduces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/kivod.h"
#include "loader/splash_assets.h"
#include "tests/loader/zblock.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

struct Asset {
    const char* name;
    const unsigned char* data;
    // Counts the whole block: one leading byte, the deflate stream, then two check bytes. A length
    // of 1003 thus means a 1000-byte stream, which may unpack to at most 100000 bytes.
    size_t length;
    size_t unpacked;
    // Expected parity of length; the table holds one asset of each parity, so both check-byte
    // placements get tested.
    bool odd;
};

const Asset kAssets[] = {
    {"splash", splash, SPLASH_LENGTH, SPLASH_KODAK_BYTES, true},
    {"splash2", splash2, SPLASH2_LENGTH, SPLASH_DCAM_BYTES, false},
};

TEST(SplashAssets, FormatLengthsAndUnpacking) {
    // This global outlives a test and this suite has no fixture to reset it, so it is set before
    // decoding.
    inflateCksum = 1;
    for (const Asset& a : kAssets) {
        SCOPED_TRACE(a.name);
        const Bytes block(a.data, a.data + a.length);
        EXPECT_EQ(block[0], 8);
        EXPECT_EQ(a.length % 2 == 1, a.odd);
        // The sum runs over the entire block, check bytes included, and must come to all ones.
        EXPECT_EQ(ones_complement_sum(block), 0xFFFFu);
        // inflate writes at most (n - 3) * 100 bytes: the picture must need no more.
        EXPECT_GE((a.length - 3) * 100, a.unpacked);

        // The 32 extra bytes keep their 0xA5 fill unless inflate writes past the picture's end.
        Bytes out(a.unpacked + 32, 0xA5);
        EXPECT_EQ(inflate(a.data, out.data(), static_cast<int>(a.length)), 0);
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(a.unpacked), out.end()), Bytes(32, 0xA5));
        out.resize(a.unpacked);
        // The reference decoder gets the bare stream, without the leading byte and the two check
        // bytes.
        const Bytes reference = zlib_decode(Bytes(block.begin() + 1, block.end() - 2), a.unpacked);
        ASSERT_EQ(reference.size(), a.unpacked) << "the independent decoder unpacks the same size";
        EXPECT_EQ(out, reference);
        // Reading out[g + 2] stays in bounds because unpacked is a multiple of 3.
        for (size_t g = 0; g < a.unpacked; g += 3) {
            ASSERT_TRUE(out[g] >= 16 && out[g] <= 240 && out[g + 1] >= 16 && out[g + 1] <= 235 &&
                        out[g + 2] >= 16 && out[g + 2] <= 240)
                << "group " << g / 3 << " is not studio-range (Cb, Y, Cr)";
        }
    }
}

TEST(SplashAssets, SourcePicturesAreWhatTheAuthoringProgramDraws) {
    const std::string tmp = testkit::process_temp_dir();
    const std::string kodak = tmp + "/splash_kodak.png", dcam = tmp + "/splash_dcam.png";
    ASSERT_EQ(testkit::run({std::string(BINARY_DIR) + "/bin/splash_draw", kodak, dcam}), 0);
    for (const char* name : {"splash_kodak.png", "splash_dcam.png"}) {
        SCOPED_TRACE(name);
        int w1, h1, w2, h2;
        Bytes drawn, kept;
        // Decoded pixels are compared, not file bytes, so a different PNG compression of the same
        // picture still passes.
        ASSERT_TRUE(read_png(tmp + "/" + name, w1, h1, drawn));
        ASSERT_TRUE(read_png(std::string(SOURCE_DIR) + "/loader/assets/" + name, w2, h2, kept));
        EXPECT_EQ(w1, w2);
        EXPECT_EQ(h1, h2);
        EXPECT_TRUE(drawn == kept);
    }
    std::remove(kodak.c_str());
    std::remove(dcam.c_str());
}

} // namespace
