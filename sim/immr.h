// The processor's internal memory map (IMMR): a 16 KB host block standing for the registers
// (0x0000-0x1FFF) and the communication module's dual-port RAM (0x2000-0x3FFF), and the
// platform's register accessors. Register values live in the block in the processor's byte
// order, so a read is a plain load; every store goes through the device that claims the
// offsets, which sees it in order and with its width (write-1-to-clear registers and stores
// that start a transmitter behave exactly, even when the value written is the value read).
// Module code that stores to the registers with its own instructions (the PowerPC build, whose
// camera accessors are inline) sees a read-only view of the block: each of its stores reaches
// the device through the fault handler's store trap (immr_bottom.h).
#ifndef SIM_IMMR_H
#define SIM_IMMR_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/immr_bottom.h"

namespace sim {

class Kernel;
class Memory;

// A device model's side of the memory map.
struct ImmrDevice {
    virtual ~ImmrDevice() = default;
    // A store of `width` bytes (1, 2 or 4) at `offset`; the device decides what lands in memory.
    virtual void store(uint32_t offset, int width, uint32_t value) = 0;
};

class Immr {
public:
    Immr(Kernel& k, Memory& m);
    ~Immr();
    Immr(const Immr&) = delete;
    Immr& operator=(const Immr&) = delete;

    uint8_t* base() { return views_.module; } // vxImmrGet: the base module code sees
    void attach(uint32_t offset, uint32_t length, ImmrDevice* dev);

    // Plain access to the backing block (device models, tests). No device sees these.
    uint32_t peek(uint32_t offset, int width) const;
    void poke(uint32_t offset, int width, uint32_t value);

    // The accessors behind immr_read8/16/32 and immr_write8/16/32.
    uint32_t load(volatile void* addr, int width);
    void store(volatile void* addr, int width, uint32_t value);
    uint64_t accessCount() const { return accesses_; }

private:
    bool offsetOf(volatile void* addr, int width, uint32_t* off, const char* what);
    struct Claim {
        uint32_t offset, length;
        ImmrDevice* dev;
    };
    Kernel& k_;
    Memory& m_;
    host::ImmrViews views_;
    uint8_t* block_; // the simulator's read-write view
    std::vector<Claim> claims_;
    uint64_t accesses_ = 0;
};

} // namespace sim

#endif
