// The player's start on each camera family and what it does with events and commands it must
// leave alone, on the simulated camera in virtual time: the start-up calls and the class 0 wait
// for smMconStat as exact traces, events that are not buttons, commands ignored while idle or
// paused, the other family's pause control, and a press that waits for a later poll.
#define PLATFORM_HOSTED_NAMES 1
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/app/main.h"
#include "player/playback/MP3Task.h"
#include "platform/vxworks.h"
#include "sim/camera_os.h"
#include "tests/player/harness.h"
#include "tests/player/player_globals.h"
#include "tests/support/need.h"

using namespace playertest;

namespace {

constexpr sim::Time kTick = sim::kUnitsPerTick;

// The start as the camera OS and the kernel record it: the camera OS calls, the spawns, priority
// changes and delays of the task that calls entry, with their times in ticks, up to the event
// loop's first idle sleep.
std::vector<std::string> StartTrace(Scenario& s) {
    std::vector<std::string> out;
    for (auto& e : s.sim().trace().entries()) {
        const std::string& t = e.text;
        bool ours = t.rfind("camera ", 0) == 0 || t.rfind("spawn t2 ", 0) == 0 || t.rfind("delay tCameraApp", 0) == 0 ||
                    t.rfind("priority tCameraApp", 0) == 0;
        if (!ours) continue;
        out.push_back(std::to_string(e.time / kTick) + " " + t);
        if (t == "delay tCameraApp 30 ticks") break;
    }
    return out;
}

// Class 1 calls CMInit and HYInit and goes on at once; class 0 calls MPUInit and tests smMconStat
// every 20 ticks until the camera OS has set it (the status lamp, the application id and the
// event registration follow, with the id the camera OS handed out); then the play-list task is
// spawned and the entry task becomes the event handler at priority 29.
TEST(PlayerStart, StartUpCallsOfEachFamily) {
    const std::vector<std::string> tail = {"camera MPUSetLED(512) by tCameraApp", "camera AMGetSelfAppID() by tCameraApp",
                                           "camera EMOpen(42) by tCameraApp",
                                           "spawn t2 \"MainLoopTask\" priority 30 stack 4096",
                                           "priority tCameraApp 29", "delay tCameraApp 30 ticks"};
    auto at = [&](int tick, std::vector<std::string> lines) {
        for (auto& l : lines) l = std::to_string(tick) + " " + l;
        return lines;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> head = {"camera PARMGetProductInfo(\"vdid\") by tCameraApp",
                                           "camera PARMGetProductInfo(\"ptid\") by tCameraApp"};
    struct Case {
        const char* camera;
        int startupTicks; // MPUInit until smMconStat is set
        std::vector<std::string> expected;
    } cases[] = {
        {"dc290", 5, join(at(0, head), at(0, join({"camera CMInit() by tCameraApp", "camera HYInit() by tCameraApp"}, tail)))},
        {"dc260", 1,
         join(at(0, join(head, {"camera MPUInit() by tCameraApp", "delay tCameraApp 20 ticks"})), at(20, tail))},
        {"dc220", 45,
         join(join(at(0, join(head, {"camera MPUInit() by tCameraApp", "delay tCameraApp 20 ticks"})),
                   join(at(20, {"delay tCameraApp 20 ticks"}), at(40, {"delay tCameraApp 20 ticks"}))),
              at(60, tail))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + ", start-up of " + std::to_string(c.startupTicks) + " ticks");
        Scenario s(c.camera);
        s.config().appId = 42;
        s.config().startupDelay = c.startupTicks * kTick;
        s.boot();
        s.start();
        s.runFor(3);
        EXPECT_EQ(StartTrace(s), c.expected);
    }
    // smMconStat never set: class 0 waits in 20-tick steps for ever and starts nothing else
    Scenario s("dc265");
    s.config().startupDelay = sim::seconds(3600);
    s.boot();
    s.start();
    s.runFor(10);
    std::vector<std::string> expected = at(0, join(head, {"camera MPUInit() by tCameraApp"}));
    for (int tick = 0; tick < 600; tick += 20) expected.push_back(std::to_string(tick) + " delay tCameraApp 20 ticks");
    EXPECT_EQ(StartTrace(s), expected);
    EXPECT_FALSE(s.sim().os().eventsOpened());
    EXPECT_EQ(s.sim().kernel().tasks().size(), 1u);
}

// An event of another kind than 2 is no button: lastButtonID and lastButtonState stay as the last
// button event left them, and the record is handed back. Each family gets the kind-0, kind-1 and
// kind-3 twins of its own power-down event, which must not switch it off.
TEST(PlayerStart, EventsThatAreNoButtonsAreHandedBackUntouched) {
    struct Case {
        const char* camera;
        uint16_t power, powerState;
    } cases[] = {{"dc290", 24, 0}, {"dc220", 11, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.camera);
        Scenario s(c.camera);
        s.boot();
        s.sim().os().postButton(sim::seconds(0.5), true, 77);
        for (uint16_t kind : {0, 1, 3}) s.sim().os().postEvent({sim::seconds(1.0 + kind * 0.5), kind, c.powerState, c.power});
        s.start();
        auto r = s.runFor(4);
        EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.report;
        EXPECT_FALSE(s.sim().os().poweredDown());
        EXPECT_EQ(lastButtonID, 77);
        EXPECT_EQ(lastButtonState, 1);
        EXPECT_EQ(s.sim().os().eventsDelivered(), 4u);
        EXPECT_EQ(s.sim().os().eventsReleased(), 4u);
        EXPECT_EQ(s.sim().os().eventsOutstanding(), 0u);
    }
}

void Send(uint32_t magic, uint32_t command, const char* path = "") {
    play_message m;
    memset(&m, 0, sizeof m);
    m.magic = magic;
    m.command = command;
    strncpy(m.path, path, sizeof m.path - 1);
    mq_send(MP3MsgQ, (const char*)&m, sizeof m, 0);
}

// Messages the playback task took from its queue at or after `from` (received, or handed to it
// while it waited).
int Received(Scenario& s, sim::Time from, sim::Time to) {
    int n = 0;
    for (auto& e : s.sim().trace().entries())
        if (e.time >= from && e.time < to &&
            ((e.text.rfind("mq_receive", 0) == 0 && e.text.find("by MP3Task: 136 bytes") != std::string::npos) ||
             (e.text.rfind("mq_send", 0) == 0 && e.text.find(": to MP3Task") != std::string::npos)))
            n++;
    return n;
}

// While idle, stop, pause, resume, an unknown command and a start with a foreign magic number are
// taken from the queue and change nothing: no codec call, the state stays idle. A true start of
// the same path afterwards plays it whole (the play list itself has nothing to play: the file's
// name does not end in ".MP3").
TEST(PlayerCommands, IgnoredWhileIdle) {
    const std::string a = Fixture("l2-22-mono", 1.0);
    NEED(a);
    Scenario s("dc290");
    s.addFile("A.MP2", a);
    s.boot();
    int stateAfter = -1;
    s.sim().spawn("tCommander", 20, [&stateAfter] {
        taskDelay(60);
        StopPlaying();
        PausePlaying();
        ResumePlaying();
        Send(MP3_MAGIC, 11, "/B/A.MP2");
        Send(0x4D503321u, MP3_CMD_START, "/B/A.MP2");
        taskDelay(60);
        stateAfter = TaskState();
        StartPlaying("/B/A.MP2");
        while (StartsDone() == 0 || TaskState() != 1) taskDelay(10);
        SetQuitting(1);
        return 0;
    });
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(30)) << s.sim().kernel().waitReport();
    EXPECT_EQ(Received(s, 60 * kTick, 120 * kTick), 5);
    EXPECT_EQ(stateAfter, 1);
    auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 2u) << "the true start, then the shutdown";
    EXPECT_GE(sessions[0].open, 120 * kTick) << "the codec was opened before the true start";
    EXPECT_TRUE(sessions[0].cacheSamples == Expected(a));
    EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
}

// While paused, a second pause, a start, an unknown command and a resume with a foreign magic
// number are taken from the queue and change nothing: the output stays held until the true
// resume, and the file's audio is whole.
TEST(PlayerCommands, IgnoredWhilePaused) {
    const std::string a = Fixture("l3-44-joint", 4.0), b = Fixture("l2-22-mono", 0.5);
    NEED(a); NEED(b);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.addFile("B.MP2", b);
    s.boot();
    int statePaused = -1, stateAfter = -1;
    s.sim().spawn("tCommander", 20, [&] {
        taskDelay(60);
        PausePlaying();
        taskDelay(30);
        statePaused = TaskState();
        PausePlaying();
        StartPlaying("/B/B.MP2");
        Send(MP3_MAGIC, 11);
        Send(0x12345678u, MP3_CMD_RESUME);
        taskDelay(60);
        stateAfter = TaskState();
        taskDelay(30);
        ResumePlaying();
        return 0;
    });
    s.quitAfterPasses(1);
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
    EXPECT_EQ(statePaused, 3);
    EXPECT_EQ(stateAfter, 3);
    EXPECT_EQ(Received(s, 90 * kTick, 150 * kTick), 4);
    auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 2u) << "A, then the shutdown: B never started";
    const auto& segs = sessions[0].segments;
    auto end = [](const sim::Segment& g) { return g.start + (sim::Time)g.samples * sim::kUnitsPerSample; };
    int gaps = 0;
    for (size_t i = 1; i < segs.size(); i++) {
        if (segs[i].start == end(segs[i - 1])) continue;
        gaps++;
        EXPECT_LE(end(segs[i - 1]), 60 * kTick + 8192 * sim::kUnitsPerSample) << "the pause took effect late";
        EXPECT_GE(segs[i].start, 180 * kTick) << "the output went on before the true resume";
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_TRUE(sessions[0].cacheSamples == Expected(a)) << "the paused file's audio is not whole";
    EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
}

// The pause control of the other family does nothing: the loop leaves it in lastButtonID (no test
// matches it) and the file plays without a gap.
TEST(PlayerCommands, TheOtherFamilysPauseControlDoesNothing) {
    const std::string a = Fixture("l3-44-joint", 3.0);
    NEED(a);
    struct Case {
        const char* camera;
        uint16_t foreignPause;
    } cases[] = {{"dc290", 12}, {"dc220", 9}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.camera);
        Scenario s(c.camera);
        s.addFile("A.MP3", a);
        s.boot();
        s.press(1.0, c.foreignPause, 1.0);
        s.quitAfterPasses(1);
        s.start();
        s.runFor(1.8); // the press has been seen by several polls
        EXPECT_EQ(lastButtonID, c.foreignPause);
        EXPECT_EQ(TaskState(), 2);
        ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 2u);
        const auto& segs = sessions[0].segments;
        for (size_t i = 1; i < segs.size(); i++)
            EXPECT_EQ(segs[i].start, segs[i - 1].start + (sim::Time)segs[i - 1].samples * sim::kUnitsPerSample)
                << "a gap before buffer " << i;
        EXPECT_TRUE(sessions[0].cacheSamples == Expected(a));
        EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
    }
}

// A pause press that the poll sees while the playback task is idle (the first file has just
// ended) matches no test and stays in lastButtonID; the first poll of the next file acts on it.
// Replaced by its release before that poll, it does nothing. The press is written into the two
// globals as the event handler writes them (state, then id) by a task that watches for the end
// of the first file, so that it lands exactly between the last poll of one file and the next.
TEST(PlayerCommands, APressNoTestMatchesActsAtALaterPoll) {
    const std::string first = Fixture("l2-22-mono", 0.5), second = Fixture("l3-44-joint", 3.0);
    NEED(first); NEED(second);
    for (bool released : {false, true}) {
        SCOPED_TRACE(released ? "released before the next poll" : "held");
        Scenario s("dc260");
        s.addFile("FIRST.MP3", first);
        s.addFile("SECOND.MP3", second);
        s.boot();
        uint16_t idAfterIdlePoll = 0;
        sim::Time pressedAt = 0;
        sim::Simulator* sim = &s.sim();
        s.sim().spawn("tWatcher", 25, [&, sim] {
            while (StartsDone() < 1 || TaskState() != 1) taskDelay(1);
            pressedAt = sim->now();
            lastButtonState = 1;
            lastButtonID = 12;
            while (StartsDone() < 2) taskDelay(1); // the loop has polled in the idle state and started the next file
            idAfterIdlePoll = lastButtonID;
            if (released) lastButtonState = 0;
            return 0;
        });
        if (released) s.quitAfterPasses(1);
        s.start();
        if (!released) {
            auto r = s.runFor(8);
            EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.report;
            EXPECT_EQ(TaskState(), 3) << "the second file is not paused";
            EXPECT_EQ(lastButtonID, 0) << "the press was not acted on";
            SetQuitting(1); // the next poll stops the paused file
        }
        ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
        EXPECT_GT(pressedAt, 0u);
        EXPECT_EQ(idAfterIdlePoll, 12) << "the press was taken by the poll in the idle state";
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 3u) << "the two files, then the shutdown";
        const std::vector<int16_t> full = Expected(second);
        if (released) {
            EXPECT_TRUE(sessions[1].cacheSamples == full) << "the released press paused the second file";
        } else {
            // paused at the second file's first poll, while its leading silence buffer played
            EXPECT_EQ(sessions[1].cacheSamples.size(), 0u);
        }
        EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
    }
}

} // namespace
