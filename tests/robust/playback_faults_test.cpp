// The player on the simulated camera under faults: an allocation failure at every allocation of a
// start, a read error at every read of a file, files cut at every frame boundary and inside
// frames, card files that change between the listing and the open, and storms of commands and
// button events. Whatever happens, the player does not crash, the play list goes on to the next
// file, no command sent through the queue is lost, nothing stays allocated or open, and the
// player ends cleanly when asked.
#define PLATFORM_HOSTED_NAMES 1
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "player/decoder/mp3dec.h"
#include "player/playback/rate_convert.h"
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

// The playback task's open goes through here (the test links with --wrap=sim_open): a test can
// change the card's host file after the play list has listed it and before the task opens it.
extern "C" int __real_sim_open(const char* path, int flags, int mode);
namespace {
std::function<void(const char* path)> beforeOpen;
}
extern "C" int __wrap_sim_open(const char* path, int flags, int mode) {
    if (beforeOpen) beforeOpen(path);
    return __real_sim_open(path, flags, mode);
}

namespace {

bool IsPrefix(const std::vector<int16_t>& part, const std::vector<int16_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// After a clean end nothing of a file is held: no block on the heap, no file or folder open.
void ExpectNothingHeld(Scenario& s) { EXPECT_EQ(testkit::held(s.sim()), ""); }

// Offsets of the frames of an MPEG audio file without tags (each header's length and padding).
std::vector<size_t> FrameStarts(const std::vector<unsigned char>& f) {
    std::vector<size_t> starts;
    size_t p = 0;
    while (p + 4 <= f.size()) {
        frame_header h;
        int len = head_info(const_cast<unsigned char*>(f.data() + p), unsigned(f.size() - p), &h);
        if (len <= 0) break;
        starts.push_back(p);
        p += size_t(len) + size_t(h.padding) * (h.layer_code == 3 ? 4 : 1);
    }
    return starts;
}

// Each allocation of a start fails in turn (counted in a clean run first): the engine shuts down
// for good, the play list ends, and nothing stays allocated or open.
TEST(PlaybackFaults, AllocationFailureAtEveryAllocationOfAStart) {
    const std::string a = Fixture("l2-22-mono", 1.0);
    NEED(a);
    uint64_t perStart = 0;
    {
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.boot();
        s.quitAfterPasses(1);
        uint64_t before = s.sim().memory().allocationCount();
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(30));
        perStart = s.sim().memory().allocationCount() - before;
        ExpectNothingHeld(s);
    }
    ASSERT_GE(perStart, 2u) << "the bit-stream and PCM buffers";
    for (uint64_t nth = 1; nth <= perStart; ++nth) {
        SCOPED_TRACE(nth);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.addFile("B.MP3", a);
        s.boot();
        s.sim().memory().failAllocation(nth);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(30)) << s.sim().kernel().waitReport();
        EXPECT_TRUE(s.sessions().empty() || s.sessions()[0].cacheSamples.empty()) << "nothing plays";
        ExpectNothingHeld(s);
    }
}

// Each open of the command queue fails in turn (the senders' open, the playback task's own, and
// its reopens at the start, the pause and the resume): the engine shuts down or carries on, and
// the play list ends cleanly when asked, holding nothing.
TEST(PlaybackFaults, QueueOpenFailureAtEveryOpen) {
    const std::string a = Fixture("l2-22-mono", 2.0);
    NEED(a);
    uint64_t opens = 0;
    {
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.boot();
        s.press(0.8, 9);
        s.press(1.6, 9);
        s.quitAfterPasses(1);
        uint64_t before = s.sim().queues().openCount();
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60));
        opens = s.sim().queues().openCount() - before;
        ExpectNothingHeld(s);
    }
    ASSERT_GE(opens, 4u);
    for (uint64_t nth = 1; nth <= opens; ++nth) {
        SCOPED_TRACE(nth);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.boot();
        s.press(0.8, 9);
        s.press(1.6, 9);
        s.sim().queues().failOpen(nth);
        s.start();
        s.runFor(8);
        if (Quitting() == 0) SetQuitting(1); // (2: the play list has ended with the engine)
        ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
        ExpectNothingHeld(s);
    }
}

// A read error at each read of a file in turn: the file stops (what was sent is the start of its
// audio), the next file plays in full, and the card holds nothing open.
TEST(PlaybackFaults, ReadErrorAtEveryReadOfAFile) {
    const std::string a = Fixture("l3-44-joint", 12.0), b = Fixture("l2-22-mono", 0.5);
    NEED(a); NEED(b);
    uint64_t reads = 0;
    {
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.boot();
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60));
        reads = s.sim().card().readCount();
    }
    ASSERT_GE(reads, 4u) << "the file takes several refills";
    const auto fullA = Expected(a), fullB = Expected(b);
    for (uint64_t nth = 1; nth <= reads; ++nth) {
        SCOPED_TRACE(nth);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.addFile("B.MP3", b);
        s.boot();
        s.sim().card().failRead(nth, "A.MP3");
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60)) << s.sim().kernel().waitReport();
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 3u) << "A, B and the shutdown";
        EXPECT_TRUE(IsPrefix(sessions[0].cacheSamples, fullA));
        EXPECT_LT(sessions[0].cacheSamples.size(), fullA.size()) << "closed without playing out";
        EXPECT_TRUE(sessions[1].cacheSamples == fullB);
        ExpectNothingHeld(s);
    }
}

// Files cut at every frame boundary, one byte into a header, and in the middle of a frame, for a
// Layer II and a Layer III stream, all on one card: each plays the start of the whole file's audio
// (at most one frame short of the frames it holds), and the play list goes through them all. The
// streams are at 22.05 kHz: two codec samples per decoder sample, and the last two of a cut file
// hold its last decoder sample, where the whole file goes on to the next one.
TEST(PlaybackFaults, FilesCutAtEveryFrameBoundaryAndInsideFrames) {
    const std::string l2 = Fixture("l2-22-mono", 0.6), l3 = Fixture("l3-22-mono", 0.6);
    NEED(l2); NEED(l3);
    struct Cut {
        std::string name;
        size_t frames_whole;
        const std::vector<int16_t>* full;
        int frame_samples;
    };
    std::vector<Cut> cuts;
    const std::vector<int16_t> fullL2 = Expected(l2), fullL3 = Expected(l3);
    Scenario s("dc290");
    int k = 0;
    for (const auto& [path, full, frameSamples] :
         {std::tuple{l2, &fullL2, 1152 / 4 * 2}, std::tuple{l3, &fullL3, 576 / 4 * 2}}) {
        auto bytes = testkit::file_bytes(path);
        auto starts = FrameStarts(bytes);
        ASSERT_GE(starts.size(), 10u);
        for (size_t f = 0; f < starts.size(); ++f) {
            size_t next = f + 1 < starts.size() ? starts[f + 1] : bytes.size();
            for (size_t at : {starts[f], starts[f] + 1, (starts[f] + next) / 2}) {
                char name[16];
                std::snprintf(name, sizeof name, "T%03d.MP3", k++);
                s.addBytes(name, std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(at)));
                cuts.push_back({name, f, full, frameSamples});
            }
        }
    }
    s.addFile("WHOLE.MP3", l2);
    s.boot();
    s.quitAfterPasses(1);
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(600)) << s.sim().kernel().waitReport();
    auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), cuts.size() + 2) << "every file started, then the shutdown";
    for (size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(cuts[i].name);
        const auto& got = sessions[i].cacheSamples;
        // the last codec samples of a cut file differ from the whole file's: the converter's tail
        // there is made with silence for the inputs past the cut (half its taps, two codec
        // samples each at 22.05 kHz)
        const size_t tail = RATECONV_MAX_TAPS / 2 * 2 + 1;
        const std::vector<int16_t> head(got.begin(), got.end() - (long)std::min<size_t>(got.size(), tail));
        EXPECT_TRUE(IsPrefix(head, *cuts[i].full)) << "the start of the whole file's audio";
        size_t atLeast = cuts[i].frames_whole > 1 ? (cuts[i].frames_whole - 1) * size_t(cuts[i].frame_samples) : 0;
        EXPECT_GE(got.size(), atLeast) << "the frames it holds are played";
    }
    EXPECT_TRUE(sessions[cuts.size()].cacheSamples == fullL2) << "the whole file after the cut ones";
    ExpectNothingHeld(s);
}

// The card changes after the play list has listed a file (and opened it to see that it can) and
// before the playback task opens it, or between the listing and the play list's own open:
// the file is gone, is a folder, is empty, is cut short, holds no audio, or holds other audio.
// The start is abandoned or plays what the file now holds, and the next file plays in full.
TEST(PlaybackFaults, CardFilesChangeBetweenListingAndOpening) {
    const std::string a = Fixture("l3-22-mono", 0.5), b = Fixture("l2-22-mono", 0.5);
    NEED(a); NEED(b);
    namespace fs = std::filesystem;
    auto writeFile = [](const std::string& p, const std::vector<unsigned char>& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    };
    const auto bytesB = testkit::file_bytes(b);
    struct Case {
        const char* name;
        std::function<void(const std::string& host)> change;
        bool playsB; // the changed file now holds B's audio
        bool atProbe = false; // changed before the play list's own open of the listed file
    } cases[] = {
        {"removed before the play list's probe", [](const std::string& h) { fs::remove(h); }, false, true},
        {"removed", [](const std::string& h) { fs::remove(h); }, false},
        {"a folder now", [](const std::string& h) { fs::remove(h); fs::create_directory(h); }, false},
        {"empty", [&](const std::string& h) { writeFile(h, {}); }, false},
        {"cut to 100 bytes", [&](const std::string& h) { writeFile(h, std::vector<unsigned char>(bytesB.begin(), bytesB.begin() + 100)); }, false},
        {"no audio", [&](const std::string& h) { writeFile(h, std::vector<unsigned char>(7000, 0xFF)); }, false},
        {"other audio", [&](const std::string& h) { writeFile(h, bytesB); }, true},
    };
    const auto fullB = Expected(b);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s("dc290");
        s.addFile("A.MP3", a);
        s.addFile("B.MP3", b);
        s.boot();
        const std::string host = s.cardPath("A.MP3");
        bool changed = false;
        beforeOpen = [&](const char* path) {
            bool byPlayback = taskIdSelf() == MP3TaskID;
            if (!changed && std::string(path) == "/B/A.MP3" && byPlayback != c.atProbe) {
                changed = true;
                c.change(host);
            }
        };
        s.quitAfterPasses(1);
        s.start();
        bool clean = s.runToCleanEnd(60);
        beforeOpen = nullptr;
        ASSERT_TRUE(clean) << s.sim().kernel().waitReport();
        EXPECT_TRUE(changed);
        auto sessions = s.sessions();
        if (c.atProbe) { // A is passed over: B is the first file played
            ASSERT_GE(sessions.size(), 1u);
            EXPECT_TRUE(sessions[0].cacheSamples == fullB);
            ExpectNothingHeld(s);
            continue;
        }
        ASSERT_GE(sessions.size(), 2u) << "A's start and B";
        if (c.playsB) {
            EXPECT_TRUE(sessions[0].cacheSamples == fullB);
        } else {
            EXPECT_TRUE(IsPrefix(sessions[0].cacheSamples, fullB)) << "at most the 100 bytes' audio";
        }
        EXPECT_TRUE(sessions[1].cacheSamples == fullB) << "the next file plays in full: " << sessions[1].cacheSamples.size() << " of " << fullB.size() ;
        ExpectNothingHeld(s);
    }
}

// Two tasks of different priorities send thousands of commands of every kind, with delays that
// let the playback task run between them: the queue loses none, the player ends cleanly on the
// last quit, and nothing stays held.
TEST(PlaybackFaults, ThousandsOfCommandsFromTwoTasks) {
    const std::string a = Fixture("l2-22-mono", 1.0), b = Fixture("l3-22-mono", 1.0);
    NEED(a); NEED(b);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.addFile("B.MP3", b);
    s.boot();
    constexpr int kPerTask = 2500;
    int sent[2] = {0, 0}, failed = 0;
    for (int t = 0; t < 2; ++t) {
        s.sim().spawn(t == 0 ? "tCmdHigh" : "tCmdLow", t == 0 ? 20 : 40, [t, &sent, &failed] {
            uint32_t seed = 11 + uint32_t(t);
            taskDelay(30);
            for (int i = 0; i < kPerTask; i++) {
                seed = seed * 1103515245u + 12345u;
                int rc = 0;
                switch ((seed >> 16) % 6) {
                case 0: rc = StartPlaying((seed >> 8) & 1 ? "/B/A.MP3" : "/B/B.MP3"); break;
                case 1: rc = StopPlaying(); break;
                case 2: rc = PausePlaying(); break;
                case 3: rc = ResumePlaying(); break;
                case 4: rc = StartPlaying("/B/NOT-THERE.MP3"); break;
                default: rc = ResumePlaying(); break;
                }
                if (rc != 0) failed++;
                sent[t]++;
                if ((seed >> 20) % 8 == 0) taskDelay(int((seed >> 24) % 5));
            }
            return 0;
        });
    }
    s.start();
    // Commands sent after the player has ended would wait in the queue for ever: quit only when
    // both senders are through.
    auto r = s.sim().runUntil([&sent] { return sent[0] == kPerTask && sent[1] == kPerTask; }, sim::seconds(900));
    EXPECT_EQ(r.reason, sim::StopReason::Condition) << r.report;
    EXPECT_EQ(sent[0], kPerTask);
    EXPECT_EQ(sent[1], kPerTask);
    EXPECT_EQ(failed, 0);
    SetQuitting(1);
    ASSERT_TRUE(s.runToCleanEnd(120)) << s.sim().kernel().waitReport();
    auto* q = s.sim().queues().byName("MP3Q");
    ASSERT_NE(q, nullptr);
    EXPECT_GE(q->sent, uint64_t(2 * kPerTask) + 1);
    EXPECT_EQ(q->sent, q->received + q->messages.size()) << "a command was lost";
    ExpectNothingHeld(s);
}

// Thousands of button events of every control but power, pressed and released at random times
// over a minute: the play list acts on the latest at each poll, never stalls, and ends cleanly.
TEST(PlaybackFaults, ThousandsOfButtonEvents) {
    const std::string a = Fixture("l3-22-mono", 3.0), b = Fixture("l2-22-mono", 2.0);
    NEED(a); NEED(b);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.addFile("B.MP3", b);
    s.boot();
    uint32_t seed = 5;
    const uint16_t controls[] = {9, 23, 12, 14, 0, 1, 65535, 9, 23};
    for (int i = 0; i < 5000; i++) {
        seed = seed * 1103515245u + 12345u;
        double t = 0.5 + (seed >> 8) % 60000 / 1000.0;
        s.sim().os().postButton(sim::seconds(t), (seed >> 3) & 1, controls[(seed >> 12) % 9]);
    }
    s.sim().os().postButton(sim::seconds(61.0), false, 9);
    s.start();
    auto r = s.runFor(65);
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.report;
    SetQuitting(1);
    ASSERT_TRUE(s.runToCleanEnd(120)) << s.sim().kernel().waitReport();
    ExpectNothingHeld(s);
}

} // namespace
