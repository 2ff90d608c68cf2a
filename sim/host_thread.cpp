// Host threads and the processor token (see host_thread.h). One host mutex guards the token;
// every gate has its own condition variable, so a hand-over wakes exactly one thread.
#include "sim/host_thread.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sim/fault_bottom.h"

namespace sim::host {

struct Gate {
    std::condition_variable cv;
    bool idle = false;      // the idle loop's gate (not watched)
    bool hasThread = false; // the thread that waits on it is known
    pthread_t thread{};
    clockid_t cpu{};        // that thread's processor-time clock
    bool hasCpuClock = false;
};

struct Thread {
    pthread_t id;
    void (*fn)(void*);
    void* arg;
};

namespace {
std::mutex token_mutex;
Gate* token_owner = nullptr;

// The calling thread waits on g: the watchdog may look at it.
void claim(Gate* g) {
    if (g->hasThread) return;
    g->thread = pthread_self();
    g->hasCpuClock = pthread_getcpuclockid(g->thread, &g->cpu) == 0;
    g->hasThread = true;
}

std::mutex idle_mutex;
std::condition_variable idle_cv;
bool idle_woken = false;

void* threadTrampoline(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->fn(t->arg);
    return nullptr;
}
} // namespace

Gate* gateCreate() { return new Gate; }
void gateDestroy(Gate* g) { delete g; }

void handOver(Gate* self, Gate* next) {
    std::unique_lock<std::mutex> lk(token_mutex);
    claim(self);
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
    claim(self);
    self->cv.wait(lk, [self] { return token_owner == self; });
}

Gate* owner() {
    std::lock_guard<std::mutex> lk(token_mutex);
    return token_owner;
}

void setOwner(Gate* g) {
    std::lock_guard<std::mutex> lk(token_mutex);
    g->idle = true;
    token_owner = g;
}

Thread* threadStart(std::size_t stackBytes, void (*fn)(void*), void* arg) {
    Thread* t = new Thread{pthread_t{}, fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Module stacks are sized for the target; host frames (and the sanitizers) need more.
    std::size_t bytes = std::max<std::size_t>(stackBytes * 8, std::size_t(2) << 20);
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

// ---- the watchdog ----------------------------------------------------------------------------

namespace {
std::atomic<uint32_t> g_pets{0};
std::mutex wd_mutex;
std::condition_variable wd_cv;
bool wd_stop = false;
std::thread wd_thread;

int64_t nanosOf(clockid_t c) {
    timespec ts{};
    if (clock_gettime(c, &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The watched thread's processor time (its wall time where the host has no clock for that).
int64_t spentBy(const Gate* g) {
    const int64_t t = g->hasCpuClock ? nanosOf(g->cpu) : -1;
    return t >= 0 ? t : nanosOf(CLOCK_MONOTONIC);
}

void watchdogMain(int64_t limit) {
    // Checked ten times in the limit, at most every half second.
    const auto period = std::chrono::nanoseconds(std::min<int64_t>(limit / 10, 500000000));
    const Gate* seen = nullptr;
    uint32_t pets = 0;
    int64_t start = 0;
    std::unique_lock<std::mutex> lk(wd_mutex);
    while (!wd_cv.wait_for(lk, period, [] { return wd_stop; })) {
        // Under the token's lock the thread holding the processor cannot end or hand it over.
        std::lock_guard<std::mutex> tk(token_mutex);
        const Gate* owner = token_owner;
        const bool watched = owner && !owner->idle && owner->hasThread;
        const uint32_t p = g_pets.load(std::memory_order_relaxed);
        if (owner != seen || p != pets || !watched) {
            seen = owner;
            pets = p;
            start = watched ? spentBy(owner) : 0;
            continue;
        }
        const int64_t spent = spentBy(owner) - start;
        if (spent < limit) continue;
        if (spent >= 2 * limit) {
            char msg[200];
            const int n = std::snprintf(msg, sizeof msg,
                                        "watchdog: a task has made no kernel call in %.1f s of processor time, "
                                        "outside module code; the simulation cannot go on\n",
                                        double(spent) / 1e9);
            if (n > 0) (void)!::write(2, msg, std::size_t(std::min(n, int(sizeof msg) - 1)));
            std::_Exit(1);
        }
        pthread_kill(owner->thread, watchdogSignal());
    }
}
} // namespace

void pet() { g_pets.fetch_add(1, std::memory_order_relaxed); }

void watchdogStop() {
    {
        std::lock_guard<std::mutex> lk(wd_mutex);
        wd_stop = true;
    }
    wd_cv.notify_all();
    if (wd_thread.joinable()) wd_thread.join();
    wd_stop = false;
}

void watchdogStart(double seconds) {
    watchdogStop();
    if (!(seconds > 0)) return;
    installWatchdogHandler();
    wd_thread = std::thread(watchdogMain, int64_t(seconds * 1e9));
}

} // namespace sim::host
