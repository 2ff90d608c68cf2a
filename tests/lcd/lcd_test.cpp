// Aligned memory and the LCD controller model: tracking, snapshots on enable, switch and dispose,
// the documented pixel interpretation of both layouts, and the PNG read back by an independent
// decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/digita.h"
#include "sim/lcd/lcd.h"
#include "sim/simulator.h"
#include "tests/support/temp_dir.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using sim::lcd::Layout;
using sim::lcd::SnapshotReason;

// A camera of the layout's kind: a Kodak model, or one with the DCAM LCD.
sim::Config camera_with(Layout layout) {
    sim::Config c;
    // The layout is chosen only through the camera's name, so a test that needs the other frame
    // format has to build a new simulator rather than change a setting.
    c.camera = layout == Layout::Kodak ? "dc290" : "hp-c500";
    return c;
}

// Gives every test a running simulator, a Kodak one unless the test calls boot() again. The MM and
// LM calls in the tests take no camera argument; their effects are read back through lcd(), so
// camera_ has to stay alive while they are used.
class Lcd : public ::testing::Test {
protected:
    void boot(Layout layout) {
        // Destroys the old simulator before the new one is constructed. With the assignment alone,
        // make_unique would build the second while the first still existed.
        camera_.reset();
        camera_ = std::make_unique<sim::Simulator>(camera_with(layout));
    }
    void SetUp() override { boot(Layout::Kodak); }
    sim::Lcd& lcd() { return camera_->lcd(); }
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failed
    // allocation the test goes on with whatever p holds. The tests need not dispose the block.
    uint8_t* frame(uint32_t bytes) {
        void* p = nullptr;
        EXPECT_EQ(MMNewAlignedPtr(bytes, 16, &p), 0);
        return static_cast<uint8_t*>(p);
    }
    std::unique_ptr<sim::Simulator> camera_;
};

// BT.601 studio-range colours: (Y, Cb, Cr) and the RGB they stand for.
struct Colour {
    uint8_t y, cb, cr;
    uint8_t r, g, b;
};
const Colour kWhite{235, 128, 128, 255, 255, 255};
const Colour kBlack{16, 128, 128, 0, 0, 0};
// With the usual BT.601 factors red is 1.164 * (81 - 16) + 1.596 * (240 - 128) = 254.4, while
// green and blue come out just below 0 and have to be clamped.
const Colour kRed{81, 90, 240, 255, 0, 0};
const Colour kBlue{41, 240, 110, 0, 0, 255};

TEST_F(Lcd, AlignedBlocksAreAlignedTrackedAndCheckedOnDispose) {
    void* blocks[5];
    for (void*& b : blocks) {
        ASSERT_EQ(MMNewAlignedPtr(100, 16, &b), 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    }
    EXPECT_EQ(lcd().liveBlocks(), 5u);
    for (void* b : blocks) EXPECT_EQ(MMDisposePtr(b), 0);
    EXPECT_EQ(lcd().liveBlocks(), 0u);
    int local = 0;
    EXPECT_EQ(MMDisposePtr(&local), -1);
    // blocks[0] still holds its old address. No allocation may come between the loop above and
    // this line, since a new block could get the same address and make the call valid.
    EXPECT_EQ(MMDisposePtr(blocks[0]), -1); // twice
    void* p = nullptr;
    EXPECT_EQ(MMNewAlignedPtr(100, 12, &p), -1);
    // One entry each for the stack address, the second disposal and the alignment of 12; the valid
    // calls before them add none.
    EXPECT_EQ(lcd().misuse().size(), 3u);

    // The argument counts allocations from here: the first succeeds, the second fails, and the
    // third succeeds again, so the failure happens once. The disposal in between does not count.
    lcd().failAllocation(2);
    EXPECT_EQ(MMNewAlignedPtr(16, 16, &p), 0);
    EXPECT_EQ(MMDisposePtr(p), 0);
    EXPECT_EQ(MMNewAlignedPtr(16, 16, &p), -1);
    // p held the address of the block just disposed, so null here shows that the failing call
    // itself clears the pointer.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MMNewAlignedPtr(16, 16, &p), 0);
    EXPECT_EQ(MMDisposePtr(p), 0);
}

TEST_F(Lcd, KodakFrameSnapshotsOnEnableAndBeforeDispose) {
    // 248832 bytes are 62208 groups of 4 bytes. At two pixels a group and with each row shown
    // twice, that fills the 576 x 432 picture.
    uint8_t* f = frame(248832);
    for (size_t i = 0; i < 248832; i += 4) {
        f[i] = 0x10, f[i + 1] = 0x80, f[i + 2] = 0x20, f[i + 3] = 0x80;
    }
    EXPECT_EQ(LMSetupBuffers(f, f, 0), 0);
    EXPECT_TRUE(lcd().snapshots().empty()); // nothing shown before the controller runs
    EXPECT_EQ(LMEnableLCDController(), 0);
    ASSERT_EQ(lcd().snapshots().size(), 1u);
    EXPECT_EQ(lcd().snapshots()[0].reason, SnapshotReason::Enable);
    // Written straight to memory, with no call to the controller. The first snapshot must keep
    // 0x10, which proves it is a copy, and the second must hold 0x99, which proves the block is
    // read at disposal, before it is released.
    f[0] = 0x99; // drawn after the snapshot
    EXPECT_EQ(MMDisposePtr(f), 0);
    ASSERT_EQ(lcd().snapshots().size(), 2u);
    EXPECT_EQ(lcd().snapshots()[1].reason, SnapshotReason::Dispose);
    EXPECT_EQ(lcd().snapshots()[0].frame[0], 0x10);
    EXPECT_EQ(lcd().snapshots()[1].frame[0], 0x99);
    EXPECT_EQ(lcd().displayed(), nullptr);
    EXPECT_TRUE(lcd().misuse().empty());
}

TEST_F(Lcd, DcamFrameSnapshotsOnSwitchAndRefusesForeignBuffers) {
    boot(Layout::Dcam);
    uint8_t* a = frame(172800);
    uint8_t* b = frame(172800);
    EXPECT_EQ(LMSetupBuffers(a, b, 0), 0);
    EXPECT_EQ(LMEnableLCDController(), 0);
    EXPECT_EQ(lcd().displayed(), a);
    EXPECT_EQ(LMSwitchBuffer(b), 0);
    EXPECT_EQ(lcd().displayed(), b);
    int other = 0;
    EXPECT_EQ(LMSwitchBuffer(&other), -1);
    // Enable and the switch to b make two; the count is taken after the refused switch, so it also
    // shows that a refusal records nothing.
    ASSERT_EQ(lcd().snapshots().size(), 2u);
    EXPECT_EQ(lcd().snapshots()[1].reason, SnapshotReason::Switch);
    EXPECT_EQ(lcd().snapshots()[1].frame.size(), 172800u);
    // Disposing the buffer not shown takes no snapshot.
    EXPECT_EQ(MMDisposePtr(a), 0);
    EXPECT_EQ(lcd().snapshots().size(), 2u);
}

TEST_F(Lcd, OnlyTheRecentSnapshotsAreKept) {
    uint8_t* a = frame(248832);
    uint8_t* b = frame(248832);
    LMSetupBuffers(a, b, 0);
    LMEnableLCDController();
    // Even passes draw in b and odd ones in a, so every switch goes to the buffer not shown. The
    // byte is written before the switch because the snapshot is taken during it.
    for (int i = 0; i < 100; ++i) {
        (i % 2 ? a : b)[0] = uint8_t(i);
        LMSwitchBuffer(i % 2 ? a : b);
    }
    // One snapshot from enabling plus 100 from switching; the counter goes on counting those
    // already dropped from the list.
    EXPECT_EQ(lcd().snapshotCount(), 101u);
    ASSERT_EQ(lcd().snapshots().size(), sim::lcd::kKeptSnapshots);
    EXPECT_EQ(lcd().snapshots().back().frame[0], 99);
}

TEST_F(Lcd, ShortFrameBufferIsReportedAndNeverReadPastItsEnd) {
    // 1000 bytes are less than one Kodak row of 1152. The setup is accepted but noted as misuse,
    // and the snapshot still has the full frame size.
    uint8_t* f = frame(1000);
    EXPECT_EQ(LMSetupBuffers(f, f, 0), 0);
    EXPECT_EQ(lcd().misuse().size(), 1u);
    EXPECT_EQ(LMEnableLCDController(), 0);
    ASSERT_EQ(lcd().snapshots().size(), 1u);
    EXPECT_EQ(lcd().snapshots()[0].frame.size(), 248832u);
}

TEST(LcdPixels, StudioRangeColours) {
    for (const Colour& c : {kWhite, kBlack, kRed, kBlue}) {
        // The tolerance of 2 leaves room for rounding in the conversion.
        uint8_t rgb[3];
        sim::lcd::ycbcr_to_rgb(c.y, c.cb, c.cr, rgb);
        EXPECT_NEAR(rgb[0], c.r, 2) << int(c.y);
        EXPECT_NEAR(rgb[1], c.g, 2) << int(c.y);
        EXPECT_NEAR(rgb[2], c.b, 2) << int(c.y);
    }
}

// A picture of 3-byte groups (Cb, Y, Cr), laid out as each LCD takes it, appears with the right
// colours and geometry in the PNG.
TEST_F(Lcd, PngShowsBothLayoutsAsDocumented) {
    for (Layout layout : {Layout::Kodak, Layout::Dcam}) {
        // Starting a fresh camera for each layout also discards the previous pass's buffer and
        // snapshots.
        boot(layout);
        const sim::lcd::Geometry g = sim::lcd::geometry(layout);
        uint8_t* f = frame(uint32_t(g.frame_bytes));
        // Left half red, right half blue; the top row white.
        for (int row = 0; row < g.rows; ++row) {
            for (int grp = 0; grp < g.groups; ++grp) {
                const Colour& c = row == 0 ? kWhite : grp < g.groups / 2 ? kRed : kBlue;
                uint8_t* q = f + (size_t(row) * g.groups + grp) * 4;
                // The one Y value is written to both luma places, so the two pixels of a group are
                // equal. Red becomes 90, 81, 240, 81 for Kodak and 81, 240, 81, 90 for the DCAM
                // layout.
                const uint8_t b0 = c.cb, b1 = c.y, b2 = c.cr;
                if (layout == Layout::Kodak) {
                    q[0] = b0, q[1] = b1, q[2] = b2, q[3] = b1;
                } else {
                    q[0] = b1, q[1] = b2, q[2] = b1, q[3] = b0;
                }
            }
        }
        LMSetupBuffers(f, f, 0);
        LMEnableLCDController();
        testkit::TempDir dir("lcd_test");
        const std::string path = dir.file("snapshot.png");
        std::string err;
        ASSERT_TRUE(lcd().writeLastSnapshotPng(path, &err)) << err;
        int w = 0, h = 0, n = 0;
        // The final 3 makes stb_image return three bytes a pixel whatever the file holds; n only
        // receives the file's own channel count. The indexing in at() depends on this.
        unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, layout == Layout::Kodak ? 576 : 360);
        EXPECT_EQ(h, layout == Layout::Kodak ? 432 : 240);
        auto at = [&](int x, int y) { return px + (size_t(y) * w + x) * 3; };
        // The line before it is the last one the white frame row covers: 1 for Kodak, 0 for DCAM.
        const int first_colour_row = layout == Layout::Kodak ? 2 : 1; // Kodak rows are doubled
        EXPECT_GE(at(0, first_colour_row - 1)[0], 253);
        EXPECT_GE(at(w - 1, first_colour_row - 1)[2], 253);
        EXPECT_GE(at(5, first_colour_row)[0], 253); // red
        EXPECT_LE(at(5, first_colour_row)[2], 2);
        // Reading the bottom line near the right edge also shows that the whole frame reached the
        // picture.
        EXPECT_GE(at(w - 5, h - 1)[2], 253);        // blue
        EXPECT_LE(at(w - 5, h - 1)[0], 2);
        stbi_image_free(px);
    }
}

// The controller is never enabled, so there is no snapshot to write. The call must fail with a
// message and must not leave even an empty file behind.
TEST_F(Lcd, NoSnapshotNoFile) {
    testkit::TempDir dir("lcd_test");
    const std::string path = dir.file("never_written.png");
    std::string err;
    EXPECT_FALSE(lcd().writeLastSnapshotPng(path, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

} // namespace
