// Pause and resume at the level of the platform, the way a camera audio driver does it: a
// sound task starts each buffer while holding a "codec available" semaphore and waits for the
// transmit interrupt; another task takes that semaphore to pause and gives it back to resume.
// Over many buffers there must be exactly one interrupt per buffer, no wake-up without an
// interrupt, exactly the buffer in flight ending after a pause begins, and the audio with the
// pauses removed equal to the audio sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/codec.h"
#include "sim/simulator.h"
#include "sim/smc2.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/digita.h"
#include "platform/mpc8xx.h"
#include "platform/vxworks.h"

namespace {

constexpr int kBuffers = 40;
constexpr int kSamples = 8192;
constexpr int kPauses = 5;

SEM_ID sound_isr, codec_available, finished;
volatile uint8_t* immr;
uint16_t buffers[2][kSamples];
int started, interrupts, wakes, spurious;
std::vector<sim::Time> pauseAt, resumeAt;

void isr(void) {
    immr_write32(immr + IMMR_CISR, CISR_SMC2);
    uint8_t ev = immr_read8(immr + IMMR_SMCE2), ack = ev;
    for (uint8_t bit : {SMCE_RX, SMCE_TX, SMCE_TXE, SMCE_BSY})
        if (ev & bit) {
            ack = bit;
            break;
        }
    immr_write8(immr + IMMR_SMCE2, ack);
    ++interrupts;
    semGive(sound_isr);
}

void fill(int k) {
    for (int i = 0; i < kSamples; ++i) buffers[k & 1][i] = uint16_t((k * 131 + i) & 0x3FFF);
}

int soundTask(int, int, int, int, int, int, int, int, int, int) {
    volatile uint8_t* bd = immr + IMMR_SMC2_TXBD;
    fill(0);
    for (int k = 0; k < kBuffers; ++k) {
        semTake(codec_available, WAIT_FOREVER);
        immr_write16(bd + BD_LENGTH_OFFSET, kSamples * 2);
        immr_write32(bd + BD_ADDRESS_OFFSET, uint32_t(uintptr_t(buffers[k & 1])));
        immr_write16(bd + BD_STATUS_OFFSET, 0xB800);
        immr_write8(immr + IMMR_SMCE2, 0xFF);
        immr_write8(immr + IMMR_SMCM2, 0x12);
        immr_write16(immr + IMMR_SMCMR2, 0x7B32);
        ++started;
        semGive(codec_available);
        if (k + 1 < kBuffers) fill(k + 1);
        semTake(sound_isr, WAIT_FOREVER);
        ++wakes;
        // Woken only by the interrupt of the buffer just started: it has ended.
        if (wakes != interrupts || (immr_read16(bd + BD_STATUS_OFFSET) & BD_READY)) ++spurious;
    }
    semGive(finished);
    return 0;
}

int pauser(int, int, int, int, int, int, int, int, int, int) {
    for (int p = 0; p < kPauses; ++p) {
        taskDelay(100 + 37 * p); // lands at various points inside a buffer
        semTake(codec_available, WAIT_FOREVER);
        pauseAt.push_back(sim::current()->now());
        taskDelay(300); // 5 s
        resumeAt.push_back(sim::current()->now());
        semGive(codec_available);
    }
    return 0;
}

int app() {
    immr = static_cast<volatile uint8_t*>(vxImmrGet());
    sound_isr = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    codec_available = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    finished = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    AUDOpenCodec();
    AUDConfigureCodec(1);
    taskDelay(1);
    AUDHWSetBilevelVolume(2);
    AUDPowerCodec(2);
    taskDelay(7);
    AUDMuteAudio(0);
    AUDInitCodecTransmit();
    intConnect(IV_SMC2_TRANSMIT, isr, 0);
    semGive(codec_available);
    taskSpawn("Sound", 3, 0, 4096, soundTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    taskSpawn("Pauser", 31, 0, 4096, pauser, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    semTake(finished, WAIT_FOREVER);
    AUDCloseCodecTransmit();
    AUDMuteAudio(1);
    AUDCloseCodec();
    semDelete(sound_isr);
    semDelete(codec_available);
    semDelete(finished);
    return 0;
}

} // namespace

TEST(PauseResume, OneInterruptPerBufferAndNoSpuriousWakeUp) {
    started = interrupts = wakes = spurious = 0;
    pauseAt.clear();
    resumeAt.clear();
    sim::Simulator s(sim::Config{});
    s.startApplication(app);
    sim::RunResult r = s.runFor(sim::seconds(600));
    ASSERT_EQ(r.reason, sim::StopReason::AllTasksEnded) << r.report;
    EXPECT_TRUE(s.problems().empty()) << s.problems()[0];

    EXPECT_EQ(started, kBuffers);
    EXPECT_EQ(interrupts, kBuffers);
    EXPECT_EQ(wakes, kBuffers);
    EXPECT_EQ(spurious, 0);
    EXPECT_EQ(s.trace().lines("interrupt 35 return").size(), size_t(kBuffers));
    ASSERT_EQ(pauseAt.size(), size_t(kPauses));

    // Buffers follow each other at the instant of the previous interrupt, except across a
    // pause, where exactly the buffer in flight ends and the next starts at the resume.
    std::vector<sim::Segment> buf;
    for (auto& seg : s.codec().segments())
        if (seg.kind == sim::Segment::Kind::Buffer) buf.push_back(seg);
    ASSERT_EQ(buf.size(), size_t(kBuffers));
    int gaps = 0;
    for (std::size_t i = 1; i < buf.size(); ++i) {
        sim::Time prevEnd = buf[i - 1].start + sim::Time(kSamples) * sim::kUnitsPerSample;
        EXPECT_EQ(buf[i - 1].samples, uint32_t(kSamples));
        if (buf[i].start == prevEnd) continue;
        ASSERT_LT(gaps, kPauses);
        EXPECT_GT(pauseAt[gaps], buf[i - 1].start) << "paused while buffer " << i - 1 << " was in flight";
        EXPECT_LT(pauseAt[gaps], prevEnd);
        EXPECT_EQ(buf[i].start, (resumeAt[gaps] + 3) / 4 * 4) << "restarted at the resume";
        ++gaps;
    }
    EXPECT_EQ(gaps, kPauses);

    // The audio with the pauses removed is exactly what was sent.
    const auto& pcm = s.codec().samples();
    std::vector<int16_t> joined, expected;
    for (auto& seg : buf) joined.insert(joined.end(), pcm.begin() + long(seg.firstSample),
                                        pcm.begin() + long(seg.firstSample + seg.samples));
    for (int k = 0; k < kBuffers; ++k)
        for (int i = 0; i < kSamples; ++i) expected.push_back(int16_t(((k * 131 + i) & 0x3FFF) << 1));
    EXPECT_TRUE(joined == expected);
    // And the pauses are silence of their length in the timeline.
    for (auto& seg : s.codec().segments())
        if (seg.kind == sim::Segment::Kind::Idle && seg.start > sim::ticks(8)) {
            EXPECT_GE(seg.samples, 11025u * 4);
        }
}
