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

// The camera model's LCD (default Kodak); set before the module runs.
void set_layout(Layout layout);
Layout layout();

// Everything back to power-on: no buffers, no snapshots, aligned blocks forgotten (freed).
void reset();

// The most recent snapshots, oldest first: at most kKeptSnapshots are kept (a program that
// switches buffers every frame would otherwise fill the host's memory); snapshot_count() counts
// every snapshot taken since reset().
constexpr size_t kKeptSnapshots = 16;
const std::vector<Snapshot>& snapshots();
size_t snapshot_count();
// Misuse the model saw (unknown block disposed, switch to a buffer it was not given, a frame
// buffer smaller than the layout's frame, ...), one line each.
const std::vector<std::string>& misuse();
size_t live_aligned_blocks();
// (block number, size) of every aligned block still held, in the order they were made.
std::vector<std::pair<unsigned, size_t>> live_aligned_block_list();
const void* displayed_buffer(); // null while disabled or after the displayed buffer was disposed
// Fault injection: the n-th aligned allocation from now on (1 = the next) fails; 0 clears it.
void fail_aligned_allocation(unsigned n);

// The snapshot as 8-bit RGB, png_width x png_height, rows top to bottom.
std::vector<uint8_t> to_rgb(const Snapshot& snapshot);
// The 8-bit RGB of one YCbCr sample (BT.601 studio range).
void ycbcr_to_rgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]);

// Writes the last snapshot to a PNG file (lcd_png_bottom.cpp). False with a reason when there is
// no snapshot or the file cannot be written; a failed write leaves no file behind.
bool write_last_snapshot_png(const std::string& path, std::string* error);
bool write_png(const std::string& path, const Snapshot& snapshot, std::string* error);

} // namespace sim::lcd

// The camera OS routines behind the service slots of platform/digita.h.
extern "C" {
int sim_MMNewAlignedPtr(uint32_t size, uint32_t alignment, void** block);
int sim_MMDisposePtr(void* block);
int sim_LMSetupBuffers(void* bufferA, void* bufferB, int flags);
int sim_LMEnableLCDController(void);
int sim_LMSwitchBuffer(void* buffer);
}

#endif
