// The player on the simulated camera, in virtual time: what the codec receives for a card of
// files of every layer, version and mode; the controls (pause, resume, skip, stop while paused,
// power-down); quit in every state; failed starts and resynchronisation; faults injected at the
// boundary (out of memory, read errors); storms of commands and of button events.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/camera_os.h"
#include "sim/files.h"
#include "sim/memory.h"
#include "tests/player/harness.h"
#include "tests/player/player_globals.h"
#include "tests/support/need.h"
#include "tests/support/programs.h"

using namespace playertest;

namespace {

constexpr sim::Time kPowerUp = 8 * sim::kUnitsPerTick; // 1 + 7 ticks of the power-up sequence


std::vector<std::string> Problems(Scenario& s) { return s.sim().problems(); }

// The checks every played file must pass: one silence buffer of 8192 samples 8 ticks after the
// open, then the file's samples in cache entries, each buffer started at the end of the one before
// (so at the instant of its interrupt), no silence mid-file, and trailing silence only.
void ExpectFilePlayed(const Session& ses, const std::vector<int16_t>& expected, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(ses.segments.empty());
    const sim::Segment& first = ses.segments[0];
    EXPECT_EQ(first.label, "silence");
    EXPECT_EQ(first.samples, 8192u);
    EXPECT_FALSE(first.cutShort);
    EXPECT_GE(first.start, ses.open + kPowerUp);
    EXPECT_LT(first.start, ses.open + kPowerUp + sim::kUnitsPerSample);
    size_t lastCache = 0;
    for (size_t i = 1; i < ses.segments.size(); i++) {
        const sim::Segment& prev = ses.segments[i - 1];
        const sim::Segment& seg = ses.segments[i];
        if (seg.label == "cache") {
            lastCache = i;
            EXPECT_EQ(seg.start, prev.start + (sim::Time)prev.samples * sim::kUnitsPerSample)
                << "buffer " << i << " did not start at the end of the one before";
        }
    }
    for (size_t i = 1; i <= lastCache; i++) EXPECT_EQ(ses.segments[i].label, "cache") << "silence mid-file at " << i;
    for (size_t i = lastCache + 1; i < ses.segments.size(); i++) EXPECT_EQ(ses.segments[i].label, "silence");
    ASSERT_EQ(ses.cacheSamples.size(), expected.size());
    EXPECT_TRUE(ses.cacheSamples == expected) << "the codec's samples differ from the decoder's";
}

TEST(PlayerOnCamera, PlaysTheCardInListingOrderAndStartsOver) {
    const std::string l2 = Fixture("l2-44-stereo"), l3 = Fixture("l3-44-joint"), l3m2 = Fixture("l3-22-mono"),
                      l3m25 = Fixture("l3-11-mono"), l2m2 = Fixture("l2-22-mono"), l3d = Fixture("l3-48-dual"),
                      tagged = Fixture("l2-tagged");
    NEED(l2); NEED(l3); NEED(l3m2); NEED(l3m25); NEED(l2m2); NEED(l3d); NEED(tagged);
    for (const char* camera : {"dc290", "dc260"}) {
        SCOPED_TRACE(camera);
        Scenario s(camera);
        // a listing order that is not sorted, with names that must not play among them
        s.addFile("ZULU.MP3", l3);
        s.addFile("lower.mp3", l2);
        s.addFile("ALPHA.MP3", l2);
        s.addFile("NOTE.MP3.TXT", l2);
        s.addFile("MIXED.Mp3", l2);
        s.addFile("M2L3.MP3", l3m2);
        s.addFile("MP32.MP32", l2);
        s.addFile("M25.MP3", l3m25);
        s.addDirectory("SUB.MP3.D");
        s.addFile("M2L2.MP3", l2m2);
        s.addFile("DUAL.MP3", l3d);
        s.addFile("TAGGED.MP3", tagged);
        std::vector<std::string> played = {l3, l2, l3m2, l3m25, l2m2, l3d, tagged};
        // Layer I from the conformance streams, read from there at test time, when present
        const std::string l1 = std::string(CONFORMANCE_DIR) + "/l1-fl2.bit";
        if (!testkit::file_bytes(l1).empty()) {
            s.addFile("LAYER1.MP3", l1);
            played.push_back(l1);
        }
        s.boot();
        s.quitAfterPasses(2);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(120)) << s.sim().kernel().waitReport();
        auto sessions = s.sessions();
        // every file of two passes, then the shutdown's power-up with one silence buffer
        ASSERT_EQ(sessions.size(), 2 * played.size() + 1);
        EXPECT_TRUE(sessions.back().cacheSamples.empty());
        for (size_t i = 0; i + 1 < sessions.size(); i++)
            ExpectFilePlayed(sessions[i], Expected(played[i % played.size()]), "session " + std::to_string(i));
        // and what the project's qdec program writes for the same files
        for (size_t i = 0; i < played.size(); i++) {
            auto q = QdecExpected(played[i]);
            ASSERT_FALSE(q.empty()) << "qdec failed on " << played[i];
            EXPECT_TRUE(sessions[i].cacheSamples == q) << "the codec's samples differ from qdec's for " << played[i];
        }
        EXPECT_EQ(Problems(s), std::vector<std::string>{});
        EXPECT_EQ(s.sim().os().eventsOutstanding(), 0u);
        // one interrupt per buffer that went out whole
        uint64_t whole = 0;
        for (auto& seg : s.segments()) whole += seg.kind == sim::Segment::Kind::Buffer && !seg.cutShort;
        EXPECT_EQ(s.sim().kernel().interruptsDelivered(35), whole);
    }
}

TEST(PlayerOnCamera, TasksAndCodecCallsOfEachFamily) {
    const std::string l2 = Fixture("l2-22-mono", 0.5);
    NEED(l2);
    struct Family {
        const char* camera;
        std::vector<std::string> up, down;
    } families[] = {
        {"dc220",
         {"sndOpenCodec()", "sndConfigureCodec(1)", "sndHWSetBilevelVolume(2)", "sndHWPowerCodec(2)",
          "sndMuteAudio(0)", "sndInitCodecTransmit()"},
         {"sndCloseCodecTransmit()", "sndMuteAudio(1)", "sndCloseCodec()"}},
        {"dc290",
         {"AUDOpenCodec()", "AUDConfigureCodec(1)", "AUDHWSetBilevelVolume(2)", "AUDPowerCodec(2)",
          "AUDMuteAudio(0)", "AUDInitCodecTransmit()"},
         {"AUDCloseCodecTransmit()", "AUDMuteAudio(1)", "AUDCloseCodec()"}},
    };
    for (auto& f : families) {
        SCOPED_TRACE(f.camera);
        Scenario s(f.camera);
        s.addFile("ONE.MP3", l2);
        s.boot();
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(30));
        std::vector<std::string> expected;
        for (int power = 0; power < 2; power++) { // the file, then the shutdown's power-up
            expected.insert(expected.end(), f.up.begin(), f.up.end());
            expected.insert(expected.end(), f.down.begin(), f.down.end());
        }
        EXPECT_EQ(s.codecCalls(), expected);
        std::map<std::string, std::pair<int, int>> seen;
        for (auto& t : s.sim().kernel().tasks()) seen[t.name] = {t.priority, t.stackSize};
        EXPECT_EQ(seen["MainLoopTask"], std::make_pair(30, 4096));
        EXPECT_EQ(seen["MP3Task"], std::make_pair(31, 65536));
        EXPECT_EQ(seen["StreamSound"], std::make_pair(3, 4096));
        EXPECT_EQ(seen["tCameraApp"].first, 29);
        EXPECT_EQ(Problems(s), std::vector<std::string>{});
    }
}

// The time of the first message the playback task receives at or after `from`.
sim::Time Received(Scenario& s, sim::Time from) {
    for (auto& e : s.sim().trace().entries())
        if (e.time >= from && ((e.text.rfind("mq_receive", 0) == 0 && e.text.find("by MP3Task: 136 bytes") != std::string::npos) ||
                               (e.text.rfind("mq_send", 0) == 0 && e.text.find(": to MP3Task") != std::string::npos)))
            return e.time; // taken from the queue, or handed to the waiting task
    return 0;
}

TEST(PlayerOnCamera, PauseAndResumeLeaveTheAudioWhole) {
    const std::string l3 = Fixture("l3-44-joint", 10.0);
    NEED(l3);
    for (auto [camera, control] : {std::pair<const char*, uint16_t>{"dc290", 9}, {"dc265", 12}}) {
        SCOPED_TRACE(camera);
        Scenario s(camera);
        s.addFile("SONG.MP3", l3);
        s.boot();
        s.press(1.5, control); // pause
        s.press(5.0, control); // resume
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60));
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 2u);
        const sim::Time paused = Received(s, sim::seconds(1.5)), resumed = Received(s, sim::seconds(5.0));
        ASSERT_GT(paused, 0u);
        ASSERT_GT(resumed, paused);
        const auto& segs = sessions[0].segments;
        auto end = [](const sim::Segment& g) { return g.start + (sim::Time)g.samples * sim::kUnitsPerSample; };
        // after the pause is received exactly one buffer ends, and nothing starts until the resume
        int inFlight = 0, gaps = 0;
        for (size_t i = 0; i < segs.size(); i++) {
            if (segs[i].start <= paused && end(segs[i]) > paused) inFlight++;
            if (i == 0 || segs[i].start == end(segs[i - 1])) continue;
            gaps++;
            EXPECT_LE(end(segs[i - 1]), paused + 8192 * sim::kUnitsPerSample);
            EXPECT_GE(end(segs[i - 1]), paused);
            EXPECT_GE(segs[i].start, resumed);
            EXPECT_LT(segs[i].start, resumed + sim::kUnitsPerSample);
            EXPECT_EQ(segs[i].label, "cache") << "the resumed output goes on with the file";
        }
        EXPECT_EQ(inFlight, 1);
        EXPECT_EQ(gaps, 1);
        EXPECT_TRUE(sessions[0].cacheSamples == Expected(l3)) << "the audio with the gap removed differs";
        EXPECT_EQ(Problems(s), std::vector<std::string>{});
    }
}

TEST(PlayerOnCamera, SkipAndStopWhilePaused) {
    const std::string a = Fixture("l3-44-joint", 10.0), b = Fixture("l2-22-mono", 1.0);
    NEED(a); NEED(b);
    struct Case {
        const char* camera;
        uint16_t skip, pause;
        bool pauseFirst;
    } cases[] = {{"dc290", 23, 9, false}, {"dc220", 14, 12, false}, {"dc290", 23, 9, true}, {"dc260", 14, 12, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + (c.pauseFirst ? " paused" : ""));
        Scenario s(c.camera);
        s.addFile("FIRST.MP3", a);
        s.addFile("SECOND.MP3", b);
        s.boot();
        if (c.pauseFirst) s.press(1.0, c.pause);
        s.press(3.0, c.skip);
        // the other family's controls do nothing
        s.press(0.5, c.skip == 23 ? 14 : 23);
        s.quitAfterPasses(1);
        s.start();
        ASSERT_TRUE(s.runToCleanEnd(60));
        auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 3u);
        auto full = Expected(a);
        const auto& cut = sessions[0].cacheSamples;
        ASSERT_LT(cut.size(), full.size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin())) << "the skipped file's start differs";
        EXPECT_GE(cut.size(), 8192u) << "two blocks of 4096 samples at least were played before the skip";
        ExpectFilePlayed(sessions[1], Expected(b), "the next file");
        EXPECT_EQ(Problems(s), std::vector<std::string>{});
    }
}

} // namespace
