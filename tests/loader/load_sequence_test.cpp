// The loader entry on the simulated camera with the fixture emulator on the card: the camera
// classes, the splash and symbol table each class gets, the load order and the three bindings
// (which the emulator's own entry checks and encodes in its result), directories missing, empty
// or listed in another order, names too long for the path buffer, a card without the emulator.
// The firmware's symbol-table services are present here (see firmware_services.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/rom.h"
#include "sim/files.h"
#include "tests/loader/kivo/kivo_result.h"
#include "tests/loader/sim_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

static std::string kivo_result_text(int r) {
    std::string t = "result " + std::to_string(r);
    if ((r & 0xFF000000) != KIVO_RESULT_TAG) return t + " (not the fixture emulator's)";
    t += ": " + std::to_string((r >> 8) & 0xFF) + " drivers";
    const char* names[] = {"sound bound", "cpu bound", "drivers bound", "cpu ran", "sound ran"};
    for (int b = 0; b < 5; ++b) t += std::string(", ") + ((r >> b) & 1 ? "" : "NOT ") + names[b];
    return t;
}

const std::string kDir = "/B/SYSTEM/KIVO/";
constexpr int kAllGood = KIVO_RESULT_TAG | (2 << 8) | KIVO_ALL_CHECKS;

Lines linked(const Lines& paths) {
    Lines v;
    for (const std::string& p : paths) v.push_back("loadModule " + p + ": linked");
    return v;
}

// The trace lines of loading paths in order, each linked unless `refused` names it.
Lines outcome(const Lines& paths, const std::set<std::string>& refused) {
    Lines v;
    for (const std::string& p : paths)
        v.push_back("loadModule " + p + (refused.count(p) ? ": refused" : ": linked"));
    return v;
}

class LoadSequenceTest : public LoaderSimTest {
protected:
    // Boots the camera with the card and runs the loader entry on the application task.
    int run_loader(sim::Config config, const std::string& card = KIVO_CARD) {
        config.cardDir = card;
        boot(config);
        if (order_) order_(camera());
        int result = 0;
        camera().startApplication([&] { return result = entry(); });
        const sim::RunResult r = camera().run();
        EXPECT_EQ(r.reason, sim::StopReason::AllTasksEnded) << r.report;
        return result;
    }
    Lines loads() { return camera().trace().lines("loadModule "); }
    // The camera paths of a folder's entries, in the order the card lists them (none for a
    // folder that is not there).
    Lines listed(const std::string& dir) {
        std::vector<sim::Card::Entry> entries;
        const std::string host = camera().card().resolve(dir.c_str());
        if (!host.empty()) camera().card().listing(host, &entries);
        Lines v;
        for (const auto& e : entries) v.push_back(dir + e.shown);
        return v;
    }
    // Everything of the card in the loader's order: the directories as the card lists them
    // (so that the tests hold under every card order).
    Lines full_order() {
        Lines v{kDir + "KIVO.O"};
        auto add = [&](const Lines& l) { v.insert(v.end(), l.begin(), l.end()); };
        add(listed(kDir + "OBJ/SOUND/"));
        add(listed(kDir + "OBJ/CPU/"));
        add({kDir + "OBJ/SNDINTRF.O", kDir + "OBJ/CPUTBL.O"});
        add(listed(kDir + "OBJ/DRIVER/"));
        add({kDir + "OBJ/DRIVER.O"});
        return v;
    }
    // A copy of the fixture card to change.
    std::string card_copy(const std::string& name) {
        const fs::path dst = fs::path(testkit::process_temp_dir()) / ("kivo_" + name);
        fs::remove_all(dst);
        fs::copy(KIVO_CARD, dst, fs::copy_options::recursive);
        return dst.string();
    }
    std::function<void(sim::Simulator&)> order_;
};

struct ClassCase {
    const char* camera;
    int type;
    enum Splash { None, Kodak, Dcam } splash;
    bool own_symtbl; // the loader rebuilds the table from ROM instead of calling CreateSymtbl
};

class CameraClassTest : public LoadSequenceTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(CameraClassTest, StartsTheEmulatorWithEveryBindingMade) {
    const ClassCase& c = GetParam();
    // Rows of the loader's table by the simulator's camera models, and texts of other cameras.
    sim::Config config;
    const std::string name = c.camera;
    auto texts = [&](const char* vendor, const char* product) {
        config.vendor = vendor;
        config.product = product;
    };
    if (name == "other-vendor") {
        texts("Nikon", "COOLPIX 990");
    } else if (name == "kodak-other") {
        texts("Eastman Kodak Company", "KODAK DC4800 DIGITAL CAMERA");
    } else if (name == "kodak-lower-case") { // differs from the DC265 row in letter case only
        texts("Eastman Kodak Company", "KODAK DC265 zoom DIGITAL CAMERA");
    } else if (name == "hp-other") {
        texts("Hewlett Packard", "HP PhotoSmart C600");
    } else if (name == "no-product") { // the product item cannot be read: an empty text
        config.camera = "dc265";
        config.productUnreadable = true;
    } else if (name == "no-vendor") {
        config.camera = "dc265";
        config.vendorUnreadable = true;
    } else {
        config.camera = c.camera;
    }
    EXPECT_EQ(run_loader(config), kAllGood) << kivo_result_text(kAllGood);
    EXPECT_EQ(camera_type, c.type);
    EXPECT_EQ(loads(), linked(full_order()));

    // The symbol table: the loader's own reconstruction sets vxSymTblPtr; either way the
    // table is gone again and the image buffer released before the emulator started.
    EXPECT_EQ(vxSymTblPtr != nullptr, c.own_symtbl);
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_EQ(symTblPtr, nullptr);

    // The splash frame was shown and released just before the emulator started.
    using R = sim::lcd::SnapshotReason;
    std::vector<R> reasons;
    for (const auto& s : camera().lcd().snapshots()) reasons.push_back(s.reason);
    if (c.splash == ClassCase::None) {
        EXPECT_TRUE(reasons.empty());
        EXPECT_EQ(gLCD_splash_buffer, nullptr);
    } else if (c.splash == ClassCase::Kodak) {
        EXPECT_EQ(reasons, (std::vector<R>{R::Enable, R::Dispose}));
    } else {
        EXPECT_EQ(reasons, (std::vector<R>{R::Enable, R::Switch, R::Dispose}));
    }
    EXPECT_EQ(camera().lcd().liveBlocks(), 0u);
    EXPECT_TRUE(camera().lcd().misuse().empty());
    // Everything the loader allocated was given back (the emulator allocates nothing).
    EXPECT_EQ(heap_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraClassTest,
    ::testing::Values(ClassCase{"dc265", 0, ClassCase::Kodak, false}, ClassCase{"dc290", 1, ClassCase::Kodak, true},
                      ClassCase{"kodak-other", 1, ClassCase::Kodak, true},
                      ClassCase{"dc220", 5, ClassCase::Kodak, false}, ClassCase{"dc260", 5, ClassCase::Kodak, false},
                      ClassCase{"hp-c500", 2, ClassCase::Dcam, false},
                      ClassCase{"dimage-ex", 3, ClassCase::Dcam, false},
                      ClassCase{"kodak-lower-case", 1, ClassCase::Kodak, true},
                      ClassCase{"no-product", 1, ClassCase::Kodak, true},
                      ClassCase{"no-vendor", -1, ClassCase::None, false},
                      ClassCase{"hp-other", -1, ClassCase::None, false},
                      ClassCase{"other-vendor", -1, ClassCase::None, false}),
    [](const ::testing::TestParamInfo<ClassCase>& i) {
        std::string n = i.param.camera;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST_F(LoadSequenceTest, DirectoriesAreLoadedInListingOrder) {
    order_ = [](sim::Simulator& s) {
        s.card().setDirectoryOrder(kDir + "OBJ/CPU/", {"STK8.O", "ACC8.O"});
        s.card().setDirectoryOrder(kDir + "OBJ/DRIVER/", {"ROCKS.O", "BLIP.O"});
    };
    EXPECT_EQ(run_loader({}), kAllGood);
    Lines order{kDir + "KIVO.O"};
    for (const std::string& p : listed(kDir + "OBJ/SOUND/")) order.push_back(p);
    for (const char* p : {"OBJ/CPU/STK8.O", "OBJ/CPU/ACC8.O", "OBJ/SNDINTRF.O", "OBJ/CPUTBL.O",
                          "OBJ/DRIVER/ROCKS.O", "OBJ/DRIVER/BLIP.O", "OBJ/DRIVER.O"})
        order.push_back(kDir + p);
    EXPECT_EQ(loads(), linked(order));
}

TEST_F(LoadSequenceTest, ClassOneUsesTheFixedAreaWhenTheHeapFails) {
    // The splash's temporary buffer is the first allocation, the symbol image buffer the second.
    order_ = [](sim::Simulator& s) { s.memory().failAllocation(2); };
    sim::Config config;
    config.camera = "dc290";
    EXPECT_EQ(run_loader(config), kAllGood);
    EXPECT_EQ(loads(), linked(full_order()));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(symTblPtr), ROM_SYMBOL_FIXED_AREA) << "kept after the teardown";
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_EQ(heap_blocks(), 0u);
}

TEST_F(LoadSequenceTest, MissingDirectoryIsSkippedAndTheSequenceGoesOn) {
    const std::string card = card_copy("no_sound");
    fs::remove_all(fs::path(card) / "SYSTEM/KIVO/OBJ/SOUND");
    // Without sound cores SNDINTRF.O cannot link, so sndintf stays unbound; the rest runs.
    const int result = run_loader({}, card);
    EXPECT_EQ(result, KIVO_RESULT_TAG | (2 << 8) | KIVO_CPU_BOUND | KIVO_DRIVERS_BOUND | KIVO_CPU_RAN)
        << kivo_result_text(result);
    EXPECT_EQ(loads(), outcome(full_order(), {kDir + "OBJ/SNDINTRF.O"}));
    EXPECT_EQ(camera().card().openDirectories(), 0u);
    EXPECT_EQ(camera().card().openFiles(), 0u);
}

TEST_F(LoadSequenceTest, EmptyDirectoryLoadsNothing) {
    const std::string card = card_copy("no_games");
    for (const char* game : {"BLIP.O", "ROCKS.O"}) fs::remove(fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER" / game);
    // DRIVER.O names the games and cannot link: drivers stays null.
    const int result = run_loader({}, card);
    EXPECT_EQ(result, KIVO_RESULT_TAG | KIVO_SOUND_BOUND | KIVO_CPU_BOUND) << kivo_result_text(result);
    EXPECT_EQ(loads(), outcome(full_order(), {kDir + "OBJ/DRIVER.O"}));
}

TEST_F(LoadSequenceTest, EntryWhosePathDoesNotFitIsPassedOver) {
    const std::string card = card_copy("long_name");
    // "/B/SYSTEM/KIVO/OBJ/DRIVER/" is 26 bytes: with a NUL, a name of 81 bytes is the most that fits.
    const std::string fits(81, 'F'), too_long(82, 'L');
    fs::copy_file(fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER/BLIP.O", fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER" / fits);
    fs::copy_file(fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER/BLIP.O", fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER" / too_long);
    order_ = [&](sim::Simulator& s) { s.card().setDirectoryOrder(kDir + "OBJ/DRIVER/", {too_long, "BLIP.O", fits, "ROCKS.O"}); };
    // Such names arise only on a card shown with host names: FAT short names are short.
    sim::Config config;
    config.longNames = true;
    EXPECT_EQ(run_loader(config, card), kAllGood);
    Lines order = full_order();
    const auto too_long_at = std::find(order.begin(), order.end(), kDir + "OBJ/DRIVER/" + too_long);
    ASSERT_NE(too_long_at, order.end());
    order.erase(too_long_at);
    EXPECT_EQ(loads(), linked(order));
}

TEST_F(LoadSequenceTest, TheDriversPointerBindsToTheGlobalTableNotAnEarlierFileLocalOne) {
    // A game module loaded in the driver step, before DRIVER.O, keeps a file-local _drivers:
    // the binding after DRIVER.O must take DRIVER.O's global table (2 games), not that one.
    const std::string card = card_copy("shadow");
    fs::copy_file(KIVO_SHADOW, fs::path(card) / "SYSTEM/KIVO/OBJ/DRIVER/SHADOW.O");
    const int result = run_loader({}, card);
    EXPECT_EQ(result, kAllGood) << kivo_result_text(result);
    uint32_t local_table = 0, global_table = 0, pointer = 0;
    camera().modules().forEach([&](const sim::modload::LinkedImage& m) {
        for (const auto& sym : m.symbols) {
            if (m.name.find("SHADOW.O") != std::string::npos && sym.name == "_drivers") local_table = sym.address;
            if (m.name == kDir + "OBJ/DRIVER.O" && sym.name == "_drivers") global_table = sym.address;
            if (m.name == kDir + "KIVO.O" && sym.name == "drivers") pointer = sym.address;
        }
    });
    ASSERT_NE(local_table, 0u) << "SHADOW.O was loaded with its file-local table";
    ASSERT_NE(global_table, 0u);
    ASSERT_NE(pointer, 0u);
    uint32_t bound = 0;
    std::memcpy(&bound, reinterpret_cast<const void*>(uintptr_t(pointer)), sizeof bound);
    EXPECT_EQ(bound, global_table);
    EXPECT_NE(bound, local_table);
}

TEST_F(LoadSequenceTest, NoEmulatorOnTheCard) {
    const std::string card = card_copy("no_core");
    fs::remove(fs::path(card) / "SYSTEM/KIVO/KIVO.O");
    sim::Config config;
    config.camera = "dc290"; // class 1: the loader's own table is torn down all the same
    EXPECT_EQ(run_loader(config, card), -1) << "no entry: the emulator is not started";
    // The core cannot be opened; what needs it cannot link; the rest loads.
    Lines order = full_order();
    order.erase(order.begin()); // KIVO.O, which is not there
    Lines expected{"loadModule " + kDir + "KIVO.O: refused"}; // named by the path it could not open
    for (const std::string& l : outcome(order, {kDir + "OBJ/SOUND/PSG.O", kDir + "OBJ/CPU/ACC8.O", kDir + "OBJ/CPU/STK8.O",
                                                kDir + "OBJ/SNDINTRF.O", kDir + "OBJ/CPUTBL.O"}))
        expected.push_back(l);
    EXPECT_EQ(loads(), expected);
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_EQ(heap_blocks(), 0u);
    EXPECT_EQ(camera().lcd().liveBlocks(), 0u) << "the splash frame is released";
}

TEST_F(LoadSequenceTest, LoadDirectoryLoadsEveryEntry) {
    sim::Config config;
    config.cardDir = KIVO_CARD;
    boot(config);
    int result = 0;
    camera().startApplication([&] {
        sim_CreateSymtbl();
        Load_Directory("/B/SYSTEM/KIVO/");
        Load_Directory("/B/SYSTEM/KIVO/OBJ/CPU/");
        Load_Directory("/B/NO/SUCH/");
        return result = 0;
    });
    camera().run();
    // KIVO.O links; "OBJ" is a directory, which the loader passes to loadModule like any entry.
    Lines expected = outcome(listed(kDir), {kDir + "OBJ"});
    for (const std::string& l : linked(listed(kDir + "OBJ/CPU/"))) expected.push_back(l);
    EXPECT_EQ(loads(), expected);
}

} // namespace
