// The simulated kernel: one processor, tasks, the clock, timers, device events and interrupts.
//
// Principle of operation. Each task is a host thread, but only the task that holds the one
// simulated processor runs; every other task thread is parked in its gate (host_thread.h). The
// processor changes hands only inside kernel calls: after every kernel call and after every
// interrupt handler the highest-priority ready task runs (lower number first, FIFO among equals;
// a preempted task keeps its place at the head of its priority). When no task is ready the
// processor goes to the idle loop: in virtual time it jumps the clock to the next device event
// or timer; in real time it first sleeps until the wall clock gets there (so time still stands
// still while tasks run, and a buffer restarted at its interrupt follows the last one without
// a gap, but idle time passes at the wall's pace). The idle loop is the kernel's, not a
// thread's: the thread that called Kernel::run() takes its first turn and gets the processor
// back when the run is over; its other turns are taken on the thread of the task that has
// just given the processor up, which then hands it straight to the next task (or keeps it, when
// that is its own), so that a task's wake-up costs the host one thread switch, not two.
// Device events due at an instant are handled before timers. Interrupt lines
// are sampled at kernel-call boundaries (entry and exit) and in the idle loop; a handler runs
// with the processor held and no task running, handlers do not nest, and the lines are sampled
// again after each handler. All kernel state is touched only by the holder of the processor,
// so it needs no lock, and one scenario always runs the same way, whichever host thread runs
// the idle loop.
//
// Time is an integer count of 1/44100 s: a tick (60 per second) is 735 units, a codec sample at
// 11025 Hz is 4 units. taskDelay(n) ends at the n-th next tick boundary.
#ifndef SIM_KERNEL_H
#define SIM_KERNEL_H

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sim/fault_bottom.h"
#include "sim/trace.h"

namespace sim {

namespace host {
struct Gate;
struct Thread;
} // namespace host

constexpr Time kUnitsPerSecond = 44100;
constexpr Time kTicksPerSecond = 60;
constexpr Time kUnitsPerTick = kUnitsPerSecond / kTicksPerSecond; // 735
constexpr Time kUnitsPerSample = 4;                                 // 44100 / 11025

constexpr Time seconds(double s) { return Time(s * double(kUnitsPerSecond) + 0.5); }
constexpr Time ticks(uint64_t n) { return n * kUnitsPerTick; }

enum class Wait { None, Delay, Semaphore, QueueSend, QueueReceive };

struct Task;

// Tasks waiting on one object, in priority order (lower number first, FIFO among equals) or in
// plain FIFO order.
struct WaitQueue {
    bool priorityOrder = true;
    std::vector<Task*> waiters;
    void insert(Task* t);
    void remove(Task* t);
    Task* popFirst();
    void reorder(); // after a waiter's priority changed
    bool empty() const { return waiters.empty(); }
};

struct Task {
    int id = 0;
    std::string name;
    int priority = 0;
    int options = 0;
    int stackSize = 0;
    std::function<int()> body;

    bool suspended = false;
    bool ended = false;
    int exitCode = 0;
    Wait wait = Wait::None;
    WaitQueue* waitQueue = nullptr;
    std::string waitWhat; // for reports: "semaphore 3", "receive on queue \"MP3Q\""
    Time wakeAt = 0;      // 0: no timer
    uint64_t timerSeq = 0;
    uint64_t readySeq = 0; // FIFO order among ready tasks of one priority
    uint64_t pendSeq = 0;  // FIFO order among waiters of one priority
    int waitResult = 0;

    // A blocked message-queue operation's operands (see mqueue.cpp).
    const char* sendMsg = nullptr;
    std::size_t sendLen = 0;
    unsigned sendPrio = 0;
    char* recvBuf = nullptr;
    unsigned* recvPrio = nullptr;

    host::Gate* gate = nullptr;
    host::Thread* thread = nullptr;
    bool started = false;
    bool killed = false;
    uintptr_t stackLow = 0; // the host stack of the task's thread (known memory)
    std::size_t stackBytes = 0;
    std::jmp_buf exitJump;
    host::FaultInfo fault;    // what a fault in the task's code was
    bool faulted = false;     // suspended by the kernel after a fault

    bool ready() const { return !ended && !suspended && wait == Wait::None; }
};

struct TaskInfo {
    int id;
    std::string name;
    int priority;
    int stackSize;
    bool ended;
    bool suspended;
    std::string state; // "ready", "running", "delayed", "pended on ...", "suspended", "ended"
};

enum class StopReason {
    None,
    AllTasksEnded, // no task is left
    Condition,     // the caller's predicate became true
    TimeLimit,     // the clock reached the limit
    Deadlock,      // every task blocked, no timer pending
    Livelock,      // many kernel calls (or interrupts) with no progress of the clock
    PowerDown,     // the application switched the camera off
    Halted,        // a device model or the front end asked to stop
    Fault,         // a task's code faulted (bad access, illegal instruction, trap): suspended
};
const char* stopReasonName(StopReason r);

struct RunResult {
    StopReason reason = StopReason::None;
    std::string report; // one or more lines: why the run stopped and who waits on what
    Time time = 0;
};

struct RunLimits {
    std::function<bool()> until;   // evaluated in the idle loop; true ends the run
    Time timeLimit = 0;            // absolute simulated time; 0: none
};

class Kernel {
public:
    Kernel(Trace& trace, bool realtime);
    ~Kernel(); // ends every task thread that is still parked
    // Ends every task thread that is still parked (from the idle side, outside run()).
    void shutdownTasks();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // ---- clock ----
    Time now() const { return now_; }
    uint64_t tick() const { return now_ / kUnitsPerTick; }
    bool realtime() const { return realtime_; }
    // The instant taskDelay(n) made now would end: the n-th next tick boundary.
    Time tickDeadline(int n) const { return (tick() + uint64_t(n)) * kUnitsPerTick; }

    // ---- tasks ----
    // Spawns a task (ids are never reused). Returns the id, or -1 on bad arguments.
    int spawn(const std::string& name, int priority, int options, int stackSize,
              std::function<int()> body);
    Task* find(int id);        // a live (not ended) task, or null
    Task* findAny(int id);     // any task ever spawned, or null
    // The task making the current call; null at interrupt level or in host context.
    Task* caller() const { return isrDepth_ ? nullptr : running_; }
    bool atInterruptLevel() const { return isrDepth_ > 0; }
    Task* running() const { return running_; }
    std::vector<TaskInfo> tasks() const;
    std::size_t liveTasks() const;
    bool onTaskStack(uintptr_t addr, std::size_t n) const; // inside a live task's host stack
    void setPriority(Task* t, int priority);
    void suspend(Task* t);
    void resume(Task* t);

    // ---- the kernel-call protocol used by every service ----
    // enter(): a kernel-call boundary (pending interrupts, preemption, livelock watch).
    void enter();
    // leave(): the end of a kernel call; the highest-priority ready task runs.
    void leave();
    // Blocks the calling task on `q` (may be null) until made ready; `timeoutTicks` > 0 adds a
    // timer. Returns the wait's result (the value passed to wake(), or -1 on timeout).
    int block(Wait kind, WaitQueue* q, int timeoutTicks, const char* what);
    // Blocks the calling task until `until` (a delay).
    void delayUntil(Time until);
    // Makes a blocked task ready with `result` (removing it from its wait queue).
    void wake(Task* t, int result);
    // Moves the calling task behind the other ready tasks of its priority.
    void yield();

    // ---- device events and host callbacks ----
    // Runs fn at simulated time `at` (not before now) in the idle loop, before timers due then.
    uint64_t schedule(Time at, std::function<void()> fn);
    // The same for the front end and tests: runs after the device events of that instant.
    uint64_t scheduleHost(Time at, std::function<void()> fn);
    void cancel(uint64_t eventId);

    // ---- interrupts ----
    using Handler = void (*)(void);
    void connect(int vector, Handler h); // replaces any routine connected before
    Handler handler(int vector) const;
    // A device's interrupt line: level() is sampled at every boundary; when it is high and a
    // handler is connected, accept() runs (the controller's in-service bookkeeping), then the
    // handler.
    void addInterruptSource(int vector, std::function<bool()> level, std::function<void()> accept);
    uint64_t interruptsDelivered(int vector) const;

    // ---- running ----
    RunResult run(const RunLimits& limits);
    // Ends the current run at the next boundary (from a task, a handler or a device).
    void requestStop(StopReason why, const std::string& report);
    void setLivelockLimit(uint64_t calls) { livelockLimit_ = calls; }
    // A task that makes no kernel call in this much of its host thread's processor time is
    // stopped where it is, as a fault of the task (0: no watchdog).
    void setWatchdog(double seconds);
    // Work that moved on without the clock (a device event delivered to the application):
    // the livelock watch counts kernel calls since the last progress, not since the last tick.
    void noteProgress() { callsAtThisTime_ = 0; }
    // Who waits on what, one line a task.
    std::string waitReport() const;
    // Faults: how an address is named in a report (module + offset + symbol; "" for none), and
    // where the report block is printed the moment a fault happens (null: only in the result).
    void setAddressDescriber(std::function<std::string(uintptr_t)> d) { describeAddress_ = std::move(d); }
    void setFaultEcho(FILE* f) { faultEcho_ = f; }
    // "0x0804a01c, module.o + 0x1c (.text + 0x1c, in entry + 0x1c)".
    std::string addressText(uintptr_t address) const;
    // A fault that a service found in its caller's use of it (a heap block written outside its
    // bounds, freed twice, ...): reported as a task's fault is (`what` ends the first line,
    // `details` are lines of their own) and the run ends with StopReason::Fault. A calling task
    // is suspended and must then park with parkFaulted(), where nothing is left to unwind.
    void serviceFault(const std::string& what, const std::string& details);
    void parkFaulted(); // returns at once outside a task
    // A fault found after a run (heap damage seen at its end): the report, echoed as faults are.
    std::string faultAfterRun(const std::string& what, const std::string& details);

    // ---- observability ----
    void log(const std::string& text) { trace_.add(now_, text); }
    void misuse(const std::string& text);
    const std::vector<std::string>& misuses() const { return misuses_; }
    std::string taskName(const Task* t) const { return t ? t->name : std::string("idle"); }
    std::string callerName() const;
    uint64_t kernelCalls() const { return kernelCalls_; }

private:
    void reapEndedThreads(); // joins the host threads of tasks that have ended
    struct Event {
        std::function<void()> fn;
    };
    using EventKey = std::tuple<Time, int, uint64_t>; // time, class (0 device, 1 host), order

    Task* pickNext() const;
    void switchTo(Task* next);       // from the calling task
    host::Gate* idleHere(Task* self); // the idle loop's turn on a task's thread
    Task* idleStep();                // the idle loop up to the next task to run (null: run over)
    void runTask(Task* t);           // from the idle loop
    void deliverInterrupts();
    void preemptIfNeeded();
    bool fireDue();                  // events and timers due at or before now; true if any
    Time nextDue() const;            // earliest event or timer; UINT64_MAX if none
    void advanceTo(Time t);
    void parkForStop();
    static void taskThreadMain(void* arg);
    static void runBody(void* arg);
    void taskFinished(Task* t);
    void checkLivelock();
    void taskFaulted(Task* t); // on the task's thread, after the fault came back to it
    // The report block of a fault: its first line, `details`, then the trace before it.
    std::string faultReport(const std::string& headline, const std::string& details) const;
    std::string taskHeadline(const Task* t, bool atIsr, const std::string& what) const;
    // Prints the block the moment it is made (faultEcho), stops the run; the result's report.
    std::string stopForFault(const std::string& block);

    Trace& trace_;
    bool realtime_;
    Time now_ = 0;
    uint64_t wallStart_ = 0;
    Time wallBase_ = 0;
    std::vector<std::unique_ptr<Task>> tasks_;
    Task* running_ = nullptr;
    host::Gate* idleGate_ = nullptr;
    int isrDepth_ = 0;
    uint64_t seq_ = 0;
    std::map<EventKey, Event> events_;
    std::map<uint64_t, EventKey> eventIndex_;
    uint64_t eventSeq_ = 0;

    struct Source {
        int vector;
        std::function<bool()> level;
        std::function<void()> accept;
        bool reportedUnhandled = false;
    };
    std::vector<Source> sources_;
    std::map<int, Handler> vectors_;
    std::map<int, uint64_t> delivered_;

    StopReason stop_ = StopReason::None;
    std::string stopReport_;
    uint64_t kernelCalls_ = 0;
    uint64_t callsAtThisTime_ = 0;
    uint64_t interruptsAtThisTime_ = 0;
    Time livelockMark_ = 0;
    uint64_t livelockLimit_ = 2000000;
    std::vector<std::string> misuses_;
    bool inRun_ = false;
    const RunLimits* limits_ = nullptr; // the limits of the run under way
    bool runOver_ = false;              // a task thread's idle turn ended the run
    std::function<std::string(uintptr_t)> describeAddress_;
    FILE* faultEcho_ = nullptr;
    double watchdogSeconds_ = 0;
};

} // namespace sim

#endif
