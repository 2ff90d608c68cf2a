// The kernel trace (see trace.h).
#include "sim/trace.h"

#include <cinttypes>

namespace sim {

// Records timestamped lines in two places: a small ring that takes every entry, and a growing list
// that stops at its capacity and counts the rest as dropped. The ring and the echo come before the
// keep test, so both work with keeping off. The queries lines() and matching() search the list
// alone, while tail() reads the ring.
void Trace::add(Time t, std::string text) {
    TraceEntry e{t, std::move(text)};
    ring_[added_++ % kTailLines] = e;
    if (echo_) {
        std::string line = format(e);
        std::fprintf(echo_, "%s\n", line.c_str());
    }
    if (!keep_) return;
    if (entries_.size() >= capacity_) {
        ++dropped_;
        return;
    }
    entries_.push_back(std::move(e));
}

std::vector<TraceEntry> Trace::tail() const {
    std::vector<TraceEntry> out;
    const std::size_t n = added_ < kTailLines ? added_ : kTailLines;
    // After 14 entries i runs from 2 to 13, reading slots 2 to 11 and then 0 and 1.
    for (std::size_t i = added_ - n; i < added_; ++i) out.push_back(ring_[i % kTailLines]);
    return out;
}

std::vector<std::string> Trace::lines(const std::string& filter) const {
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (filter.empty() || e.text.find(filter) != std::string::npos) out.push_back(e.text);
    return out;
}

std::vector<TraceEntry> Trace::matching(const std::string& prefix) const {
    std::vector<TraceEntry> out;
    for (const auto& e : entries_)
        if (e.text.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

std::string Trace::format(const TraceEntry& e) {
    char head[48];
    // Integer arithmetic truncates: time 22051 gives 0 seconds and 50002.
    uint64_t sec = e.time / 44100, frac = (e.time % 44100) * 100000 / 44100;
    std::snprintf(head, sizeof head, "%6" PRIu64 ".%05" PRIu64 "  ", sec, frac);
    return head + e.text;
}

} // namespace sim
