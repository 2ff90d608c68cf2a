// The heap and the table of known memory (see memory.h), and the run-time library's malloc and
// free. The arena's pages and the program image come from memory_bottom.
#include "sim/memory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/kernel.h"
#include "sim/memory_bottom.h"
#include "sim/simulator.h"

namespace sim {

namespace {
// Slots start 16-aligned because chunks start on page boundaries and slotBytes() returns multiples
// of 16, so splitting and merging spans keeps the alignment. The front guard is also 16 bytes,
// which leaves the module's pointer aligned as well.
constexpr std::size_t kAlign = 16;
constexpr std::size_t kChunkBytes = std::size_t(1) << 20; // the arena grows by at least this

// Rounds n up to a multiple of a: roundUp(20, 16) is 35 / 16 * 16 = 32, and a multiple of a stays
// as it is. The sum must not overflow; allocate() rejects sizes above the heap limit before any
// get here.
std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

std::string seconds(uint64_t t) {
    char b[32];
    std::snprintf(b, sizeof b, "%.5f s", double(t) / double(kUnitsPerSecond));
    return b;
}
} // namespace

// The image segments are read once here, so known() and describe() can consult image_ without
// asking the host again.
Memory::Memory(Kernel& k, std::size_t limit) : k_(k), limit_(limit) {
    for (auto& s : host::programSegments()) image_.push_back({s.first, s.second, "image"});
}

// Unmapping whole chunks releases live, quarantined and free slots together, so no block is
// visited. Pointers a module still holds are invalid from here on.
Memory::~Memory() {
    for (auto& [base, bytes] : chunks_) host::unmapPages(reinterpret_cast<void*>(base), bytes);
}

// A block of n bytes takes its front guard, n bytes padded to 16, and the back guard.
std::size_t Memory::slotBytes(std::size_t n) { return kGuardBytes + roundUp(n, kAlign) + kGuardBytes; }

// Best fit: takes the smallest free span that is large enough, the lowest address among equals,
// and returns the unused tail to both free indexes. Returns 0 when the host maps no more pages.
// The two indexes must always describe the same spans.
uintptr_t Memory::takeSlot(std::size_t bytes) {
    auto it = freeBySize_.lower_bound({bytes, 0});
    if (it == freeBySize_.end()) {
        // A request for 1.5 MiB maps a 2 MiB chunk; a small one maps 1 MiB.
        const std::size_t chunk = std::max(kChunkBytes, roundUp(bytes, kChunkBytes));
        void* p = host::mapPages(chunk);
        if (!p) return 0;
        chunks_.push_back({reinterpret_cast<uintptr_t>(p), chunk});
        giveSlot(reinterpret_cast<uintptr_t>(p), chunk);
        // Searched again rather than using p directly, because giveSlot() may have merged the new
        // chunk with a free span next to it. The search now succeeds, since the chunk alone holds
        // the request.
        it = freeBySize_.lower_bound({bytes, 0});
    }
    const auto [size, base] = *it;
    freeBySize_.erase(it);
    freeByAddress_.erase(base);
    if (size > bytes) {
        freeByAddress_[base + bytes] = size - bytes;
        freeBySize_.insert({size - bytes, base + bytes});
    }
    return base;
}

// Puts a span back, merging it with free neighbours so that no two free spans touch. With [0x100,
// 0x140) and [0x180, 0x1c0) free, giving back 0x140 with 0x40 bytes leaves one span of 0xc0 bytes
// at 0x100. Each neighbour's old size entry is erased before the merged one goes in, or takeSlot()
// could hand out the same bytes twice.
void Memory::giveSlot(uintptr_t slot, std::size_t bytes) {
    auto next = freeByAddress_.lower_bound(slot);
    if (next != freeByAddress_.end() && slot + bytes == next->first) {
        bytes += next->second;
        freeBySize_.erase({next->second, next->first});
        next = freeByAddress_.erase(next);
    }
    if (next != freeByAddress_.begin()) {
        // next is the first free span after the slot, whether or not one was merged above, so the
        // span before it is the only candidate on the lower side.
        auto prev = std::prev(next);
        if (prev->first + prev->second == slot) {
            slot = prev->first;
            bytes += prev->second;
            freeBySize_.erase({prev->second, prev->first});
            freeByAddress_.erase(prev);
        }
    }
    freeByAddress_[slot] = bytes;
    freeBySize_.insert({bytes, slot});
}

void* Memory::allocate(std::size_t n, uintptr_t caller) {
    // Counted before any check, so a failed attempt uses up a number too: if allocation 3 fails,
    // the next block is number 4.
    uint64_t nth = ++allocations_;
    if (failFrom_ && nth >= failFrom_ && nth < failTo_) {
        k_.log("fault: allocation " + std::to_string(nth) + " of " + std::to_string(n) +
               " bytes fails");
        return nullptr;
    }
    // Only the n bytes asked for count against the camera's memory; guards and padding are the
    // simulator's own cost.
    if (n > limit_ || !charge(n)) {
        k_.log("malloc " + std::to_string(n) + " fails: " + std::to_string(limit_ - inUse_) +
               " bytes of the camera's " + std::to_string(limit_) + " free");
        return nullptr;
    }
    const std::size_t bytes = slotBytes(n);
    const uintptr_t slot = takeSlot(bytes);
    if (!slot) {
        // Undoes the charge made above, so a failure on the host side does not shrink the camera's
        // free memory.
        uncharge(n);
        k_.log("malloc " + std::to_string(n) + " fails: the host gives no memory");
        return nullptr;
    }
    auto* base = reinterpret_cast<unsigned char*>(slot);
    // The whole slot gets the guard pattern first and the user bytes are then overwritten, which
    // leaves the padding after an odd-sized block as part of its back guard.
    std::memset(base, kGuardByte, bytes);
    std::memset(base + kGuardBytes, kFreshByte, n);
    Record r;
    r.block = HeapBlock{nth, n, slot + kGuardBytes};
    r.allocatedFrom = caller;
    r.allocatedBy = k_.callerName();
    r.allocatedAt = k_.now();
    blocks_[r.block.address] = std::move(r);
    k_.log("malloc " + std::to_string(n) + " -> block " + std::to_string(nth));
    return base + kGuardBytes;
}

// Every line ends in a newline so that callers can append several histories. An empty freedBy
// marks a block that has not been freed.
std::string Memory::history(const Record& r) const {
    auto from = [&](uintptr_t a) { return a ? k_.addressText(a) : std::string("an unknown place"); };
    std::string h = "  heap block " + std::to_string(r.block.seq) + " of " + std::to_string(r.block.size) +
                    " bytes, allocated by " + r.allocatedBy + " at " + seconds(r.allocatedAt) + " from " +
                    from(r.allocatedFrom) + "\n";
    if (!r.freedBy.empty())
        h += "  freed by " + r.freedBy + " at " + seconds(r.freedAt) + " from " + from(r.freedFrom) + "\n";
    return h;
}

// Checks the front guard, then the back guard, then the fill if the block was freed, and describes
// only the first kind of damage found. A live block's contents are the module's own and are not
// checked.
bool Memory::damaged(const Record& r, bool freed, HeapFault* f) const {
    const auto* user = reinterpret_cast<const unsigned char*>(r.block.address);
    // The back guard starts right at byte n: a 20-byte block has 12 bytes of padding and 16 of
    // guard, so back is 28 and even a one-byte overrun shows.
    const std::size_t n = r.block.size, back = roundUp(n, kAlign) - n + kGuardBytes;
    auto firstOff = [](const unsigned char* p, std::size_t len, unsigned char want) -> long {
        for (std::size_t i = 0; i < len; ++i)
            if (p[i] != want) return long(i);
        return -1;
    };
    auto lastOff = [](const unsigned char* p, std::size_t len, unsigned char want) -> long {
        for (std::size_t i = len; i-- > 0;)
            if (p[i] != want) return long(i);
        return -1;
    };
    const std::string name = "heap block " + std::to_string(r.block.seq) + " of " + std::to_string(r.block.size) + " bytes";
    char b[160];
    // Index 0 is the byte furthest from the block, so index 12 is reported as byte -4.
    if (long i = firstOff(user - kGuardBytes, kGuardBytes, kGuardByte); i >= 0) {
        std::snprintf(b, sizeof b, "  the %zu guard bytes before it changed from byte -%zu on\n", kGuardBytes,
                      kGuardBytes - std::size_t(i));
        *f = {name + " written before its start", b};
        return true;
    }
    if (long i = lastOff(user + n, back, kGuardByte); i >= 0) {
        const long first = firstOff(user + n, back, kGuardByte);
        std::snprintf(b, sizeof b, "  the guard bytes after it changed at bytes +%zu to +%zu (the block ends at +%zu)\n",
                      n + std::size_t(first), n + std::size_t(i), n);
        *f = {name + " written past its end", b};
        return true;
    }
    if (freed)
        if (long i = firstOff(user, n, kFreedByte); i >= 0) {
            std::snprintf(b, sizeof b, "  byte +%ld of the freed block changed\n", i);
            *f = {"freed " + name + " written after it was freed", b};
            return true;
        }
    return false;
}

// Returns false in every case so that release() can report and return in one statement. Suspending
// the task is left to the caller, after the strings and records here have been destroyed.
bool Memory::fault(HeapFault f) {
    k_.serviceFault(f.what, f.details);
    return false;
}

bool Memory::release(void* p, uintptr_t caller) {
    if (!p) return true;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const std::string from = "  free called by " + k_.callerName() + " from " +
                             (caller ? k_.addressText(caller) : std::string("an unknown place")) + "\n";
    auto it = blocks_.find(addr);
    if (it == blocks_.end()) {
        auto q = quarantine_.find(addr);
        if (q != quarantine_.end())
            return fault({"heap block " + std::to_string(q->second.block.seq) + " of " +
                              std::to_string(q->second.block.size) + " bytes freed twice",
                          from + history(q->second)});
        // A pointer into a block (live or freed) names that block.
        std::string details = from;
        for (const auto* blocks : {&blocks_, &quarantine_}) {
            auto in = blocks->upper_bound(addr);
            if (in != blocks->begin() && addr - std::prev(in)->first < std::prev(in)->second.block.size)
                details += history(std::prev(in)->second);
        }
        char b[16];
        std::snprintf(b, sizeof b, "0x%08zx", std::size_t(addr));
        return fault({"free of " + std::string(b) + ", which is no heap block (" + describe(addr) + ")", details});
    }
    // The record leaves blocks_ before the guards are checked, so a damaged block is no longer
    // live and its slot does not return to the arena.
    Record r = std::move(it->second);
    blocks_.erase(it);
    uncharge(r.block.size);
    HeapFault f;
    if (damaged(r, false, &f)) {
        f.details += from + history(r);
        return fault(f);
    }
    r.freedFrom = caller;
    r.freedBy = k_.callerName();
    r.freedAt = k_.now();
    k_.log("free block " + std::to_string(r.block.seq));
    // Filled only after the guard check and only over the user bytes; the guards stay in place for
    // the second check when the block leaves quarantine.
    std::memset(p, kFreedByte, r.block.size);
    // Counts user bytes, without guards. A single block larger than kQuarantineBytes therefore
    // pushes out everything, itself included, in the loop below.
    quarantined_ += r.block.size;
    quarantineOrder_.push_back(addr);
    quarantine_[addr] = std::move(r);
    // The oldest freed blocks go back to the arena, each checked once more on its way.
    while (quarantined_ > kQuarantineBytes && quarantineHead_ < quarantineOrder_.size()) {
        // The address is still in quarantine_: its slot cannot be reused before it is given back,
        // so no newer block can have taken the same key.
        auto old = quarantine_.find(quarantineOrder_[quarantineHead_++]);
        const Record& o = old->second;
        if (damaged(o, true, &f)) {
            f.details += history(o);
            quarantine_.erase(old);
            return fault(f);
        }
        quarantined_ -= o.block.size;
        // Must come before the erase, since o refers into the map entry.
        giveSlot(o.block.address - kGuardBytes, slotBytes(o.block.size));
        quarantine_.erase(old);
    }
    // Consumed entries are dropped in bulk, once they exceed 4096 and make up over half the
    // vector, which keeps the cost per free small.
    if (quarantineHead_ > 4096 && quarantineHead_ * 2 > quarantineOrder_.size()) {
        quarantineOrder_.erase(quarantineOrder_.begin(), quarantineOrder_.begin() + long(quarantineHead_));
        quarantineHead_ = 0;
    }
    return true;
}

// Marks what it reports, so repeated calls walk through the damaged blocks one at a time until it
// returns false.
bool Memory::check(HeapFault* f) const {
    for (const auto* blocks : {&blocks_, &quarantine_})
        for (auto& [addr, r] : *blocks)
            if (!r.reported && damaged(r, blocks == &quarantine_, f)) {
                f->details += history(r);
                r.reported = true;
                return true;
            }
    return false;
}

// Compared by subtraction so that a huge n cannot wrap. This relies on inUse_ never exceeding
// limit_, which this check maintains.
bool Memory::charge(std::size_t n) {
    if (n > limit_ - inUse_) return false;
    inUse_ += n;
    peak_ = std::max(peak_, inUse_);
    return true;
}

// Clamped at zero, because a wrapped inUse_ would break the subtraction in charge().
void Memory::uncharge(std::size_t n) { inUse_ -= std::min(n, inUse_); }

void Memory::failAllocation(uint64_t nth, uint64_t count) {
    if (nth == 0) {
        failFrom_ = failTo_ = 0;
        return;
    }
    // The range is half open: after 5 allocations, failAllocation(2, 3) gives 7 and 10, so numbers
    // 7, 8 and 9 fail.
    failFrom_ = allocations_ + nth;
    failTo_ = failFrom_ + count;
}

std::vector<HeapBlock> Memory::outstandingBlocks() const {
    std::vector<HeapBlock> v;
    for (auto& b : blocks_) v.push_back(b.second.block);
    // The map is ordered by address, so sorting by number restores the order of allocation.
    std::sort(v.begin(), v.end(), [](const HeapBlock& a, const HeapBlock& b) { return a.seq < b.seq; });
    return v;
}

void Memory::addRegion(const void* base, std::size_t size, const std::string& name) {
    regions_.push_back({reinterpret_cast<uintptr_t>(base), size, name});
}

// Removes the first region with this base; an unknown base is ignored.
void Memory::removeRegion(const void* base) {
    auto b = reinterpret_cast<uintptr_t>(base);
    for (auto it = regions_.begin(); it != regions_.end(); ++it)
        if (it->base == b) {
            regions_.erase(it);
            return;
        }
}

// Avoids computing a + n, which could wrap. With size 16, eight bytes at offset 12 fail because 12
// > 16 - 8; testing n <= size first keeps that subtraction from wrapping.
static bool inside(uintptr_t a, std::size_t n, uintptr_t base, std::size_t size) {
    return a >= base && n <= size && a - base <= size - n;
}

// Quarantined blocks are left out, so a buffer that has been freed is not known memory even though
// its pages are still mapped.
bool Memory::known(uintptr_t addr, std::size_t n) const {
    auto it = blocks_.upper_bound(addr);
    if (it != blocks_.begin()) {
        --it;
        if (inside(addr, n, it->first, it->second.block.size)) return true;
    }
    for (auto& r : regions_)
        if (inside(addr, n, r.base, r.size)) return true;
    for (auto& r : image_)
        if (inside(addr, n, r.base, r.size)) return true;
    return k_.onTaskStack(addr, n);
}

std::string Memory::describe(uintptr_t addr) const {
    char buf[96];
    for (const auto* blocks : {&blocks_, &quarantine_}) {
        auto it = blocks->upper_bound(addr);
        if (it == blocks->begin()) continue;
        --it;
        // A zero-byte block is treated as one byte long here, so its own address still gets its
        // name.
        if (addr - it->first < std::max<std::size_t>(it->second.block.size, 1)) {
            std::snprintf(buf, sizeof buf, "%sheap block %" PRIu64 " + %zu", blocks == &blocks_ ? "" : "freed ",
                          it->second.block.seq, std::size_t(addr - it->first));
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
// the host's own routines. The return address names the module's call in reports.
extern "C" void* sim_malloc(std::size_t n) {
    // The return address has to be taken in this function; inside allocate() it would point back
    // here instead of into the module.
    sim::Simulator* s = sim::current();
    return s ? s->memory().allocate(n, reinterpret_cast<uintptr_t>(__builtin_return_address(0))) : std::malloc(n);
}

extern "C" void sim_free(void* p) {
    sim::Simulator* s = sim::current();
    // Follows the same test as sim_malloc(), so a pointer must be freed in the state it was
    // allocated in, with a camera booted or without one.
    if (!s) return std::free(p);
    // A faulty free parks the calling task for good here, where nothing is left to unwind.
    if (!s->memory().release(p, reinterpret_cast<uintptr_t>(__builtin_return_address(0))))
        s->kernel().parkFaulted();
}
