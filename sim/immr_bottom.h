// Host half of the internal memory map: the memory behind the registers and the dual-port RAM.
// Where module code reaches the registers with its own plain loads and stores (the camera's
// accessors are inline instructions: the PowerPC build), the block is mapped twice: read-write
// for the simulator and its device models, read-only for module code (what vxImmrGet hands
// out); a store into the read-only view is carried out by the device models through the fault
// handler (fault_bottom.h, setStoreTrap). Elsewhere the module calls the accessor routines and
// one block serves both.
#ifndef SIM_IMMR_BOTTOM_H
#define SIM_IMMR_BOTTOM_H

#include <cstddef>
#include <cstdint>

namespace sim::host {

struct ImmrViews {
    uint8_t* simulator = nullptr; // read-write, aligned to the block's size
    uint8_t* module = nullptr;    // what module code sees: the same bytes (may be `simulator`)
    std::size_t size = 0;
};

// Maps a zero-filled block of `size` bytes (a power of two); false when the host refuses.
bool mapImmr(std::size_t size, ImmrViews* views);
void unmapImmr(ImmrViews* views);

} // namespace sim::host

#endif
