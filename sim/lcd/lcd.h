// The camera's LCD controller and the camera OS's aligned memory, as the simulator models them.
//
// Aligned memory: MMNewAlignedPtr(size, alignment, &p) gives a block aligned as asked (a power
// of two, at least 16 bytes in practice), filled with the heap's fresh pattern and counted
// against the camera's free memory (sim/memory.h); MMDisposePtr(p) poisons and frees it. The
// model tracks every block, refuses a dispose of an unknown address, and reports both as misuse;
// a block still held at the end is one of Simulator::problems().
//
// LCD controller: LMSetupBuffers(a, b, 0) gives it two frame buffers, LMEnableLCDController()
// starts the display on buffer a, LMSwitchBuffer(x) shows x (one of the two). A snapshot of the
// displayed frame is taken on enable, on every switch while enabled, and just before a displayed
// buffer is disposed (the display then shows nothing). The frame layout is the camera model's:
//
//   Kodak  248832 bytes = 216 rows x 288 groups x 4 bytes
//   DCAM   172800 bytes = 240 rows x 180 groups x 4 bytes
//
// Pixel interpretation: every 4-byte group is two horizontally adjacent pixels of packed 4:2:2
// YCbCr (ITU-R BT.601 studio range): the Kodak LCD takes Cb Y0 Cr Y1 (UYVY), the DCAM LCD
// Y0 Cr Y1 Cb (YVYU). So a picture group (Cb, Y, Cr) is written (Cb, Y, Cr, Y) for Kodak and
// (Y, Cr, Y, Cb) for DCAM: one colour over both pixels. In square pixels the Kodak screen (4:3)
// shows every sample row twice (576 x 432), the DCAM screen (3:2) as it is (360 x 240).
// README.md, "The simulated LCD", says the same for asset authors.
#ifndef SIM_LCD_LCD_H
#define SIM_LCD_LCD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim::lcd {

enum class Layout { Kodak, Dcam };

struct Geometry {
    int rows;
    int groups;        // 4-byte groups a row
    size_t frame_bytes; // rows * groups * 4
    int png_width;     // square-pixel picture
    int png_height;
};
Geometry geometry(Layout layout);

enum class SnapshotReason { Enable, Switch, Dispose };

struct Snapshot {
    SnapshotReason reason;
    Layout layout;
    std::vector<uint8_t> frame; // frame_bytes of the layout; bytes the buffer lacks are 0
};

// The snapshots an LCD keeps: at most kKeptSnapshots, the most recent (a program that switches
// buffers every frame would otherwise fill the host's memory).
constexpr size_t kKeptSnapshots = 16;

// The snapshot as 8-bit RGB, png_width x png_height, rows top to bottom.
std::vector<uint8_t> to_rgb(const Snapshot& snapshot);
// The 8-bit RGB of one YCbCr sample (BT.601 studio range).
void ycbcr_to_rgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]);

// Writes a snapshot to a PNG file (lcd_png_bottom.cpp). False with a reason when the file
// cannot be written; a failed write leaves no file behind.
bool write_png(const std::string& path, const Snapshot& snapshot, std::string* error);

} // namespace sim::lcd

namespace sim {

class Kernel;
class Memory;

// The LCD controller and the aligned memory of one booted camera (Simulator::lcd()). Its blocks
// are freed when the camera is torn down.
class Lcd {
public:
    Lcd(Kernel& kernel, Memory& memory, lcd::Layout layout);
    ~Lcd();
    Lcd(const Lcd&) = delete;
    Lcd& operator=(const Lcd&) = delete;

    lcd::Layout layout() const { return layout_; } // the camera model's
    // The most recent snapshots, oldest first (at most lcd::kKeptSnapshots); snapshotCount()
    // counts every snapshot taken since boot.
    const std::vector<lcd::Snapshot>& snapshots() const { return snapshots_; }
    size_t snapshotCount() const { return snapshotsTaken_; }
    // Misuse the model saw (unknown block disposed, switch to a buffer it was not given, a frame
    // buffer smaller than the layout's frame, ...), one line each.
    const std::vector<std::string>& misuse() const { return misuse_; }
    size_t liveBlocks() const { return blocks_.size(); }
    // (block number, size) of every aligned block still held, in the order they were made.
    std::vector<std::pair<unsigned, size_t>> liveBlockList() const;
    const void* displayed() const { return displayed_; } // null while disabled or after the
                                                         // displayed buffer was disposed
    // Fault injection: the n-th aligned allocation from now on (1 = the next) fails; 0 clears it.
    void failAllocation(unsigned n) { failCountdown_ = n; }
    // Writes the last snapshot to a PNG file; false with a reason when there is none or the file
    // cannot be written.
    bool writeLastSnapshotPng(const std::string& path, std::string* error) const;

    // The camera OS services (platform/digita.h), called with the processor held.
    int newAligned(uint32_t size, uint32_t alignment, void** block);
    int dispose(void* block);
    int setupBuffers(void* a, void* b, int flags);
    int enable();
    int switchBuffer(void* buffer);

private:
    void takeSnapshot(lcd::SnapshotReason why);
    void checkFrameBuffer(void* b, const char* which);
    void reportMisuse(const std::string& line);
    void log(const std::string& line);
    std::string blockName(const void* p) const;
    std::string snapshotNote() const;

    Kernel& kernel_;
    Memory& memory_;
    lcd::Layout layout_;
    std::map<const void*, size_t> blocks_;          // aligned blocks and their sizes
    std::map<const void*, unsigned> blockNumber_;   // 1 for the first block of a boot, ...
    unsigned blocksMade_ = 0;
    void* bufferA_ = nullptr;
    void* bufferB_ = nullptr;
    bool enabled_ = false;
    void* displayed_ = nullptr;
    std::vector<lcd::Snapshot> snapshots_;
    size_t snapshotsTaken_ = 0;
    std::vector<std::string> misuse_;
    unsigned failCountdown_ = 0; // fault injection: fail when it reaches 1
};

} // namespace sim

// The camera OS routines behind the service slots of platform/digita.h: they act on the booted
// camera's LCD, and fail (-1) when no camera is booted.
extern "C" {
int sim_MMNewAlignedPtr(uint32_t size, uint32_t alignment, void** block);
int sim_MMDisposePtr(void* block);
int sim_LMSetupBuffers(void* bufferA, void* bufferB, int flags);
int sim_LMEnableLCDController(void);
int sim_LMSwitchBuffer(void* buffer);
}

#endif
