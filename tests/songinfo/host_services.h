// A test-local stand-in for the simulator's file and heap services the song-information reader
// calls (sim_fopen, sim_fread, sim_fclose, sim_malloc, sim_free) over host files, with the
// accounting the tests check: blocks outstanding, the largest block asked for, and failures
// injected on the n-th allocation or the n-th read.
#pragma once
#include <cstddef>

namespace hostsvc {
void Reset();
long Outstanding();          // blocks allocated and not yet freed
size_t LargestRequest();     // the largest size passed to malloc since Reset or ResetLargest
void ResetLargest();
long Allocations();          // malloc calls since Reset
void FailAllocation(long n); // the n-th malloc from now (1-based) returns null; 0 = never
void FailRead(long n);       // the n-th fread from now returns 0; 0 = never
long OpenFiles();
}
