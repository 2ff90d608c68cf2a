// Host threads and the processor token (see host_thread.h). One host mutex guards the token;
// every gate has its own condition variable, so a hand-over wakes exactly one thread.
#include "sim/host_thread.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim::host {

// Passes one token between gates, so that among the threads using them only the owner's thread
// runs. handOver() is the ordinary switch; awaitProcessor() and giveAway() are its two halves, for
// a thread's first and last turn. setOwner() places the token before any of these run. A thread
// record made by threadStart() lives until threadJoin(). The idle sleep has its own mutex and
// flag, so wakeIdle() works from a thread that does not own the token.
struct Gate {
    std::condition_variable cv;
};

struct Thread {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
};

namespace {
std::mutex token_mutex;
Gate* token_owner = nullptr;

std::mutex idle_mutex;
std::condition_variable idle_cv;
// Remembers a wake-up that arrives while nobody sleeps; the next idleSleepUntil() then returns at
// once and clears it.
bool idle_woken = false;

void* threadTrampoline(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->fn(t->arg);
    return nullptr;
}
} // namespace

Gate* gateCreate() { return new Gate; }
void gateDestroy(Gate* g) { delete g; }

// Changing the owner and going to sleep share one hold of the mutex, which wait() releases
// atomically, so `next` cannot return the token unnoticed in between. The predicate also filters
// spurious wake-ups.
void handOver(Gate* self, Gate* next) {
    std::unique_lock<std::mutex> lk(token_mutex);
    token_owner = next;
    next->cv.notify_one();
    self->cv.wait(lk, [self] { return token_owner == self; });
}

void giveAway(Gate* next) {
    std::lock_guard<std::mutex> lk(token_mutex);
    token_owner = next;
    next->cv.notify_one();
}

void awaitProcessor(Gate* self) {
    std::unique_lock<std::mutex> lk(token_mutex);
    self->cv.wait(lk, [self] { return token_owner == self; });
}

Gate* owner() {
    std::lock_guard<std::mutex> lk(token_mutex);
    return token_owner;
}

void setOwner(Gate* g) {
    std::lock_guard<std::mutex> lk(token_mutex);
    token_owner = g;
}

Thread* threadStart(std::size_t stackBytes, void (*fn)(void*), void* arg) {
    Thread* t = new Thread{pthread_t{}, fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Module stacks are sized for the target; host frames (and the sanitizers) need more.
    std::size_t bytes = std::max<std::size_t>(stackBytes * 8, std::size_t(2) << 20);
    // A request of 8000 bytes gives 64000 and is raised to the 2 MB floor; 300000 gives 2400000
    // and is used as it is.
    pthread_attr_setstacksize(&attr, bytes);
    int rc = pthread_create(&t->id, &attr, threadTrampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void threadJoin(Thread* t) {
    if (!t) return;
    pthread_join(t->id, nullptr);
    delete t;
}

void currentStack(uintptr_t* low, std::size_t* size) {
    pthread_attr_t attr;
    void* addr = nullptr;
    std::size_t sz = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &sz);
        pthread_attr_destroy(&attr);
    }
    *low = reinterpret_cast<uintptr_t>(addr);
    *size = sz;
}

uint64_t wallMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

void idleSleepUntil(uint64_t until) {
    std::unique_lock<std::mutex> lk(idle_mutex);
    while (!idle_woken) {
        uint64_t now = wallMicros();
        if (now >= until) break;
        idle_cv.wait_for(lk, std::chrono::microseconds(until - now));
    }
    idle_woken = false;
}

void wakeIdle() {
    std::lock_guard<std::mutex> lk(idle_mutex);
    idle_woken = true;
    idle_cv.notify_all();
}

} // namespace sim::host
