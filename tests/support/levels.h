/* The decoder's host vector levels for tests that compare them with the camera's code: a block
 * run at one level (the default put back when the block ends, however it ends), and the levels
 * to run, those the processor lacks named for the test's skip. The camera's build has no level
 * but plain, so there is nothing to run or to skip there. Header only: for tests that link the
 * decoder.
 *
 *   std::string missing;
 *   for (int l : testkit::vector_levels(&missing)) {
 *       testkit::AtLevel at(l);
 *       ...
 *   }
 *   if (!missing.empty()) GTEST_SKIP() << missing;   // after the levels that did run */
#ifndef TESTS_SUPPORT_LEVELS_H
#define TESTS_SUPPORT_LEVELS_H

#include <string>
#include <vector>

#include "player/decoder/host_simd.h"

namespace testkit {

/* Runs the enclosing block at the given level: the default (the best the processor offers) is
 * put back on exit. offered() is false when the processor lacks the level (the block then runs
 * at the best below it). */
class AtLevel {
public:
    explicit AtLevel(int level) : level_(level), offered_(host_simd::limit(level) == level) {}
    ~AtLevel() { host_simd::limit(host_simd::kAvx2); }
    AtLevel(const AtLevel&) = delete;
    AtLevel& operator=(const AtLevel&) = delete;
    bool offered() const { return offered_; }
    int level() const { return level_; }
    const char* name() const { return host_simd::name(level_); }

private:
    int level_;
    bool offered_;
};

/* The levels above plain that this build has and the processor offers; *missing (when given)
 * says which the processor lacks, "" when none. */
inline std::vector<int> vector_levels(std::string* missing = nullptr)
{
    std::vector<int> run;
    std::string lacks;
#if defined(DECODER_HOST_PATHS)
    for (int l : {host_simd::kSse2, host_simd::kAvx2}) {
        AtLevel at(l);
        if (at.offered()) {
            run.push_back(l);
        } else {
            lacks += std::string(lacks.empty() ? "" : ", ") + at.name();
        }
    }
#endif
    if (missing) {
        *missing = lacks.empty() ? "" : "the processor lacks the host level(s) " + lacks + ": not compared";
    }
    return run;
}

} /* namespace testkit */

#endif
