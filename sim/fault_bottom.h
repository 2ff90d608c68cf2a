// Host side of faults in guest code: the only file that touches the host's signals. A task's
// thread runs module code; a bad access, an illegal instruction or an arithmetic trap there
// raises a host signal, and instead of ending the process the handler takes the thread back to
// a point its task set (the kernel then suspends the task and reports the fault, as the
// camera's kernel does). A fault anywhere else (the idle loop, the front end) ends the process
// as before.
#ifndef SIM_FAULT_BOTTOM_H
#define SIM_FAULT_BOTTOM_H

#include <cstdint>

namespace sim::host {

struct FaultInfo {
    int signal = 0;
    uintptr_t dataAddress = 0; // the address the access was made to (SIGSEGV, SIGBUS)
    uintptr_t pc = 0;          // the instruction that faulted (0 where the host does not say)
};

// Installs the handlers (once per process, since signal dispositions belong to the process;
// SIGSEGV, SIGBUS, SIGILL, SIGFPE).
void installFaultHandlers();
// The calling thread gets an alternate signal stack, so that a stack overflow is caught too.
// Call once at the start of a task's thread; released when the thread ends.
void prepareThreadForFaults();
// Runs body(arg) so that a fault in it comes back here: true when body returned, false (with
// *info filled) when a fault ended it. Outside it a fault ends the process.
bool runCatchingFaults(void (*body)(void*), void* arg, FaultInfo* info);
// For a thread that leaves runCatchingFaults by a jump of its own (a task ended from outside):
// a fault from now on ends the process again.
void clearFaultPoint();
// The idle loop's work done on a task's thread: holdFaultPoint() takes the thread's fault point
// away (a fault ends the process, as on the idle loop's own thread) and returns it for
// resumeFaultPoint() to put back.
void* holdFaultPoint();
void resumeFaultPoint(void* held);
// Stores that module code makes with its own store instructions into [begin, end) (the internal
// memory map's read-only view, immr_bottom.h) are handed to trap(address, width, value), and
// the program goes on after the instruction; begin == end: none. One window per process (one
// camera is booted at a time). Carried out where the host processor's store instructions are
// decoded here (PowerPC: stb, sth, stw, their update and indexed forms, sthbrx, stwbrx);
// elsewhere such a store faults as any bad access does.
using StoreTrap = void (*)(uintptr_t address, int width, uint32_t value);
void setStoreTrap(uintptr_t begin, uintptr_t end, StoreTrap trap);
// True for the signals of a bad access (SIGSEGV, SIGBUS): the data address means something.
bool isAccessFault(int signal);
// "SIGSEGV (bad memory access)", ...
const char* signalText(int signal);

// The watchdog's signal (host_thread.h), sent to a task's thread that holds the processor too
// long without a kernel call: in module code (an address outside every host program and
// library) it comes back to the thread's fault point as a fault of this signal; elsewhere it
// does nothing. installWatchdogHandler() installs its handler (once per process).
int watchdogSignal();
void installWatchdogHandler();

} // namespace sim::host

#endif
