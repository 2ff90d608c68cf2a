// Host side of the camera's memory (see memory_bottom.h). The program image is found through
// the host's loader (dl_iterate_phdr).
#include "sim/memory_bottom.h"

#include <link.h>
#include <sys/mman.h>

namespace sim::host {

void* mapPages(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmapPages(void* base, std::size_t bytes) { ::munmap(base, bytes); }

namespace {
int collectProgram(dl_phdr_info* info, std::size_t, void* arg) {
    auto* segs = static_cast<std::vector<std::pair<uintptr_t, std::size_t>>*>(arg);
    // The first object is the program itself.
    if (info->dlpi_name && info->dlpi_name[0] != '\0') return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) segs->push_back({uintptr_t(info->dlpi_addr + ph.p_vaddr), std::size_t(ph.p_memsz)});
    }
    return 1;
}
} // namespace

std::vector<std::pair<uintptr_t, std::size_t>> programSegments() {
    std::vector<std::pair<uintptr_t, std::size_t>> segs;
    dl_iterate_phdr(collectProgram, &segs);
    return segs;
}

} // namespace sim::host
