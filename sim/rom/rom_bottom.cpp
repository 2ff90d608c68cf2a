// Host half of the ROM model: the fixed area at 0x800000, mapped once for the whole process,
// read-write and zero-filled (a fixed address can be mapped only once; each boot clears it). The process is built without position independence, so its image
// lies above this area and the address is free.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "sim/rom/rom_image.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace sim::rom {

bool map_fixed_area(std::string* error) {
    static bool mapped = false;
    if (mapped) return true;
    void* want = reinterpret_cast<void*>(uintptr_t(kImageAddress));
    void* p = mmap(want, kFixedAreaBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || p != want) {
        const int e = errno;
        if (p != MAP_FAILED) munmap(p, kFixedAreaBytes);
        if (error) *error = std::string("cannot map the fixed area at 0x800000: ") + std::strerror(e);
        return false;
    }
    mapped = true;
    return true;
}

} // namespace sim::rom
