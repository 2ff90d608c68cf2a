// The player on the simulated camera: quit in every state, power-down of both families,
// unsupported cameras, failed starts, resynchronisation, injected faults, long names, and storms
// of commands and button events.
#define PLATFORM_HOSTED_NAMES 1
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/camera_os.h"
#include "sim/files.h"
#include "sim/memory.h"
#include "sim/mqueue.h"
#include "tests/player/harness.h"
#include "tests/player/player_globals.h"
#include "player/app/main.h"
#include "player/playback/MP3Task.h"
#include "tests/support/need.h"
#include "platform/vxworks.h"
#include "tests/support/programs.h"

using namespace playertest;

namespace {

std::vector<std::string> NoProblems() { return {}; }
std::vector<std::string> Problems(Scenario& s) { return s.sim().problems(); }

bool TaskSuspended(Scenario& s, const std::string& name) {
    for (auto& t : s.sim().kernel().tasks())
        if (t.name == name) return t.suspended;
    return false;
}

// Quit from another task (as other code on the camera could), with the player idle, playing or
// paused: one silence buffer goes out after the quit, and the five semaphores are deleted in order.
TEST(PlayerControl, QuitInEveryState) {
    const std::string a = Fixture("l3-44-joint", 10.0);
    NEED(a);
    struct Case {
        const char* name;
        double quitAt;
        bool pause;
        bool emptyCard;
    } cases[] = {{"idle", 2.0, false, true}, {"playing", 1.5, false, false}, {"paused", 2.5, true, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s("dc290");
        if (!c.emptyCard) s.addFile("SONG.MP3", a);
        s.boot();
        if (c.pause) s.press(1.0, 9);
        double quitAt = c.quitAt;
        s.sim().spawn("tQuitter", 50, [quitAt] {
            taskDelay((int)(quitAt * 60));
            StopMP3();
            return 0;
        });
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(30)) << s.sim().kernel().waitReport();
        auto sessions = s.sessions();
        ASSERT_FALSE(sessions.empty());
        const auto& last = sessions.back().segments;
        ASSERT_EQ(last.size(), 1u) << "the shutdown sends exactly one silence buffer";
        EXPECT_EQ(last[0].label, "silence");
        EXPECT_EQ(sessions.size(), c.emptyCard ? 1u : 2u);
        // the sound task's five semaphores, created first, are deleted last and in the same order
        std::vector<std::string> created, deleted;
        for (auto& line : s.sim().trace().lines("by StreamSound")) {
            std::string id = line.substr(line.find(' ') + 1);
            id = id.substr(0, id.find(' '));
            if (line.rfind("semBCreate", 0) == 0 || line.rfind("semCCreate", 0) == 0) created.push_back(id);
            if (line.rfind("semDelete", 0) == 0) deleted.push_back(id);
        }
        ASSERT_GE(created.size(), 5u);
        ASSERT_GE(deleted.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(deleted.end() - 5, deleted.end()),
                  std::vector<std::string>(created.begin(), created.begin() + 5));
        EXPECT_EQ(Problems(s), NoProblems());
    }
}

TEST(PlayerControl, PowerDownOfEachFamily) {
    const std::string a = Fixture("l3-44-joint", 3.0);
    NEED(a);
    struct Case {
        const char* camera;
        uint16_t control;
        bool onRelease;
        const char* service;
    } cases[] = {{"dc220", 11, false, "PMPowerDown"}, {"dc290", 24, true, "SUPowerDown"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.camera);
        Scenario s(c.camera);
        s.addFile("SONG.MP3", a);
        s.boot();
        // the other family's power control does nothing
        s.press(0.5, c.control == 11 ? 24 : 11);
        s.sim().os().postButton(sim::seconds(1.0), true, c.control);
        s.sim().os().postButton(sim::seconds(1.7), false, c.control);
        s.start();
        auto r = s.runFor(10);
        EXPECT_EQ(r.reason, sim::StopReason::PowerDown) << r.report;
        // the press (class 0) or the release (class 1) powers down: the run ends there
        EXPECT_GE(r.time, sim::seconds(c.onRelease ? 1.7 : 1.0));
        EXPECT_LT(r.time, sim::seconds(c.onRelease ? 1.7 : 1.0) + 31 * sim::kUnitsPerTick);
        EXPECT_TRUE(TaskSuspended(s, "MainLoopTask"));
        // the play-list task is suspended before the camera OS is asked to switch off
        size_t suspendAt = 0, serviceAt = 0, i = 0;
        for (auto& line : s.sim().trace().lines()) {
            ++i;
            if (line == "suspend MainLoopTask" && !suspendAt) suspendAt = i;
            if (line.rfind(std::string("camera ") + c.service, 0) == 0 && !serviceAt) serviceAt = i;
        }
        EXPECT_GT(suspendAt, 0u);
        EXPECT_GT(serviceAt, suspendAt);
        int services = 0;
        for (auto& call : s.sim().os().calls()) services += call.name == c.service;
        EXPECT_EQ(services, 1);
    }
}

TEST(PlayerControl, UnsupportedCamerasStartNothing) {
    for (const char* camera : {"hp-c500", "dimage-ex", "hp-c615", "hp-912", "pentax-ei200", "pentax-ei2000"}) {
        SCOPED_TRACE(camera);
        Scenario s(camera);
        s.boot();
        s.start();
        s.runFor(3);
        EXPECT_FALSE(s.sim().os().eventsOpened());
        EXPECT_EQ(s.sim().kernel().tasks().size(), 1u) << "only the camera's own task";
        EXPECT_TRUE(s.codecCalls().empty());
    }
}

TEST(PlayerControl, CameraClassification) {
    struct Case {
        const char* vendor;
        const char* product;
        int expected;
    } cases[] = {
        {"Eastman Kodak Company", "KODAK DC290 ZOOM DIGITAL CAMERA", 1},
        {"Eastman Kodak Company", "KODAK DC4800", 1},
        {"Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC260", 0},
        {"Eastman Kodak Company", "KODAK DIGITAL SCIENCE DC220", 0},
        {"Eastman Kodak Company", "KODAK DC265 ZOOM DIGITAL CAMERA", 0},
        {"Hewlett-Packard", "anything at all", 4},
        {"Hewlett Packard", "HP PhotoSmart C618", -1},
        {"Hewlett Packard", "HP PhotoSmart C500", 2},
        {"Minolta Co., Ltd.", "Dimage EX", 3},
        {"Minolta Co., Ltd.", "Dimage EX2", -1},
        {"PENTAX", "PENTAX EI-2000", 4},
        {"PENTAX", "PENTAX EI-20", -1},
        {"eastman kodak company", "KODAK DIGITAL SCIENCE DC260", -1},
        {"", "", -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " / " + c.product);
        Scenario s;
        s.config().vendor = c.vendor;
        s.config().product = c.product;
        s.boot();
        int result = -99;
        s.sim().spawn("tDetect", 100, [&result] {
            detect_camera_type();
            result = camera_type;
            return 0;
        });
        s.runFor(0.1);
        EXPECT_EQ(result, c.expected);
    }
}

// Starts that never reach the playing state, and files that need resynchronisation: the play list
// moves on and every playable file plays as the decoder's stream driver reads it.
TEST(PlayerControl, FailedStartsDoNotStopThePlayList) {
    const std::string good = Fixture("l2-22-mono", 1.0), l3 = Fixture("l3-44-joint", 1.0);
    NEED(good); NEED(l3);
    Scenario s("dc290");
    s.addBytes("TEXT.MP3", std::vector<unsigned char>(5000, 'a'));           // no frame header
    s.addBytes("EMPTY.MP3", {});                                             // nothing at all
    s.addDirectory("FOLDER.MP3");                                            // cannot be played
    {
        std::vector<unsigned char> refused = {0xFF, 0xFD, 0xFC, 0x00};       // Layer I, bad header
        refused.resize(3000, 0x11);
        s.addBytes("REFUSED.MP3", refused);
    }
    {
        // one Layer II frame alone: it starts and ends between two polls of the play list
        std::vector<unsigned char> one = testkit::file_bytes(good);
        one.resize(300);
        s.addBytes("SHORT.MP3", one);
    }
    {
        // junk with false syncs before the audio, and damage in the middle
        std::vector<unsigned char> junk = {0xFF, 0xF0, 0x00, 0x12, 0xFF, 0xE3, 0x9A};
        std::vector<unsigned char> body = testkit::file_bytes(l3);
        for (size_t i = body.size() / 2; i < body.size() / 2 + 300; i++) body[i] ^= 0x5A;
        junk.insert(junk.end(), body.begin(), body.end());
        s.addBytes("JUNK.MP3", junk);
    }
    s.addFile("GOOD.MP3", good);
    s.boot();
    s.quitAfterPasses(1);
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
    auto sessions = s.sessions();
    ASSERT_GE(sessions.size(), 3u);
    EXPECT_TRUE(sessions.back().cacheSamples.empty());
    const auto& goodSession = sessions[sessions.size() - 2];
    EXPECT_TRUE(goodSession.cacheSamples == Expected(good)) << "the good file after the failed ones";
    EXPECT_TRUE(sessions[sessions.size() - 3].cacheSamples == Expected(s.cardPath("JUNK.MP3")));
    EXPECT_EQ(Problems(s), NoProblems());
}

TEST(PlayerControl, AnEmptyCardSleepsBetweenPasses) {
    Scenario s("dc290");
    s.addFile("NOTE.TXT", "/etc/hostname");
    s.boot();
    s.start();
    auto r = s.runFor(20);
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.report;
    EXPECT_LT(s.sim().kernel().kernelCalls(), 20000u) << "the empty passes spin";
    // the playback task is not starved: it reached its idle state
    EXPECT_EQ(TaskState(), 1);
}

TEST(PlayerControl, OutOfMemoryAndReadErrors) {
    const std::string a = Fixture("l3-44-joint", 2.0), b = Fixture("l2-22-mono", 1.0);
    NEED(a); NEED(b);
    for (int nth : {1, 2}) { // the bit-stream buffer, the PCM buffer
        SCOPED_TRACE(nth);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.boot();
        s.sim().memory().failAllocation((uint64_t)nth);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(30)) << "the play list ends when the engine has shut down";
        EXPECT_EQ(Problems(s), NoProblems());
    }
    struct ReadCase {
        uint64_t nth;
        bool startFails;
    } reads[] = {{1, true}, {3, false}};
    for (auto& rc : reads) {
        SCOPED_TRACE(rc.nth);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.addFile("B.MP3", b);
        s.boot();
        s.sim().card().failRead(rc.nth, "A.MP3");
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60));
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 3u);
        if (rc.startFails) {
            EXPECT_TRUE(sessions[0].cacheSamples.empty());
        } else {
            auto full = Expected(a);
            EXPECT_LT(sessions[0].cacheSamples.size(), full.size()) << "closed without playing out";
            EXPECT_TRUE(std::equal(sessions[0].cacheSamples.begin(), sessions[0].cacheSamples.end(), full.begin()));
        }
        EXPECT_TRUE(sessions[1].cacheSamples == Expected(b));
        EXPECT_EQ(Problems(s), NoProblems());
    }
}

TEST(PlayerControl, NamesTooLongAreSkippedNeverCut) {
    const std::string good = Fixture("l2-22-mono", 0.5);
    NEED(good);
    Scenario s("dc290");
    std::string longName = std::string(130, 'L') + ".MP3";  // fits 200 bytes, not the command
    std::string veryLong = std::string(210, 'V') + ".MP3";  // fits neither
    s.addFile(longName, good);
    s.addFile(veryLong, good);
    s.addFile("OK.MP3", good);
    s.boot();
    s.quitAfterPasses(1);
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(30));
    EXPECT_EQ(s.sessions().size(), 2u) << "only OK.MP3 plays, then the shutdown";
    EXPECT_EQ(StartPlaying(("/B/" + longName).c_str()), -1);
    EXPECT_EQ(Problems(s), NoProblems());
}

// MilliFramesPerSecond is the stream's true frame rate: its rate over the samples of its frames
// (1152 in MPEG-1 Layer III and in Layer II, 576 in MPEG-2 and 2.5 Layer III, 384 in Layer I).
TEST(PlayerControl, FramesPerSecondOfEachLayerAndVersion) {
    struct Case {
        const char* kind;
        int milli;
    } cases[] = {{"l3-44-joint", 38281}, {"l3-22-mono", 38281}, {"l3-11-mono", 19140}, {"l2-44-stereo", 38281},
                 {"l1-44", 114843}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Layer I (44.1 kHz) from the conformance streams, read from there at test time
        const std::string f = std::string(c.kind) == "l1-44" ? std::string(CONFORMANCE_DIR) + "/l1-fl2.bit" : Fixture(c.kind, 1.0);
        NEED(f);
        if (testkit::file_bytes(f).empty()) GTEST_SKIP() << f << " is missing";
        Scenario s("dc290");
        s.addFile("F.MP3", f);
        s.boot();
        s.start();
        s.runFor(1.5);
        EXPECT_EQ(MilliFrames(), c.milli);
    }
}

// Another task sends thousands of commands while the file plays: with the queue full it blocks,
// and every command reaches the playback task.
TEST(PlayerControl, CommandStorm) {
    const std::string a = Fixture("l2-22-mono", 2.0);
    NEED(a);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.boot();
    constexpr int kCommands = 3000;
    int sent = 0;
    s.sim().spawn("tStorm", 20, [&sent] {
        taskDelay(60);
        for (int i = 0; i < kCommands; i++) {
            switch (i % 4) {
            case 0: PausePlaying(); break;
            case 1: ResumePlaying(); break;
            case 2: StartPlaying("/B/A.MP3"); break;
            default: ResumePlaying(); break;
            }
            sent++;
        }
        StopMP3();
        return 0;
    });
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(120)) << s.sim().kernel().waitReport();
    EXPECT_EQ(sent, kCommands);
    auto* q = s.sim().queues().byName("MP3Q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->sent, q->received + q->messages.size()) << "a command was lost";
    EXPECT_GE(q->sent, (uint64_t)kCommands + 1);
    EXPECT_FALSE(s.sim().trace().lines("by tStorm: full, pended").empty()) << "the sender never blocked";
    EXPECT_EQ(Problems(s), NoProblems());
}

// A storm of button events: the play list acts on the latest event at each poll and never stalls.
TEST(PlayerControl, ButtonStorm) {
    const std::string a = Fixture("l3-44-joint", 2.0), b = Fixture("l2-22-mono", 1.0);
    NEED(a); NEED(b);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.addFile("B.MP3", b);
    s.boot();
    uint32_t seed = 7;
    const uint16_t controls[] = {9, 23, 9, 12, 14, 9};
    for (int i = 0; i < 400; i++) {
        seed = seed * 1103515245u + 12345u;
        double t = 0.5 + (seed >> 8) % 15000 / 1000.0;
        s.sim().os().postButton(sim::seconds(t), (seed >> 3) & 1, controls[(seed >> 12) % 6]);
    }
    s.sim().os().postButton(sim::seconds(16.0), false, 9);
    s.start();
    auto r = s.runFor(20);
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.report;
    SetQuitting(1);
    ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
    EXPECT_EQ(Problems(s), NoProblems());
}

// Commands near the end of a file, while its last blocks play out, and on files shorter than the
// ring (entirely in that play-out): stop, pause (then resume) and quit each take effect within one
// buffer of being sent, the stopped file's successor plays in full, the paused file's audio stays
// whole, and after a quit no further file starts. 44.1 kHz files and converted 22.05 kHz files.
TEST(PlayerControl, CommandsDuringTheEndOfFilePlayOut) {
    const std::string next = Fixture("l2-22-mono", 1.0);
    NEED(next);
    constexpr sim::Time kOneBuffer = 8192 * sim::kUnitsPerSample; // the longest buffer in flight
    constexpr sim::Time kPoll = 10 * sim::kUnitsPerTick;           // the play list's poll, for a quit
    enum Command { kStop, kPause, kQuit };
    struct File {
        const char* kind;
        double seconds;
        std::vector<double> beforeEnd; // when the command is sent: seconds before the file's audio ends
    } files[] = {{"l3-44-joint", 10.0, {0.1, 1.0, 3.0, 6.0}}, {"l3-22-mono", 10.0, {0.1, 1.0, 3.0, 6.0}},
                 {"l3-44-joint", 0.5, {0.1, 0.3, 0.45}}, {"l2-22-mono", 0.5, {0.1, 0.3, 0.45}}};
    for (const File& f : files) {
        const std::string a = Fixture(f.kind, f.seconds);
        NEED(a);
        const std::vector<int16_t> fullA = Expected(a), fullNext = Expected(next);
        // where the file's audio ends when nothing interferes
        sim::Time end = 0;
        {
            Scenario dry("dc290");
            dry.addFile("A.MP3", a);
            dry.boot();
            dry.quitAfterPasses(1);
            dry.start();
            ASSERT_TRUE(dry.runToCleanEnd(60));
            const auto drySessions = dry.sessions();
            ASSERT_FALSE(drySessions.empty());
            for (auto& g : drySessions[0].segments)
                if (g.label == "cache") end = g.start + (sim::Time)g.samples * sim::kUnitsPerSample;
        }
        for (double before : f.beforeEnd)
            for (Command c : {kStop, kPause, kQuit}) {
                const char* names[] = {"stop", "pause", "quit"};
                SCOPED_TRACE(std::string(f.kind) + " " + std::to_string(f.seconds) + " s file, " + names[c] + " " +
                             std::to_string(before) + " s before its end");
                const int ticks = (int)((end - sim::seconds(before)) / sim::kUnitsPerTick);
                const sim::Time at = (sim::Time)ticks * sim::kUnitsPerTick, resumeAt = at + sim::seconds(2.0);
                [&] { // one case; an ASSERT ends this case only
                Scenario s("dc290");
                s.addFile("A.MP3", a);
                s.addFile("B.MP3", next);
                s.boot();
                s.sim().spawn("tCommander", 20, [c, ticks] {
                    taskDelay(ticks);
                    if (c == kStop) StopPlaying();
                    if (c == kPause) {
                        PausePlaying();
                        taskDelay(120);
                        ResumePlaying();
                    }
                    if (c == kQuit) SetQuitting(1);
                    return 0;
                });
                if (c != kQuit) s.quitAfterPasses(1);
                s.start();
                ASSERT_TRUE(s.runToCleanEnd(120)) << s.sim().kernel().waitReport();
                auto sessions = s.sessions();
                ASSERT_FALSE(sessions.empty());
                const auto& segs = sessions[0].segments;
                sim::Time last = 0;
                for (auto& g : segs)
                    if (g.label == "cache") last = std::max(last, g.start + (sim::Time)g.samples * sim::kUnitsPerSample);
                switch (c) {
                case kStop:
                    ASSERT_EQ(sessions.size(), 3u) << "the stopped file, the next one, the shutdown";
                    EXPECT_LE(last, at + kOneBuffer) << "the stop took effect late";
                    EXPECT_TRUE(sessions[1].cacheSamples == fullNext) << "the next file plays in full";
                    break;
                case kPause: {
                    ASSERT_EQ(sessions.size(), 3u);
                    EXPECT_TRUE(sessions[0].cacheSamples == fullA) << "the paused file's audio is whole";
                    // nothing of the file starts between one buffer after the pause and the resume
                    for (auto& g : segs)
                        EXPECT_FALSE(g.start > at + kOneBuffer && g.start < resumeAt)
                            << "a buffer started at " << g.start << " while paused";
                    if (end > at + kOneBuffer) {
                        EXPECT_GE(last, resumeAt) << "the pause was lost: the file ended before the resume";
                        // and the resume takes effect within one buffer too
                        sim::Time restart = 0;
                        for (auto& g : segs)
                            if (g.start >= resumeAt && (restart == 0 || g.start < restart)) restart = g.start;
                        EXPECT_GT(restart, 0u);
                        EXPECT_LE(restart, resumeAt + kOneBuffer) << "the resume took effect late";
                    }
                    break;
                }
                case kQuit:
                    ASSERT_EQ(sessions.size(), 2u) << "after the quit no further file starts";
                    EXPECT_LE(last, at + kPoll + kOneBuffer) << "the quit took effect late";
                    break;
                }
                EXPECT_EQ(Problems(s), NoProblems());
                }();
            }
    }
}

} // namespace
