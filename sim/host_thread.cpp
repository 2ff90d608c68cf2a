// Host threads and the processor token (see host_thread.h).
//
// Principle of operation. Every gate has a word of its own: kAway while its thread is on the
// way to sleep, kAsleep while it sleeps in the host's kernel (a Linux futex on the word;
// elsewhere C++20 atomic wait), kOwner once the processor is its. A hand-over stores kAway in
// the giver's word and swaps kOwner into the taker's; only a taker that sleeps is woken, so a
// hand-over costs one system call to wake the taker and one for the giver to sleep, and none
// when the processor comes back before the giver has gone to sleep. Nobody spins: on a host
// of one or two free cores a spinning waiter takes the core the holder of the processor needs,
// and the processor seldom comes back within a spin (measured: more processor time at every
// spin length tried). A small mutex guards the owner for the watchdog, which nobody else
// waits on but for a moment.
#include "sim/host_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <unistd.h>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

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

namespace {
constexpr uint32_t kAway = 0;   // the gate's thread waits for the processor
constexpr uint32_t kOwner = 1;  // the processor is this gate's
constexpr uint32_t kAsleep = 2; // the gate's thread sleeps until woken
} // namespace

struct Gate {
    std::atomic<uint32_t> word{kAway};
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
std::mutex owner_mutex; // guards token_owner and the gates' thread fields, for the watchdog
Gate* token_owner = nullptr;

// The calling thread waits on g: the watchdog may look at it (under owner_mutex).
void claim(Gate* g) {
    if (g->hasThread) return;
    g->thread = pthread_self();
    g->hasCpuClock = pthread_getcpuclockid(g->thread, &g->cpu) == 0;
    g->hasThread = true;
}

void sleepOn(std::atomic<uint32_t>& w) {
#if defined(__linux__) && defined(SYS_futex)
    // Returns at once unless the word still says kAsleep; a signal or a spurious wake returns
    // too, and the caller looks again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&w), FUTEX_WAIT_PRIVATE, kAsleep, nullptr, nullptr, 0);
#else
    w.wait(kAsleep, std::memory_order_acquire);
#endif
}

void wake(std::atomic<uint32_t>& w) {
#if defined(__linux__) && defined(SYS_futex)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&w), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
    w.notify_one();
#endif
}

// Gives the processor to `next`: the caller must not touch kernel state after this.
void pass(Gate* self, Gate* next) {
    {
        std::lock_guard<std::mutex> lk(owner_mutex);
        if (self) claim(self);
        token_owner = next;
    }
    if (self) self->word.store(kAway, std::memory_order_relaxed);
    // The release in the swap publishes every write of the giver to the taker.
    if (next->word.exchange(kOwner, std::memory_order_acq_rel) == kAsleep) wake(next->word);
}

// Waits until the processor is self's.
void await(Gate* self) {
    std::atomic<uint32_t>& w = self->word;
    for (;;) {
        uint32_t seen = kAway;
        if (!w.compare_exchange_strong(seen, kAsleep, std::memory_order_acquire) && seen == kOwner) return;
        sleepOn(w);
        if (w.load(std::memory_order_acquire) == kOwner) return;
    }
}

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

void handOver(Gate* self, Gate* next) {
    pass(self, next);
    await(self);
}

void giveAway(Gate* next) { pass(nullptr, next); }

void awaitProcessor(Gate* self) {
    {
        std::lock_guard<std::mutex> lk(owner_mutex);
        claim(self);
    }
    await(self);
}

Gate* owner() {
    std::lock_guard<std::mutex> lk(owner_mutex);
    return token_owner;
}

void setOwner(Gate* g) {
    std::lock_guard<std::mutex> lk(owner_mutex);
    g->idle = true;
    g->word.store(kOwner, std::memory_order_relaxed);
    token_owner = g;
}

void recordOwner(Gate* g) {
    std::lock_guard<std::mutex> lk(owner_mutex);
    token_owner = g;
}

Thread* threadStart(std::size_t stackBytes, void (*fn)(void*), void* arg) {
    Thread* t = new Thread{pthread_t{}, fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Module stacks are sized for the target; host frames (and the sanitizers) need more.
    std::size_t bytes = std::max<std::size_t>(stackBytes * 8, std::size_t(2) << 20);
    pthread_attr_setstacksize(&attr, bytes);
#if defined(__linux__)
    // On the core the spawner runs on (see host_thread.h).
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
        CPU_SET(cpu, &one);
        pthread_attr_setaffinity_np(&attr, sizeof one, &one);
    }
#endif
    int rc = pthread_create(&t->id, &attr, threadTrampoline, t);
#if defined(__linux__)
    if (rc != 0 && CPU_COUNT(&one) > 0) { // a host that refuses the binding: anywhere, then
        pthread_attr_destroy(&attr);
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, bytes);
        rc = pthread_create(&t->id, &attr, threadTrampoline, t);
    }
#endif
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
        std::lock_guard<std::mutex> tk(owner_mutex);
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
