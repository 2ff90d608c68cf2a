// The kernel trace: one line per kernel event (task switches, gives and takes, queue traffic,
// interrupts, device activity, misuse). Tests read it; `camsim --trace` prints it as it grows.
// Lines carry no host addresses or host timings, so one scenario always gives one trace.
#ifndef SIM_TRACE_H
#define SIM_TRACE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Time = uint64_t; // simulated time in units of 1/44100 s

struct TraceEntry {
    Time time;
    std::string text;
};

class Trace {
public:
    void add(Time t, std::string text);
    const std::vector<TraceEntry>& entries() const { return entries_; }
    // The texts alone, or only those that contain `filter`.
    std::vector<std::string> lines(const std::string& filter = "") const;
    // Entries whose text starts with `prefix`.
    std::vector<TraceEntry> matching(const std::string& prefix) const;
    void clear() { entries_.clear(); dropped_ = 0; }

    // Printing as the trace grows (camsim --trace).
    void setEcho(FILE* f) { echo_ = f; }
    // Keeping entries in memory (on by default); a long run may switch it off.
    void setKeep(bool keep) { keep_ = keep; }
    // At most 4,000,000 entries are kept; later ones are counted as dropped.
    std::size_t dropped() const { return dropped_; }

    // The last kTailLines entries added, oldest first, whether or not entries are kept.
    static constexpr std::size_t kTailLines = 12;
    std::vector<TraceEntry> tail() const;

    // "  12.34567  text": seconds with five decimals (truncated), then the text.
    static std::string format(const TraceEntry& e);

private:
    std::vector<TraceEntry> entries_;
    FILE* echo_ = nullptr;
    bool keep_ = true;
    std::size_t capacity_ = 4000000;
    std::size_t dropped_ = 0;
    TraceEntry ring_[kTailLines];
    std::size_t added_ = 0;
};

} // namespace sim

#endif
