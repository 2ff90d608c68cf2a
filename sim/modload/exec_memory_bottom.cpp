// Host half of the module linker: executable memory for the placed sections of a module.
// One anonymous read-write-execute mapping per module, released when the module goes.
// On PowerPC a module's calls of the firmware are relative branches that reach +-32 MB, as on
// the camera, whose loader places modules beside the firmware: the mapping is put just below
// the program's code when there is room there (the code of a static program is the firmware),
// and anywhere otherwise; the linker refuses any branch that still cannot reach its target.
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

#include "sim/modload/linker.h"

#if defined(__powerpc__) && !defined(__powerpc64__)
extern "C" char __executable_start[], etext[]; // the program's code, from the system linker
#endif

namespace sim::modload {
namespace {

void* map(void* where, size_t bytes, int extra) {
    return mmap(where, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | extra, -1, 0);
}

#if defined(__powerpc__) && !defined(__powerpc64__)
constexpr uintptr_t kReach = uintptr_t(1) << 25; // bl: a signed 26-bit byte displacement
constexpr uintptr_t kStep = 64 * 1024;

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

// A free place for `bytes` from which every byte of the program's code is within a branch's
// reach, searched downwards from just below the code (the space above it holds the program's
// data and its heap); null when there is none.
void* near_code(size_t bytes) {
    static std::mutex lock; // two cameras' threads may link at once in a test program
    std::lock_guard<std::mutex> hold(lock);
    const uintptr_t start = uintptr_t(__executable_start), end = uintptr_t(etext);
    if (bytes >= start || bytes >= kReach || end - start >= kReach - bytes) return nullptr;
    // The lowest byte of the block may lie as far below the end of the code as a branch reaches.
    const uintptr_t lowest = end > kReach ? end - kReach + kStep : 0;
    for (uintptr_t at = (start - bytes) & ~(kStep - 1); at >= lowest && at < start; at -= kStep) {
        // A kernel (or emulator) that does not know the flag treats the address as a hint and
        // may give another place: any place within reach will do.
        void* p = map(reinterpret_cast<void*>(at), bytes, MAP_FIXED_NOREPLACE);
        if (p == MAP_FAILED) continue;
        const uintptr_t got = uintptr_t(p);
        if (got >= lowest && got + bytes <= start + kReach && got + bytes > got) return p;
        munmap(p, bytes);
    }
    return nullptr;
}
#else
void* near_code(size_t) { return nullptr; } // a 32-bit relative call reaches every address
#endif

} // namespace

ExecMemory::~ExecMemory() {
    if (base_) munmap(base_, size_);
}

bool ExecMemory::allocate(size_t bytes) {
    if (base_) return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t rounded = (bytes + page - 1) / page * page;
    if (rounded == 0 || rounded < bytes) return false;
    void* p = near_code(rounded);
    if (!p) p = map(nullptr, rounded, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<uint8_t*>(p);
    size_ = rounded;
    return true;
}

} // namespace sim::modload
