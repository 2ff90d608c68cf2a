// Layouts the camera's 32-bit data formats rely on: the host build must match the target's
// pointer size and the kernel's 16-byte symbol record.
#include <gtest/gtest.h>

#include <cstddef>

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"
#include "platform/mpc8xx.h"

TEST(PlatformLayout, PointersAreFourBytes) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
}

TEST(PlatformLayout, SymbolRecordIsSixteenBytes) {
    EXPECT_EQ(sizeof(SYMBOL), 16u);
    EXPECT_EQ(offsetof(SYMBOL, name), 4u);
    EXPECT_EQ(offsetof(SYMBOL, value), 8u);
    EXPECT_EQ(offsetof(SYMBOL, group), 12u);
    EXPECT_EQ(offsetof(SYMBOL, type), 14u);
}

TEST(PlatformLayout, DescriptorLiesInDualPortRam) {
    EXPECT_GE(IMMR_SMC2_TXBD, 0x2000);
    EXPECT_LT(IMMR_SMC2_TXBD + 8, IMMR_SIZE);
}
