// Host side of the camera's memory: the pages of the module heap's arena, apart from the host's
// own heap, and the program's loaded image. The only memory file that touches the host's
// memory-mapping and loader interfaces.
#ifndef SIM_MEMORY_BOTTOM_H
#define SIM_MEMORY_BOTTOM_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sim::host {

// Fresh zeroed pages of at least `bytes`, readable and writable; null when the host refuses.
void* mapPages(std::size_t bytes);
void unmapPages(void* base, std::size_t bytes);
// The program's own loaded segments (base, size): the static data of statically linked code.
std::vector<std::pair<uintptr_t, std::size_t>> programSegments();

} // namespace sim::host

#endif
