// Module loading on a booted camera: loadModule reading objects from the card on a simulated
// task, the firmware settings of the camera model, the ROM descriptor and the LCD set up at boot,
// and module memory known to the device models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/digita.h"
#include "platform/rom.h"
#include "sim/lcd/lcd.h"
#include "sim/files.h"
#include "sim/memory.h"
#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"
#include "sim/simulator.h"

#include <unistd.h>

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

namespace fs = std::filesystem;

class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        card = fs::temp_directory_path() / ("modload_card_" + std::to_string(getpid()));
        fs::create_directories(card);
        for (const char* m : {"module_a", "module_b", "module_missing"})
            fs::copy_file(std::string(FIXTURE_DIR) + "/" + m + ".o", card / (std::string(m) + ".o"),
                          fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove_all(card); }
    // A configuration whose module loader keeps quiet (the refusals are checked in the trace).
    static sim::Config quiet() {
        sim::Config c;
        c.moduleReport = [](const std::string&) {};
        return c;
    }
    fs::path card;
};

// Loads /B/<name> with loadModule as the loader module does; the module id.
MODULE_ID load(const char* name) {
    const std::string path = std::string("/B/") + name;
    const int fd = open(path.c_str(), 0, 0);
    if (fd < 0) return nullptr;
    MODULE_ID m = loadModule(fd, LOAD_ALL_SYMBOLS);
    close(fd);
    return m;
}

TEST_F(Camera, LoadModuleFromTheCardOnATask) {
    sim::Config c = quiet();
    c.cardDir = card.string();
    sim::Simulator camera(c);
    int result = -100;
    bool refused_b = false, refused_missing = false;
    camera.startApplication([&] {
        if (sim_CreateSymtbl() != OK) return -1; // the firmware's CreateSymtbl
        refused_b = load("module_b.o") == nullptr; // before A: refused
        refused_missing = load("MODULE~1.O") == nullptr; // module_missing.o under its FAT short name
        if (!load("module_a.o") || !load("module_b.o")) return -2;
        char* value = nullptr;
        SYM_TYPE type = 0;
        if (symFindByName(sysSymTbl, "entry", &value, &type) != OK) return -3;
        result = reinterpret_cast<int (*)(void)>(value)();
        return 0;
    });
    camera.run();
    EXPECT_EQ(result, 2148);
    EXPECT_TRUE(refused_b);
    EXPECT_TRUE(refused_missing);
    // The refusals name the missing symbols in the trace.
    const auto lines = camera.trace().lines("undefined symbols: missing_routine_one, missing_table_two");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(camera.card().openFiles(), 0u);
    EXPECT_EQ(sim_EmptySymtbl(), OK);
}

TEST_F(Camera, AFaultInModuleCodeSuspendsTheTaskAndEndsTheRunWithAReport) {
    std::vector<std::string> traces[2];
    for (auto& trace : traces) {
        sim::Simulator camera(quiet());
        std::string error;
        sim::LinkedModule* m = sim::link_module_file(std::string(FIXTURE_DIR) + "/module_fault.o", &error);
        ASSERT_NE(m, nullptr) << error;
        auto entry = reinterpret_cast<int (*)(void)>(m->symbol("entry"));
        bool lowRan = false;
        camera.startApplication([&] { return entry(); });
        camera.spawn("tLow", 200, [&] { return lowRan = true, 0; });
        const sim::RunResult r = camera.run();
        EXPECT_EQ(r.reason, sim::StopReason::Fault);
        EXPECT_NE(r.report.find("fault in task \"tApp\" (t1): SIGSEGV (bad memory access), the task is suspended"),
                  std::string::npos) << r.report;
        EXPECT_NE(r.report.find("module_fault.o + 0x"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("(.text + 0x"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(", in poke_counter + 0x"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("access to   0x00000000"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("LCD: controller enabled"), std::string::npos) << "the trace tail\n" << r.report;
        const auto tasks = camera.kernel().tasks();
        ASSERT_EQ(tasks.size(), 2u);
        EXPECT_TRUE(tasks[0].suspended);
        EXPECT_FALSE(tasks[0].ended);
        EXPECT_FALSE(lowRan) << "the run ends at the fault";
        trace = camera.trace().lines();
    }
    EXPECT_EQ(traces[0], traces[1]) << "the same scenario gives the same trace";
}

// Every misuse of the heap is the module's fault: the run ends with one report naming the
// block, its size, and where the module allocated and freed it; a read after free sees 0xDD.
TEST_F(Camera, HeapMisuseIsReportedAsTheModulesFault) {
    struct Case {
        int heapCase;
        const char* what; // null: the module runs to its end
        bool freed;       // the report says where the block was freed before
    } cases[] = {
        {1, "fault in task \"tApp\" (t1): heap block 1 of 16 bytes written before its start, the task is suspended\n"
            "  the 16 guard bytes before it changed from byte -1 on\n", false},
        {2, "heap block 1 of 16 bytes written past its end, the task is suspended\n"
            "  the guard bytes after it changed at bytes +16 to +31 (the block ends at +16)\n", false},
        {3, "heap block 1 of 16 bytes written past its end, the task is suspended\n"
            "  the guard bytes after it changed at bytes +16 to +19 (the block ends at +16)\n", false},
        {4, nullptr, false},
        {5, "heap block 1 of 16 bytes freed twice, the task is suspended\n", true},
        {6, ", which is no heap block (heap block 1 + 4), the task is suspended\n", false},
        {7, "fault found at the end of the run: freed heap block 1 of 16 bytes written after it was freed\n"
            "  byte +5 of the freed block changed\n", true},
        {8, "fault found at the end of the run: heap block 1 of 16 bytes written past its end\n", false},
    };
    for (const Case& k : cases) {
        const std::string name = "module_heap_" + std::to_string(k.heapCase) + ".o";
        SCOPED_TRACE(name);
        sim::Simulator camera(quiet());
        std::string error;
        sim::LinkedModule* m = sim::link_module_file(std::string(FIXTURE_DIR) + "/" + name, &error);
        ASSERT_NE(m, nullptr) << error;
        auto entry = reinterpret_cast<int (*)(void)>(m->symbol("entry"));
        int result = -1;
        camera.startApplication([&] { return result = entry(); });
        const sim::RunResult r = camera.run();
        if (!k.what) {
            EXPECT_EQ(r.reason, sim::StopReason::AllTasksEnded) << r.report;
            EXPECT_EQ(result, sim::kFreedByte);
            continue;
        }
        EXPECT_EQ(r.reason, sim::StopReason::Fault);
        EXPECT_NE(r.report.find(k.what), std::string::npos) << r.report;
        EXPECT_NE(r.report.find("heap block 1 of 16 bytes, allocated by tApp at 0.00000 s from 0x"),
                  std::string::npos) << r.report;
        EXPECT_NE(r.report.find(name + " + 0x"), std::string::npos) << r.report;
        EXPECT_NE(r.report.find(", in entry + 0x"), std::string::npos) << r.report;
        EXPECT_EQ(r.report.find("  freed by tApp at 0.00000 s from 0x") != std::string::npos, k.freed) << r.report;
    }
}

TEST_F(Camera, BootSetsUpTheFirmwareOfTheCameraModel) {
    struct Case {
        const char* camera;
        bool symtbl;
        sim::lcd::Layout layout;
    };
    for (const Case& k : {Case{"dc290", true, sim::lcd::Layout::Kodak},
                          Case{"hp-c500", false, sim::lcd::Layout::Dcam}}) {
        sim::Config c = quiet();
        c.camera = k.camera;
        c.firmwareSymtbl = k.symtbl;
        sim::Simulator camera(c);
        EXPECT_EQ(sim::find_export("CreateSymtbl", nullptr), k.symtbl) << k.camera;
        EXPECT_EQ(sim::find_export("EmptySymtbl", nullptr), k.symtbl) << k.camera;
        EXPECT_EQ(sysSymTbl, nullptr);
        EXPECT_EQ(camera.lcd().layout(), k.layout) << k.camera;
        EXPECT_EQ(rom_symbol_count, sim::firmware_exports().size());
        EXPECT_TRUE(camera.memory().known(rom_symbol_image, rom_symbol_image_length + 4));
        EXPECT_TRUE(camera.memory().known(ROM_SYMBOL_FIXED_AREA, ROM_SYMBOL_FIXED_AREA_BYTES));
        // A module's static data is memory the device models may be pointed at.
        std::string err;
        sim::LinkedModule* a = sim::link_module_file(std::string(FIXTURE_DIR) + "/module_a.o", &err);
        ASSERT_NE(a, nullptr) << err;
        EXPECT_TRUE(camera.memory().known(uintptr_t(a->symbol("a_table")), 32));
        // Frame buffers too, until they are disposed.
        void* frame = nullptr;
        ASSERT_EQ(MMNewAlignedPtr(172800, 16, &frame), 0);
        EXPECT_TRUE(camera.memory().known(uintptr_t(frame), 172800));
        EXPECT_EQ(MMDisposePtr(frame), 0);
        EXPECT_FALSE(camera.memory().known(uintptr_t(frame), 16));
        EXPECT_TRUE(camera.problems().empty());
    }
}

} // namespace
