/* The main program of every GoogleTest program of the build. A test that cannot run its case
 * (a tool or a test folder missing) calls GTEST_SKIP; this main makes that visible to ctest:
 *   - a failure: exit status 1;
 *   - no failure but skips: exit status 77, which ctest reports as "Skipped" (SKIP_RETURN_CODE),
 *     after a list of what was skipped and why;
 *   - with CAMERA_TESTS_STRICT=1 in the environment (CI, scripts/test.sh --strict) a skip is a
 *     failure: nothing may be missing there. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSkipped = 77;

bool strict()
{
    const char* s = std::getenv("CAMERA_TESTS_STRICT");
    return s && *s && std::strcmp(s, "0") != 0;
}

/* "Suite.Name: reason" for every skipped test. */
std::vector<std::string> skipped_tests()
{
    std::vector<std::string> out;
    const testing::UnitTest* u = testing::UnitTest::GetInstance();
    for (int i = 0; i < u->total_test_suite_count(); i++) {
        const testing::TestSuite* suite = u->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); j++) {
            const testing::TestInfo* t = suite->GetTestInfo(j);
            const testing::TestResult* r = t->result();
            if (!t->should_run() || !r->Skipped()) {
                continue;
            }
            std::string why;
            for (int k = 0; k < r->total_part_count(); k++) {
                const testing::TestPartResult& p = r->GetTestPartResult(k);
                if (p.skipped() && p.message() && *p.message()) {
                    why = p.message();
                }
            }
            out.push_back(std::string(suite->name()) + "." + t->name() + (why.empty() ? "" : ": " + why));
        }
    }
    return out;
}

} /* namespace */

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (RUN_ALL_TESTS() != 0) {
        return 1;
    }
    const std::vector<std::string> skipped = skipped_tests();
    if (skipped.empty()) {
        return 0;
    }
    const bool fail = strict();
    std::fprintf(stderr, "%zu of %d tests skipped%s:\n", skipped.size(),
                 testing::UnitTest::GetInstance()->test_to_run_count(),
                 fail ? " (a failure: CAMERA_TESTS_STRICT is set, nothing may be missing)" : "");
    for (const std::string& s : skipped) {
        std::fprintf(stderr, "  skipped %s\n", s.c_str());
    }
    return fail ? 1 : kSkipped;
}
