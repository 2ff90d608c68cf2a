// Test-local file and heap services over the host (see host_services.h).
#include "tests/songinfo/host_services.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
// Live blocks by address with the size asked for; sim_malloc adds an entry and sim_free removes
// it, so the entry count is the number of outstanding blocks.
std::map<void*, size_t> blocks;
size_t largest = 0;
long allocations = 0;
long failAlloc = 0;
long failRead = 0;
long openFiles = 0;
}

namespace hostsvc {
void Reset() {
    for (auto& b : blocks) std::free(b.first);
    blocks.clear();
    largest = 0;
    allocations = 0;
    failAlloc = failRead = 0;
}
long Outstanding() { return (long)blocks.size(); }
size_t LargestRequest() { return largest; }
void ResetLargest() { largest = 0; }
long Allocations() { return allocations; }
void FailAllocation(long n) { failAlloc = n; }
void FailRead(long n) { failRead = n; }
long OpenFiles() { return openFiles; }
}

struct vx_file;

extern "C" {
vx_file* sim_fopen(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (f) openFiles++;
    return reinterpret_cast<vx_file*>(f);
}
size_t sim_fread(void* buf, size_t size, size_t count, vx_file* fp) {
    // The countdown stops at 0, so one read fails: after FailRead(3) two reads pass, the third
    // returns 0 without touching the file, and later ones work again.
    if (failRead > 0 && --failRead == 0) return 0;
    return std::fread(buf, size, count, reinterpret_cast<FILE*>(fp));
}
int sim_fclose(vx_file* fp) {
    openFiles--;
    return std::fclose(reinterpret_cast<FILE*>(fp));
}
void* sim_malloc(size_t n) {
    allocations++;
    // Recorded before the injected failure below, so a refused request still counts here.
    if (n > largest) largest = n;
    if (failAlloc > 0 && --failAlloc == 0) return nullptr;
    // A request of 0 bytes takes one, so that it has its own address as a key in blocks.
    void* p = std::malloc(n ? n : 1);
    blocks[p] = n;
    return p;
}
void sim_free(void* p) {
    if (!p) return;
    if (blocks.erase(p) == 0) std::abort(); // freeing what was never allocated
    std::free(p);
}
}
