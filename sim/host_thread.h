// Host threads for the simulated tasks, and the hand-over of the one simulated processor.
// This is the only kernel file that touches the host's thread API. The kernel above it sees a
// "gate" per task (and one for the idle loop) and moves a single processor token between gates:
// exactly one gate owns the token at any time, and only its thread runs.
#ifndef SIM_HOST_THREAD_H
#define SIM_HOST_THREAD_H

#include <cstddef>
#include <cstdint>

namespace sim::host {

struct Gate; // one per thread that may hold the processor

Gate* gateCreate();
void gateDestroy(Gate* g);

// Gives the processor to `next` and sleeps until some other thread gives it back to `self`.
void handOver(Gate* self, Gate* next);
// Gives the processor to `next` without waiting for it again (a thread that is ending).
void giveAway(Gate* next);
// Sleeps until the processor is given to `self` (a thread that has just started).
void awaitProcessor(Gate* self);
// The gate that owns the processor now.
Gate* owner();
// Makes `g` the owner without waking anybody (boot: the idle loop owns the processor).
void setOwner(Gate* g);
// Records `g` as the owner for the watchdog, on the thread that holds the processor, without
// handing anything over: the idle loop's work done on a task's thread, and that thread taking
// the processor back for its own task.
void recordOwner(Gate* g);

// Starts a host thread running fn(arg) with at least `stackBytes` of stack. On Linux the thread
// is bound to the host core its spawner runs on, so that the threads of one simulated
// processor share one core: only one of them runs at a time, and a hand-over between threads
// of one core costs the host a few microseconds, between cores (the taker woken on a core of
// its own that had gone idle) several times that.
struct Thread;
Thread* threadStart(std::size_t stackBytes, void (*fn)(void*), void* arg);
void threadJoin(Thread* t); // waits for the thread's end and frees it
// The stack of the calling thread (lowest address and size), for the table of known memory.
void currentStack(uintptr_t* low, std::size_t* size);

// Wall clock in microseconds, monotonic (real-time mode only).
uint64_t wallMicros();
// Sleeps the idle loop until `wallMicros() >= until` or until wakeIdle() is called.
void idleSleepUntil(uint64_t until);
void wakeIdle();

// The watchdog: a host thread that sees a task hold the processor without a kernel call. pet()
// marks a kernel call. When the thread of the task holding the processor has spent `seconds`
// of its own processor time (so a loaded host or a slow emulator does not count) since the last
// pet or hand-over, the watchdog interrupts it (fault_bottom.h's watchdog signal); in module
// code that comes back to the task's fault point, elsewhere it is tried again, and a thread
// still outside module code after twice the time ends the process with a message (exit 1).
// 0 seconds: no watchdog. One per process; stopped by watchdogStop() or a new start.
void watchdogStart(double seconds);
void watchdogStop();
void pet();

} // namespace sim::host

#endif
