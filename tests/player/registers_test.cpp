// The audio output's register and buffer-descriptor accesses, exactly: every access the player
// makes to the internal memory map is recorded (the accessors are wrapped at link time) and held
// against the sequence the serial controller needs: length and address, then the status word with
// its ready bit, events cleared, TX and TXE unmasked, the transmitter started; and in the
// interrupt handler the in-service bit cleared and one event acknowledged.
#define PLATFORM_HOSTED_NAMES 1
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/harness.h"
#include "tests/player/player_globals.h"
#include "player/app/main.h"
#include "player/audio_out/digita_sysdep_sound.h"
#include "platform/mpc8xx.h"
#include "platform/vxworks.h"

namespace {

struct Access {
    char kind; // 'R' or 'W'
    int width;
    uint32_t offset;
    uint32_t value;
    bool operator==(const Access& o) const {
        return kind == o.kind && width == o.width && offset == o.offset && value == o.value;
    }
};
std::vector<Access> g_log;
bool g_recording = false;

void Record(char kind, int width, volatile void* a, uint32_t v) {
    if (g_recording && immr_base)
        g_log.push_back({kind, width, (uint32_t)((uintptr_t)a - (uintptr_t)immr_base), v});
}

std::string Show(const std::vector<Access>& v) {
    std::string s;
    char b[64];
    for (auto& a : v) {
        std::snprintf(b, sizeof b, "%c%d 0x%04X=0x%X\n", a.kind, a.width * 8, a.offset, a.value);
        s += b;
    }
    return s;
}

} // namespace

extern "C" {
uint8_t __real_immr_read8(volatile void* a);
void __real_immr_write8(volatile void* a, uint8_t v);
void __real_immr_write16(volatile void* a, uint16_t v);
void __real_immr_write32(volatile void* a, uint32_t v);
uint8_t __wrap_immr_read8(volatile void* a) {
    uint8_t v = __real_immr_read8(a);
    Record('R', 1, a, v);
    return v;
}
void __wrap_immr_write8(volatile void* a, uint8_t v) {
    Record('W', 1, a, v);
    __real_immr_write8(a, v);
}
void __wrap_immr_write16(volatile void* a, uint16_t v) {
    Record('W', 2, a, v);
    __real_immr_write16(a, v);
}
void __wrap_immr_write32(volatile void* a, uint32_t v) {
    Record('W', 4, a, v);
    __real_immr_write32(a, v);
}
}

namespace {

TEST(AudioRegisters, BufferStartAndInterruptAccessesInOrder) {
    playertest::Scenario s("dc290");
    s.boot();
    playertest::UseClass1Codec();
    g_log.clear();
    g_recording = true;
    s.sim().spawn("tPlayback", 31, [] {
        taskSpawn("StreamSound", 3, 0, 4096,
                  reinterpret_cast<FUNCPTR>(reinterpret_cast<void (*)(void)>(DigitaSoundTask)), 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0);
        sysdep_audio_init();
        short block[4] = {100, -100, 200, -200};
        sysdep_audio_play(block, 4);
        sysdep_audio_flush_and_close();
        sysdep_audio_shutdown();
        return 0;
    });
    s.sim().runFor(sim::seconds(10));
    g_recording = false;
    const uint32_t silence = (uint32_t)(uintptr_t)no_sound_cache;
    auto start = [](uint16_t len, uint32_t addr) {
        return std::vector<Access>{{'W', 2, IMMR_SMC2_TXBD + 2, len},   {'W', 4, IMMR_SMC2_TXBD + 4, addr},
                                   {'W', 2, IMMR_SMC2_TXBD, 0xB800},    {'W', 1, IMMR_SMCE2, 0xFF},
                                   {'W', 1, IMMR_SMCM2, 0x12},          {'W', 2, IMMR_SMCMR2, 0x7B32}};
    };
    const std::vector<Access> interrupt = {{'W', 4, IMMR_CISR, 8}, {'R', 1, IMMR_SMCE2, 0x02}, {'W', 1, IMMR_SMCE2, 0x02}};
    std::vector<Access> expected = start(16384, silence); // the power-up's silence
    expected.insert(expected.end(), interrupt.begin(), interrupt.end());
    auto block = start(8, (uint32_t)(uintptr_t)stream_cache[0].cache_samples); // the block, 4 samples
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), interrupt.begin(), interrupt.end());
    ASSERT_GE(g_log.size(), expected.size()) << Show(g_log);
    std::vector<Access> head(g_log.begin(), g_log.begin() + (long)expected.size());
    EXPECT_TRUE(head == expected) << "got:\n" << Show(head) << "expected:\n" << Show(expected);
}

} // namespace
