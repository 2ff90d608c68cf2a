// The loader entry on firmware without CreateSymtbl and EmptySymtbl: no system symbol table is
// made for any class, so no emulator module can link and the emulator is not started; the
// splash is shown and released all the same, and nothing is left allocated.
#include <gtest/gtest.h>

#include "tests/loader/sim_fixture.h"

namespace {

class NoFirmwareSymtblTest : public LoaderSimTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoFirmwareSymtblTest, NoTableNoEmulator) {
    sim::Config config;
    config.camera = GetParam();
    config.cardDir = KIVO_CARD;
    config.firmwareSymtbl = false;
    boot(config);
    int result = 0;
    camera().startApplication([&] { return result = entry(); });
    camera().run();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(vxSymTblPtr, nullptr) << "class 1 does not rebuild the table either";
    EXPECT_EQ(sysSymTbl, nullptr);
    const auto loads = camera().trace().lines("loadModule ");
    EXPECT_EQ(loads.size(), 10u);
    for (const auto& line : loads) EXPECT_NE(line.find(": refused"), std::string::npos) << line;
    EXPECT_EQ(camera().lcd().liveBlocks(), 0u);
    EXPECT_FALSE(camera().lcd().snapshots().empty()) << "the splash was shown";
    EXPECT_EQ(heap_blocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Classes, NoFirmwareSymtblTest, ::testing::Values("dc265", "dc290", "hp-c500"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
