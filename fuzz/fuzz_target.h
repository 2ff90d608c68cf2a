// The fuzz targets' common face. Every fuzz_<name>.cpp defines the libFuzzer entry point
// LLVMFuzzerTestOneInput and describes itself with fuzz::target(): its name, the largest input
// it takes, which corpus files it reads and the seeds and tokens it brings. The same file links
// either with libFuzzer or with the project's own replay-and-mutate driver (fuzz_driver.cpp).
#ifndef FUZZ_FUZZ_TARGET_H
#define FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

using Bytes = std::vector<uint8_t>;

struct Target {
    const char* name;
    size_t max_len;                       // inputs longer than this are cut
    std::vector<std::string> extensions;  // corpus files taken from folders ("" : every file)
    void (*seeds)(std::vector<Bytes>& out); // seeds the target makes itself (may be null)
    std::vector<Bytes> tokens;            // byte strings the mutator likes to insert
};

const Target& target();

// What a target counts beyond inputs (frames decoded, objects linked, ...): the driver prints it,
// so that a run shows it went deep and not only into refusals.
extern long counter;
extern const char* counter_name;

// A finding: the driver and libFuzzer both stop at abort(); the message says which check failed.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

inline Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

} // namespace fuzz

#endif
