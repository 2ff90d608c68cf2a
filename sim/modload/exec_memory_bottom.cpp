// Host half of the module linker: executable memory for the placed sections of a module.
// One anonymous read-write-execute mapping per module, released when the module goes.
#include <sys/mman.h>
#include <unistd.h>

#include "sim/modload/linker.h"

namespace sim::modload {

ExecMemory::~ExecMemory() {
    if (base_) munmap(base_, size_);
}

bool ExecMemory::allocate(size_t bytes) {
    if (base_) return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t rounded = (bytes + page - 1) / page * page;
    if (rounded == 0 || rounded < bytes) return false;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<uint8_t*>(p);
    size_ = rounded;
    return true;
}

} // namespace sim::modload
