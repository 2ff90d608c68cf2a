// The internal memory map (see immr.h), vxImmrGet and the register accessors.
#include "sim/immr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/fault_bottom.h"
#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/simulator.h"

#include "platform/mpc8xx.h"

namespace sim {

namespace {
// A store of module code into the read-only view, carried out as the accessor would.
void trappedStore(uintptr_t address, int width, uint32_t value) {
    // The address lies in the module's read-only view; Immr::store turns it into an offset, so a
    // trapped store takes the same path to the devices as immr_write. Without a current simulator
    // it is dropped.
    if (Simulator* s = current()) s->immr().store(reinterpret_cast<volatile void*>(address), width, value);
}
} // namespace

Immr::Immr(Kernel& k, Memory& m) : k_(k), m_(m) {
    if (!host::mapImmr(IMMR_SIZE, &views_)) {
        std::fprintf(stderr, "camsim: no memory for the internal memory map\n");
        std::abort();
    }
    // Kept apart from views_.module because peek and poke write through it, and the module's view
    // may be read-only.
    block_ = views_.simulator;
    m_.addRegion(block_, IMMR_SIZE, "immr");
    if (views_.module != block_) {
        m_.addRegion(views_.module, IMMR_SIZE, "immr");
        host::setStoreTrap(uintptr_t(views_.module), uintptr_t(views_.module) + IMMR_SIZE, trappedStore);
    }
}

// The trap and the regions go before the memory is unmapped, so neither outlives the addresses it
// names.
Immr::~Immr() {
    if (views_.module != block_) {
        host::setStoreTrap(0, 0, nullptr);
        m_.removeRegion(views_.module);
    }
    m_.removeRegion(block_);
    host::unmapImmr(&views_);
}

// Claims are searched in the order attached and the first match wins, so of two overlapping claims
// the earlier takes the store. The device is not owned and must outlive its use here.
void Immr::attach(uint32_t offset, uint32_t length, ImmrDevice* dev) {
    claims_.push_back({offset, length, dev});
}

// The offset is not checked: the caller keeps offset + width within the block. Any width but 1 or
// 2 counts as 4.
uint32_t Immr::peek(uint32_t off, int width) const {
    switch (width) {
    case 1: return block_[off];
    case 2: { uint16_t v; std::memcpy(&v, block_ + off, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, block_ + off, 4); return v; }
    }
}

void Immr::poke(uint32_t off, int width, uint32_t value) {
    switch (width) {
    case 1: block_[off] = uint8_t(value); break;
    case 2: { uint16_t v = uint16_t(value); std::memcpy(block_ + off, &v, 2); break; }
    default: std::memcpy(block_ + off, &value, 4); break;
    }
}

bool Immr::offsetOf(volatile void* addr, int width, uint32_t* off, const char* what) {
    auto a = reinterpret_cast<uintptr_t>(addr), b = reinterpret_cast<uintptr_t>(block_);
    const auto seen = reinterpret_cast<uintptr_t>(views_.module);
    if (a >= seen && a - seen < IMMR_SIZE) b = seen; // an address of module code's view
    // Testing a < b first keeps a - b from wrapping. With the 16 KB block and width 4 the last
    // offset accepted is 0x3FFC.
    if (a < b || a - b > uintptr_t(IMMR_SIZE - width)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%d outside the internal memory map (%s)", what, width * 8,
                      m_.describe(a).c_str());
        k_.misuse(buf);
        return false;
    }
    *off = uint32_t(a - b);
    // An unaligned access is recorded as misuse but still carried out; only one outside the map is
    // refused.
    if (*off % uint32_t(width)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%d at unaligned offset 0x%x", what, width * 8, unsigned(*off));
        k_.misuse(buf);
    }
    return true;
}

uint32_t Immr::load(volatile void* addr, int width) {
    uint32_t off;
    ++accesses_;
    if (!offsetOf(addr, width, &off, "immr_read")) return 0;
    return peek(off, width);
}

void Immr::store(volatile void* addr, int width, uint32_t value) {
    uint32_t off;
    ++accesses_;
    if (!offsetOf(addr, width, &off, "immr_write")) return;
    // Any overlap counts, not just a start inside the claim: with a claim of 2 bytes at 0x102, a
    // 4-byte store at 0x100 goes whole to that device, with offset 0x100. Nothing is poked here
    // then; the device must do it.
    for (auto& c : claims_)
        if (off < c.offset + c.length && off + uint32_t(width) > c.offset) {
            c.dev->store(off, width, value);
            return;
        }
    poke(off, width, value);
}

} // namespace sim

namespace {
sim::Immr* immr() {
    sim::Simulator* s = sim::current();
    return s ? &s->immr() : nullptr;
}
} // namespace

extern "C" void* vxImmrGet(void) {
    sim::Immr* m = immr();
    return m ? m->base() : nullptr;
}

// With no current simulator, reads give 0 and writes do nothing.
extern "C" uint8_t immr_read8(volatile void* a) { sim::Immr* m = immr(); return m ? uint8_t(m->load(a, 1)) : 0; }
extern "C" uint16_t immr_read16(volatile void* a) { sim::Immr* m = immr(); return m ? uint16_t(m->load(a, 2)) : 0; }
extern "C" uint32_t immr_read32(volatile void* a) { sim::Immr* m = immr(); return m ? m->load(a, 4) : 0; }
extern "C" void immr_write8(volatile void* a, uint8_t v) { if (sim::Immr* m = immr()) m->store(a, 1, v); }
extern "C" void immr_write16(volatile void* a, uint16_t v) { if (sim::Immr* m = immr()) m->store(a, 2, v); }
extern "C" void immr_write32(volatile void* a, uint32_t v) { if (sim::Immr* m = immr()) m->store(a, 4, v); }
