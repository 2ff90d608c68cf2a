// `camsim load` with the loader module object (build/modules/loader.o) and the fixture emulator:
// every camera class of the loader's table starts the emulator, whose result encodes the checks
// its entry made of the bindings; the report names the class, the symbol table's source, the
// modules in order and the bindings; the splash PNG is the render of the source picture for the
// Kodak and the DCAM classes; firmware without CreateSymtbl starts nothing and says so.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/loader/kivo/kivo_result.h"
#include "tests/loader/lcd_render.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kCamsim = std::string(BINARY_DIR) + "/bin/camsim";
const std::string kLoader = std::string(BINARY_DIR) + "/modules/loader.o";

// status stays -1 unless the shell helper stores an exit status.
struct Output {
    int status = -1;
    std::string text;
};

// The arguments go to a shell unquoted, so callers put their own quotes round values with spaces.
// Standard error is merged into the text, which lets the tests search reports and error messages
// alike. KIVO_CARD must be a string literal, as it is joined to its neighbours at compile time.
Output camsim(const std::string& args) {
    Output o;
    const std::string cmd = kCamsim + " load --card " KIVO_CARD " --module " + kLoader + " " + args + " 2>&1";
    o.text = testkit::shell(cmd, &o.status);
    return o;
}

// Each test runs the camsim program as a separate process and searches its printed report. A skip
// in SetUp keeps the test body from running, so builds without the two files report skipped tests
// rather than failures.
class CamsimLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kLoader) || !fs::exists(kCamsim)) {
            GTEST_SKIP() << "the loader module object is built in the plain configuration only (" << kLoader << ")";
        }
    }
};

// Kept as decimal text because the report prints the entry's result in decimal. The comparison
// covers the tag, the middle field and the check bits together, so one failed check changes the
// number.
const std::string kAllGood = std::to_string(KIVO_RESULT_TAG | (2 << 8) | KIVO_ALL_CHECKS);

struct Row {
    const char* args;
    int type;
    const char* symtbl; // the report's symbol-table line
};

TEST_F(CamsimLoadTest, EveryCameraClassStartsTheEmulator) {
    const Row rows[] = {
        {"--camera dc220", 5, "made by the firmware's CreateSymtbl"},
        {"--camera dc260", 5, "made by the firmware's CreateSymtbl"},
        {"--camera dc265", 0, "made by the firmware's CreateSymtbl"},
        {"--camera dc290", 1, "rebuilt by the loader from the ROM image"},
        {"--vendor 'Eastman Kodak Company' --product 'KODAK DC3400'", 1, "rebuilt by the loader from the ROM image"},
        {"--camera hp-c500", 2, "made by the firmware's CreateSymtbl"},
        {"--camera dimage-ex", 3, "made by the firmware's CreateSymtbl"},
        {"--vendor Nikon --product 'COOLPIX 990'", -1, "made by the firmware's CreateSymtbl"},
    };
    // The checks in this loop are EXPECTs, so one failing camera does not hide the rest, and the
    // trace adds the row's arguments to each failure.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args);
        const Output o = camsim(r.args);
        EXPECT_EQ(o.status, 0) << o.text;
        // The comma ends the number: without it, class 1 would also match a report of class 10.
        EXPECT_NE(o.text.find("camera class: " + std::to_string(r.type) + ","), std::string::npos) << o.text;
        EXPECT_NE(o.text.find(std::string("symbol table: ") + r.symtbl), std::string::npos) << o.text;
        // These are the ten modules that the load order test lists by name.
        EXPECT_NE(o.text.find("10 linked, 0 refused"), std::string::npos) << o.text;
        // The name KIVO.O asks for differs from the one the module defines, so the binding lines
        // show that the loader pairs them by more than equal spelling.
        EXPECT_NE(o.text.find("sndintf  (KIVO.O) -> xsndintf (OBJ/SNDINTRF.O)"), std::string::npos) << o.text;
        EXPECT_NE(o.text.find("cpuintf  (KIVO.O) -> _cpuintf (OBJ/CPUTBL.O)"), std::string::npos) << o.text;
        EXPECT_NE(o.text.find("drivers  (KIVO.O) -> _drivers (OBJ/DRIVER.O)"), std::string::npos) << o.text;
        EXPECT_NE(o.text.find("emulator started; its entry returned " + kAllGood), std::string::npos) << o.text;
    }
}

TEST_F(CamsimLoadTest, ModulesAreReportedInLoadOrder) {
    const Output o = camsim("--camera dc265 --card-order name");
    // The expected order is not alphabetical, although the card lists its files by name:
    // KIVO/KIVO.O comes before CPU/ACC8.O. The order therefore has to come from the loader, not
    // from the directory.
    const char* order[] = {"KIVO/KIVO.O", "SOUND/DAC.O", "SOUND/PSG.O", "CPU/ACC8.O", "CPU/STK8.O", "OBJ/SNDINTRF.O",
                           "OBJ/CPUTBL.O", "DRIVER/BLIP.O", "DRIVER/ROCKS.O", "OBJ/DRIVER.O"};
    size_t at = 0;
    for (const char* m : order) {
        // Each search starts where the previous module was found, so a module reported too early
        // is not found again and fails the assertion. Searching from 0 would only prove that all
        // of them are present.
        const size_t next = o.text.find(std::string(m) + ": linked", at);
        ASSERT_NE(next, std::string::npos) << m << " after position " << at << "\n" << o.text;
        at = next;
    }
}

// Compares two routes from the same picture: the PNG that camsim writes from its LCD, and the
// source asset packed into a frame and rendered by the test helpers. Two cameras for each layout
// show that the picture follows the layout and not the model.
TEST_F(CamsimLoadTest, SplashPngIsTheRenderOfTheSourcePicture) {
    struct Case {
        const char* camera;
        Lcd lcd;
        const char* source;
    } cases[] = {{"dc265", Lcd::Kodak, "splash_kodak.png"}, {"dc290", Lcd::Kodak, "splash_kodak.png"},
                 {"hp-c500", Lcd::Dcam, "splash_dcam.png"}, {"dimage-ex", Lcd::Dcam, "splash_dcam.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        const std::string png = testkit::process_temp_dir() + "/camsim_load_" + c.camera + ".png";
        // Removes a file left by an earlier run, which could otherwise pass for this run's output.
        fs::remove(png);
        const Output o = camsim(std::string("--camera ") + c.camera + " --lcd " + png);
        ASSERT_EQ(o.status, 0) << o.text;
        Image shown, source;
        ASSERT_TRUE(read_png(png, shown.w, shown.h, shown.rgb)) << o.text;
        ASSERT_TRUE(read_png(std::string(SOURCE_DIR) + "/loader/assets/" + c.source, source.w, source.h, source.rgb));
        // The same layout must be given to the packing and to the rendering, since the byte order
        // in a group and the row geometry both depend on it.
        const Image expected = render_frame(frame_from_groups(picture_groups(source.rgb), c.lcd), c.lcd);
        EXPECT_EQ(shown.w, expected.w);
        EXPECT_EQ(shown.h, expected.h);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel data.
        EXPECT_TRUE(shown.rgb == expected.rgb);
        fs::remove(png);
    }
}

TEST_F(CamsimLoadTest, FirmwareWithoutCreateSymtblStartsNothing) {
    // The dc290 is a class whose table the loader otherwise rebuilds from the ROM image, so this
    // shows that the rebuild is not attempted when the firmware lacks the function.
    const Output o = camsim("--camera dc290 --no-firmware-symtbl");
    EXPECT_EQ(o.status, 1) << o.text;
    EXPECT_NE(o.text.find("symbol table: none"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("camera class: 1, class 1 (Kodak; no symbol table: the firmware has no CreateSymtbl)"),
              std::string::npos) << o.text;
    EXPECT_EQ(o.text.find("rebuilds"), std::string::npos) << o.text;
    // The same ten modules are still tried and reported, each as refused. Together with exit
    // status 1 this sets the case apart from a card with missing files, where the emulator starts
    // and the status is 0.
    EXPECT_NE(o.text.find("0 linked, 10 refused"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("emulator not started"), std::string::npos) << o.text;
}

TEST_F(CamsimLoadTest, AModuleThatCannotBeOpenedIsNamedAndAFileLocalEntryIsStarted) {
    // The card holds only a KIVO.O whose entry is file-local: every other module's open fails.
    const Output o = camsim("--camera dc265 --card " KIVO_LOCAL_ENTRY_CARD);
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("/B/SYSTEM/KIVO/OBJ/SNDINTRF.O: refused"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("refused: /B/SYSTEM/KIVO/OBJ/CPUTBL.O: cannot be opened"), std::string::npos) << o.text;
    // A refused module has to be reported by its path, not by a descriptor number.
    EXPECT_EQ(o.text.find("module on fd"), std::string::npos) << o.text;
    // 77 differs from the usual result, so it also shows that the entry of this card's KIVO.O ran.
    EXPECT_NE(o.text.find("emulator started; its entry returned 77"), std::string::npos) << o.text;
}

// Without a known class there is no picture to show, but that is no failure: the emulator still
// runs, the status is 0 and the requested PNG is not created. The file is removed first so that
// the last check cannot see an old one.
TEST_F(CamsimLoadTest, UnknownCameraHasNoSplash) {
    const std::string png = testkit::process_temp_dir() + "/camsim_load_none.png";
    fs::remove(png);
    const Output o = camsim("--vendor Nikon --product 'COOLPIX 990' --lcd " + png);
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("no LCD picture"), std::string::npos) << o.text;
    EXPECT_FALSE(fs::exists(png));
}

} // namespace
