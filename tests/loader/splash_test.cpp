// The splash routines on the simulated LCD: each frame is the unpacked picture spread over
// 4 bytes a group in its layout, only the DCAM routine switches buffers, the temporary buffer is
// released, a splash whose buffers cannot be had is skipped, and the PNG the LCD writes is the
// render of the source picture under the LCD's documented pixel interpretation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "loader/kivod.h"
#include "loader/splash_assets.h"
#include "sim/lcd/lcd.h"
#include "tests/loader/lcd_render.h"
#include "tests/loader/sim_fixture.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/digita.h" // last: after every host header
#include "tests/support/temp_dir.h"

namespace {

struct Case {
    const char* name;
    void (*routine)(void);
    Lcd lcd;
    sim::lcd::Layout layout;
    const char* camera;
    const unsigned char* data;
    size_t length;
    size_t unpacked;
    const char* source; // the PNG the picture was made from
};

const Case kCases[] = {
    {"Kodak", Display_Splash_Kodak, Lcd::Kodak, sim::lcd::Layout::Kodak, "dc290", splash, SPLASH_LENGTH,
     SPLASH_KODAK_BYTES, "splash_kodak.png"},
    {"DCAM", Display_Splash_DCAM, Lcd::Dcam, sim::lcd::Layout::Dcam, "hp-c500", splash2, SPLASH2_LENGTH,
     SPLASH_DCAM_BYTES, "splash_dcam.png"},
};

class SplashTest : public LoaderSimTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        sim::Config config;
        config.camera = GetParam().camera; // a camera with this LCD
        boot(config);
        ASSERT_EQ(camera().lcd().layout(), GetParam().layout);
        gLCD_splash_buffer = nullptr;
    }
    void TearDown() override {
        if (gLCD_splash_buffer != nullptr) MMDisposePtr(gLCD_splash_buffer);
        gLCD_splash_buffer = nullptr;
        LoaderSimTest::TearDown();
    }
    static Bytes unpacked_picture(const Case& c) {
        return zlib_decode(Bytes(c.data + 1, c.data + c.length - 2), c.unpacked);
    }
};

TEST_P(SplashTest, FrameIsThePictureInTheLcdsLayout) {
    const Case& c = GetParam();
    const size_t heap = heap_blocks();
    c.routine();
    ASSERT_NE(gLCD_splash_buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gLCD_splash_buffer) % 16, 0u);
    EXPECT_EQ(heap_blocks(), heap) << "the temporary buffer is released";
    EXPECT_EQ(camera().lcd().liveBlocks(), 1u);
    EXPECT_EQ(camera().lcd().displayed(), gLCD_splash_buffer);
    EXPECT_TRUE(camera().lcd().misuse().empty()) << camera().lcd().misuse().front();

    const Bytes groups = unpacked_picture(c);
    ASSERT_EQ(groups.size(), c.unpacked);
    const Bytes expected = frame_from_groups(groups, c.lcd); // 4/3 of the picture's size
    ASSERT_EQ(expected.size(), c.unpacked / 3 * 4);
    const unsigned char* frame = static_cast<const unsigned char*>(gLCD_splash_buffer);
    EXPECT_TRUE(Bytes(frame, frame + expected.size()) == expected);

    // The controller was enabled once; only the DCAM routine switches to the frame.
    const auto& shots = camera().lcd().snapshots();
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots[0].reason, sim::lcd::SnapshotReason::Enable);
    const bool switched = shots.size() > 1 && shots[1].reason == sim::lcd::SnapshotReason::Switch;
    EXPECT_EQ(switched, c.lcd == Lcd::Dcam);
    EXPECT_EQ(shots.size(), c.lcd == Lcd::Dcam ? 2u : 1u);
}

TEST_P(SplashTest, PngIsTheRenderOfTheSourcePicture) {
    const Case& c = GetParam();
    c.routine();
    const std::string png = testkit::process_temp_dir() + "/splash_" + c.name + ".png";
    std::string error;
    ASSERT_TRUE(camera().lcd().writeLastSnapshotPng(png, &error)) << error;
    Image shown;
    ASSERT_TRUE(read_png(png, shown.w, shown.h, shown.rgb));
    std::remove(png.c_str());

    Image source;
    ASSERT_TRUE(read_png(std::string(SOURCE_DIR) + "/loader/assets/" + c.source, source.w, source.h, source.rgb));
    const Image expected = render_frame(frame_from_groups(picture_groups(source.rgb), c.lcd), c.lcd);
    ASSERT_EQ(shown.w, expected.w);
    ASSERT_EQ(shown.h, expected.h);
    EXPECT_TRUE(shown.rgb == expected.rgb) << "the LCD shows the source picture as its pixels render";

    // And it is the source picture to the eye: every group's colour close to the source's.
    const int bw = 2, bh = expected.h / source.h;
    long long worst = 0, total = 0;
    for (int y = 0; y < source.h; ++y)
        for (int x = 0; x < source.w; ++x)
            for (int k = 0; k < 3; ++k) {
                const int s = source.rgb[(static_cast<size_t>(y) * source.w + x) * 3 + k];
                const int v = shown.rgb[(static_cast<size_t>(y * bh) * shown.w + x * bw) * 3 + k];
                worst = std::max<long long>(worst, std::abs(s - v));
                total += std::abs(s - v);
            }
    EXPECT_LE(worst, 6);
    EXPECT_LT(static_cast<double>(total) / (source.w * source.h * 3), 1.0);
}

TEST_P(SplashTest, NoTemporaryBufferSkipsTheSplash) {
    const Case& c = GetParam();
    fail_next_malloc();
    c.routine();
    // The frame was had and is kept for the loader entry to release; nothing was shown.
    EXPECT_NE(gLCD_splash_buffer, nullptr);
    EXPECT_TRUE(camera().lcd().snapshots().empty());
    EXPECT_EQ(camera().lcd().displayed(), nullptr);
}

TEST_P(SplashTest, NoFrameBufferSkipsTheSplash) {
    const Case& c = GetParam();
    const size_t heap = heap_blocks();
    const uint64_t allocations = camera().memory().allocationCount();
    camera().lcd().failAllocation(1);
    c.routine();
    EXPECT_EQ(gLCD_splash_buffer, nullptr) << "nothing for the loader entry to release";
    EXPECT_EQ(camera().memory().allocationCount(), allocations) << "no temporary buffer was asked for";
    EXPECT_EQ(heap_blocks(), heap);
    EXPECT_TRUE(camera().lcd().snapshots().empty());
    camera().lcd().failAllocation(0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SplashTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
