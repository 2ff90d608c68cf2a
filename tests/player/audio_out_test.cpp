// The audio output on the simulated camera, driven by a test task in the playback task's place:
// the logical halving of samples, the bound on a block, the ring of sixteen entries, the flush of an
// empty ring, the codec power sequences run once, and a transmit error. And the playback task's
// own edge cases: the queue lost at start, foreign messages and a start while playing.
#define PLATFORM_HOSTED_NAMES 1
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/mqueue.h"
#include "sim/smc2.h"
#include "tests/player/harness.h"
#include "tests/player/player_globals.h"
#include "player/app/main.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "player/playback/MP3Task.h"
#include "tests/support/need.h"
#include "platform/vxworks.h"

using namespace playertest;

namespace {

FUNCPTR SoundTaskEntry() { return reinterpret_cast<FUNCPTR>(reinterpret_cast<void (*)(void)>(DigitaSoundTask)); }

// Boots a DC290 and runs body on a task at the playback task's priority, after spawning the sound
// task as the playback task does; ends with the audio output shut down and checked clean.
void WithAudioOutput(Scenario& s, std::function<void()> body, std::function<void()> alongside = {}) {
    s.boot();
    UseClass1Codec();
    s.sim().spawn("tPlayback", 31, [body] {
        taskSpawn("StreamSound", 3, 0, 4096, SoundTaskEntry(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        body();
        sysdep_audio_shutdown();
        return 0;
    });
    if (alongside) s.sim().spawn("tHelper", 40, [alongside] {
        alongside();
        return 0;
    });
    auto r = s.sim().runFor(sim::seconds(30));
    EXPECT_EQ(r.reason, sim::StopReason::AllTasksEnded) << r.report;
    EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
}

TEST(AudioOut, SamplesAreHalvedLogicallyAndABlockIsBounded) {
    Scenario s;
    std::vector<uint16_t> first(4), bytes(2);
    int bounded = 0;
    WithAudioOutput(s, [&] {
        sysdep_audio_init();
        std::vector<short> in(10000, 0x1234);
        in[0] = 0x0002;
        in[1] = 0x7FFF;
        in[2] = (short)0x8000;
        in[3] = (short)0xFFFF;
        sysdep_audio_play(in.data(), 4);
        for (int i = 0; i < 4; i++) first[i] = stream_cache[0].cache_samples[i];
        bytes[0] = (uint16_t)stream_cache[0].cache_bytes;
        bounded = sysdep_audio_play(in.data(), 10000); // more than an entry holds
        bytes[1] = (uint16_t)stream_cache[1].cache_bytes;
        sysdep_audio_close();
    });
    EXPECT_EQ(first, (std::vector<uint16_t>{0x0001, 0x3FFF, 0x4000, 0x7FFF}));
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bounded, 8192);
    EXPECT_EQ(bytes[1], 16384);
}

TEST(AudioOut, FlushOfAnEmptyRingAndPowerSequencesRunOnce) {
    Scenario s;
    sim::Time initDone = 0, flushDone = 0;
    WithAudioOutput(s, [&] {
        sysdep_audio_init();
        sysdep_audio_turnonCODEC(); // already on: nothing happens
        initDone = sim::current()->now();
        sysdep_audio_flush_and_close(); // nothing queued since the reset: no wait
        flushDone = sim::current()->now();
        sysdep_audio_shutdownCODEC(); // already off: nothing happens
    });
    EXPECT_EQ(flushDone, initDone);
    std::vector<std::string> expected = {"AUDOpenCodec()", "AUDConfigureCodec(1)", "AUDHWSetBilevelVolume(2)",
                                         "AUDPowerCodec(2)", "AUDMuteAudio(0)", "AUDInitCodecTransmit()",
                                         "AUDCloseCodecTransmit()", "AUDMuteAudio(1)", "AUDCloseCodec()"};
    auto calls = s.codecCalls();
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + (long)expected.size()), expected);
    EXPECT_EQ(calls.size(), 2 * expected.size()) << "the file's power-up and the shutdown's, nothing more";
}

// Sixteen blocks fill the ring; with the output paused, the seventeenth waits until entry 0 has
// been sent after the resume.
TEST(AudioOut, TheSeventeenthBlockWaitsForEntryZero) {
    Scenario s;
    sim::Time seventeenth = 0;
    int resumed = 0;
    WithAudioOutput(
        s,
        [&] {
            sysdep_audio_init();
            sysdep_audio_pauseCODEC();
            std::vector<short> block(100, 0x0100);
            for (int i = 0; i < 17; i++) sysdep_audio_play(block.data(), 100);
            seventeenth = sim::current()->now();
            sysdep_audio_flush_and_close();
        },
        [&] {
            taskDelay(120);
            resumed = 1;
            sysdep_audio_resumeCODEC();
        });
    EXPECT_EQ(resumed, 1);
    const sim::Segment* entry0 = nullptr;
    for (auto& seg : s.segments())
        if (seg.label == "cache" && seg.entry == 0 && !entry0) entry0 = &seg;
    ASSERT_NE(entry0, nullptr);
    EXPECT_GE(entry0->start, 120 * sim::kUnitsPerTick);
    EXPECT_EQ(seventeenth, entry0->start + 100 * sim::kUnitsPerSample);
    int cacheBuffers = 0;
    for (auto& seg : s.segments()) cacheBuffers += seg.label == "cache";
    EXPECT_EQ(cacheBuffers, 17);
}

// A transmit error wakes the sound task like a finished buffer: the next buffer starts at once,
// and the error's interrupt is acknowledged and masked until that start.
TEST(AudioOut, ATransmitErrorStartsTheNextBuffer) {
    Scenario s;
    WithAudioOutput(s, [&] {
        sysdep_audio_init();
        sim::current()->smc2().injectTransmitError(1);
        taskDelay(150); // silence buffers follow each other
        sysdep_audio_close();
    });
    const auto& segs = s.segments();
    int errors = 0;
    for (size_t i = 0; i + 1 < segs.size(); i++) {
        if (!segs[i].transmitError) continue;
        errors++;
        EXPECT_EQ(segs[i + 1].start, segs[i].start + (sim::Time)segs[i].samples * sim::kUnitsPerSample);
    }
    EXPECT_EQ(errors, 1);
}

TEST(Playback, TheQueueCannotBeOpenedAtStart) {
    const std::string a = Fixture("l2-22-mono", 0.5);
    NEED(a);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.boot();
    s.sim().queues().failOpen(2); // MP3TaskInit's open succeeds, the task's own fails
    s.start();
    auto r = s.sim().runUntil([] { return Quitting() == 2; }, sim::seconds(30));
    EXPECT_EQ(r.reason, sim::StopReason::Condition) << r.report;
    EXPECT_EQ(TaskState(), 5);
    for (auto& t : s.sim().kernel().tasks()) EXPECT_NE(t.name, "StreamSound");
    EXPECT_TRUE(s.codecCalls().empty()) << "nothing was powered";
    EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
}

// A message with another magic is dropped, and a start while playing is consumed and ignored.
TEST(Playback, ForeignMessagesAndAStartWhilePlaying) {
    const std::string a = Fixture("l3-44-joint", 8.0), b = Fixture("l2-22-mono", 0.5);
    NEED(a); NEED(b);
    Scenario s("dc290");
    s.addFile("A.MP3", a);
    s.boot();
    s.sim().spawn("tOther", 50, [] {
        taskDelay(60);
        play_message m;
        memset(&m, 0, sizeof m);
        m.magic = 0x12345678;
        m.command = MP3_CMD_STOP;
        mq_send(MP3MsgQ, (const char*)&m, sizeof m, 0);
        StartPlaying("/B/B.MP3");
        return 0;
    });
    s.quitAfterPasses(1);
    s.start();
    ASSERT_TRUE(s.runToCleanEnd(60));
    auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].cacheSamples == Expected(a)) << "A.MP3 played whole";
    EXPECT_EQ(s.sim().problems(), std::vector<std::string>{});
}

} // namespace
