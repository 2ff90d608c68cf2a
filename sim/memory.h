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
//
// Principle of operation. Module blocks come from an arena of the simulator's own (pages
// mapped for it, apart from the host's heap), and the book-keeping stays in host memory a
// module is not given: a module that writes outside its blocks damages nothing of the
// simulator's, and the fault report can be made. Every block lies between guard bytes
// (kGuardByte: 16 before it, 16 and its padding to 16 after it; blocks are aligned to 16);
// they are checked when the block is freed and at the end of every run. A freed block is
// filled with kFreedByte and kept out of use in a quarantine (the last kQuarantineBytes freed),
// so that a read after free sees 0xDD, a write after free is found when the block leaves the
// quarantine or at the end of the run, and a second free is known as one. Each fault (a guard
// damaged, a freed block written, a double free, a free of what is no block) is the module's:
// the calling task is suspended and the run ends with a report naming the block, its size,
// and where it was allocated and freed (module + offset + symbol).
#ifndef SIM_MEMORY_H
#define SIM_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Kernel;

constexpr unsigned char kFreshByte = 0xA5; // every byte of a new heap or aligned block
constexpr unsigned char kFreedByte = 0xDD; // every byte of a block as it is freed
constexpr unsigned char kGuardByte = 0xFD; // the bytes around every block
constexpr std::size_t kGuardBytes = 16;    // before a block; after it too, beyond its padding
constexpr std::size_t kQuarantineBytes = std::size_t(1) << 20; // freed blocks kept out of use
// The camera's free memory after boot: a DC260/DC290 has 8 MB of DRAM, of which the firmware,
// its buffers and the running application leave a few megabytes to a module.
constexpr std::size_t kDefaultHeapLimit = std::size_t(4) << 20;

struct HeapBlock {
    uint64_t seq; // 1 for the first allocation of a boot, 2 for the next, ...
    std::size_t size;
    uintptr_t address;
};

// A fault in a module's use of the heap: the reason (the first line of the report) and the
// lines about the block.
struct HeapFault {
    std::string what, details;
};

class Memory {
public:
    explicit Memory(Kernel& k, std::size_t limit = kDefaultHeapLimit);
    ~Memory(); // frees the blocks that are still outstanding
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // `caller`: the return address of the module's call, for reports (0: unknown).
    void* allocate(std::size_t n, uintptr_t caller = 0); // null when it does not fit or fails
    // Null is ignored. False when the free is a fault (a damaged block, a double free, a
    // pointer that is no block): reported through Kernel::serviceFault; the caller then parks
    // with Kernel::parkFaulted.
    bool release(void* p, uintptr_t caller = 0);
    // The guards of every live block and the fill of every freed block kept: the first damage
    // not reported before.
    bool check(HeapFault* fault) const;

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
    // A block and where it was allocated and freed (host memory: out of a module's reach).
    struct Record {
        HeapBlock block;
        uintptr_t allocatedFrom = 0, freedFrom = 0;
        std::string allocatedBy, freedBy; // task names
        uint64_t allocatedAt = 0, freedAt = 0;
        mutable bool reported = false; // its damage was reported at the end of a run
    };
    static std::size_t slotBytes(std::size_t n);
    uintptr_t takeSlot(std::size_t bytes);
    void giveSlot(uintptr_t slot, std::size_t bytes);
    // The first damaged byte of a block's guards (or, for a freed block, its fill); false if none.
    bool damaged(const Record& r, bool freed, HeapFault* fault) const;
    std::string history(const Record& r) const;
    bool fault(HeapFault f);

    Kernel& k_;
    std::map<uintptr_t, Record> blocks_;      // live blocks by address
    std::map<uintptr_t, Record> quarantine_;  // freed blocks kept out of use, by address
    std::vector<uintptr_t> quarantineOrder_;  // oldest first
    std::size_t quarantineHead_ = 0, quarantined_ = 0;
    std::vector<std::pair<uintptr_t, std::size_t>> chunks_; // the arena's pages
    std::map<uintptr_t, std::size_t> freeByAddress_;         // free spans of the arena
    std::set<std::pair<std::size_t, uintptr_t>> freeBySize_;
    std::vector<Region> regions_;
    std::vector<Region> image_;
    uint64_t allocations_ = 0;
    std::size_t limit_, inUse_ = 0, peak_ = 0;
    uint64_t failFrom_ = 0, failTo_ = 0;
};

} // namespace sim

#endif
