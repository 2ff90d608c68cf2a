/* A GoogleTest program for the check of the tests' main program (main_probe_check.sh): one test
 * that passes, and one that skips or fails as PROBE_MODE says (pass, skip, fail, skip+fail). */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string mode()
{
    const char* m = std::getenv("PROBE_MODE");
    return m ? m : "pass";
}

TEST(Probe, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Probe, DoesWhatTheModeSays)
{
    const std::string m = mode();
    if (m == "skip" || m == "skip+fail") {
        GTEST_SKIP() << "the probe's reason to skip";
    }
    EXPECT_NE(m, "fail");
}

TEST(Probe, FailsInSkipPlusFail) { EXPECT_NE(mode(), "skip+fail"); }

} /* namespace */
