// The kernel's task and interrupt-connection calls: taskSpawn, taskDelay, taskSuspend,
// taskPrioritySet, taskIdSelf, intConnect. Scheduling itself is in kernel.cpp.
#include <string>

#include "sim/kernel.h"
#include "sim/simulator.h"

// Carries the VxWorks task calls and intConnect over to the kernel of the booted camera. The calls
// that change something look the kernel up, work between enter() and leave(), and return ERROR
// after reporting misuse when an argument is bad. Another task may take the processor in leave(),
// so a result is worked out before it. With no camera booted they return ERROR, and taskIdSelf
// returns 0. The macro is set ahead of the include so that the platform header can see it.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

using sim::Kernel;
using sim::Task;

namespace {

// Looked up afresh on each call, because the kernel belongs to the booted Simulator and a kept
// pointer would outlive it.
Kernel* kernelOrNull() {
    sim::Simulator* s = sim::current();
    return s ? &s->kernel() : nullptr;
}

int spawnTask(Kernel& k, const char* name, int priority, int options, int stackSize,
              FUNCPTR entry, const int (&a)[10]) {
    if (k.atInterruptLevel()) {
        k.misuse("taskSpawn at interrupt level");
        return ERROR;
    }
    if (!entry || priority < 0 || priority > 255 || stackSize <= 0) {
        k.misuse("taskSpawn with bad arguments (priority " + std::to_string(priority) + ", stack " +
                 std::to_string(stackSize) + ")");
        return ERROR;
    }
    int args[10];
    for (int i = 0; i < 10; ++i) args[i] = a[i];
    // The lambda holds the entry and its ten arguments by value. A task of lower priority than its
    // spawner first runs after taskSpawn has returned, when references into that frame would
    // dangle.
    int id = k.spawn(name ? name : "", priority, options, stackSize, [entry, args]() {
        return entry(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                     args[8], args[9]);
    });
    if (Task* t = id > 0 ? k.find(id) : nullptr) t->routine = reinterpret_cast<uintptr_t>(entry);
    return id;
}

// Null means the misuse is already reported, so callers just return ERROR. Id 0 is not turned into
// the calling task here; it only gets its own wording when the lookup fails.
Task* taskFor(Kernel& k, int tid, const char* call) {
    Task* t = k.find(tid);
    if (!t) k.misuse(std::string(call) + " on " + (tid ? "unknown task id " + std::to_string(tid) : "task id 0"));
    return t;
}

} // namespace

extern "C" int taskSpawn(const char* name, int priority, int options, int stackSize,
                         FUNCPTR entryPt, int arg1, int arg2, int arg3, int arg4, int arg5,
                         int arg6, int arg7, int arg8, int arg9, int arg10) {
    Kernel* k = kernelOrNull();
    if (!k) return ERROR;
    k->enter();
    const int args[10] = {arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10};
    int id = spawnTask(*k, name, priority, options, stackSize, entryPt, args);
    k->leave(); // a higher-priority task spawned runs before its spawner goes on
    return id;
}

// Only reads, so it needs no enter/leave pair; 0 also means that no task is running.
extern "C" int taskIdSelf(void) {
    Kernel* k = kernelOrNull();
    if (!k || !k->running()) return 0;
    return k->running()->id;
}

extern "C" STATUS taskPrioritySet(int tid, int newPriority) {
    Kernel* k = kernelOrNull();
    if (!k) return ERROR;
    k->enter();
    // Stays ERROR unless the priority is really set, so both refusals share the one leave() below.
    STATUS rc = ERROR;
    if (Task* t = taskFor(*k, tid, "taskPrioritySet")) {
        if (newPriority < 0 || newPriority > 255) {
            k->misuse("taskPrioritySet to priority " + std::to_string(newPriority));
        } else {
            k->setPriority(t, newPriority);
            rc = OK;
        }
    }
    k->leave();
    return rc;
}

extern "C" STATUS taskSuspend(int tid) {
    Kernel* k = kernelOrNull();
    if (!k) return ERROR;
    k->enter();
    STATUS rc = ERROR;
    if (Task* t = taskFor(*k, tid, "taskSuspend")) {
        k->suspend(t);
        rc = OK;
    }
    k->leave(); // suspending oneself gives the processor away here
    return rc;
}

extern "C" STATUS taskDelay(int ticks) {
    Kernel* k = kernelOrNull();
    if (!k) return ERROR;
    k->enter();
    if (!k->caller()) {
        k->misuse("taskDelay outside a task (interrupt level or host)");
        return ERROR;
    }
    if (ticks < 0) {
        k->misuse("taskDelay of " + std::to_string(ticks) + " ticks");
        k->leave();
        return ERROR;
    }
    // A delay of 0 has no deadline to wait for: it just offers the processor to others, and is not
    // logged here.
    if (ticks == 0) {
        k->yield();
    } else {
        k->log("delay " + k->caller()->name + " " + std::to_string(ticks) + " ticks");
        k->delayUntil(k->tickDeadline(ticks));
    }
    k->leave();
    return OK;
}

extern "C" STATUS intConnect(int vector, VOIDFUNCPTR routine, int parameter) {
    Kernel* k = kernelOrNull();
    if (!k) return ERROR;
    k->enter();
    STATUS rc = OK;
    if (vector < 0 || vector > 255) {
        k->misuse("intConnect on vector " + std::to_string(vector));
        rc = ERROR;
    } else {
        // The routine is connected without its parameter. A non-zero one leaves a trace line, but
        // the call still succeeds.
        if (parameter != 0) k->log("intConnect parameter " + std::to_string(parameter) + " ignored");
        k->connect(vector, routine);
    }
    k->leave();
    return rc;
}
