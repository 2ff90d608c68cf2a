// Semaphores (see semaphores.h) and the kernel's semBCreate, semCCreate, semTake, semGive and
// semDelete.
#include "sim/semaphores.h"

#include <climits>
#include <string>

#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

namespace sim {

// The live_ map owns the object. The returned pointer stays good only until destroy() erases that
// entry, so callers look it up again by id on each call.
Semaphore* Semaphores::create(bool counting, int options, int initial) {
    auto s = std::make_unique<Semaphore>();
    s->id = next_++;
    s->counting = counting;
    s->count = initial;
    s->waiters.priorityOrder = (options & SEM_Q_PRIORITY) != 0;
    s->creator = k_.callerName();
    // Taken before the move, which leaves s null.
    Semaphore* p = s.get();
    live_[p->id] = std::move(s);
    created_.push_back(p->id);
    return p;
}

Semaphore* Semaphores::find(uint32_t id) {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : it->second.get();
}

// The waiters are released before the erase because their queue is a member of the semaphore. The
// pointer passed in dangles once this returns.
void Semaphores::destroy(Semaphore* s) {
    while (Task* t = s->waiters.popFirst()) k_.wake(t, ERROR);
    deleted_.push_back(s->id);
    live_.erase(s->id);
}

// A snapshot by value, in ascending id order because the map is keyed by id. Waiters are copied as
// names, so the result stays usable after tasks or semaphores are gone.
std::vector<SemaphoreInfo> Semaphores::live() const {
    std::vector<SemaphoreInfo> out;
    for (auto& [id, s] : live_) {
        SemaphoreInfo i{id, s->counting, s->count, {}, s->creator};
        for (Task* t : s->waiters.waiters) i.waiters.push_back(t->name);
        out.push_back(i);
    }
    return out;
}

} // namespace sim

namespace {

using sim::Semaphore;

// Null when no camera is booted; the C calls below then fail before touching a kernel.
sim::Semaphores* table() {
    sim::Simulator* s = sim::current();
    return s ? &s->semaphores() : nullptr;
}

// A handle is the id itself cast to a pointer, not an address: sem3 has the handle value 3. A
// stale handle is therefore looked up and rejected, never dereferenced.
uint32_t idOf(SEM_ID s) { return uint32_t(reinterpret_cast<uintptr_t>(s)); }
SEM_ID handleOf(const Semaphore* s) { return reinterpret_cast<SEM_ID>(uintptr_t(s->id)); }
std::string name(uint32_t id) { return "sem" + std::to_string(id); }

Semaphore* lookup(sim::Semaphores& t, SEM_ID id, const char* call) {
    Semaphore* s = t.find(idOf(id));
    if (!s) {
        uint32_t n = idOf(id);
        t.kernel().misuse(std::string(call) + " on " + (n ? "deleted or unknown " + name(n) : "semaphore id 0"));
    }
    return s;
}

SEM_ID create(bool counting, int options, int initial) {
    sim::Semaphores* t = table();
    if (!t) return nullptr;
    sim::Kernel& k = t->kernel();
    k.enter();
    SEM_ID r = nullptr;
    // A counting semaphore accepts 0 and up, a binary one just its two states. On a refusal the
    // caller gets a null handle, which later calls report as semaphore id 0.
    if (counting ? initial < 0 : (initial != SEM_EMPTY && initial != SEM_FULL)) {
        k.misuse(std::string(counting ? "semCCreate" : "semBCreate") + " with initial " +
                 std::to_string(initial));
    } else {
        Semaphore* s = t->create(counting, options, initial);
        k.log(std::string(counting ? "semCCreate " : "semBCreate ") + name(s->id) + " " +
              std::to_string(initial) + " by " + k.callerName());
        r = handleOf(s);
    }
    k.leave();
    return r;
}

// The part of semTake before any wait: 1 taken, 0 must wait, -1 fails now.
int takeNow(sim::Semaphores& t, Semaphore* s, int timeout) {
    sim::Kernel& k = t.kernel();
    // The count is tested first, so an available semaphore is taken whatever the timeout and even
    // outside a task.
    if (s->count > 0) {
        --s->count;
        k.log("semTake " + name(s->id) + " by " + k.callerName() + ": taken");
        return 1;
    }
    // Must come before the task check: polling from interrupt level is a plain failure, not
    // misuse.
    if (timeout == NO_WAIT) {
        k.log("semTake " + name(s->id) + " by " + k.callerName() + ": not available");
        return -1;
    }
    if (!k.caller()) {
        k.misuse("blocking semTake on " + name(s->id) + " outside a task (interrupt level or host)");
        return -1;
    }
    if (timeout < WAIT_FOREVER) {
        k.misuse("semTake on " + name(s->id) + " with timeout " + std::to_string(timeout));
        return -1;
    }
    k.log("semTake " + name(s->id) + " by " + k.callerName() + ": pended" +
          (timeout > 0 ? " for " + std::to_string(timeout) + " ticks" : ""));
    return 0;
}

// A give with a waiter hands the semaphore straight over and leaves count alone, because the woken
// semTake returns without decrementing it. With count 0 and two tasks pended, two gives wake both
// and count stays 0; a third give makes it 1. Raising count here as well would let one give
// satisfy two takes.
void giveNow(sim::Semaphores& t, Semaphore* s, STATUS* rc) {
    sim::Kernel& k = t.kernel();
    if (sim::Task* w = s->waiters.popFirst()) {
        k.log("semGive " + name(s->id) + " by " + k.callerName() + ": wakes " + w->name);
        k.wake(w, OK);
        return;
    }
    if (s->counting) {
        // Refused before the increment, since signed overflow is undefined; the count stays at
        // INT_MAX.
        if (s->count == INT_MAX) {
            k.misuse("semGive on " + name(s->id) + " overflows its count");
            *rc = ERROR;
            return;
        }
        ++s->count;
    } else {
        // Gives on a full binary semaphore do not add up: two in a row still allow one take.
        s->count = 1;
    }
    k.log("semGive " + name(s->id) + " by " + k.callerName() + ": count " + std::to_string(s->count));
}

} // namespace

extern "C" SEM_ID semBCreate(int options, int initialState) { return create(false, options, initialState); }
extern "C" SEM_ID semCCreate(int options, int initialCount) { return create(true, options, initialCount); }

extern "C" STATUS semTake(SEM_ID semId, int timeout) {
    sim::Semaphores* t = table();
    if (!t) return ERROR;
    sim::Kernel& k = t->kernel();
    k.enter();
    STATUS rc = ERROR;
    if (Semaphore* s = lookup(*t, semId, "semTake")) {
        char what[40];
        std::snprintf(what, sizeof what, "pended on sem%u", unsigned(s->id));
        switch (takeNow(*t, s, timeout)) {
        case 1: rc = OK; break;
        // The result is whatever the wake delivered: OK from a give, ERROR from a delete. Do not
        // use s after this returns, as a delete may have freed it. WAIT_FOREVER is passed on as 0,
        // while a timeout of 50 stays 50.
        case 0: rc = k.block(sim::Wait::Semaphore, &s->waiters, timeout > 0 ? timeout : 0, what); break;
        default: rc = ERROR; break;
        }
    }
    k.leave();
    return rc;
}

extern "C" STATUS semGive(SEM_ID semId) {
    sim::Semaphores* t = table();
    if (!t) return ERROR;
    sim::Kernel& k = t->kernel();
    k.enter();
    STATUS rc = ERROR;
    if (Semaphore* s = lookup(*t, semId, "semGive")) {
        // Success is assumed; giveNow changes it only on overflow.
        rc = OK;
        giveNow(*t, s, &rc);
    }
    k.leave(); // a give that readies a higher-priority task switches here
    return rc;
}

extern "C" STATUS semDelete(SEM_ID semId) {
    sim::Semaphores* t = table();
    if (!t) return ERROR;
    sim::Kernel& k = t->kernel();
    k.enter();
    STATUS rc = ERROR;
    if (Semaphore* s = lookup(*t, semId, "semDelete")) {
        // Logged first because destroy() frees s, and so that the trace shows the delete ahead of
        // the wakes it causes.
        k.log("semDelete " + name(s->id) + " by " + k.callerName());
        t->destroy(s);
        rc = OK;
    }
    k.leave();
    return rc;
}
