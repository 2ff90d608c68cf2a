// The simulated camera under the song-information tests (see camera_services.h).
#include "tests/songinfo/camera_services.h"

#include <map>
#include <memory>

#include "sim/files.h"
#include "sim/memory.h"
#include "sim/simulator.h"
#include "tests/support/camera.h"

namespace camera {

namespace {
testkit::Camera g_camera;
// Index of the first trace entry that counts. LargestRequest and HeapSinceMark both start their
// scan here, so moving it starts both measurements afresh.
size_t g_traceMark = 0;
// Set by Boot and null again after Shutdown. The accounting and failure functions go through it,
// so they may be called only between the two.
sim::Simulator* g_sim = nullptr;
}

void Boot(const std::string& cardDir) {
    sim::Config c;
    c.cardDir = cardDir;
    c.keepSamples = false;
    g_camera.boot(c);
    g_sim = &g_camera.sim();
    g_traceMark = 0;
}

void Shutdown() {
    g_camera.shut_down();
    g_sim = nullptr;
}

void On(const std::function<void()>& fn) { g_camera.on(fn); }

long Outstanding() { return (long)g_sim->memory().outstanding(); }

size_t LargestRequest() {
    size_t largest = 0;
    const auto& entries = g_sim->trace().entries();
    for (size_t i = g_traceMark; i < entries.size(); i++) {
        const std::string& t = entries[i].text;
        // The size starts after the 7 characters of "malloc ", and stoul stops at the first
        // character that is no digit.
        if (t.rfind("malloc ", 0) == 0) largest = std::max<size_t>(largest, std::stoul(t.substr(7)));
        // A refused allocation is traced as a fault, with its size after " of ". Counting it keeps
        // a huge request visible even when the heap turned it down.
        if (t.rfind("fault: allocation ", 0) == 0) {
            size_t of = t.find(" of ");
            if (of != std::string::npos) largest = std::max<size_t>(largest, std::stoul(t.substr(of + 4)));
        }
    }
    return largest;
}

HeapUse HeapSinceMark() {
    HeapUse use;
    std::map<unsigned long, size_t> live; // block number -> bytes
    const auto& entries = g_sim->trace().entries();
    for (size_t i = g_traceMark; i < entries.size(); i++) {
        const std::string& t = entries[i].text;
        if (t.rfind("malloc ", 0) == 0) {
            // An entry that names no block adds nothing to the bytes held. The arrow text is 10
            // characters long, so the block number starts at arrow + 10.
            size_t arrow = t.find(" -> block ");
            if (arrow == std::string::npos) continue;
            size_t bytes = std::stoul(t.substr(7));
            live[std::stoul(t.substr(arrow + 10))] = bytes;
            use.held += bytes;
            use.peak = std::max(use.peak, use.held);
        } else if (t.rfind("free block ", 0) == 0) {
            auto it = live.find(std::stoul(t.substr(11)));
            if (it == live.end()) continue; // allocated before the mark
            // The peak is left alone: after 100 and 50 bytes taken and 100 freed, held is 50 and
            // peak 150.
            use.held -= it->second;
            live.erase(it);
        }
    }
    return use;
}

void ResetLargest() { g_traceMark = g_sim->trace().entries().size(); }
void FailAllocation(long n) { g_sim->memory().failAllocation((uint64_t)n); }
void FailRead(long n) { g_sim->card().failRead((uint64_t)n); }
long OpenFiles() { return (long)g_sim->card().openFiles(); }

} // namespace camera
