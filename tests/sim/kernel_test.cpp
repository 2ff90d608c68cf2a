// The simulated kernel's semantics that applications rely on: preemption at kernel calls,
// priority-ordered waiters, timeouts in ticks, virtual time, message queues, interrupts,
// identifiers, deadlock/livelock/time-limit reports and determinism. Every check is on exact
// simulated times or on the order of events.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/memory.h"
#include "sim/modload/linker.h"
#include "sim/mqueue.h"
#include "sim/semaphores.h"
#include "sim/simulator.h"

// Defined before the platform header is included, since a header sees only the macros already set
// at that point.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

using sim::RunResult;
using sim::StopReason;
using sim::ticks;
using sim::Time;

namespace {

// One simulator plus an event log for a single test. A spawn from the test body only registers the
// task, and nothing runs until run() is called; a spawn from inside a task can switch to the new
// task at once. Task bodies usually hold the Camera by reference, so it must outlive the run.
struct Camera {
    std::unique_ptr<sim::Simulator> s;
    std::vector<std::string> log; // written only by the task holding the simulated processor
    explicit Camera(sim::Config c = {}) : s(std::make_unique<sim::Simulator>(c)) {}
    void note(const std::string& what) { log.push_back(what); }
    // Simulated time is counted in units of 1/44100 second. With 60 ticks a second a tick is 735
    // units, so an event at tick 10 is logged with "@7350".
    void noteTime(const std::string& what) { log.push_back(what + "@" + std::to_string(s->now())); }
    int spawn(const char* name, int prio, std::function<int()> body) { return s->spawn(name, prio, std::move(body)); }
    // The limit counts from the current simulated time, so a further call carries on where the
    // last one stopped.
    RunResult run(Time limit = sim::seconds(60)) { return s->runFor(limit); }
};

using Log = std::vector<std::string>;

} // namespace

// A lower number is a higher priority. The child at 40 preempts the parent at 50 inside the spawn
// call, while the child at 60 has to wait until the parent has ended.
TEST(Kernel, HigherPrioritySpawnRunsBeforeItsSpawnerGoesOn) {
    Camera c;
    c.spawn("parent", 50, [&] {
        c.note("parent starts");
        c.spawn("high", 40, [&] { c.note("high runs"); return 0; });
        c.note("parent after high spawn");
        c.spawn("low", 60, [&] { c.note("low runs"); return 0; });
        c.note("parent after low spawn");
        return 0;
    });
    EXPECT_EQ(c.run().reason, StopReason::AllTasksEnded);
    EXPECT_EQ(c.log, (Log{"parent starts", "high runs", "parent after high spawn",
                          "parent after low spawn", "low runs"}));
}

// A program that spawns task after task, each ending before the next (the song-information
// reader called on a task of its own per file, say), keeps running: the host threads of ended
// tasks are given back. Before, the 32-bit host ran out of threads after a few hundred and every
// later spawn failed.
TEST(Kernel, TasksSpawnedOneAfterAnotherAllRunLongAfterTheFirstHaveEnded) {
    Camera c;
    int ran = 0, failed = 0;
    c.spawn("parent", 50, [&] {
        for (int i = 0; i < 3000; i++) {
            if (c.spawn("child", 40, [&] { ran++; return 0; }) < 0) failed++;
        }
        return 0;
    });
    EXPECT_EQ(c.run().reason, StopReason::AllTasksEnded);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ran, 3000);
}

TEST(Kernel, TaskSpawnThroughThePlatformCall) {
    Camera c;
    // The entry point given to taskSpawn is a plain function pointer, so its lambda can capture
    // nothing and reaches the Camera through this static pointer.
    static Camera* cam;
    cam = &c;
    c.spawn("spawner", 100, [&] {
        // The child's priority 30 beats the spawner's 100, so it has logged and ended before
        // taskSpawn returns its id. The spawner is task 1, hence "self 2" comes ahead of "spawned
        // 2".
        int id = taskSpawn("child", 30, 0, 4096,
                           [](int a, int b, int, int, int, int, int, int, int, int j) {
                               cam->note("child " + std::to_string(a) + " " + std::to_string(b) + " " +
                                         std::to_string(j) + " self " + std::to_string(taskIdSelf()));
                               return 0;
                           },
                           1, 2, 0, 0, 0, 0, 0, 0, 0, 10);
        c.note("spawned " + std::to_string(id));
        // Priority 300 is refused, and the size check after the run shows that the refused spawn
        // left no task behind.
        EXPECT_EQ(taskSpawn("bad", 300, 0, 4096, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERROR);
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"child 1 2 10 self 2", "spawned 2"}));
    // Ended tasks stay in this list, so both can still be inspected after the run.
    auto tasks = c.s->kernel().tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[1].name, "child");
    EXPECT_EQ(tasks[1].priority, 30);
    EXPECT_EQ(tasks[1].stackSize, 4096);
}

TEST(Kernel, GiveThatReadiesAHigherPriorityTaskSwitchesAtOnce) {
    Camera c;
    SEM_ID s = nullptr;
    c.spawn("low", 50, [&] {
        s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        // "high" preempts "low" here and pends on the empty semaphore, so a waiter is already in
        // place when "low" gives.
        c.spawn("high", 10, [&] {
            c.note("high waits");
            EXPECT_EQ(semTake(s, WAIT_FOREVER), OK);
            c.note("high woken");
            return 0;
        });
        c.note("low gives");
        semGive(s);
        c.note("low after give");
        // A give that readies a lower-priority task does not switch.
        c.spawn("lower", 70, [&] {
            c.note("lower waits");
            c.note("lower woken " + std::to_string(semTake(s, WAIT_FOREVER)));
            return 0;
        });
        // Sleeping lets "lower" at 70 run and pend. Without this the second give would find no
        // waiter and would just fill the semaphore.
        taskDelay(1);
        semGive(s);
        c.note("low after second give");
        // "lower" needs the processor once more to log its result before the semaphore is deleted.
        // The 0 it logs is OK, so it was woken by the give and not by the deletion.
        taskDelay(1);
        semDelete(s);
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"high waits", "low gives", "high woken", "low after give",
                          "lower waits", "low after second give", "lower woken 0"}));
}

// If a preempted task went to the back of its priority group, "second" would be logged before
// "first goes on". Only the explicit yield may let "second" in.
TEST(Kernel, APreemptedTaskKeepsItsPlaceAmongEquals) {
    Camera c;
    // At priority 5 "main" outranks the three tasks it spawns, so none of them starts until its
    // taskDelay. Then "high" runs first and pends, and "first" goes ahead of "second" by spawn
    // order.
    c.spawn("main", 5, [&] {
        SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        c.spawn("high", 10, [&c, s] {
            semTake(s, WAIT_FOREVER);
            c.note("high");
            return 0;
        });
        c.spawn("first", 50, [&c, s] {
            c.note("first gives");
            semGive(s); // preempted by "high" here
            c.note("first goes on");
            taskDelay(0); // a yield: behind "second"
            c.note("first after yield");
            return 0;
        });
        c.spawn("second", 50, [&c] {
            c.note("second");
            return 0;
        });
        taskDelay(1);
        semDelete(s);
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"first gives", "high", "first goes on", "second", "first after yield"}));
}

TEST(Kernel, WaitersAreServedInPriorityOrderFifoAmongEquals) {
    // The same arrival order is used for both queueing options, so the difference between the two
    // expected logs comes from the option alone.
    for (int options : {SEM_Q_PRIORITY, SEM_Q_FIFO}) {
        Camera c;
        c.spawn("main", 5, [&] {
            SEM_ID s = semCCreate(options, 0);
            // The waiters pend in this order, one a tick.
            for (auto [name, prio] : {std::pair{"w30", 30}, {"w20", 20}, {"w25a", 25}, {"w25b", 25}}) {
                // The lambda keeps its own copy of the name, because the loop variable is gone by
                // the time the waiter is woken.
                std::string n = name;
                c.spawn(name, prio, [&c, s, n] {
                    semTake(s, WAIT_FOREVER);
                    c.note(n);
                    return 0;
                });
                // "main" outranks the waiters, so it must sleep for each one to reach semTake
                // before the next is spawned. This fixes the arrival order as w30, w20, w25a,
                // w25b.
                taskDelay(1);
            }
            for (int i = 0; i < 4; ++i) {
                semGive(s); // wakes one waiter, which runs when "main" sleeps
                taskDelay(1);
            }
            semDelete(s);
            return 0;
        });
        c.run();
        if (options == SEM_Q_PRIORITY)
            EXPECT_EQ(c.log, (Log{"w20", "w25a", "w25b", "w30"}));
        else
            EXPECT_EQ(c.log, (Log{"w30", "w20", "w25a", "w25b"}));
    }
}

// All three steps start on a tick boundary: NO_WAIT returns at time 0, a timeout of 10 ticks ends
// at 10 * 735 = 7350, and 7 more ticks add 5145 to give 12495.
TEST(Kernel, TimeoutsAndDelaysEndOnTickBoundaries) {
    Camera c;
    c.spawn("t", 50, [&] {
        SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        EXPECT_EQ(semTake(s, NO_WAIT), ERROR);
        c.noteTime("nowait");
        EXPECT_EQ(semTake(s, 10), ERROR);
        c.noteTime("timeout10");
        taskDelay(7);
        c.noteTime("delay7");
        semDelete(s);
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"nowait@0", "timeout10@7350", "delay7@12495"}));
}

// The task starts at unit 100, inside the first tick. A delay of one tick ends at the boundary at
// 735, which is 635 units later, and not a full tick later at 835.
TEST(Kernel, DelayFromMidTickEndsAtTheNextBoundary) {
    Camera d;
    d.s->kernel().schedule(100, [] {});
    d.s->at(100, [&] {
        d.spawn("late", 50, [&] {
            taskDelay(1);
            d.noteTime("one tick from mid-tick");
            return 0;
        });
    });
    d.run();
    EXPECT_EQ(d.log, (Log{"one tick from mid-tick@735"}));
}

TEST(Kernel, VirtualTimeJumpsToTheNextTimer) {
    Camera c;
    c.spawn("sleeper", 50, [&] {
        // 216000 ticks of 735 units are 158760000 units, the same as the 3600 * 44100 in the
        // expected log.
        taskDelay(60 * 60 * 60); // one hour
        c.noteTime("woke");
        return 0;
    });
    auto t0 = std::chrono::steady_clock::now();
    // The limit of two simulated hours has to exceed the one-hour sleep, or the run would stop
    // with TimeLimit before the task woke.
    EXPECT_EQ(c.run(sim::seconds(7200)).reason, StopReason::AllTasksEnded);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(c.log, (Log{"woke@" + std::to_string(3600 * 44100)}));
}

TEST(Kernel, MessageQueues) {
    Camera c;
    c.spawn("main", 40, [&] {
        // The second field is the queue's capacity, 2 messages, and the third is the message size,
        // 8 bytes. The refused 4-byte receive and the blocked third send depend on these values.
        vx_mq_attr attr{0, 2, 8, 0};
        int rw = mq_open("Q", VX_O_RDWR | VX_O_CREAT, 0, &attr);
        // A second descriptor on the same queue. Non-blocking mode belongs to the descriptor, so
        // calls through nb fail at once where calls through rw would wait.
        int nb = mq_open("Q", VX_O_RDWR | VX_O_NONBLOCK);
        EXPECT_GT(rw, 0);
        EXPECT_GT(nb, 0);
        EXPECT_NE(rw, nb);
        EXPECT_EQ(mq_open("missing", VX_O_RDWR), -1);
        char buf[8] = {};
        // Non-blocking receive on an empty queue: -1 at once, no time passes.
        EXPECT_EQ(mq_receive(nb, buf, 8, nullptr), -1);
        c.noteTime("empty");
        // A receive buffer smaller than the message size is refused.
        EXPECT_EQ(mq_receive(nb, buf, 4, nullptr), -1);
        // Fill the queue (2 messages), then a third send blocks until a receiver takes one.
        EXPECT_EQ(mq_send(rw, "a", 2, 0), 0);
        EXPECT_EQ(mq_send(rw, "b", 2, 5), 0);
        EXPECT_EQ(mq_send(nb, "x", 2, 0), -1); // full, non-blocking
        // nb is copied because "main" returns before the receiver has finished. At priority 50 the
        // receiver does not start until "main", at 40, blocks in its third send.
        c.spawn("receiver", 50, [&, nb] {
            char r[8];
            c.note("receiver starts");
            taskDelay(3);
            // Takes "b", sent with priority 5, ahead of the older "a" with priority 0. The freed
            // place goes to the waiting "c", and "main" runs again before this call returns to the
            // receiver.
            mq_receive(nb, r, 8, nullptr); // highest priority first
            c.noteTime(std::string("got ") + r);
            return 0;
        });
        c.note("sender blocks");
        EXPECT_EQ(mq_send(rw, "c", 2, 0), 0);
        c.noteTime("sender resumes");
        // Preset to 99 so that the 0 logged later shows that mq_receive really stored the
        // priority.
        unsigned prio = 99;
        EXPECT_EQ(mq_receive(rw, buf, 8, &prio), 2);
        c.note(std::string("then ") + buf + " prio " + std::to_string(prio));
        EXPECT_EQ(mq_receive(rw, buf, 8, nullptr), 2);
        c.note(std::string("then ") + buf);
        EXPECT_EQ(mq_close(nb), 0);
        EXPECT_EQ(mq_close(nb), -1);
        EXPECT_EQ(mq_close(rw), 0);
        return 0;
    });
    c.run();
    // The receive makes room and moves the blocked message in; the sender (priority 40) then
    // runs before the receiver (50) goes on.
    EXPECT_EQ(c.log, (Log{"empty@0", "sender blocks", "receiver starts", "sender resumes@2205",
                          "then a prio 0", "then c", "got b@2205"}));
}

// Both receivers outrank "main" and pend as soon as they are spawned, r40 first. The first message
// still goes to r20, so priority counts and not arrival, and each receiver runs before its mq_send
// returns to "main".
TEST(Kernel, BlockingReceiveIsWokenBySendAndHighestReceiverFirst) {
    Camera c;
    c.spawn("main", 60, [&] {
        vx_mq_attr attr{0, 10, 16, 0};
        int q = mq_open("R", VX_O_RDWR | VX_O_CREAT, 0, &attr);
        for (auto [name, prio] : {std::pair{"r40", 40}, {"r20", 20}}) {
            std::string n = name;
            c.spawn(name, prio, [&c, q, n] {
                char m[16];
                int got = mq_receive(q, m, 16, nullptr);
                c.note(n + " " + m + " " + std::to_string(got));
                return 0;
            });
        }
        mq_send(q, "one", 4, 0);
        c.note("sent one");
        mq_send(q, "two", 4, 0);
        c.note("sent two");
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"r20 one 4", "sent one", "r40 two 4", "sent two"}));
}

// A waits forever on a semaphore nobody gives and B on a queue nobody sends to. With no timer or
// device event pending, nothing could ever wake them, so the run ends with a report naming each
// task and what it waits for.
TEST(Kernel, DeadlockIsReportedWithEveryBlockedTask) {
    Camera c;
    c.spawn("A", 50, [&] {
        SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        vx_mq_attr attr{0, 1, 4, 0};
        int q = mq_open("DQ", VX_O_RDWR | VX_O_CREAT, 0, &attr);
        c.spawn("B", 60, [q] {
            char m[4];
            mq_receive(q, m, 4, nullptr);
            return 0;
        });
        semTake(s, WAIT_FOREVER);
        return 0;
    });
    RunResult r = c.run();
    EXPECT_EQ(r.reason, StopReason::Deadlock);
    EXPECT_NE(r.report.find("A (t1, priority 50): pended on sem1"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("B (t2, priority 60): pended receiving on mq1"), std::string::npos) << r.report;
}

TEST(Kernel, LivelockAndTimeLimitAreReported) {
    {
        Camera c;
        c.s->kernel().setLivelockLimit(10000);
        c.spawn("spinner", 50, [] {
            SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
            // Each take fails at once and no simulated time passes, so the time limit of the run
            // could never end this loop.
            for (;;) semTake(s, NO_WAIT);
            // Never reached, but without it the lambda would return void and would not convert to
            // std::function<int()>.
            return 0;
        });
        RunResult r = c.run();
        EXPECT_EQ(r.reason, StopReason::Livelock);
        EXPECT_NE(r.report.find("spinner"), std::string::npos);
    }
    {
        Camera c;
        c.spawn("ticker", 50, [] {
            for (;;) taskDelay(7);
            return 0;
        });
        // Ten seconds are 600 ticks. The last wake-up is at tick 595 and the next at 602, so the
        // run stops between two events, and its time must still be exactly the limit.
        RunResult r = c.run(sim::seconds(10));
        EXPECT_EQ(r.reason, StopReason::TimeLimit);
        EXPECT_EQ(r.time, sim::seconds(10));
        EXPECT_NE(r.report.find("ticker (t1, priority 50): delayed until tick"), std::string::npos) << r.report;
        // The run can go on from there.
        EXPECT_EQ(c.run(sim::seconds(1)).time, sim::seconds(11));
    }
}

TEST(Kernel, IdsAreNeverReusedAndStaleIdsAreHarmless) {
    Camera c;
    c.spawn("t", 50, [&] {
        SEM_ID a = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
        EXPECT_EQ(semDelete(a), OK);
        SEM_ID b = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
        // Creating right after a delete is where a reused slot would show as an equal id, and the
        // calls on the old id below would then act on the new semaphore.
        EXPECT_NE(a, b);
        // From here to the taskPrioritySet call there are six calls on stale, null or unknown ids.
        // Each returns ERROR and is recorded as a misuse, which gives the count of 6 checked at
        // the end.
        EXPECT_EQ(semGive(a), ERROR);
        EXPECT_EQ(semTake(a, NO_WAIT), ERROR);
        EXPECT_EQ(semDelete(a), ERROR);
        // A null semaphore returns ERROR even with WAIT_FOREVER, so the task does not pend.
        EXPECT_EQ(semTake(nullptr, WAIT_FOREVER), ERROR);
        EXPECT_EQ(taskSuspend(0), ERROR);
        EXPECT_EQ(taskPrioritySet(99, 10), ERROR);
        semDelete(b);
        return 0;
    });
    c.run();
    // Spawning between runs continues the numbering: "t" was task 1 and has ended, yet this task
    // gets 2.
    int second = c.spawn("second", 50, [] { return 0; });
    EXPECT_EQ(second, 2);
    c.run();
    EXPECT_EQ(c.spawn("third", 50, [] { return 0; }), 3); // the ended tasks' ids stay used
    c.run();
    EXPECT_EQ(c.s->kernel().misuses().size(), 6u);
}

TEST(Kernel, DeleteReleasesWaitersWithAnError) {
    Camera c;
    c.spawn("owner", 50, [&] {
        SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        // "waiter" outranks "owner", so it pends during the spawn. The delete wakes it with ERROR,
        // logged as -1, and it runs before "owner" gets to log "deleted".
        c.spawn("waiter", 40, [&c, s] {
            c.note("take " + std::to_string(semTake(s, WAIT_FOREVER)));
            return 0;
        });
        semDelete(s);
        c.note("deleted");
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"take -1", "deleted"}));
}

TEST(Kernel, SuspendAndPrioritySet) {
    Camera c;
    int victim = 0;
    c.spawn("boss", 20, [&] {
        victim = c.spawn("victim", 30, [&] {
            for (int i = 0;; ++i) {
                c.noteTime("victim " + std::to_string(i));
                taskDelay(10);
            }
            return 0;
        });
        // Until tick 15 the victim runs at ticks 0 and 10 and then sleeps until tick 20, so the
        // suspension at 15 * 735 = 11025 hits a task that is still delayed.
        taskDelay(15);
        taskSuspend(victim);
        c.noteTime("suspended");
        // The victim's delay runs out during these 100 ticks. It must not run again, since a
        // suspended task stays suspended when its delay ends.
        taskDelay(100);
        // Raising oneself above every task changes nothing here; lowering below one that is
        // ready gives the processor away at once.
        c.spawn("peer", 25, [&] { c.note("peer runs"); return 0; });
        c.note("before lowering");
        taskPrioritySet(taskIdSelf(), 26);
        c.note("after lowering");
        return 0;
    });
    // The victim loops forever and stays suspended, so the run cannot end with AllTasksEnded. The
    // log is checked and the stop reason is not.
    c.run(sim::seconds(5));
    EXPECT_EQ(c.log, (Log{"victim 0@0", "victim 1@7350", "suspended@11025", "before lowering",
                          "peer runs", "after lowering"}));
}

TEST(Kernel, InterruptsConnectReplaceAndDeliverAtBoundaries) {
    Camera c;
    // Handlers are plain function pointers like task entries, so what they use is static. The line
    // is set again below because a static keeps its value if the test is repeated in one process.
    static bool line = false;
    static Camera* cam;
    static SEM_ID done;
    cam = &c;
    line = false;
    // The source is a level read through the predicate, which is why each handler lowers the line
    // itself.
    c.s->kernel().addInterruptSource(40, [] { return line; }, [] {});
    c.spawn("low", 50, [&] {
        done = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        intConnect(40, [] { cam->note("first handler"); line = false; }, 0);
        // Replaces the handler connected just above. "first handler" is absent from the expected
        // log, so connecting does not chain handlers.
        intConnect(40, [] {
            cam->note("handler");
            line = false;
            // A give inside a handler readies "high", which runs only after the handler returns.
            semGive(done);
            cam->note("handler returns");
        }, 0);
        // "high" preempts "low" and is pended on the semaphore before the line is first raised.
        c.spawn("high", 10, [&] {
            semTake(done, WAIT_FOREVER);
            c.noteTime("high woken");
            return 0;
        });
        line = true; // raised while "low" runs: delivered at its next kernel call
        c.note("raised");
        taskIdSelf(); // not a boundary
        c.note("still low");
        semGive(nullptr); // a kernel call: the boundary
        c.note("low again");
        // Raised while the processor is idle: delivered at once when the device event fires.
        c.s->kernel().schedule(ticks(2) + 1, [] { line = true; });
        taskDelay(5);
        c.noteTime("low after delay");
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"raised", "still low", "handler", "handler returns", "high woken@0",
                          "low again", "handler", "handler returns", "low after delay@3675"}));
    EXPECT_EQ(c.s->kernel().interruptsDelivered(40), 2u);
}

TEST(Kernel, DeviceEventsComeBeforeTimersOfTheSameInstant) {
    Camera c;
    static bool line;
    static Camera* cam;
    cam = &c;
    line = false;
    c.s->kernel().addInterruptSource(45, [] { return line; }, [] {});
    int id = c.spawn("sleeper", 50, [&] {
        intConnect(45, [] { cam->noteTime("handler"); line = false; }, 0);
        taskDelay(10);
        c.noteTime("sleeper wakes");
        return 0;
    });
    // Falls on the same instant, 7350, as the end of the sleeper's delay. Finding the sleeper not
    // ready shows that the timer has not been handled yet, and the handler then also runs ahead of
    // the sleeper.
    c.s->kernel().schedule(ticks(10), [&c, id] {
        c.note(std::string("device event, sleeper ") + (c.s->kernel().find(id)->ready() ? "ready" : "still delayed"));
        line = true;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"device event, sleeper still delayed", "handler@7350", "sleeper wakes@7350"}));
}

TEST(Kernel, HandlersDoNotNest) {
    Camera c;
    static bool lineA, lineB;
    static Camera* cam;
    cam = &c;
    lineA = lineB = false;
    c.s->kernel().addInterruptSource(43, [] { return lineA; }, [] {});
    c.s->kernel().addInterruptSource(44, [] { return lineB; }, [] {});
    c.spawn("t", 50, [&] {
        intConnect(43, [] {
            cam->note("A begins");
            lineA = false;
            lineB = true;     // another line rises while A runs
            taskIdSelf();
            semGive(nullptr); // a kernel call inside a handler is no boundary for B
            cam->note("A ends");
        }, 0);
        intConnect(44, [] { cam->note("B"); lineB = false; }, 0);
        lineA = true;
        // The kernel call at which A is delivered. B, raised while A runs, waits until A has
        // returned.
        taskDelay(1);
        return 0;
    });
    c.run();
    EXPECT_EQ(c.log, (Log{"A begins", "A ends", "B"}));
}

TEST(Kernel, BlockingCallsAtInterruptLevelAreMisuse) {
    Camera c;
    static bool line;
    line = false;
    static SEM_ID s;
    c.s->kernel().addInterruptSource(41, [] { return line; }, [] {});
    c.spawn("t", 50, [&] {
        s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        intConnect(41, [] {
            // Lowered first, so the interrupt is not still pending when the handler returns. The
            // two blocking calls must fail at once, because a handler has no task of its own to
            // put to sleep.
            line = false;
            EXPECT_EQ(semTake(s, WAIT_FOREVER), ERROR);
            EXPECT_EQ(taskDelay(1), ERROR);
        }, 0);
        line = true;
        taskDelay(1);
        semDelete(s);
        return 0;
    });
    c.run();
    // ASSERT and not EXPECT, because the next line indexes the list and must not run if it is
    // empty.
    ASSERT_EQ(c.s->kernel().misuses().size(), 2u);
    EXPECT_NE(c.s->kernel().misuses()[0].find("blocking semTake"), std::string::npos);
}

TEST(Kernel, FaultInjectionOnAllocationsAndQueueOpens) {
    Camera c;
    c.spawn("t", 50, [&] {
        c.s->memory().failAllocation(2);
        void* a = malloc(10);
        void* b = malloc(20);
        void* d = malloc(30);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(d, nullptr);
        free(a);
        c.s->queues().failOpen(1);
        vx_mq_attr attr{0, 1, 4, 0};
        EXPECT_EQ(mq_open("F", VX_O_RDWR | VX_O_CREAT, 0, &attr), -1);
        EXPECT_GT(mq_open("F", VX_O_RDWR | VX_O_CREAT, 0, &attr), 0);
        free(d);
        return 0;
    });
    EXPECT_EQ(c.run().reason, StopReason::AllTasksEnded);
    EXPECT_EQ(c.s->memory().outstanding(), 0u);
    EXPECT_TRUE(c.s->kernel().misuses().empty());
}

// A scenario with several tasks, a queue, semaphores, delays and an interrupt source.
static std::vector<std::string> scenarioTrace() {
    Camera c;
    static bool line;
    static SEM_ID tick;
    line = false;
    c.s->kernel().addInterruptSource(42, [] { return line; }, [] {});
    c.spawn("producer", 40, [&] {
        tick = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
        intConnect(42, [] { line = false; semGive(tick); }, 0);
        vx_mq_attr attr{0, 3, 16, 0};
        int q = mq_open("S", VX_O_RDWR | VX_O_CREAT, 0, &attr);
        c.spawn("consumer", 45, [q] {
            char m[16];
            for (int i = 0; i < 20; ++i) {
                mq_receive(q, m, 16, nullptr);
                void* p = malloc(100);
                // Delays of 0, 1 and 2 ticks in turn make the consumer slower than the producer,
                // so the three-message queue fills and the sends block.
                taskDelay(i % 3);
                free(p);
            }
            return 0;
        });
        for (int i = 0; i < 20; ++i) {
            char m[16] = "msg";
            // Priorities cycle through 0 to 3, so the messages can leave the queue in another
            // order than they were sent.
            mq_send(q, m, 16, unsigned(i % 4));
            if (i % 5 == 0) {
                // For i = 0, 5, 10 and 15 an interrupt is raised 1001 units later, in the middle
                // of a tick, well inside the 50-tick timeout of the take that waits for it.
                sim::current()->kernel().schedule(sim::current()->now() + 1001, [] { line = true; });
                semTake(tick, 50);
            }
        }
        semDelete(tick);
        return 0;
    });
    c.run();
    std::vector<std::string> out;
    for (auto& e : c.s->trace().entries()) out.push_back(sim::Trace::format(e));
    return out;
}

TEST(Kernel, SameScenarioGivesTheSameTrace) {
    auto a = scenarioTrace();
    auto b = scenarioTrace();
    // Guards the comparison below, since two empty or very short traces would be equal as well.
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
}

TEST(Kernel, RealTimeFollowsTheWallClock) {
    sim::Config cfg;
    cfg.realtime = true;
    Camera c(cfg);
    c.spawn("sleeper", 50, [&] {
        taskDelay(12); // 0.2 s
        c.noteTime("woke");
        return 0;
    });
    auto t0 = std::chrono::steady_clock::now();
    c.run(sim::seconds(5));
    // Only a lower bound is checked, with 10 ms of slack under the 200 ms sleep, so a slow host
    // cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    EXPECT_EQ(c.log.size(), 1u);
}

// The watchdog: a task spinning in code of its own (outside the program and its libraries, as
// a module's code is) is stopped there after the watchdog's time of processor time, and the
// run ends with its fault; a task that keeps making kernel calls for longer is left alone.
TEST(Kernel, TheWatchdogStopsATaskThatMakesNoKernelCall) {
#if defined(__i386__) || defined(__x86_64__)
    const unsigned char spinLoop[] = {0xEB, 0xFE}; // jmp .
#elif defined(__powerpc__)
    const unsigned char spinLoop[] = {0x48, 0x00, 0x00, 0x00}; // b .
#else
    GTEST_SKIP() << "no spin loop written for this processor";
#endif
    sim::modload::ExecMemory code;
    ASSERT_TRUE(code.allocate(sizeof spinLoop));
    std::memcpy(code.data(), spinLoop, sizeof spinLoop);
    __builtin___clear_cache(reinterpret_cast<char*>(code.data()), reinterpret_cast<char*>(code.data()) + sizeof spinLoop);
    sim::Config config;
    config.watchdogSeconds = 0.2;
    Camera c(config);
    c.spawn("busy", 40, [] {
        // A kernel call every tenth of a millisecond, for longer than the watchdog's time.
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + std::chrono::milliseconds(500);
        for (auto next = clock::now(); next < end; taskDelay(0))
            for (next += std::chrono::microseconds(100); clock::now() < next;) {
            }
        return 0;
    });
    auto spin = reinterpret_cast<void (*)()>(code.data());
    c.spawn("spinner", 50, [spin] { return spin(), 0; });
    const RunResult r = c.run();
    EXPECT_EQ(r.reason, StopReason::Fault) << r.report;
    char at[64];
    std::snprintf(at, sizeof at, "\n  instruction at 0x%08zx\n", std::size_t(reinterpret_cast<uintptr_t>(code.data())));
    EXPECT_EQ(r.report.rfind("fault in task \"spinner\" (t2): no kernel call in 0.2 s of the host's processor time "
                             "(watchdog), the task is suspended" + std::string(at), 0), 0u) << r.report;
    const auto tasks = c.s->kernel().tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(tasks[0].ended) << "the busy task ran to its end";
    EXPECT_TRUE(tasks[1].suspended);
}

// The idle loop's turn is taken on the thread of the task that gives the processor up, and the
// processor goes from there straight to the next task. Whichever thread takes it, the idle loop
// does what it did on its own thread: callbacks and device events with no task running, the
// clock's jumps, a handler's gives, a task that ends with nothing ready, a run that stops at
// its limit in a task's idle turn and a next run that goes on from there.
TEST(Kernel, TheIdleLoopsTurnOnATaskThreadKeepsTheScheduleAndTheTrace) {
    Camera c;
    static bool line;
    static SEM_ID go;
    line = false;
    go = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    c.s->kernel().addInterruptSource(41, [] { return line; }, [] {});
    intConnect(41, [] { line = false; semGive(go); }, 0);
    c.spawn("a", 50, [&] {
        for (int i = 0; i < 4; ++i) { // nothing else due: the processor stays with "a"'s thread
            taskDelay(2);
            c.noteTime("a");
        }
        return 0;
    });
    c.spawn("b", 60, [&] {
        semTake(go, WAIT_FOREVER); // readied by the handler run from the idle loop
        c.noteTime("b");
        return 0; // ends with nothing ready
    });
    c.s->kernel().schedule(ticks(3), [] { line = true; });
    c.s->at(ticks(5) + 7, [&] {
        const bool noTask = c.s->kernel().caller() == nullptr && !c.s->kernel().atInterruptLevel();
        c.noteTime(noTask ? "callback" : "callback inside a task");
    });
    const RunResult first = c.s->run({nullptr, ticks(6) + 1});
    EXPECT_EQ(first.reason, StopReason::TimeLimit) << first.report;
    EXPECT_EQ(first.time, ticks(6) + 1);
    EXPECT_EQ(c.log, (Log{"a@1470", "b@2205", "a@2940", "callback@3682", "a@4410"}));
    EXPECT_EQ(c.run().reason, StopReason::AllTasksEnded);
    EXPECT_EQ(c.log.back(), "a@5880");
    EXPECT_EQ(c.s->trace().lines("switch"),
              (std::vector<std::string>{"switch idle -> a", "switch a -> b", "switch b -> idle", "switch idle -> a",
                                        "switch a -> idle", "switch idle -> b", "switch b -> idle",
                                        "switch idle -> a", "switch a -> idle", "switch idle -> a",
                                        "switch a -> idle", "switch idle -> a", "switch a -> idle"}));
    semDelete(go);
}

// A fault in an interrupt handler run from the idle loop is no task's: it ends the process, as
// on the idle loop's own thread, also when the idle loop's turn is taken on a task's thread
// (not reported as a fault of that task, with the run going on to its end).
TEST(KernelDeathTest, AFaultInAHandlerRunFromTheIdleLoopEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Camera c;
            static bool line;
            line = false;
            c.s->kernel().addInterruptSource(42, [] { return line; }, [] {});
            c.spawn("t", 50, [] {
                intConnect(42, [] {
                    line = false;
                    std::raise(SIGSEGV); // as a bad access would
                }, 0);
                taskDelay(5); // the idle loop's turn on this task's thread raises the line
                return 0;
            });
            c.s->kernel().schedule(ticks(2), [] { line = true; });
            const RunResult r = c.run();
            std::fprintf(stderr, "the run ended: %s\n", sim::stopReasonName(r.reason));
            std::_Exit(0); // the run went on: the fault was taken for the task's
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}
