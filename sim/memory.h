// The simulated camera's memory: the heap behind malloc/free (tracked block by block, with
// allocation failures injected on request) and the table of memory the simulator knows, which
// device models consult before they touch a guest address (the transmitter reports a buffer
// outside it as a bus error).
//
// Memory is handed out as a camera hands it out, not as a host does: a new block is filled with
// kFreshByte (never zero, so a module that forgets to clear memory goes wrong here as it would
// on a camera), a freed block is overwritten with kFreedByte before it goes back, and the heap
// holds at most `limit` bytes (the camera's free memory): malloc and the camera OS's aligned
// blocks both count against it, and an allocation that does not fit fails (null).
#ifndef SIM_MEMORY_H
#define SIM_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Kernel;

constexpr unsigned char kFreshByte = 0xA5; // every byte of a new heap or aligned block
constexpr unsigned char kFreedByte = 0xDD; // every byte of a block as it is freed
// The camera's free memory after boot: a DC260/DC290 has 8 MB of DRAM, of which the firmware,
// its buffers and the running application leave a few megabytes to a module.
constexpr std::size_t kDefaultHeapLimit = std::size_t(4) << 20;

struct HeapBlock {
    uint64_t seq; // 1 for the first allocation of a boot, 2 for the next, ...
    std::size_t size;
    uintptr_t address;
};

class Memory {
public:
    explicit Memory(Kernel& k, std::size_t limit = kDefaultHeapLimit);
    ~Memory(); // frees the blocks that are still outstanding
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    void* allocate(std::size_t n); // null when a failure is injected
    void release(void* p);         // null is ignored; an unknown pointer is misuse

    // Fault injection: the nth allocation from now (1 = the next one) fails, and so do the
    // `count` - 1 after it. 0 switches injection off.
    void failAllocation(uint64_t nth, uint64_t count = 1);
    uint64_t allocationCount() const { return allocations_; }

    // The camera's free memory. charge() books n bytes for a block handed out elsewhere (the
    // camera OS's aligned memory): false, and nothing booked, when they do not fit.
    std::size_t limit() const { return limit_; }
    std::size_t inUse() const { return inUse_; }
    std::size_t peakInUse() const { return peak_; }
    bool charge(std::size_t n);
    void uncharge(std::size_t n);

    std::size_t outstanding() const { return blocks_.size(); }
    std::size_t outstandingBytes() const;
    std::vector<HeapBlock> outstandingBlocks() const;

    // Further known memory (module sections, frame buffers, device memory).
    void addRegion(const void* base, std::size_t size, const std::string& name);
    void removeRegion(const void* base);
    // True when [addr, addr + n) lies inside one known area: a live heap block, a region,
    // the program's own image (static data of statically linked code) or a task's stack.
    bool known(uintptr_t addr, std::size_t n) const;
    // A name for an address that does not depend on where the host put things:
    // "heap block 3 + 16", "region immr + 0x2d60", "image 0x0804c000", "unknown".
    std::string describe(uintptr_t addr) const;

private:
    struct Region {
        uintptr_t base;
        std::size_t size;
        std::string name;
    };
    Kernel& k_;
    std::map<uintptr_t, HeapBlock> blocks_;
    std::vector<Region> regions_;
    std::vector<Region> image_;
    uint64_t allocations_ = 0;
    std::size_t limit_, inUse_ = 0, peak_ = 0;
    uint64_t failFrom_ = 0, failTo_ = 0;
};

} // namespace sim

#endif
