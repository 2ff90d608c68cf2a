// The LCD controller model and the camera OS's aligned memory of a booted camera. See lcd.h.
#include "sim/lcd/lcd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/digita.h"
#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/simulator.h"

// The service slots: each holds the address of the simulator's routine.
extern "C" {
// Carries out the LCD and aligned-memory calls of a booted camera and records what the display
// shows. A call through one of these slots reaches a C routine at the end, which runs an Lcd
// method between the kernel's enter() and leave(). Allocation and disposal keep two maps keyed by
// block address, one for sizes and one for numbers. The display calls set displayed_ and, while
// the controller is enabled, copy its bytes into snapshots, which to_rgb() turns into pixels.
// Buffers must be set up before the controller can be enabled or switched.
int (*MMNewAlignedPtr)(uint32_t, uint32_t, void**) = sim_MMNewAlignedPtr;
int (*MMDisposePtr)(void*) = sim_MMDisposePtr;
int (*LMSetupBuffers)(void*, void*, int) = sim_LMSetupBuffers;
int (*LMEnableLCDController)(void) = sim_LMEnableLCDController;
int (*LMSwitchBuffer)(void*) = sim_LMSwitchBuffer;
}

namespace sim::lcd {

// png_width is twice groups because a group holds two pixels. png_height must be a whole multiple
// of rows, since to_rgb() divides one by the other to get its row repeat.
Geometry geometry(Layout l) {
    if (l == Layout::Kodak) return Geometry{216, 288, 248832, 576, 432};
    return Geometry{240, 180, 172800, 360, 240};
}

void ycbcr_to_rgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]) {
    // BT.601 studio range in 16.16 fixed point: 1.164 = 76284/65536, 1.596 = 104595/65536,
    // 0.392 = 25690/65536, 0.813 = 53281/65536, 2.017 = 132186/65536.
    const int c = (int(y) - 16) * 76284, d = int(cb) - 128, e = int(cr) - 128;
    // Red takes only e and blue only d; green takes both. Example: (235, 128, 128) leaves c = 219
    // * 76284 = 16706196, about 254.9 after scaling, so each channel becomes 255.
    const int v[3] = {c + 104595 * e, c - 25690 * d - 53281 * e, c + 132186 * d};
    for (int i = 0; i < 3; ++i) {
        // Adding 32768, half of 65536, rounds to nearest. The clamp below is needed because the
        // result can leave the byte range: y = 255 with both chroma values at 128 gives 278.
        const int x = (v[i] + 32768) >> 16;
        rgb[i] = uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
    }
}

std::vector<uint8_t> to_rgb(const Snapshot& snap) {
    const Geometry g = geometry(snap.layout);
    std::vector<uint8_t> rgb(size_t(g.png_width) * g.png_height * 3);
    const int repeat = g.png_height / g.rows; // 2 for Kodak, 1 for DCAM
    for (int row = 0; row < g.rows; ++row) {
        for (int grp = 0; grp < g.groups; ++grp) {
            const uint8_t* q = snap.frame.data() + (size_t(row) * g.groups + grp) * 4;
            uint8_t y0, y1, cb, cr;
            if (snap.layout == Layout::Kodak) {
                cb = q[0], y0 = q[1], cr = q[2], y1 = q[3];
            } else {
                y0 = q[0], cr = q[1], y1 = q[2], cb = q[3];
            }
            for (int r = 0; r < repeat; ++r) {
                // Example for Kodak: row 1, r 1, grp 3 starts at pixel (1 * 2 + 1) * 576 + 6 =
                // 1734, which is byte 5202.
                uint8_t* out = rgb.data() + ((size_t(row) * repeat + r) * g.png_width + 2 * grp) * 3;
                ycbcr_to_rgb(y0, cb, cr, out);
                ycbcr_to_rgb(y1, cb, cr, out + 3);
            }
        }
    }
    return rgb;
}

} // namespace sim::lcd

namespace sim {

using lcd::Snapshot;
using lcd::SnapshotReason;

namespace {
constexpr uint32_t kMaxBlockBytes = 64u << 20;
}

Lcd::Lcd(Kernel& kernel, Memory& memory, lcd::Layout layout) : kernel_(kernel), memory_(memory), layout_(layout) {}

Lcd::~Lcd() {
    // Blocks still held when the camera goes are freed with it (Simulator::problems() lists them
    // before).
    for (auto& [p, n] : blocks_) std::free(const_cast<void*>(p));
}

std::vector<std::pair<unsigned, size_t>> Lcd::liveBlockList() const {
    std::vector<std::pair<unsigned, size_t>> v;
    for (auto& [p, n] : blocks_) v.push_back({blockNumber_.at(p), n});
    // The map iterates in address order, so sorting by block number is what restores the order of
    // allocation.
    std::sort(v.begin(), v.end());
    return v;
}

bool Lcd::writeLastSnapshotPng(const std::string& path, std::string* error) const {
    if (snapshots_.empty()) {
        if (error) *error = "the LCD showed nothing: no picture written";
        return false;
    }
    return lcd::write_png(path, snapshots_.back(), error);
}

void Lcd::takeSnapshot(SnapshotReason why) {
    if (!displayed_) return;
    Snapshot snap{why, layout_, std::vector<uint8_t>(lcd::geometry(layout_).frame_bytes, 0)};
    // Only the bytes of the block itself are read: a short buffer shows black beyond its end.
    auto it = blocks_.find(displayed_);
    // An address that is not a tracked block gives 0, so nothing is read through it and the frame
    // stays all zero.
    const size_t have = it == blocks_.end() ? 0 : std::min(it->second, snap.frame.size());
    std::memcpy(snap.frame.data(), displayed_, have);
    // Only the stored list is trimmed. snapshotsTaken_ goes on counting, so the numbers in the
    // trace keep rising after old snapshots are dropped.
    if (snapshots_.size() == lcd::kKeptSnapshots) snapshots_.erase(snapshots_.begin());
    snapshots_.push_back(std::move(snap));
    ++snapshotsTaken_;
}

// Kept here; the call's misuse reaches the kernel after its trace lines (service() below).
void Lcd::reportMisuse(const std::string& line) { misuse_.push_back(line); }

void Lcd::log(const std::string& line) { kernel_.log("LCD: " + line); }

// This only reports: setupBuffers() carries on with the buffer it was given. Null passes without a
// report, and a pointer into the middle of a block counts as unknown because the lookup needs its
// start address.
void Lcd::checkFrameBuffer(void* b, const char* which) {
    if (!b) return;
    auto it = blocks_.find(b);
    const size_t need = lcd::geometry(layout_).frame_bytes;
    if (it == blocks_.end())
        reportMisuse(std::string("LMSetupBuffers: buffer ") + which + " is not a block of MMNewAlignedPtr");
    else if (it->second < need)
        reportMisuse(std::string("LMSetupBuffers: buffer ") + which + " holds " + std::to_string(it->second) +
                     " bytes, the frame needs " + std::to_string(need));
}

std::string Lcd::blockName(const void* p) const {
    auto it = blockNumber_.find(p);
    return it == blockNumber_.end() ? std::string("an unknown block") : "block " + std::to_string(it->second);
}

std::string Lcd::snapshotNote() const { return " (snapshot " + std::to_string(snapshotsTaken_) + ")"; }

int Lcd::newAligned(uint32_t size, uint32_t alignment, void** block) {
    if (!block) {
        reportMisuse("MMNewAlignedPtr: no pointer to store the block in");
        return -1;
    }
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size > kMaxBlockBytes) {
        reportMisuse("MMNewAlignedPtr: bad size or alignment");
        *block = nullptr;
        return -1;
    }
    const std::string call = "MMNewAlignedPtr(" + std::to_string(size) + ", " + std::to_string(alignment) + ")";
    // Calls refused above do not count. With a countdown of 2, the first valid call lowers it to 1
    // and proceeds; the second reaches 0 and fails. It then stays 0, which means off.
    if (failCountdown_ && --failCountdown_ == 0) {
        *block = nullptr; // injected failure
        log(call + " fails (injected)");
        return -1;
    }
    const size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    // aligned_alloc is given a whole multiple of the alignment: 100 bytes at 16 become 112. A size
    // of 0 still takes one alignment unit, so it gets an address of its own.
    const size_t rounded = (size_t(size ? size : 1) + align - 1) / align * align;
    // The requested size is charged, not the rounded one; blocks_ stores the same figure so that
    // dispose() gives back exactly what was taken.
    if (!memory_.charge(size)) {
        *block = nullptr; // beyond the camera's free memory
        log(call + " fails: not enough free memory");
        return -1;
    }
    void* p = std::aligned_alloc(align, rounded);
    if (!p) {
        // The charge came first, so it must be undone when the host has no memory to give.
        memory_.uncharge(size);
        *block = nullptr;
        return -1;
    }
    // Like malloc's blocks: the camera gives memory as it finds it, never cleared.
    std::memset(p, kFreshByte, rounded);
    blocks_[p] = size;
    blockNumber_[p] = ++blocksMade_;
    *block = p;
    log(call + " gives " + blockName(p));
    memory_.addRegion(p, rounded, "aligned " + blockName(p));
    return 0;
}

int Lcd::dispose(void* block) {
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        reportMisuse("MMDisposePtr: not a block of MMNewAlignedPtr");
        return -1;
    }
    // The name is taken now because blockName() can no longer find the block once its number is
    // erased.
    const std::string name = blockName(block);
    if (enabled_ && displayed_ == block) {
        // This must come before the erase and the poisoning below: takeSnapshot() looks up the
        // size in blocks_ and copies the frame's last contents.
        takeSnapshot(SnapshotReason::Dispose);
        displayed_ = nullptr;
        log("displayed " + name + " disposed" + snapshotNote());
    } else {
        log("MMDisposePtr(" + name + ")");
    }
    // Forgetting the address makes enable() and switchBuffer() refuse the freed buffer until
    // setupBuffers() is called again.
    if (bufferA_ == block) bufferA_ = nullptr;
    if (bufferB_ == block) bufferB_ = nullptr;
    const size_t bytes = it->second;
    blocks_.erase(it);
    blockNumber_.erase(block);
    memory_.removeRegion(block);
    std::memset(block, kFreedByte, bytes);
    memory_.uncharge(bytes);
    std::free(block);
    return 0;
}

int Lcd::setupBuffers(void* a, void* b, int flags) {
    checkFrameBuffer(a, "a");
    // One buffer may serve as both; the test keeps a fault in it from being reported twice.
    if (b != a) checkFrameBuffer(b, "b");
    bufferA_ = a;
    bufferB_ = b;
    log("LMSetupBuffers(" + blockName(a) + ", " + blockName(b) + ", " + std::to_string(flags) + ")");
    // On a running display the new buffer a is shown at once, without another enable or switch.
    if (enabled_) {
        displayed_ = a;
        takeSnapshot(SnapshotReason::Switch);
        log("showing " + blockName(a) + snapshotNote());
    }
    return 0;
}

int Lcd::enable() {
    if (!bufferA_) {
        reportMisuse("LMEnableLCDController: no frame buffers set up");
        return -1;
    }
    enabled_ = true;
    // Enabling starts from buffer a, even if switchBuffer() chose b while the controller was
    // disabled.
    displayed_ = bufferA_;
    takeSnapshot(SnapshotReason::Enable);
    log("controller enabled, showing " + blockName(bufferA_) + snapshotNote());
    return 0;
}

int Lcd::switchBuffer(void* buffer) {
    // Null is tested separately because an unset or disposed buffer slot is itself null and would
    // otherwise match.
    if (!buffer || (buffer != bufferA_ && buffer != bufferB_)) {
        reportMisuse("LMSwitchBuffer: not one of the frame buffers set up");
        return -1;
    }
    displayed_ = buffer;
    if (enabled_) takeSnapshot(SnapshotReason::Switch);
    log("LMSwitchBuffer(" + blockName(buffer) + ")" + (enabled_ ? snapshotNote() : std::string(" while disabled")));
    return 0;
}

} // namespace sim

namespace {

// A camera OS call is a kernel-call boundary, like the other services; without a booted camera
// there is no LCD and the call fails.
template <typename F>
int service(F body) {
    sim::Simulator* s = sim::current();
    if (!s) return -1;
    s->kernel().enter();
    sim::Lcd& lcd = s->lcd();
    // Counted after enter(), which can let other tasks run and add misuse lines of their own; only
    // lines added from here on are passed to the kernel.
    const size_t misuseBefore = lcd.misuse().size();
    const int rc = body(lcd);
    for (size_t i = misuseBefore; i < lcd.misuse().size(); ++i) s->kernel().misuse(lcd.misuse()[i]);
    // A higher-priority task may run here before the caller continues, so the result is already
    // held in rc.
    s->kernel().leave();
    return rc;
}

} // namespace

extern "C" int sim_MMNewAlignedPtr(uint32_t size, uint32_t alignment, void** block) {
    // Capturing by reference is sound because service() runs the body before it returns, while the
    // arguments still exist.
    return service([&](sim::Lcd& l) { return l.newAligned(size, alignment, block); });
}
extern "C" int sim_MMDisposePtr(void* block) {
    return service([&](sim::Lcd& l) { return l.dispose(block); });
}
extern "C" int sim_LMSetupBuffers(void* a, void* b, int flags) {
    return service([&](sim::Lcd& l) { return l.setupBuffers(a, b, flags); });
}
extern "C" int sim_LMEnableLCDController(void) {
    return service([](sim::Lcd& l) { return l.enable(); });
}
extern "C" int sim_LMSwitchBuffer(void* buffer) {
    return service([&](sim::Lcd& l) { return l.switchBuffer(buffer); });
}
