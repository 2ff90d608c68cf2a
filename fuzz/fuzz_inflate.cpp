// Fuzz target: the loader's inflate on the compressed-data format (the method byte 8, a zlib
// stream, two check bytes). Each input runs twice: with the check bytes verified, as the loader
// reads its pictures and the ROM image, and with the check off, so that damaged streams reach
// the decompressor. The output area is a block of exactly (n - 3) x 100 bytes, the most that
// inflate may write; the bytes around it must stay untouched.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "loader/kivod.h"

namespace {
constexpr size_t kGuard = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t area = size >= 3 ? (size - 3) * 100 : 0;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(area + 2 * kGuard));
    for (int pass = 0; pass < 2; ++pass) {
        std::memset(block, 0xA5, area + 2 * kGuard);
        inflateCksum = pass == 0 ? 1 : 0;
        int rc = inflate(data, block + kGuard, int(size));
        fuzz::check(rc == 0 || rc == -1, "inflate returns 0 or -1");
        fuzz::counter_name = "streams decoded without error";
        if (rc == 0) ++fuzz::counter;
        for (size_t i = 0; i < kGuard; ++i) {
            fuzz::check(block[i] == 0xA5 && block[kGuard + area + i] == 0xA5,
                        "nothing written outside the output area");
        }
    }
    inflateCksum = 1;
    std::free(block);
    return 0;
}

namespace fuzz {
void inflate_seeds(std::vector<Bytes>& out); // fuzz_inflate_seeds.cpp (zlib's names clash with inflate)

const Target& target() {
    static const Target t{"fuzz_inflate", 8192, {".z"}, inflate_seeds, {{8, 0x78, 0x9C}, {0x78, 0x01}, {0x78, 0xDA}}};
    return t;
}
} // namespace fuzz
