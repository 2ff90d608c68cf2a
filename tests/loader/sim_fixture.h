// Test fixture: a simulated camera booted for the loader's routines, and the loader's state put
// back to its initial values around every test (the routines keep their state in globals).
#ifndef TESTS_LOADER_SIM_FIXTURE_H
#define TESTS_LOADER_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loader/kivod.h"
#include "sim/lcd/lcd.h"
#include "sim/memory.h"
#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"
#include "sim/modload/symtab.h"
#include "sim/rom/rom_image.h"
#include "sim/simulator.h"
#include "tests/support/camera.h"

extern "C" SYMTAB_ID sysSymTbl;

class LoaderSimTest : public ::testing::Test {
protected:
    void SetUp() override { boot(sim::Config{}); }
    void TearDown() override { shut_down(); }

    void boot(const sim::Config& config) {
        shut_down();
        std::string error;
        ASSERT_TRUE(camera_.boot(config, &error)) << error;
    }
    void shut_down() {
        camera_.shut_down(); // releases the heap blocks, modules and tables the loader left behind
        camera_type = -1;
        inflateCksum = 1;
        symTblPtr = nullptr;
        vxSymTblPtr = nullptr;
        gLCD_splash_buffer = nullptr;
    }
    size_t heap_blocks() { return camera_.sim().memory().outstanding(); }
    void fail_next_malloc() { camera_.sim().memory().failAllocation(1); }
    sim::Simulator& camera() { return camera_.sim(); }

    testkit::Camera camera_;
};

#endif
