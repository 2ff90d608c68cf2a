// Host half of the internal memory map (see immr_bottom.h).
#include "sim/immr_bottom.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sim::host {
namespace {

#if defined(__powerpc__) && !defined(__powerpc64__)
constexpr bool kTwoViews = true; // module code stores to the registers itself
#else
constexpr bool kTwoViews = false;
#endif

// A mapping of the file at an address aligned to `size` (the camera's map is aligned too).
uint8_t* mapAligned(int fd, std::size_t size, int prot) {
    void* area = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const uintptr_t a = uintptr_t(area), at = (a + size - 1) & ~uintptr_t(size - 1);
    void* p = mmap(reinterpret_cast<void*>(at), size, prot, MAP_SHARED | MAP_FIXED, fd, 0);
    if (p == MAP_FAILED) {
        munmap(area, 2 * size);
        return nullptr;
    }
    if (at > a) munmap(area, at - a);
    if (at + size < a + 2 * size) munmap(reinterpret_cast<void*>(at + size), a + 2 * size - (at + size));
    return static_cast<uint8_t*>(p);
}

} // namespace

bool mapImmr(std::size_t size, ImmrViews* v) {
    *v = ImmrViews{};
    v->size = size;
    if (!kTwoViews) {
        v->simulator = v->module = static_cast<uint8_t*>(std::aligned_alloc(size, size));
        if (!v->simulator) return false;
        std::memset(v->simulator, 0, size);
        return true;
    }
    const int fd = memfd_create("immr", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(size)) == 0;
    if (ok) v->simulator = mapAligned(fd, size, PROT_READ | PROT_WRITE);
    if (ok && v->simulator) v->module = mapAligned(fd, size, PROT_READ);
    close(fd); // the mappings keep the memory
    if (!v->simulator || !v->module) {
        unmapImmr(v);
        return false;
    }
    return true;
}

void unmapImmr(ImmrViews* v) {
    if (!kTwoViews) {
        std::free(v->simulator);
    } else {
        if (v->simulator) munmap(v->simulator, v->size);
        if (v->module) munmap(v->module, v->size);
    }
    *v = ImmrViews{};
}

} // namespace sim::host
