// The LCD controller model and the camera OS's aligned memory. See lcd.h.
#include "sim/lcd/lcd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/digita.h"
#include "sim/memory.h"
#include "sim/simulator.h"

// The service slots: each holds the address of the simulator's routine.
extern "C" {
int (*MMNewAlignedPtr)(uint32_t, uint32_t, void**) = sim_MMNewAlignedPtr;
int (*MMDisposePtr)(void*) = sim_MMDisposePtr;
int (*LMSetupBuffers)(void*, void*, int) = sim_LMSetupBuffers;
int (*LMEnableLCDController)(void) = sim_LMEnableLCDController;
int (*LMSwitchBuffer)(void*) = sim_LMSwitchBuffer;
}

namespace sim::lcd {
namespace {

constexpr uint32_t kMaxBlockBytes = 64u << 20;

struct State {
    Layout layout = Layout::Kodak;
    std::map<const void*, size_t> blocks; // aligned blocks and their sizes
    std::map<const void*, unsigned> block_number; // 1 for the first block of a boot, ...
    unsigned blocks_made = 0;
    void* buffer_a = nullptr;
    void* buffer_b = nullptr;
    bool enabled = false;
    void* displayed = nullptr;
    std::vector<Snapshot> snapshots;
    size_t snapshots_taken = 0;
    std::vector<std::string> misuse;
    unsigned fail_countdown = 0; // fault injection: fail when it reaches 1
};

std::mutex& lock() {
    static std::mutex m;
    return m;
}
State& state() {
    static State s;
    return s;
}

void take_snapshot(State& s, SnapshotReason why) {
    if (!s.displayed) return;
    Snapshot snap{why, s.layout, std::vector<uint8_t>(geometry(s.layout).frame_bytes, 0)};
    // Only the bytes of the block itself are read: a short buffer shows black beyond its end.
    auto it = s.blocks.find(s.displayed);
    const size_t have = it == s.blocks.end() ? 0 : std::min(it->second, snap.frame.size());
    std::memcpy(snap.frame.data(), s.displayed, have);
    if (s.snapshots.size() == kKeptSnapshots) s.snapshots.erase(s.snapshots.begin());
    s.snapshots.push_back(std::move(snap));
    ++s.snapshots_taken;
}

void check_frame_buffer(State& s, void* b, const char* which) {
    if (!b) return;
    auto it = s.blocks.find(b);
    const size_t need = geometry(s.layout).frame_bytes;
    if (it == s.blocks.end())
        s.misuse.push_back(std::string("LMSetupBuffers: buffer ") + which +
                           " is not a block of MMNewAlignedPtr");
    else if (it->second < need)
        s.misuse.push_back(std::string("LMSetupBuffers: buffer ") + which + " holds " +
                           std::to_string(it->second) + " bytes, the frame needs " +
                           std::to_string(need));
}

} // namespace

Geometry geometry(Layout l) {
    if (l == Layout::Kodak) return Geometry{216, 288, 248832, 576, 432};
    return Geometry{240, 180, 172800, 360, 240};
}

void set_layout(Layout l) {
    std::lock_guard<std::mutex> g(lock());
    state().layout = l;
}

Layout layout() {
    std::lock_guard<std::mutex> g(lock());
    return state().layout;
}

void reset() {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    for (auto& [p, n] : s.blocks) std::free(const_cast<void*>(p));
    const Layout keep = s.layout;
    s = State{};
    s.layout = keep;
}

const std::vector<Snapshot>& snapshots() { return state().snapshots; }
size_t snapshot_count() {
    std::lock_guard<std::mutex> g(lock());
    return state().snapshots_taken;
}
const std::vector<std::string>& misuse() { return state().misuse; }
size_t live_aligned_blocks() {
    std::lock_guard<std::mutex> g(lock());
    return state().blocks.size();
}
std::vector<std::pair<unsigned, size_t>> live_aligned_block_list() {
    std::lock_guard<std::mutex> g(lock());
    std::vector<std::pair<unsigned, size_t>> v;
    for (auto& [p, n] : state().blocks) v.push_back({state().block_number.at(p), n});
    std::sort(v.begin(), v.end());
    return v;
}
const void* displayed_buffer() {
    std::lock_guard<std::mutex> g(lock());
    return state().displayed;
}

void fail_aligned_allocation(unsigned n) {
    std::lock_guard<std::mutex> g(lock());
    state().fail_countdown = n;
}

void ycbcr_to_rgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]) {
    // BT.601 studio range in 16.16 fixed point: 1.164 = 76284/65536, 1.596 = 104595/65536,
    // 0.392 = 25690/65536, 0.813 = 53281/65536, 2.017 = 132186/65536.
    const int c = (int(y) - 16) * 76284, d = int(cb) - 128, e = int(cr) - 128;
    const int v[3] = {c + 104595 * e, c - 25690 * d - 53281 * e, c + 132186 * d};
    for (int i = 0; i < 3; ++i) {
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
                uint8_t* out = rgb.data() + ((size_t(row) * repeat + r) * g.png_width + 2 * grp) * 3;
                ycbcr_to_rgb(y0, cb, cr, out);
                ycbcr_to_rgb(y1, cb, cr, out + 3);
            }
        }
    }
    return rgb;
}

bool write_last_snapshot_png(const std::string& path, std::string* error) {
    Snapshot last;
    {
        std::lock_guard<std::mutex> g(lock());
        if (state().snapshots.empty()) {
            if (error) *error = "the LCD showed nothing: no picture written";
            return false;
        }
        last = state().snapshots.back();
    }
    return write_png(path, last, error);
}

} // namespace sim::lcd

using namespace sim::lcd;

namespace {

// What one service call tells the rest of the simulator, gathered under the model's lock and
// delivered after it: trace lines, misuse, and the frame memory device models may touch.
struct Outcome {
    std::vector<std::string> log;
    std::vector<std::string> misuse;
    const void* add_region = nullptr;
    size_t add_size = 0;
    std::string region_name;
    const void* remove_region = nullptr;
};

// A camera OS call is a kernel-call boundary, like the other services.
template <typename F>
int service(F body) {
    sim::Simulator* s = sim::current();
    if (s) s->kernel().enter();
    Outcome out;
    int rc;
    {
        std::lock_guard<std::mutex> g(lock());
        const size_t misuse_before = state().misuse.size();
        rc = body(state(), out);
        for (size_t i = misuse_before; i < state().misuse.size(); ++i) out.misuse.push_back(state().misuse[i]);
    }
    if (s) {
        for (const std::string& l : out.log) s->kernel().log("LCD: " + l);
        for (const std::string& m : out.misuse) s->kernel().misuse(m);
        if (out.remove_region) s->memory().removeRegion(out.remove_region);
        if (out.add_region) s->memory().addRegion(out.add_region, out.add_size, out.region_name);
        s->kernel().leave();
    }
    return rc;
}

std::string block_name(const State& s, const void* p) {
    auto it = s.block_number.find(p);
    return it == s.block_number.end() ? std::string("an unknown block")
                                      : "block " + std::to_string(it->second);
}

std::string snapshot_note(const State& s) { return " (snapshot " + std::to_string(s.snapshots_taken) + ")"; }

} // namespace

extern "C" int sim_MMNewAlignedPtr(uint32_t size, uint32_t alignment, void** block) {
    return service([&](State& s, Outcome& out) {
        if (!block) {
            s.misuse.push_back("MMNewAlignedPtr: no pointer to store the block in");
            return -1;
        }
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size > kMaxBlockBytes) {
            s.misuse.push_back("MMNewAlignedPtr: bad size or alignment");
            *block = nullptr;
            return -1;
        }
        if (s.fail_countdown && --s.fail_countdown == 0) {
            *block = nullptr; // injected failure
            out.log.push_back("MMNewAlignedPtr(" + std::to_string(size) + ", " + std::to_string(alignment) +
                              ") fails (injected)");
            return -1;
        }
        const size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
        const size_t rounded = (size_t(size ? size : 1) + align - 1) / align * align;
        sim::Simulator* sm = sim::current();
        if (sm && !sm->memory().charge(size)) {
            *block = nullptr; // beyond the camera's free memory
            out.log.push_back("MMNewAlignedPtr(" + std::to_string(size) + ", " + std::to_string(alignment) +
                              ") fails: not enough free memory");
            return -1;
        }
        void* p = std::aligned_alloc(align, rounded);
        if (!p) {
            if (sm) sm->memory().uncharge(size);
            *block = nullptr;
            return -1;
        }
        // Like malloc's blocks: the camera gives memory as it finds it, never cleared.
        std::memset(p, sim::kFreshByte, rounded);
        s.blocks[p] = size;
        s.block_number[p] = ++s.blocks_made;
        *block = p;
        out.log.push_back("MMNewAlignedPtr(" + std::to_string(size) + ", " + std::to_string(alignment) +
                          ") gives " + block_name(s, p));
        out.add_region = p;
        out.add_size = rounded;
        out.region_name = "aligned " + block_name(s, p);
        return 0;
    });
}

extern "C" int sim_MMDisposePtr(void* block) {
    return service([&](State& s, Outcome& out) {
        auto it = s.blocks.find(block);
        if (it == s.blocks.end()) {
            s.misuse.push_back("MMDisposePtr: not a block of MMNewAlignedPtr");
            return -1;
        }
        const std::string name = block_name(s, block);
        if (s.enabled && s.displayed == block) {
            take_snapshot(s, SnapshotReason::Dispose);
            s.displayed = nullptr;
            out.log.push_back("displayed " + name + " disposed" + snapshot_note(s));
        } else {
            out.log.push_back("MMDisposePtr(" + name + ")");
        }
        if (s.buffer_a == block) s.buffer_a = nullptr;
        if (s.buffer_b == block) s.buffer_b = nullptr;
        const size_t bytes = it->second;
        s.blocks.erase(it);
        s.block_number.erase(block);
        out.remove_region = block; // only compared as an address afterwards
        std::memset(block, sim::kFreedByte, bytes);
        if (sim::Simulator* sm = sim::current()) sm->memory().uncharge(bytes);
        std::free(block);
        return 0;
    });
}

extern "C" int sim_LMSetupBuffers(void* a, void* b, int flags) {
    return service([&](State& s, Outcome& out) {
        check_frame_buffer(s, a, "a");
        if (b != a) check_frame_buffer(s, b, "b");
        s.buffer_a = a;
        s.buffer_b = b;
        out.log.push_back("LMSetupBuffers(" + block_name(s, a) + ", " + block_name(s, b) + ", " +
                          std::to_string(flags) + ")");
        if (s.enabled) {
            s.displayed = a;
            take_snapshot(s, SnapshotReason::Switch);
            out.log.push_back("showing " + block_name(s, a) + snapshot_note(s));
        }
        return 0;
    });
}

extern "C" int sim_LMEnableLCDController(void) {
    return service([&](State& s, Outcome& out) {
        if (!s.buffer_a) {
            s.misuse.push_back("LMEnableLCDController: no frame buffers set up");
            return -1;
        }
        s.enabled = true;
        s.displayed = s.buffer_a;
        take_snapshot(s, SnapshotReason::Enable);
        out.log.push_back("controller enabled, showing " + block_name(s, s.buffer_a) + snapshot_note(s));
        return 0;
    });
}

extern "C" int sim_LMSwitchBuffer(void* buffer) {
    return service([&](State& s, Outcome& out) {
        if (!buffer || (buffer != s.buffer_a && buffer != s.buffer_b)) {
            s.misuse.push_back("LMSwitchBuffer: not one of the frame buffers set up");
            return -1;
        }
        s.displayed = buffer;
        if (s.enabled) take_snapshot(s, SnapshotReason::Switch);
        out.log.push_back("LMSwitchBuffer(" + block_name(s, buffer) + ")" +
                          (s.enabled ? snapshot_note(s) : std::string(" while disabled")));
        return 0;
    });
}
