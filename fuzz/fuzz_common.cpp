// What every fuzz target links: the report of a failed check.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

namespace fuzz {
long counter = 0;
const char* counter_name = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "%s: check failed: %s\n", target().name, what);
    std::abort();
}
} // namespace fuzz
