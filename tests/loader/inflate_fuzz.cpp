// Fuzz entry point of the loader's compressed-data decoder (libFuzzer's interface; the mutation
// test in inflate_test.cpp drives it in CI). The first byte chooses whether the check bytes are
// verified; the rest is one block, decoded into an area of exactly (n - 3) * 100 bytes, which is
// all that inflate may write.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/kivod.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 100000) return 0;
    inflateCksum = data[0] & 1;
    const std::vector<unsigned char> block(data + 1, data + size);
    const size_t n = block.size();
    std::vector<unsigned char> area(n >= 3 ? (n - 3) * 100 : 0);
    const int r = inflate(block.data(), area.empty() ? nullptr : area.data(), static_cast<int>(n));
    inflateCksum = 1;
    return r == 0 || r == -1 ? 0 : -1;
}
