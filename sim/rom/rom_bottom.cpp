// Host half of the ROM model: the fixed area at 0x800000, mapped once for the whole process,
// read-write and zero-filled (a fixed address can be mapped only once; each boot clears it). The process is built without position independence, so its image
// lies above this area and the address is free. On PowerPC, where module code reads the ROM's
// descriptor words at their camera address 0xFFE00004 itself, the page that holds them is
// mapped too (the address is free in the 32-bit address space a PowerPC program gets).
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

volatile uint32_t* fixed_descriptor() {
#if defined(__powerpc__) && !defined(__powerpc64__)
    constexpr uintptr_t kDescriptor = 0xFFE00004u, kPage = 0xFFE00000u, kBytes = 4096;
    static volatile uint32_t* const words = [] {
        void* want = reinterpret_cast<void*>(kPage);
        void* p = mmap(want, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                       -1, 0);
        if (p == MAP_FAILED) return static_cast<volatile uint32_t*>(nullptr);
        if (p != want) {
            munmap(p, kBytes);
            return static_cast<volatile uint32_t*>(nullptr);
        }
        return reinterpret_cast<volatile uint32_t*>(kDescriptor);
    }();
    return words;
#else
    return nullptr; // modules read romSymbolDescriptor
#endif
}

} // namespace sim::rom
