// The heap and the table of known memory (see memory.h), and the run-time library's malloc and
// free. The program image is found once through the host's loader (dl_iterate_phdr).
#include "sim/memory.h"

#include <link.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/kernel.h"
#include "sim/simulator.h"

namespace sim {

namespace {
// Hands out host heap blocks against a byte budget and tells which addresses belong to the
// simulation. An allocation is numbered, tested against the injected failure window and booked
// before host memory is taken and the block recorded by address; release finds that record, undoes
// the booking and frees the memory. Address lookups go through live blocks, added regions and the
// program's image segments, and known() asks the kernel about task stacks last. The C entry points
// use the booted camera's Memory.
struct ImageScan {
    std::vector<std::pair<uintptr_t, std::size_t>> segs;
};
int collectImage(dl_phdr_info* info, std::size_t, void* arg) {
    auto* scan = static_cast<ImageScan*>(arg);
    // The first object is the program itself; its segments hold statically linked code's data.
    if (info->dlpi_name && info->dlpi_name[0] != '\0') return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        // p_vaddr is relative to the load bias in dlpi_addr. p_memsz, unlike the file size, also
        // covers zero-initialised data.
        scan->segs.push_back({uintptr_t(info->dlpi_addr + ph.p_vaddr), std::size_t(ph.p_memsz)});
    }
    return 1;
}
} // namespace

Memory::Memory(Kernel& k, std::size_t limit) : k_(k), limit_(limit) {
    ImageScan scan;
    dl_iterate_phdr(collectImage, &scan);
    for (auto& s : scan.segs) image_.push_back({s.first, s.second, "image"});
}

Memory::~Memory() {
    for (auto& b : blocks_) std::free(reinterpret_cast<void*>(b.first));
}

void* Memory::allocate(std::size_t n) {
    // Counted before anything can fail, so failed attempts use up numbers too: if allocation 3
    // fails, the next block is 4.
    uint64_t nth = ++allocations_;
    if (failFrom_ && nth >= failFrom_ && nth < failTo_) {
        k_.log("fault: allocation " + std::to_string(nth) + " of " + std::to_string(n) +
               " bytes fails");
        return nullptr;
    }
    if (!charge(n)) {
        k_.log("malloc " + std::to_string(n) + " fails: " + std::to_string(limit_ - inUse_) +
               " bytes of the camera's " + std::to_string(limit_) + " free");
        return nullptr;
    }
    // A zero-byte request still takes one host byte, so it gets a non-null address of its own as
    // key in blocks_.
    void* p = std::malloc(n ? n : 1);
    if (!p) {
        uncharge(n);
        return nullptr;
    }
    std::memset(p, kFreshByte, n);
    HeapBlock b{nth, n, reinterpret_cast<uintptr_t>(p)};
    blocks_[b.address] = b;
    k_.log("malloc " + std::to_string(n) + " -> block " + std::to_string(nth));
    return p;
}

void Memory::release(void* p) {
    if (!p) return;
    auto it = blocks_.find(reinterpret_cast<uintptr_t>(p));
    if (it == blocks_.end()) {
        k_.misuse("free of a pointer that is not a live heap block (" +
                  describe(reinterpret_cast<uintptr_t>(p)) + ")");
        return;
    }
    k_.log("free block " + std::to_string(it->second.seq));
    // The size is read through the iterator, so the fill and the uncharge must come before the
    // erase.
    std::memset(p, kFreedByte, it->second.size);
    uncharge(it->second.size);
    blocks_.erase(it);
    std::free(p);
}

bool Memory::charge(std::size_t n) {
    // inUse_ never exceeds limit_, so this subtraction cannot wrap, whereas inUse_ + n could for a
    // huge n.
    if (n > limit_ - inUse_) return false;
    inUse_ += n;
    peak_ = std::max(peak_, inUse_);
    return true;
}

void Memory::uncharge(std::size_t n) { inUse_ -= std::min(n, inUse_); }

void Memory::failAllocation(uint64_t nth, uint64_t count) {
    if (nth == 0) {
        failFrom_ = failTo_ = 0;
        return;
    }
    // The window is [failFrom_, failTo_) and replaces any earlier one. With 5 allocations made,
    // nth 2 and count 3 give 7 and 10, so allocations 7, 8 and 9 fail.
    failFrom_ = allocations_ + nth;
    failTo_ = failFrom_ + count;
}

std::size_t Memory::outstandingBytes() const {
    std::size_t n = 0;
    for (auto& b : blocks_) n += b.second.size;
    return n;
}

std::vector<HeapBlock> Memory::outstandingBlocks() const {
    std::vector<HeapBlock> v;
    for (auto& b : blocks_) v.push_back(b.second);
    std::sort(v.begin(), v.end(), [](const HeapBlock& a, const HeapBlock& b) { return a.seq < b.seq; });
    return v;
}

void Memory::addRegion(const void* base, std::size_t size, const std::string& name) {
    regions_.push_back({reinterpret_cast<uintptr_t>(base), size, name});
}

void Memory::removeRegion(const void* base) {
    auto b = reinterpret_cast<uintptr_t>(base);
    for (auto it = regions_.begin(); it != regions_.end(); ++it)
        if (it->base == b) {
            regions_.erase(it);
            return;
        }
}

// Avoids forming a + n, which could wrap. In a 16-byte area, 4 bytes at offset 12 pass (12 <= 12)
// but 5 bytes do not (12 > 11).
static bool inside(uintptr_t a, std::size_t n, uintptr_t base, std::size_t size) {
    return a >= base && n <= size && a - base <= size - n;
}

bool Memory::known(uintptr_t addr, std::size_t n) const {
    // upper_bound gives the first block above addr. The one before it is the last to start at or
    // below addr and, as blocks do not overlap, the only one that can contain it.
    auto it = blocks_.upper_bound(addr);
    if (it != blocks_.begin()) {
        --it;
        if (inside(addr, n, it->first, it->second.size)) return true;
    }
    for (auto& r : regions_)
        if (inside(addr, n, r.base, r.size)) return true;
    for (auto& r : image_)
        if (inside(addr, n, r.base, r.size)) return true;
    return k_.onTaskStack(addr, n);
}

std::string Memory::describe(uintptr_t addr) const {
    char buf[96];
    auto it = blocks_.upper_bound(addr);
    if (it != blocks_.begin()) {
        --it;
        if (addr - it->first < std::max<std::size_t>(it->second.size, 1)) {
            std::snprintf(buf, sizeof buf, "heap block %" PRIu64 " + %zu", it->second.seq,
                          std::size_t(addr - it->first));
            return buf;
        }
    }
    for (auto& r : regions_)
        if (addr >= r.base && addr - r.base < r.size) {
            std::snprintf(buf, sizeof buf, "%s + 0x%zx", r.name.c_str(), std::size_t(addr - r.base));
            return buf;
        }
    for (auto& r : image_)
        if (addr >= r.base && addr - r.base < r.size) {
            std::snprintf(buf, sizeof buf, "image 0x%08zx", std::size_t(addr));
            return buf;
        }
    return "unknown address";
}

} // namespace sim

// ---- the run-time library's malloc and free ------------------------------------------------

// With no camera booted (unit tests of module code that run without a simulation) these are
// the host's own routines.
extern "C" void* sim_malloc(std::size_t n) {
    sim::Simulator* s = sim::current();
    return s ? s->memory().allocate(n) : std::malloc(n);
}

// Must see the same state as the matching malloc: a block taken from the host before a camera was
// booted is unknown to release(), which reports misuse and does not free it.
extern "C" void sim_free(void* p) {
    if (sim::Simulator* s = sim::current()) s->memory().release(p);
    else std::free(p);
}
