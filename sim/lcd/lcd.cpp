// The LCD controller model and the camera OS's aligned memory. See lcd.h.
#include "sim/lcd/lcd.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/digita.h"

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
    void* buffer_a = nullptr;
    void* buffer_b = nullptr;
    bool enabled = false;
    void* displayed = nullptr;
    std::vector<Snapshot> snapshots;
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
    s.snapshots.push_back(std::move(snap));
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
const std::vector<std::string>& misuse() { return state().misuse; }
size_t live_aligned_blocks() {
    std::lock_guard<std::mutex> g(lock());
    return state().blocks.size();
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

extern "C" int sim_MMNewAlignedPtr(uint32_t size, uint32_t alignment, void** block) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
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
        return -1;
    }
    const size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    const size_t rounded = (size_t(size ? size : 1) + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    if (!p) {
        *block = nullptr;
        return -1;
    }
    std::memset(p, 0, rounded);
    s.blocks[p] = size;
    *block = p;
    return 0;
}

extern "C" int sim_MMDisposePtr(void* block) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    auto it = s.blocks.find(block);
    if (it == s.blocks.end()) {
        s.misuse.push_back("MMDisposePtr: not a block of MMNewAlignedPtr");
        return -1;
    }
    if (s.enabled && s.displayed == block) {
        take_snapshot(s, SnapshotReason::Dispose);
        s.displayed = nullptr;
    }
    if (s.buffer_a == block) s.buffer_a = nullptr;
    if (s.buffer_b == block) s.buffer_b = nullptr;
    s.blocks.erase(it);
    std::free(block);
    return 0;
}

extern "C" int sim_LMSetupBuffers(void* a, void* b, int /*flags*/) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    check_frame_buffer(s, a, "a");
    if (b != a) check_frame_buffer(s, b, "b");
    s.buffer_a = a;
    s.buffer_b = b;
    if (s.enabled) {
        s.displayed = a;
        take_snapshot(s, SnapshotReason::Switch);
    }
    return 0;
}

extern "C" int sim_LMEnableLCDController(void) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    if (!s.buffer_a) {
        s.misuse.push_back("LMEnableLCDController: no frame buffers set up");
        return -1;
    }
    s.enabled = true;
    s.displayed = s.buffer_a;
    take_snapshot(s, SnapshotReason::Enable);
    return 0;
}

extern "C" int sim_LMSwitchBuffer(void* buffer) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    if (!buffer || (buffer != s.buffer_a && buffer != s.buffer_b)) {
        s.misuse.push_back("LMSwitchBuffer: not one of the frame buffers set up");
        return -1;
    }
    s.displayed = buffer;
    if (s.enabled) take_snapshot(s, SnapshotReason::Switch);
    return 0;
}
