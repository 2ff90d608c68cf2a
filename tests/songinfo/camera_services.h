// The simulated camera under the song-information tests: the reader runs on a camera task, reads
// its files from the card, allocates from the camera's heap, and the tests inject failures and
// account through the simulator (blocks outstanding, the largest block asked for, open files).
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace camera {
void Boot(const std::string& cardDir); // one camera a test; the card is cardDir
void Shutdown();
// Runs fn on a camera task (at once when already on one) and waits until it has ended.
void On(const std::function<void()>& fn);
long Outstanding();          // heap blocks allocated and not yet freed
size_t LargestRequest();     // the largest malloc since Boot or ResetLargest
void ResetLargest();
// From the allocation trace since Boot or ResetLargest: the most bytes held at once in blocks
// allocated since then, and the bytes of those blocks still held now.
struct HeapUse {
    size_t peak = 0;
    size_t held = 0;
};
HeapUse HeapSinceMark();
void FailAllocation(long n); // the n-th malloc from now (1-based) returns null
void FailRead(long n);       // the n-th read from now fails
long OpenFiles();
}
