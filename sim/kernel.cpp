// The simulated kernel's scheduler, clock, events and interrupts (principle of operation in
// kernel.h). Every routine here runs on the thread that holds the simulated processor.
//
// A kernel call may switch tasks, and a task that is switched away may never come back (the
// simulation ends with it parked; the destructor then unwinds it with longjmp to its thread's
// top). So the service routines keep no object with a destructor alive across enter(),
// block() or leave(): descriptions are built in plain char arrays.
#include "sim/kernel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sim/host_thread.h"

namespace sim {

namespace {
// Runs simulated tasks one at a time by priority, under a clock that run() moves only when no task
// is ready. run() is the idle loop: it fires due events and timeouts, delivers interrupts, then
// starts the best ready task or jumps to the next due time. Tasks reach the scheduler through
// enter(), leave(), block() and delayUntil(), which switch straight to another task or back to the
// idle loop. wake() merely marks a task ready; a later scheduling call acts on it. seq_ orders
// both ready tasks and timers, and stop_ makes enter() and leave() park their caller.
uint64_t g_pendSeq = 0;
Kernel* g_threadKernel = nullptr; // the kernel whose tasks are running (one per process)
} // namespace

// ---- wait queues -------------------------------------------------------------------------

void WaitQueue::insert(Task* t) {
    // The arrival number lets reorder() restore first-come order among equals after a priority
    // change.
    t->pendSeq = ++g_pendSeq;
    t->waitQueue = this;
    if (!priorityOrder) {
        waiters.push_back(t);
        return;
    }
    // A lower number is more urgent, and the new task goes behind its equals: 20 joining 10, 20,
    // 30 lands just before 30. This relies on the list being sorted already.
    auto it = std::find_if(waiters.begin(), waiters.end(),
                           [t](const Task* w) { return w->priority > t->priority; });
    waiters.insert(it, t);
}

// A task that is not in the list is harmless here, and its link is cleared only if it points to
// this queue.
void WaitQueue::remove(Task* t) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), t), waiters.end());
    if (t->waitQueue == this) t->waitQueue = nullptr;
}

// Only the queue link is cleared; the task still counts as waiting until wake() resets its wait
// state.
Task* WaitQueue::popFirst() {
    if (waiters.empty()) return nullptr;
    Task* t = waiters.front();
    waiters.erase(waiters.begin());
    t->waitQueue = nullptr;
    return t;
}

// Called when a waiter's priority changes. A task that arrived fifth and now equals the priority
// of the seventh goes ahead of it.
void WaitQueue::reorder() {
    if (!priorityOrder) return;
    std::stable_sort(waiters.begin(), waiters.end(), [](const Task* a, const Task* b) {
        if (a->priority != b->priority) return a->priority < b->priority;
        return a->pendSeq < b->pendSeq;
    });
}

const char* stopReasonName(StopReason r) {
    switch (r) {
    case StopReason::None: return "none";
    case StopReason::AllTasksEnded: return "all tasks ended";
    case StopReason::Condition: return "condition met";
    case StopReason::TimeLimit: return "time limit";
    case StopReason::Deadlock: return "deadlock";
    case StopReason::Livelock: return "livelock";
    case StopReason::Fault: return "fault";
    case StopReason::PowerDown: return "power-down";
    case StopReason::Halted: return "halted";
    }
    return "?";
}

// ---- construction ------------------------------------------------------------------------

Kernel::Kernel(Trace& trace, bool realtime) : trace_(trace), realtime_(realtime) {
    idleGate_ = host::gateCreate();
    host::setOwner(idleGate_);
    g_threadKernel = this;
    wallStart_ = host::wallMicros();
}

Kernel::~Kernel() {
    setWatchdog(0);
    shutdownTasks();
    for (auto& tp : tasks_) host::gateDestroy(tp->gate);
    tasks_.clear();
    host::gateDestroy(idleGate_);
    if (g_threadKernel == this) g_threadKernel = nullptr;
}

void Kernel::shutdownTasks() {
    // Tasks still parked are released one at a time: each wakes with `killed` set, leaves its
    // kernel call by longjmp to the top of its thread and gives the processor back.
    for (auto& tp : tasks_) {
        Task* t = tp.get();
        if (!t->thread) continue;
        if (!t->ended) {
            // Set before the hand-over, because the woken thread tests it as soon as it has the
            // processor. handOver() returns once taskFinished() gives the token back to the idle
            // gate.
            t->killed = true;
            running_ = t;
            host::handOver(idleGate_, t->gate);
        }
        host::threadJoin(t->thread);
        t->thread = nullptr;
    }
    running_ = nullptr;
}

// ---- tasks -------------------------------------------------------------------------------

int Kernel::spawn(const std::string& name, int priority, int options, int stackSize,
                  std::function<int()> body) {
    if (priority < 0 || priority > 255 || !body || stackSize < 0) return -1;
    auto tp = std::make_unique<Task>();
    Task* t = tp.get();
    t->id = int(tasks_.size()) + 1;
    t->name = name.empty() ? "t" + std::to_string(t->id) : name;
    t->priority = priority;
    t->options = options;
    t->stackSize = stackSize;
    t->body = std::move(body);
    t->readySeq = ++seq_;
    t->gate = host::gateCreate();
    tasks_.push_back(std::move(tp));
    reapEndedThreads();
    t->thread = host::threadStart(std::size_t(stackSize), &Kernel::taskThreadMain, t);
    if (!t->thread) {
        t->ended = true;
        log("spawn \"" + t->name + "\" failed: no host thread");
        return -1;
    }
    log("spawn t" + std::to_string(t->id) + " \"" + t->name + "\" priority " +
        std::to_string(priority) + " stack " + std::to_string(stackSize));
    return t->id;
}

// The host threads of tasks that have ended are joined before another is made, so that a
// program spawning task after task does not run the host out of threads (each holds a stack of
// some megabytes in a 32-bit address space). An ended task's thread touches nothing of the kernel
// after handing the processor on, so joining it only waits for its return.
void Kernel::reapEndedThreads() {
    for (auto& tp : tasks_) {
        Task* t = tp.get();
        if (t->thread && t->ended && !t->killed) {
            host::threadJoin(t->thread);
            t->thread = nullptr;
        }
    }
}

void Kernel::taskThreadMain(void* arg) {
    Task* t = static_cast<Task*>(arg);
    host::awaitProcessor(t->gate);
    Kernel* k = g_threadKernel;
    if (!t->killed) {
        t->started = true;
        host::currentStack(&t->stackLow, &t->stackBytes);
        host::prepareThreadForFaults();
        if (setjmp(t->exitJump) == 0) {
            if (!host::runCatchingFaults(&Kernel::runBody, t, &t->fault))
                k->taskFaulted(t); // parks for good; comes back only to end (exitJump)
        }
        host::clearFaultPoint();
    }
    k->taskFinished(t);
}

void Kernel::runBody(void* arg) {
    Task* t = static_cast<Task*>(arg);
    t->exitCode = t->body();
}

// Last kernel work of a task's thread, done while it still holds the processor. A killed task
// returns it to the idle gate, where shutdownTasks() waits; otherwise the next ready task gets it
// directly, or the idle loop if there is none.
void Kernel::taskFinished(Task* t) {
    bool killed = t->killed;
    t->ended = true;
    t->wait = Wait::None;
    t->wakeAt = 0;
    // A killed task may still be queued on an object; leaving it there would let a later wake-up
    // pick an ended task.
    if (t->waitQueue) t->waitQueue->remove(t);
    if (killed) {
        running_ = nullptr;
        host::giveAway(idleGate_);
        return;
    }
    log("end t" + std::to_string(t->id) + " \"" + t->name + "\" result " +
        std::to_string(t->exitCode));
    Task* next = pickNext();
    log("switch " + t->name + " -> " + taskName(next));
    running_ = next;
    host::giveAway(next ? next->gate : idleGate_);
    // The thread ends here; it touches nothing of the kernel any more.
}

// Ended tasks count as not found here; findAny() still returns them.
Task* Kernel::find(int id) {
    Task* t = findAny(id);
    return (t && !t->ended) ? t : nullptr;
}

Task* Kernel::findAny(int id) {
    if (id < 1 || id > int(tasks_.size())) return nullptr;
    return tasks_[std::size_t(id) - 1].get();
}

std::size_t Kernel::liveTasks() const {
    std::size_t n = 0;
    for (auto& t : tasks_) n += t->ended ? 0 : 1;
    return n;
}

// Tells whether all n bytes lie in one live task's stack. It compares by subtraction so that addr
// + n cannot overflow: with 0x100 bytes from 0x1000, 0x20 bytes at 0x10F0 fail because 0xF0
// exceeds 0xE0. A task that has not yet run has no recorded stack and is passed over.
bool Kernel::onTaskStack(uintptr_t addr, std::size_t n) const {
    for (auto& t : tasks_)
        if (!t->ended && t->stackBytes && addr >= t->stackLow && n <= t->stackBytes &&
            addr - t->stackLow <= t->stackBytes - n)
            return true;
    return false;
}

static std::string describeState(const Task* t, const Task* running) {
    if (t->ended) return "ended";
    std::string s;
    if (t == running) s = "running";
    else if (t->wait == Wait::None) s = t->suspended ? "suspended" : "ready";
    else {
        s = t->waitWhat;
        // The deadline is shown in ticks, and not for a delay, whose text already names its tick.
        if (t->wakeAt && t->wait != Wait::Delay)
            s += " (timeout at tick " + std::to_string(t->wakeAt / kUnitsPerTick) + ")";
        if (t->suspended) s += ", suspended";
    }
    return s;
}

std::vector<TaskInfo> Kernel::tasks() const {
    std::vector<TaskInfo> out;
    for (auto& t : tasks_)
        out.push_back({t->id, t->name, t->priority, t->stackSize, t->ended, t->suspended,
                       describeState(t.get(), running_)});
    return out;
}

std::string Kernel::waitReport() const {
    std::string r;
    for (auto& t : tasks_) {
        if (t->ended) continue;
        r += "  " + t->name + " (t" + std::to_string(t->id) + ", priority " +
             std::to_string(t->priority) + "): " + describeState(t.get(), running_) + "\n";
    }
    return r;
}

// A real change puts the task behind the ready tasks of its new priority and re-sorts the queue it
// waits in. Nothing is switched here; preemption waits for the next scheduling call. Setting the
// same priority keeps its place.
void Kernel::setPriority(Task* t, int priority) {
    if (t->priority == priority) return;
    t->priority = priority;
    t->readySeq = ++seq_;
    if (t->waitQueue) t->waitQueue->reorder();
    log("priority " + t->name + " " + std::to_string(priority));
}

// Only the flag changes. A task that suspends itself keeps the processor until it reaches a
// scheduling call such as leave().
void Kernel::suspend(Task* t) {
    t->suspended = true;
    log("suspend " + t->name);
}

void Kernel::resume(Task* t) {
    if (!t->suspended) return;
    t->suspended = false;
    t->readySeq = ++seq_;
    log("resume " + t->name);
}

// Handlers run on the interrupted task's thread with running_ unchanged, so the interrupt depth
// has to be tested first.
std::string Kernel::callerName() const {
    if (isrDepth_) return "interrupt";
    return running_ ? running_->name : "host";
}

void Kernel::misuse(const std::string& text) {
    misuses_.push_back(text);
    log("misuse: " + text);
}

// ---- scheduling --------------------------------------------------------------------------

Task* Kernel::pickNext() const {
    Task* best = nullptr;
    for (auto& tp : tasks_) {
        Task* t = tp.get();
        if (!t->ready()) continue;
        if (!best || t->priority < best->priority ||
            (t->priority == best->priority && t->readySeq < best->readySeq))
            best = t;
    }
    return best;
}

void Kernel::switchTo(Task* next) {
    Task* self = running_;
    if (next == self) return;
    log("switch " + taskName(self) + " -> " + taskName(next));
    running_ = next;
    host::Gate* to = next ? next->gate : idleHere(self);
    if (to != self->gate) host::handOver(self->gate, to);
    if (self->killed) std::longjmp(self->exitJump, 1);
}

// The idle loop's turn, taken on the thread of the task that has just given the processor up
// (the kernel state is the same whichever host thread runs it): the processor then goes
// straight to the next task, or stays with this thread when that task is this one, instead of
// passing through the idle loop's own thread on the way. The idle loop's thread is woken only
// when the run ends. Meanwhile the processor is the idle loop's: the watchdog leaves it alone,
// and a fault (in an interrupt handler, a device model, a callback) ends the process as it
// does on the idle loop's own thread.
host::Gate* Kernel::idleHere(Task* self) {
    if (!limits_) return idleGate_; // not inside run()
    host::recordOwner(idleGate_);
    void* faultPoint = host::holdFaultPoint();
    Task* next = idleStep();
    host::resumeFaultPoint(faultPoint);
    if (!next) {
        runOver_ = true;
        return idleGate_;
    }
    log("switch idle -> " + next->name);
    running_ = next;
    if (next == self) host::recordOwner(self->gate);
    return next->gate;
}

// Returns only when some task hands the processor back to the idle gate. Tasks may have switched
// among themselves many times by then.
void Kernel::runTask(Task* t) {
    log("switch idle -> " + t->name);
    running_ = t;
    host::handOver(idleGate_, t->gate);
}

// The running task competes as well, so it goes on unless a better one is ready. If it is no
// longer ready and nothing else is, next is null and the idle loop takes over.
void Kernel::preemptIfNeeded() {
    Task* next = pickNext();
    if (next != running_) switchTo(next);
}

void Kernel::parkForStop() { switchTo(nullptr); }

void Kernel::checkLivelock() {
    // The count returns to zero when the clock advances, so only calls at one simulated instant
    // add up. With a limit of 1000, the 1001st call stops the run.
    if (++callsAtThisTime_ <= livelockLimit_ || stop_ != StopReason::None) return;
    requestStop(StopReason::Livelock,
                "livelock: " + std::to_string(callsAtThisTime_) +
                    " kernel calls without the clock advancing (last caller " + callerName() +
                    ")\n" + waitReport());
}

// A fault in a task's code: the task is suspended where it stood, the run stops with one
// report block (the task, the signal, where in which module, the trace tail), and everything
// else (devices, outputs, the other tasks' state) stays as it was for the end of the run.
void Kernel::taskFaulted(Task* t) {
    {
        // Everything of this block is gone before the task parks: its thread is later ended
        // without returning through this frame.
        const bool atIsr = isrDepth_ > 0;
        isrDepth_ = 0;
        running_ = t;
        t->faulted = true;
        t->suspended = true;
        std::string details;
        if (t->fault.pc) details += "  instruction at " + addressText(t->fault.pc) + "\n";
        if (host::isAccessFault(t->fault.signal))
            details += "  access to   " + addressText(t->fault.dataAddress) + "\n";
        std::string what = host::signalText(t->fault.signal);
        if (t->fault.signal == host::watchdogSignal()) {
            char b[120];
            std::snprintf(b, sizeof b, "no kernel call in %g s of the host's processor time (watchdog)",
                          watchdogSeconds_);
            what = b;
        }
        const std::string block = faultReport(taskHeadline(t, atIsr, what), details);
        log("fault: task " + t->name + " " + host::signalText(t->fault.signal) + ", suspended");
        stopForFault(block);
    }
    switchTo(nullptr); // the task never runs again; the idle loop ends the run
}

void Kernel::serviceFault(const std::string& what, const std::string& details) {
    Task* t = caller();
    if (t) {
        t->faulted = true;
        t->suspended = true;
        const std::string block = faultReport(taskHeadline(t, false, what), details);
        log("fault: task " + t->name + " " + what + ", suspended");
        stopForFault(block);
    } else {
        misuse(what);
        stopForFault(faultReport("fault " + std::string(isrDepth_ ? "in an interrupt handler" : "outside a task") +
                                     ": " + what,
                                 details));
    }
}

void Kernel::parkFaulted() {
    Task* t = caller();
    if (t && t->faulted) switchTo(nullptr); // never comes back but to end
}

std::string Kernel::faultAfterRun(const std::string& what, const std::string& details) {
    const std::string block = faultReport("fault found at the end of the run: " + what, details);
    misuse(what);
    if (!faultEcho_) return block;
    std::fprintf(faultEcho_, "%s", block.c_str());
    std::fflush(faultEcho_);
    return block.substr(0, block.find('\n')) + " (reported above)";
}

std::string Kernel::stopForFault(const std::string& block) {
    if (!faultEcho_) {
        requestStop(StopReason::Fault, block);
        return block;
    }
    // Printed now, once: the result then carries only its first line.
    std::fprintf(faultEcho_, "%s", block.c_str());
    std::fflush(faultEcho_);
    const std::string first = block.substr(0, block.find('\n')) + " (reported above)";
    requestStop(StopReason::Fault, first);
    return first;
}

std::string Kernel::addressText(uintptr_t a) const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08zx", std::size_t(a));
    std::string d = describeAddress_ ? describeAddress_(a) : std::string();
    return std::string(buf) + (d.empty() ? "" : ", " + d);
}

std::string Kernel::taskHeadline(const Task* t, bool atIsr, const std::string& what) const {
    return "fault in task \"" + t->name + "\" (t" + std::to_string(t->id) + ")" +
           (atIsr ? ", in an interrupt handler" : "") + ": " + what + ", the task is suspended";
}

std::string Kernel::faultReport(const std::string& headline, const std::string& details) const {
    char buf[96];
    std::string r = headline + "\n" + details;
    std::snprintf(buf, sizeof buf, "  at %.5f s of simulated time; the trace before it:\n",
                  double(now_) / double(kUnitsPerSecond));
    r += buf;
    for (const TraceEntry& e : trace_.tail())
        if (e.text.rfind("fault: task", 0) != 0) r += "  " + Trace::format(e) + "\n";
    return r;
}

void Kernel::setWatchdog(double seconds) {
    watchdogSeconds_ = seconds;
    host::watchdogStart(seconds);
}

void Kernel::enter() {
    Task* self = caller();
    if (!self) return;
    host::pet();
    ++kernelCalls_;
    checkLivelock();
    deliverInterrupts();
    if (stop_ != StopReason::None) {
        parkForStop();
        return;
    }
    preemptIfNeeded();
}

// Closes a kernel call: tasks made ready by the service, or by interrupts it raised, get their
// chance here. Unlike enter() it does not count towards the livelock limit.
void Kernel::leave() {
    Task* self = caller();
    if (!self) return;
    deliverInterrupts();
    if (stop_ != StopReason::None) {
        parkForStop();
        return;
    }
    preemptIfNeeded();
}

// Puts the caller to sleep until wake() ends the wait, and returns the result given there; a
// timeout gives -1, as does a call without a calling task. The wait state is complete before
// interrupts are delivered, so a handler can already find and wake the task.
int Kernel::block(Wait kind, WaitQueue* q, int timeoutTicks, const char* what) {
    Task* self = caller();
    if (!self) return -1;
    self->wait = kind;
    self->waitWhat = what;
    self->waitResult = 0;
    if (q) q->insert(self);
    // Zero or a negative value sets no timer, so a timeout never ends the wait.
    if (timeoutTicks > 0) {
        self->wakeAt = tickDeadline(timeoutTicks);
        self->timerSeq = ++seq_;
    }
    // A pending interrupt may satisfy the wait at once.
    deliverInterrupts();
    // Being woken is not enough: the task must also be the best choice, or a more urgent one runs
    // first. When nothing is ready, pickNext() gives null and the idle loop advances the clock.
    while (!self->ready() || pickNext() != self) {
        switchTo(pickNext());
    }
    return self->waitResult;
}

void Kernel::delayUntil(Time until) {
    Task* self = caller();
    if (!self) return;
    self->wait = Wait::Delay;
    self->waitWhat = "delayed until tick " + std::to_string(until / kUnitsPerTick);
    self->waitResult = 0;
    self->wakeAt = until;
    // Delays that end at the same time are woken in the order they began, because fireDue() breaks
    // ties by this number.
    self->timerSeq = ++seq_;
    while (!self->ready() || pickNext() != self) switchTo(pickNext());
}

// Ends a wait for whatever reason. Clearing wakeAt disarms the timeout, so a satisfied wait cannot
// time out later, and the new readySeq places the task behind equals that are already ready. It
// does not switch, so handlers and event callbacks can use it.
void Kernel::wake(Task* t, int result) {
    if (t->waitQueue) t->waitQueue->remove(t);
    t->waitQueue = nullptr;
    t->wait = Wait::None;
    t->wakeAt = 0;
    t->waitResult = result;
    t->readySeq = ++seq_;
}

// Moves the caller behind ready tasks of its own priority; the switch itself is left to the next
// scheduling call.
void Kernel::yield() {
    Task* self = caller();
    if (self) self->readySeq = ++seq_;
}

void Kernel::requestStop(StopReason why, const std::string& report) {
    // The first reason wins; later requests are ignored until run() clears it.
    if (stop_ != StopReason::None) return;
    stop_ = why;
    stopReport_ = report;
    log(std::string("stop: ") + stopReasonName(why));
    if (realtime_) host::wakeIdle();
}

// ---- interrupts --------------------------------------------------------------------------

void Kernel::connect(int vector, Handler h) {
    vectors_[vector] = h;
    // A new connection re-arms the report, so a vector left without a handler again is reported
    // once more.
    for (auto& s : sources_)
        if (s.vector == vector) s.reportedUnhandled = false;
    log("intConnect " + std::to_string(vector));
}

Kernel::Handler Kernel::handler(int vector) const {
    auto it = vectors_.find(vector);
    return it == vectors_.end() ? nullptr : it->second;
}

void Kernel::addInterruptSource(int vector, std::function<bool()> level,
                                std::function<void()> accept) {
    sources_.push_back({vector, std::move(level), std::move(accept), false});
}

uint64_t Kernel::interruptsDelivered(int vector) const {
    auto it = delivered_.find(vector);
    return it == delivered_.end() ? 0 : it->second;
}

// Delivers every raised source that has a handler, in order of registration, and repeats until a
// whole pass delivers nothing, since a handler can raise another source.
void Kernel::deliverInterrupts() {
    if (isrDepth_) return; // handlers do not nest
    for (;;) {
        bool any = false;
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            if (!sources_[i].level()) continue;
            Handler h = handler(sources_[i].vector);
            int vec = sources_[i].vector;
            if (!h) {
                // The level may stay raised, so the misuse is reported once rather than on every
                // pass.
                if (!sources_[i].reportedUnhandled) {
                    sources_[i].reportedUnhandled = true;
                    misuse("interrupt " + std::to_string(vec) + " raised with no handler connected");
                }
                continue;
            }
            // The 100001st delivery at one simulated time ends the run; a source whose level never
            // drops would otherwise loop here forever.
            if (++interruptsAtThisTime_ > 100000) {
                requestStop(StopReason::Livelock,
                            "livelock: interrupt " + std::to_string(vec) +
                                " raised again and again without the clock advancing\n" +
                                waitReport());
                return;
            }
            // The source is accepted before its handler runs, so a new request raised by the
            // handler is not swallowed by a late accept.
            sources_[i].accept();
            ++isrDepth_;
            log("interrupt " + std::to_string(vec));
            h();
            log("interrupt " + std::to_string(vec) + " return");
            --isrDepth_;
            ++delivered_[vec];
            any = true;
        }
        if (!any) break;
    }
}

// ---- events and timers -------------------------------------------------------------------

uint64_t Kernel::schedule(Time at, std::function<void()> fn) {
    uint64_t id = ++eventSeq_;
    // Keys sort by time, then by 0 for these events and 1 for host events, then by id. A time in
    // the past becomes now, so the event fires at the next fireDue().
    EventKey key{std::max(at, now_), 0, id};
    events_[key] = Event{std::move(fn)};
    eventIndex_[id] = key;
    return id;
}

uint64_t Kernel::scheduleHost(Time at, std::function<void()> fn) {
    uint64_t id = ++eventSeq_;
    EventKey key{std::max(at, now_), 1, id};
    events_[key] = Event{std::move(fn)};
    eventIndex_[id] = key;
    // The idle loop may be asleep until a later due time; waking it makes it work out the next one
    // again.
    if (realtime_) host::wakeIdle();
    return id;
}

// An id that has already fired or is unknown is ignored, because fireDue() removes the index entry
// before the callback runs.
void Kernel::cancel(uint64_t eventId) {
    auto it = eventIndex_.find(eventId);
    if (it == eventIndex_.end()) return;
    events_.erase(it->second);
    eventIndex_.erase(it);
}

// A wakeAt of 0 means no timer, and UINT64_MAX means that nothing at all is pending, which run()
// takes for a deadlock.
Time Kernel::nextDue() const {
    Time t = UINT64_MAX;
    if (!events_.empty()) t = std::get<0>(events_.begin()->first);
    for (auto& tp : tasks_)
        if (!tp->ended && tp->wakeAt) t = std::min(t, tp->wakeAt);
    return t;
}

// Due events go before due timeouts, so an event that satisfies a wait at the very tick of its
// deadline beats the timeout. After each timeout the events are checked again.
bool Kernel::fireDue() {
    bool any = false;
    for (;;) {
        if (!events_.empty() && std::get<0>(events_.begin()->first) <= now_) {
            auto it = events_.begin();
            uint64_t id = std::get<2>(it->first);
            // The callback is moved out and its entry erased before the call, so it can schedule
            // or cancel events, even its own id, without upsetting the map.
            std::function<void()> fn = std::move(it->second.fn);
            events_.erase(it);
            eventIndex_.erase(id);
            fn();
            any = true;
            continue;
        }
        Task* best = nullptr;
        for (auto& tp : tasks_) {
            Task* t = tp.get();
            if (t->ended || !t->wakeAt || t->wakeAt > now_) continue;
            if (!best || t->wakeAt < best->wakeAt ||
                (t->wakeAt == best->wakeAt && t->timerSeq < best->timerSeq))
                best = t;
        }
        if (!best) break;
        if (best->wait == Wait::Delay) {
            wake(best, 0);
        } else {
            log("timeout " + best->name + " " + best->waitWhat);
            wake(best, -1);
        }
        any = true;
    }
    return any;
}

void Kernel::advanceTo(Time t) {
    // Time never runs backwards, and a jump to the present does not reset the counters that detect
    // a livelock.
    if (t <= now_) return;
    now_ = t;
    callsAtThisTime_ = 0;
    interruptsAtThisTime_ = 0;
}

// ---- the run loop (the idle loop) --------------------------------------------------------

Task* Kernel::idleStep() {
    const RunLimits& limits = *limits_;
    for (;;) {
        fireDue();
        deliverInterrupts();
        if (stop_ != StopReason::None) return nullptr;
        if (limits.timeLimit && now_ >= limits.timeLimit) {
            requestStop(StopReason::TimeLimit, "time limit reached\n" + waitReport());
            return nullptr;
        }
        if (Task* next = pickNext()) return next;
        // Idle: nothing is ready.
        // With no task left the run ends once the devices and callbacks have nothing due.
        if (liveTasks() == 0 && events_.empty()) {
            requestStop(StopReason::AllTasksEnded, "all tasks ended");
            return nullptr;
        }
        if (limits.until && limits.until()) {
            requestStop(StopReason::Condition, "condition met");
            return nullptr;
        }
        Time t = nextDue();
        if (t == UINT64_MAX) {
            requestStop(StopReason::Deadlock,
                        "deadlock: every task is blocked and no timer is pending\n" + waitReport());
            return nullptr;
        }
        if (limits.timeLimit && t > limits.timeLimit) {
            advanceTo(limits.timeLimit);
            requestStop(StopReason::TimeLimit, "time limit reached\n" + waitReport());
            return nullptr;
        }
        if (realtime_) {
            // The jump waits for the wall clock; a host event (a key) may cut the wait short.
            uint64_t due = wallStart_ + (t - wallBase_) * 1000000u / kUnitsPerSecond;
            if (host::wallMicros() < due) {
                host::idleSleepUntil(due);
                continue;
            }
        }
        advanceTo(t);
    }
}

RunResult Kernel::run(const RunLimits& limits) {
    RunResult r;
    if (inRun_ || running_) {
        r.reason = StopReason::Halted;
        r.report = "run() called from inside the simulation";
        return r;
    }
    inRun_ = true;
    stop_ = StopReason::None;
    stopReport_.clear();
    callsAtThisTime_ = 0;
    interruptsAtThisTime_ = 0;
    if (realtime_) {
        wallStart_ = host::wallMicros();
        wallBase_ = now_;
    }
    limits_ = &limits;
    runOver_ = false;
    // The idle loop's later turns are mostly taken on task threads (idleHere); this thread gets
    // the processor back when a task ends with nothing ready, and when the run is over.
    for (;;) {
        Task* next = idleStep();
        if (!next) break;
        runTask(next);
        if (runOver_) break;
    }
    limits_ = nullptr;
    r.reason = stop_;
    r.report = stopReport_;
    r.time = now_;
    inRun_ = false;
    return r;
}

} // namespace sim
