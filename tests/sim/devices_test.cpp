// Device models and camera OS services at exact times: the SMC2 transmitter and its interrupt,
// the codec's word format and timeline, the card, product information, events, start-up and
// power-down.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/camera_os.h"
#include "sim/card_bottom.h"
#include "sim/codec.h"
#include "sim/fat_names.h"
#include "sim/files.h"
#include "sim/immr.h"
#include "sim/memory.h"
#include "sim/smc2.h"
#include "sim/wav_bottom.h"
#include "tests/support/temp_dir.h"

// The platform headers come last, after every host header, and with this macro set the plain calls
// below, such as open, read and malloc, reach the simulated camera's services. Host calls are
// therefore made through the standard library or, like ::mkfifo, with an explicit global scope.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/digita.h"
#include "platform/mpc8xx.h"
#include "platform/vxworks.h"

using sim::StopReason;
using sim::Time;

namespace {

// What the transmit interrupt handler of these tests saw.
struct IsrLog {
    // Simulated time of each handler call, in units of 44100 to the second, four to a codec
    // sample.
    std::vector<Time> times;
    std::vector<uint8_t> events;
    // While false, the handler leaves the event bits in SMCE2 set. A test changes it after
    // constructing Bench, whose constructor sets the log back to its defaults.
    bool acknowledge = true;
};
// Handlers are plain functions without an argument here, so the log and the register base have to
// be globals. Both belong to the latest Bench, which is why only one simulator is in use at a
// time.
IsrLog g_isr;
volatile uint8_t* g_immr;

void testHandler(void) {
    g_isr.times.push_back(sim::current()->now());
    // Writing the bit as one clears the in-service flag. If it stayed set, no later SMC2 interrupt
    // would be delivered, as InServiceBitHoldsFurtherInterruptsUntilCleared shows.
    immr_write32(g_immr + IMMR_CISR, CISR_SMC2);
    uint8_t ev = immr_read8(g_immr + IMMR_SMCE2);
    g_isr.events.push_back(ev);
    if (g_isr.acknowledge) immr_write8(g_immr + IMMR_SMCE2, ev); // the value just read
    // After a transmit error the handler masks further error events. Bench::start() writes the
    // whole mask again, so the next buffer begins with them enabled.
    if (ev & SMCE_TXE) immr_write8(g_immr + IMMR_SMCM2, immr_read8(g_immr + IMMR_SMCM2) & ~SMCE_TXE);
}

// Owns one simulator and drives its transmitter through the same registers as camera code. The
// usual order is construct, codecOn(), start(), then runFor(), because time moves only while the
// simulator runs.
struct Bench {
    std::unique_ptr<sim::Simulator> s;
    explicit Bench(sim::Config c = {}) {
        g_isr = IsrLog{};
        s = std::make_unique<sim::Simulator>(c);
        // The register base is fetched only after the simulator exists, since the call asks the
        // running camera for it.
        g_immr = static_cast<volatile uint8_t*>(vxImmrGet());
    }
    // The class 1 codec power-up, done from host context at time 0.
    void codecOn() {
        AUDOpenCodec();
        AUDConfigureCodec(1);
        AUDHWSetBilevelVolume(2);
        AUDPowerCodec(2);
        AUDMuteAudio(0);
        // Without this call the transmit path is not set up, and a later start() sends nothing.
        AUDInitCodecTransmit();
        intConnect(IV_SMC2_TRANSMIT, testHandler, 0);
    }
    // Fills in the transmit descriptor, with the status word last so that length and address are
    // in place when it is marked ready. The default status has BD_READY set; 0x3800 is the same
    // value without that top bit.
    void describe(const void* buf, int bytes, uint16_t status = 0xB800) {
        volatile uint8_t* bd = g_immr + IMMR_SMC2_TXBD;
        immr_write16(bd + BD_LENGTH_OFFSET, uint16_t(bytes));
        immr_write32(bd + BD_ADDRESS_OFFSET, uint32_t(uintptr_t(buf)));
        immr_write16(bd + BD_STATUS_OFFSET, status);
    }
    // Sends one buffer. Old events are cleared by writing ones and the mask is set before the mode
    // register store, because that last store is what starts the transmission. The default mask
    // lets both SMCE_TX and SMCE_TXE interrupt.
    void start(const void* buf, int bytes, uint8_t mask = 0x12) {
        describe(buf, bytes);
        immr_write8(g_immr + IMMR_SMCE2, 0xFF);
        immr_write8(g_immr + IMMR_SMCM2, mask);
        immr_write16(g_immr + IMMR_SMCMR2, 0x7B32);
    }
    sim::Smc2& smc2() { return s->smc2(); }
};

// 32768 words are 65536 bytes, enough for the longest length used below, 65534. Storage has to be
// known to the simulator, or the start ends in a bus error.
uint16_t g_words[32768]; // static data of the test program: known memory

} // namespace

TEST(Transmitter, InterruptComesExactlyHalfTheLengthInSamplesAfterTheStart) {
    // Two bytes make one sample, so 100 bytes are 50 samples, or 200 units, and the interrupt is
    // due at 5884 + 200 = 6084. The lengths run from a single sample to the longest even value a
    // 16-bit length field can hold.
    for (int bytes : {2, 100, 8192, 16384, 65534}) {
        Bench b;
        b.codecOn();
        // Started in mid-sample (time 5881): the buffer begins at the next sample edge, 5884.
        b.s->at(5881, [&] { b.start(g_words, bytes); });
        // The longest buffer takes 32767 * 4 = 131068 units, about three seconds, so ten seconds
        // also leave room to notice a second, unwanted interrupt.
        b.s->runFor(sim::seconds(10));
        ASSERT_EQ(g_isr.times.size(), 1u) << bytes;
        EXPECT_EQ(g_isr.times[0], 5884u + Time(bytes / 2) * sim::kUnitsPerSample) << bytes;
        EXPECT_EQ(g_isr.events[0], SMCE_TX);
        const auto& seg = b.s->codec().segments();
        ASSERT_EQ(seg.size(), 2u); // the idle span from the codec open, then the buffer
        EXPECT_EQ(seg[1].start, 5884u);
        EXPECT_EQ(seg[1].samples, uint32_t(bytes / 2));
        EXPECT_FALSE(seg[1].cutShort);
        // The descriptor is handed back at the end: the transmitter clears the ready bit.
        EXPECT_EQ(b.smc2().bdStatus() & BD_READY, 0);
        EXPECT_EQ(b.s->kernel().interruptsDelivered(IV_SMC2_TRANSMIT), 1u) << "an idle transmitter raises nothing";
    }
}

TEST(Transmitter, EventsAndInServiceBitAreWriteOneToClear) {
    Bench b;
    b.codecOn();
    // Set after Bench has reset the log. The handler should not run at all in this first part, as
    // the event is masked.
    g_isr.acknowledge = false;
    b.start(g_words, 64, 0x00); // masked: the event is set but raises nothing
    b.s->runFor(sim::seconds(1));
    EXPECT_TRUE(g_isr.times.empty());
    EXPECT_EQ(b.smc2().events(), SMCE_TX);
    immr_write8(g_immr + IMMR_SMCE2, 0x00); // writing 0 clears nothing
    EXPECT_EQ(b.smc2().events(), SMCE_TX);
    immr_write8(g_immr + IMMR_SMCE2, SMCE_RX); // another bit: TX stays
    EXPECT_EQ(b.smc2().events(), SMCE_TX);
    // Read and write back is the pattern the handler uses too: only the bits that were seen are
    // cleared, so an event that arrives in between would survive.
    uint8_t v = immr_read8(g_immr + IMMR_SMCE2);
    immr_write8(g_immr + IMMR_SMCE2, v); // the value just read clears exactly it
    EXPECT_EQ(b.smc2().events(), 0);

    // Unmasking a pending event raises the line at the next boundary; delivery sets the
    // in-service bit, and an event not acknowledged raises no second interrupt while that bit
    // is set... the handler clears CISR but leaves SMCE2: the interrupt comes again.
    b.start(g_words, 64, 0x00);
    b.s->runFor(sim::seconds(1));
    // Acknowledging must be on before the event is unmasked. The handler then clears SMCE2 as well
    // as CISR, and the interrupt comes just once.
    g_isr.acknowledge = true;
    immr_write8(g_immr + IMMR_SMCM2, 0x12);
    // The mask store alone, made from host context, does not call the handler. Delivery waits for
    // a boundary, which the spawned task provides.
    EXPECT_TRUE(g_isr.times.empty());
    b.s->spawn("k", 50, [] { return taskIdSelf(); }); // a kernel call: the boundary
    b.s->runFor(sim::seconds(1));
    ASSERT_EQ(g_isr.times.size(), 1u);
    EXPECT_EQ(b.smc2().cisr() & CISR_SMC2, 0u);
    EXPECT_EQ(b.smc2().events(), 0);
}

TEST(Transmitter, InServiceBitHoldsFurtherInterruptsUntilCleared) {
    Bench b;
    b.codecOn();
    // Static, because a lambda that serves as a plain handler cannot capture; set to zero
    // separately so that a repeated test starts afresh.
    static int calls;
    calls = 0;
    // Takes the place of testHandler on the same vector. Neither CISR nor SMCE2 is touched, so the
    // event stays pending while the in-service bit blocks it.
    intConnect(IV_SMC2_TRANSMIT, [] { ++calls; }, 0); // acknowledges nothing
    b.start(g_words, 64);
    b.s->runFor(sim::seconds(1));
    // A single call although the event is still pending through the whole second: the set
    // in-service bit holds it back.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(b.smc2().cisr() & CISR_SMC2, CISR_SMC2);
    // Clears only the in-service bit. SMCE2 still holds the event, so the next kernel call gives
    // the second delivery.
    immr_write32(g_immr + IMMR_CISR, CISR_SMC2);
    b.s->spawn("k", 50, [] { return taskIdSelf(); });
    b.s->runFor(sim::seconds(1));
    EXPECT_EQ(calls, 2); // the event is still pending: delivered again once CISR is clear
}

TEST(Transmitter, StartRules) {
    Bench b;
    b.codecOn();
    // This descriptor is ready, but the mode register has not been written since, and that store
    // is the trigger.
    b.describe(g_words, 64); // the status-word store alone starts nothing
    b.s->runFor(sim::seconds(1));
    EXPECT_EQ(b.smc2().buffersStarted(), 0u);
    b.describe(g_words, 64, 0x3800); // enabled with a descriptor that is not ready: nothing
    immr_write16(g_immr + IMMR_SMCMR2, 0x7B32);
    EXPECT_EQ(b.smc2().buffersStarted(), 0u);
    // 8192 bytes are 4096 samples, or 16384 units, so the buffer is still in flight for the two
    // stores that follow without any time passing.
    b.start(g_words, 8192);
    EXPECT_TRUE(b.smc2().busy());
    immr_write16(g_immr + IMMR_SMCMR2, 0x7B32); // a restart while in flight is reported
    immr_write16(g_immr + IMMR_SMC2_TXBD + BD_LENGTH_OFFSET, 2); // so is a descriptor rewrite
    b.s->runFor(sim::seconds(2));
    // The reported restart neither begins a second buffer nor queues one. The two faults are the
    // restart and the descriptor's changed length.
    EXPECT_EQ(b.smc2().buffersStarted(), 1u);
    EXPECT_EQ(b.smc2().faults().size(), 2u);
}

TEST(Transmitter, ContentsChangedWhileSendingAreReported) {
    Bench b;
    b.codecOn();
    // Static so that the address is known memory. The array holds 64 samples, all zero at first.
    static uint16_t buf[64];
    b.start(buf, sizeof buf);
    // No time has passed since the start, so the change falls while the buffer is in flight.
    buf[3] = 0x1234;
    b.s->runFor(sim::seconds(1));
    ASSERT_EQ(b.smc2().faults().size(), 1u);
    EXPECT_NE(b.smc2().faults()[0].find("changed"), std::string::npos);
    EXPECT_EQ(b.s->codec().samples().back(), 0) << "the words taken at the start are sent";
    // Static storage outlives the test, so it is put back to zero for a repeated run in the same
    // process.
    buf[3] = 0;
}

TEST(Transmitter, TransmitErrorByFaultInjection) {
    Bench b;
    b.codecOn();
    // Makes the next buffer fail, and just that one.
    b.smc2().injectTransmitError(1);
    b.start(g_words, 1000);
    b.s->runFor(sim::seconds(1));
    ASSERT_EQ(g_isr.events.size(), 1u);
    EXPECT_EQ(g_isr.events[0], SMCE_TXE); // no "transmitted" event
    // 1000 bytes are 500 samples. The error comes after 250 of them, at 250 * 4 = 1000 units from
    // the start at time 0.
    EXPECT_EQ(g_isr.times[0], 250u * sim::kUnitsPerSample); // half-way
    // The handler switched this bit off when it saw the error.
    EXPECT_EQ(b.smc2().mask() & SMCE_TXE, 0);
    const auto& seg = b.s->codec().segments().back();
    EXPECT_TRUE(seg.transmitError);
    EXPECT_EQ(seg.samples, 250u);
    // The next buffer goes normally.
    b.start(g_words, 1000);
    b.s->runFor(sim::seconds(1));
    ASSERT_EQ(g_isr.events.size(), 2u);
    EXPECT_EQ(g_isr.events[1], SMCE_TX);
}

TEST(Transmitter, TransmitCloseCutsTheBufferShortWithoutAnEvent) {
    Bench b;
    b.codecOn();
    b.start(g_words, 16384);
    // 4000 units at four to a sample are 1000 samples out of the buffer's 8192, which is the count
    // the last segment must show.
    b.s->at(4000, [] { AUDCloseCodecTransmit(); });
    b.s->runFor(sim::seconds(3));
    EXPECT_TRUE(g_isr.times.empty());
    // Neither TX nor TXE is set by a close, so code that waits for the interrupt to learn of the
    // buffer's end would wait in vain.
    EXPECT_EQ(b.smc2().events(), 0);
    EXPECT_EQ(b.smc2().mode() & SMCMR_TEN, 0);
    const auto& seg = b.s->codec().segments().back();
    EXPECT_TRUE(seg.cutShort);
    EXPECT_EQ(seg.samples, 1000u);
}

TEST(Transmitter, BufferOutsideKnownMemoryIsABusError) {
    Bench b;
    b.codecOn();
    // The start is made from a task, so the bus error stops the run and comes back in its result,
    // where the test can read the report.
    b.s->spawn("t", 50, [&] {
        b.start(reinterpret_cast<void*>(0x1000), 64);
        taskDelay(1);
        return 0;
    });
    auto r = b.s->runFor(sim::seconds(1));
    EXPECT_EQ(r.reason, StopReason::Halted);
    EXPECT_NE(r.report.find("bus error"), std::string::npos);
    EXPECT_EQ(b.smc2().buffersStarted(), 0u);
}

TEST(Codec, WordFormatWidenedTo16Bits) {
    Bench b;
    b.codecOn();
    // The low 15 bits are a signed sample that is doubled on output: 0x3FFF gives 32766, 0x4000
    // gives -32768 and 0x7FFF gives -2. The top bit is not part of the sample; 0x8001 still plays
    // as 2 but counts as one format error.
    static uint16_t words[] = {0x0000, 0x0001, 0x3FFF, 0x4000, 0x7FFF, 0x8001};
    b.start(words, sizeof words);
    b.s->runFor(sim::seconds(1));
    const auto& s = b.s->codec().samples();
    ASSERT_EQ(s.size(), 6u); // opened at time 0 and started at once: no leading silence
    EXPECT_EQ(std::vector<int16_t>(s.begin(), s.end()), (std::vector<int16_t>{0, 2, 32766, -32768, -2, 2}));
    EXPECT_EQ(b.s->codec().formatErrors(), 1u);
}

TEST(Codec, TimelineHoldsSilenceWheneverNothingIsSentAndGoesToTheWav) {
    // The path lies in the build directory, and the file is removed at the end of the test.
    std::string path = std::string(BINARY_DIR) + "/codec_timeline_test.wav";
    sim::Config c;
    c.wavPath = path;
    {
        Bench b(c);
        static uint16_t ones[100];
        for (auto& w : ones) w = 0x0100;
        // A tick is 735 units, so ten are 7350. That is not a multiple of four, and the codec's
        // timeline begins at 7352.
        b.s->at(sim::ticks(10), [&] { b.codecOn(); }); // sample 0 is the codec open
        // This is time 7750, which rounds up to the sample edge 7752, exactly 400 units after the
        // origin.
        b.s->at(sim::ticks(10) + 400, [&] { b.start(ones, 200); });
        b.s->at(sim::seconds(5), [&] { b.start(ones, 200); });
        b.s->runFor(sim::seconds(6));
        const auto& s = b.s->codec().samples();
        EXPECT_EQ(*b.s->codec().origin(), Time(7352)); // 7350 rounded up to a sample edge
        // 400 units after the open = 100 samples of silence, then 100 samples of 0x0200.
        ASSERT_GE(s.size(), 200u);
        EXPECT_EQ(s[99], 0);
        EXPECT_EQ(s[100], 0x200);
        EXPECT_EQ(s[199], 0x200);
        EXPECT_EQ(s[200], 0);
        // Copied because the codec and its samples go away with the simulator below, while the
        // comparison with the file comes after that.
        std::vector<int16_t> before(s.begin(), s.end());
        Time end = b.s->now(); // the run ended when nothing was left to do
        // The second buffer's 100 samples last 400 units, so the run stops at 220500 + 400 =
        // 220900, well before the six seconds it was allowed.
        EXPECT_EQ(end, sim::seconds(5) + 100 * sim::kUnitsPerSample);
        b.s.reset(); // the end of the run: silence up to its end, the file completed
        uint32_t rate = 0;
        std::vector<int16_t> file;
        ASSERT_TRUE(sim::host::readWav(path, &rate, &file));
        EXPECT_EQ(rate, 11025u);
        // (220900 - 7352) / 4 = 53387 samples: one for each sample time from the codec open to the
        // end, silence included.
        EXPECT_EQ(file.size(), (end - 7352) / 4);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), file.begin()));
        // Index of the first sample at or after five seconds: (220500 - 7352 + 3) / 4 = 53287,
        // where adding 3 rounds up. The last 100 samples of the file begin there.
        std::size_t second = (sim::seconds(5) - 7352 + 3) / 4;
        EXPECT_EQ(file[second - 1], 0);
        EXPECT_EQ(file[second], 0x200);
    }
    std::remove(path.c_str());
}

TEST(Codec, TheOtherFamilyIsMisuseAndDoesNothing) {
    Bench b; // dc290: the AUD family
    // These calls are recorded as misuse and leave the codec closed, so a wrong camera family
    // shows in the call list and not as sound.
    sndOpenCodec();
    sndInitCodecTransmit();
    EXPECT_FALSE(b.s->codec().isOpen());
    b.start(g_words, 64);
    b.s->runFor(sim::seconds(1));
    EXPECT_EQ(b.smc2().buffersStarted(), 0u); // the transmit path was never set up
    EXPECT_EQ(b.s->codec().callTexts(), (std::vector<std::string>{"sndOpenCodec()", "sndInitCodecTransmit()"}));
    EXPECT_TRUE(b.s->codec().calls()[0].misuse);
    sim::Config c;
    c.camera = "dc260";
    // The first simulator is destroyed before the second is made, since sim::current() and g_immr
    // each refer to just one.
    b.s.reset();
    Bench k(c);
    EXPECT_EQ(k.s->codec().family(), sim::CodecFamily::Snd);
    sndOpenCodec();
    EXPECT_TRUE(k.s->codec().isOpen());
}

// ---- the card ------------------------------------------------------------------------------

namespace {
// A host directory tree whose "card" part becomes the camera's card. "outside" lies beside it, so
// a path or link that escaped the card would find a real file there, and a refusal cannot be
// mistaken for a missing file.
struct CardDir {
    std::filesystem::path root;
    CardDir() {
        // The process number keeps test processes that run side by side apart; removing the tree
        // first clears what an earlier process with the same number may have left.
        root = std::filesystem::path(BINARY_DIR) / ("card_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "card" / "SUB");
        write("card/b.MP3", "bbbb");
        write("card/a.MP3", "aaaa");
        write("card/c.TXT", "cc");
        write("card/SUB/x", "x");
        write("outside", "secret");
        std::filesystem::create_symlink(root / "outside", root / "card" / "link");
    }
    ~CardDir() { std::filesystem::remove_all(root); }
    // Paths are relative to the root and not to the card, which is how "outside" can be written.
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // test reads it.
    void write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
    std::string card() const { return (root / "card").string(); }
};

// Gives the names in the order readdir returns them. A directory that does not open yields the
// single entry "(none)", so it cannot be taken for an empty one.
std::vector<std::string> listing(const char* dir) {
    std::vector<std::string> v;
    vx_DIR* d = opendir(dir);
    if (!d) return {"(none)"};
    while (vx_dirent* e = readdir(d)) v.push_back(e->d_name);
    closedir(d);
    return v;
}
} // namespace

TEST(Card, PathsStayOnTheCard) {
    CardDir dir;
    sim::Config c;
    c.cardDir = dir.card();
    Bench b(c);
    // The cases mark the limits: ".." may move about inside the card, but "/B/../card/a.MP3" is
    // refused although it would end up back on it. "/Ba.MP3" shows that the drive name must be
    // followed by a slash, and "/B/link" that a symbolic link leading out is not followed.
    struct Case {
        const char* path;
        bool opens;
    } cases[] = {
        {"/B/a.MP3", true},     {"/B/SUB/x", true},         {"/B/SUB/../a.MP3", true}, {"/B//a.MP3", true},
        {"/B/../outside", false}, {"/B/../card/a.MP3", false}, {"/B/link", false},      {"/B/nothing", false},
        {"/C/a.MP3", false},    {"B/a.MP3", false},          {"/Ba.MP3", false},        {"/B/SUB/../../outside", false},
    };
    for (auto& cs : cases) {
        int fd = open(cs.path, 0, 0);
        EXPECT_EQ(fd >= 0, cs.opens) << cs.path;
        if (fd >= 0) close(fd);
    }
    // Refused opens must leave no open file behind, and the successful ones were closed.
    EXPECT_EQ(b.s->card().openFiles(), 0u);
    char buf[16] = {};
    int fd = open("/B/a.MP3", 0, 0644);
    EXPECT_EQ(read(fd, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "aaaa");
    // At the end of the file read returns 0, not an error.
    EXPECT_EQ(read(fd, buf, sizeof buf), 0);
    close(fd);
    EXPECT_EQ(open("/B/a.MP3", VX_O_RDWR, 0), -1); // the card is read-only
    vx_FILE* f = fopen("/B/c.TXT", "r");
    ASSERT_NE(f, nullptr);
    // The file holds two bytes, so asking for ten one-byte items returns the two that exist.
    EXPECT_EQ(fread(buf, 1, 10, f), 2u);
    fclose(f);
    EXPECT_EQ(fopen("/B/c.TXT", "w"), nullptr);
}

TEST(Card, ShortNamesAsAPcWritingTheCardMakesThem) {
    // Names in the order they were written, and the short names Windows' FAT driver gives them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"song.mp3", "SONG.MP3"},         {"README", "README"},            {"03_RADIO.MP3", "03_RADIO.MP3"},
        {"frontiers.mp3", "FRONTI~1.MP3"}, {"frontiers2.mp3", "FRONTI~2.MP3"}, {"Song.MP3", "SONG~1.MP3"},
        {"a b.mp3", "AB~1.MP3"},          {"x+y.txt", "X_Y~1.TXT"},        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {".hidden", "HIDDEN~1"},          {"photo.jpeg", "PHOTO~1.JPE"},   {"\xc3\xbc" "ber.mp3", "_BER~1.MP3"},
        {"SUB.MP3.D", "SUBMP3~1.D"},      {"DRIVER", "DRIVER"},            {"ab.c.d", "ABC~1.D"},
    };
    std::vector<std::string> names, expected;
    for (auto& [n, e] : cases) names.push_back(n), expected.push_back(e);
    // The whole list goes in at once because a name's result depends on those before it:
    // "Song.MP3" becomes SONG~1.MP3 only because "song.mp3" has already taken SONG.MP3. Other
    // cases show the cutting: "archive.tar.gz" loses its inner dot, keeps six characters of the
    // base and takes the extension after the last dot.
    EXPECT_EQ(sim::fat::shortNames(names), expected);
    // Tails count on; from ~10 the base gives up a character.
    std::vector<std::string> many;
    // Names that share their first six characters, so each needs a tail. Base and tail together
    // stay within eight characters: LONGNA~9 is 6 + 2, and LONGN~10 is 5 + 3.
    for (int i = 1; i <= 11; ++i) many.push_back("longname" + std::to_string(i) + ".mp3");
    const auto shortMany = sim::fat::shortNames(many);
    EXPECT_EQ(shortMany[0], "LONGNA~1.MP3");
    EXPECT_EQ(shortMany[8], "LONGNA~9.MP3");
    EXPECT_EQ(shortMany[9], "LONGN~10.MP3");
    EXPECT_EQ(shortMany[10], "LONGN~11.MP3");
}

namespace {
// A card whose entries were written one after another (apart in time, so that the written
// order is the host's too): "zulu.mp3", "Alpha.MP3", "frontiers.mp3", "frontier-2.mp3", "MIX".
struct WrittenCard {
    std::filesystem::path root;
    WrittenCard() {
        root = std::filesystem::path(BINARY_DIR) / ("card_order_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        // The written order differs from the alphabetical one, and the two "frontier" names
        // collide in their short form, so both the listing order and the numbering of the tails
        // can be seen.
        for (const char* n : {"zulu.mp3", "Alpha.MP3", "frontiers.mp3", "frontier-2.mp3", "MIX"}) {
            // Each file contains its own host name, which lets a test tell which host file a short
            // name opened.
            if (std::string(n) == "MIX") std::filesystem::create_directory(root / n);
            else std::ofstream(root / n) << n;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        // Added after the loop. Although this changes the directory MIX, it cannot disturb the
        // order, because MIX is already the last entry written.
        std::ofstream(root / "MIX" / "inner file.txt") << "inner";
    }
    ~WrittenCard() { std::filesystem::remove_all(root); }
};
} // namespace

TEST(Card, ListsInWrittenOrderUnderShortNamesOrAsTheCardOrderSays) {
    WrittenCard dir;
    const std::vector<std::string> written = {"ZULU.MP3", "ALPHA.MP3", "FRONTI~1.MP3", "FRONTI~2.MP3", "MIX"};
    // The tails depend on the written order and not on the listing order: under "reverse",
    // frontier-2.mp3 is listed before frontiers.mp3 and is still FRONTI~2.
    struct Case {
        const char* order;
        bool longNames;
        std::vector<std::string> listed;
    } cases[] = {
        {"written", false, written},
        {"", false, written}, // the default (unless CAMSIM_CARD_ORDER says otherwise)
        {"name", false, {"ALPHA.MP3", "FRONTI~1.MP3", "FRONTI~2.MP3", "MIX", "ZULU.MP3"}},
        {"reverse", false, {"MIX", "FRONTI~2.MP3", "FRONTI~1.MP3", "ALPHA.MP3", "ZULU.MP3"}},
        {"written", true, {"zulu.mp3", "Alpha.MP3", "frontiers.mp3", "frontier-2.mp3", "MIX"}},
    };
    for (const Case& k : cases) {
        // With the variable set, the default order is the user's choice and the expected list
        // would not hold, so this case is skipped.
        if (!*k.order && !sim::host::environment("CAMSIM_CARD_ORDER").empty()) continue;
        SCOPED_TRACE(std::string(k.order) + (k.longNames ? " long names" : ""));
        sim::Config c;
        c.cardDir = dir.root.string();
        c.cardOrder = k.order;
        c.longNames = k.longNames;
        Bench b(c);
        EXPECT_EQ(listing("/B/"), k.listed);
        // Short names match in either case, so "/B/mix/" finds MIX. The blank in "inner file.txt"
        // is dropped and the base cut to six characters before the tail: INNERF~1.TXT.
        EXPECT_EQ(listing(k.longNames ? "/B/MIX/" : "/B/mix/"),
                  (std::vector<std::string>{k.longNames ? "inner file.txt" : "INNERF~1.TXT"}));
    }
    // A shuffle is a permutation, the same for the same seed, another for another.
    std::vector<std::vector<std::string>> shuffles;
    for (const char* order : {"shuffle:1", "shuffle:1", "shuffle:2", "shuffle:3"}) {
        sim::Config c;
        c.cardDir = dir.root.string();
        c.cardOrder = order;
        Bench b(c);
        shuffles.push_back(listing("/B/"));
        std::vector<std::string> sorted = shuffles.back(), all = written;
        std::sort(sorted.begin(), sorted.end());
        std::sort(all.begin(), all.end());
        // Compared after sorting: the shuffle may move entries, but none may be lost, repeated or
        // given another tail.
        EXPECT_EQ(sorted, all) << order;
    }
    EXPECT_EQ(shuffles[0], shuffles[1]);
    // Five entries have only 120 orders, so two seeds may agree by chance. It is enough that one
    // of the two other seeds differs from seed 1.
    EXPECT_TRUE(shuffles[0] != shuffles[2] || shuffles[0] != shuffles[3]);
    sim::Config bad;
    bad.cardOrder = "shuffle:x";
    EXPECT_NE(sim::validateConfig(bad).find("unknown card order"), std::string::npos);
}

TEST(Card, ShortNamesOpenTheHostFileAndATestCanPinTheOrder) {
    WrittenCard dir;
    sim::Config c;
    c.cardDir = dir.root.string();
    // Set explicitly, so that the environment variable cannot change the order this test relies
    // on.
    c.cardOrder = "written";
    Bench b(c);
    char buf[32] = {};
    struct Case {
        const char* path;
        const char* content; // null: does not open
    } cases[] = {
        {"/B/FRONTI~1.MP3", "frontiers.mp3"}, {"/B/fronti~2.mp3", "frontier-2.mp3"}, // FAT ignores case
        {"/B/ZULU.MP3", "zulu.mp3"},          {"/B/MIX/INNERF~1.TXT", "inner"},
        {"/B/frontiers.mp3", nullptr}, // the long name is not on a card the camera reads by short names
        {"/B/MIX/inner file.txt", nullptr},
    };
    for (const Case& k : cases) {
        const int fd = open(k.path, 0, 0);
        EXPECT_EQ(fd >= 0, k.content != nullptr) << k.path;
        if (fd < 0) continue;
        std::memset(buf, 0, sizeof buf);
        // One byte less than the buffer, which was just zeroed, so the text ends in a zero for the
        // comparison below.
        EXPECT_GT(read(fd, buf, sizeof buf - 1), 0);
        EXPECT_STREQ(buf, k.content) << k.path;
        close(fd);
    }
    // A test's pinned order (host names) goes first, whatever the card order; the tails follow
    // the pinned written order.
    b.s->card().setDirectoryOrder("/B/", {"frontier-2.mp3", "MIX", "nothing"});
    // frontier-2.mp3 now comes first and so gets ~1. MIX follows, "nothing" is skipped because no
    // such entry exists, and the rest keep their written order, which leaves ~2 for frontiers.mp3.
    EXPECT_EQ(listing("/B/"), (std::vector<std::string>{"FRONTI~1.MP3", "MIX", "ZULU.MP3", "ALPHA.MP3", "FRONTI~2.MP3"}));
    EXPECT_EQ(listing("/B/../"), (std::vector<std::string>{"(none)"}));
    // listing() closes what it opened, and the refused path left no directory open.
    EXPECT_EQ(b.s->card().openDirectories(), 0u);
}

// A card folder is read from the host once: a card of 10,000 entries, 1000 of which share a
// stem, lists and opens every entry by its listed name with one read of the folder, and the
// tails of the shared stem are ~1 to ~1000, each given once.
TEST(Card, ALargeFolderIsReadOnceAndItsNamesLookedUpByName) {
    testkit::TempDir dir("card_large");
    const std::filesystem::path root = dir.path();
    constexpr int kFiles = 10000, kSharing = 1000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = i < kSharing ? "aaaaaaaa long name " + std::to_string(i) + ".txt" : "f" + std::to_string(i) + ".txt";
        std::ofstream(root / n) << n;
    }
    sim::Config c;
    c.cardDir = root.string();
    c.cardOrder = "written";
    Bench b(c);
    const std::vector<std::string> names = listing("/B/");
    ASSERT_EQ(names.size(), std::size_t(kFiles));
    std::vector<std::string> tails;
    char buf[64];
    for (const std::string& n : names) {
        const int fd = open(("/B/" + n).c_str(), 0, 0);
        ASSERT_GE(fd, 0) << n;
        const int got = read(fd, buf, sizeof buf);
        close(fd);
        ASSERT_GT(got, 0) << n;
        const std::string host(buf, std::size_t(got));
        if (host.rfind("aaaaaaaa", 0) == 0) tails.push_back(n);
        else EXPECT_EQ(n, sim::fat::shortNames({host})[0]);
    }
    EXPECT_EQ(b.s->card().folderReads(), 1u);
    std::vector<std::string> expected;
    for (int k = 1; k <= kSharing; ++k) {
        const std::string tail = "~" + std::to_string(k);
        expected.push_back(std::string("AAAAAAAA").substr(0, 8 - tail.size()) + tail + ".TXT");
    }
    std::sort(tails.begin(), tails.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tails, expected);
}

// A name once given stays with its file for the run: removing the first of four files that
// share a stem moves no other name, and a file written later gets the lowest tail free.
TEST(Card, ANameStaysWithItsFileWhenOthersComeAndGo) {
    testkit::TempDir dir("card_names");
    const std::filesystem::path root = dir.path();
    for (int i = 1; i <= 4; ++i) {
        std::ofstream(root / ("aaaaaaaa_" + std::to_string(i) + ".mp3")) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    sim::Config c;
    c.cardDir = root.string();
    c.cardOrder = "written";
    Bench b(c);
    auto contents = [](const char* path) {
        char buf[8] = {};
        const int fd = open(path, 0, 0);
        if (fd < 0) return std::string("(none)");
        const int n = read(fd, buf, sizeof buf);
        close(fd);
        return std::string(buf, std::size_t(std::max(n, 0)));
    };
    EXPECT_EQ(listing("/B/"), (std::vector<std::string>{"AAAAAA~1.MP3", "AAAAAA~2.MP3", "AAAAAA~3.MP3", "AAAAAA~4.MP3"}));
    std::filesystem::remove(root / "aaaaaaaa_1.mp3");
    EXPECT_EQ(contents("/B/AAAAAA~2.MP3"), "2");
    EXPECT_EQ(contents("/B/AAAAAA~1.MP3"), "(none)");
    EXPECT_EQ(listing("/B/"), (std::vector<std::string>{"AAAAAA~2.MP3", "AAAAAA~3.MP3", "AAAAAA~4.MP3"}));
    EXPECT_EQ(contents("/B/AAAAAA~4.MP3"), "4");
    std::ofstream(root / "aaaaaaaa_5.mp3") << 5;
    std::ofstream(root / "aaaaaaaa_6.mp3") << 6;
    EXPECT_EQ(contents("/B/AAAAAA~3.MP3"), "3");
    EXPECT_EQ(listing("/B/"), (std::vector<std::string>{"AAAAAA~2.MP3", "AAAAAA~3.MP3", "AAAAAA~4.MP3",
                                                        "AAAAAA~1.MP3", "AAAAAA~5.MP3"}));
    EXPECT_EQ(contents("/B/AAAAAA~1.MP3"), "5");
    EXPECT_EQ(contents("/B/AAAAAA~5.MP3"), "6");
}

TEST(Card, AFifoOrDeviceOnTheCardIsRefusedWithoutWaiting) {
    CardDir dir;
    // Made with the host's own call. No process ever writes to it, so an open that waited for a
    // writer would hang the test here.
    ASSERT_EQ(::mkfifo((dir.root / "card" / "PIPE.MP3").c_str(), 0644), 0);
    // The type is checked on the opened descriptor: a FIFO swapped in for a file between a
    // listing and the open is refused the same way, and the open does not wait for a writer.
    sim::Config c;
    c.cardDir = dir.card();
    Bench b(c);
    EXPECT_EQ(open("/B/PIPE.MP3", 0, 0), -1);
    EXPECT_EQ(fopen("/B/PIPE.MP3", "r"), nullptr);
    EXPECT_EQ(b.s->card().openFiles(), 0u);
    // The trace must name the reason, so the refusal cannot be taken for a missing file.
    EXPECT_FALSE(b.s->trace().lines("\"/B/PIPE.MP3\": not a file").empty());
}

TEST(Card, NthReadOfAFileFails) {
    CardDir dir;
    sim::Config c;
    c.cardDir = dir.card();
    Bench b(c);
    // Counts only reads of b.MP3: its first succeeds, its second fails, and later ones work again.
    b.s->card().failRead(2, "b.MP3");
    char buf[2];
    int a = open("/B/a.MP3", 0, 0), bb = open("/B/b.MP3", 0, 0);
    EXPECT_EQ(read(bb, buf, 2), 2);
    EXPECT_EQ(read(a, buf, 2), 2); // other files do not count
    EXPECT_EQ(read(bb, buf, 2), -1);
    // The failed read consumed nothing: the four-byte file still yields its last two bytes.
    EXPECT_EQ(read(bb, buf, 2), 2); // once
    close(a);
    close(bb);
    EXPECT_EQ(read(a, buf, 2), -1); // closed
}

// ---- camera OS -----------------------------------------------------------------------------

namespace {
// Returns the text of one product item, or "(status N)" when the low 16 bits of the result are not
// zero.
std::string item(const char* name) {
    char rec[PARM_RECORD_BYTES];
    // Filled with a non-zero byte first, so text that was not written or not terminated would show
    // up in the comparison.
    memset(rec, 0x55, sizeof rec);
    int st = PARMGetProductInfo(name, rec);
    if (st & 0xFFFF) return "(status " + std::to_string(st) + ")";
    return std::string(rec + PARM_RECORD_TEXT_OFFSET);
}
} // namespace

TEST(CameraOs, ProductInformationForEveryModel) {
    for (auto& m : sim::cameraModels()) {
        sim::Config c;
        c.camera = m.name;
        Bench b(c);
        EXPECT_EQ(item("vdid"), m.vendor);
        EXPECT_EQ(item("ptid"), m.product);
        EXPECT_EQ(item("xxxx"), "(status 1)");
    }
    sim::Config c;
    // 31 characters is the longest vendor text accepted; the 32-character one below is rejected by
    // validateConfig() before a simulator is built.
    c.vendor = std::string(31, 'V');
    c.product = "";
    {
        Bench b(c);
        EXPECT_EQ(item("vdid"), std::string(31, 'V'));
        EXPECT_EQ(item("ptid"), "");
    }
    c.vendor = std::string(32, 'V');
    EXPECT_NE(sim::validateConfig(c), "");
    sim::Config u;
    u.vendorUnreadable = true;
    Bench b(u);
    // An unreadable item gives the same status as an unknown one, so a caller cannot tell the two
    // apart by it.
    EXPECT_EQ(item("vdid"), "(status 1)");
    sim::Config bad;
    bad.camera = "dc999";
    EXPECT_NE(sim::validateConfig(bad).find("unknown camera model 'dc999'"), std::string::npos);
}

TEST(CameraOs, ButtonScript) {
    std::vector<sim::CameraEvent> ev;
    std::string err;
    ASSERT_TRUE(sim::parseButtonScript("# demo\nat 1.5 press 12\n\nat 0.25 release 9  # comment\n", &ev, &err));
    ASSERT_EQ(ev.size(), 2u);
    // Events come back sorted by time, not in script order: the line for 0.25 s stands second in
    // the script but is first here, at 0.25 * 44100 = 11025.
    EXPECT_EQ(ev[0].at, Time(11025));
    EXPECT_EQ(ev[0].state, 0);
    EXPECT_EQ(ev[0].control, 9);
    EXPECT_EQ(ev[1].at, Time(66150));
    EXPECT_EQ(ev[1].state, 1);
    // Covers a wrong number, verb, keyword, sign and count of words, and a control that does not
    // fit in 16 bits.
    for (const char* badLine : {"at x press 1", "at 1 push 1", "at 1 press", "at 1 press 70000",
                                "on 1 press 1", "at -1 press 1", "at 1 press 1 2"}) {
        std::vector<sim::CameraEvent> e;
        // A valid line goes in front, so the "2:" in the message proves that the fault is reported
        // by its line number.
        EXPECT_FALSE(sim::parseButtonScript(std::string("at 0 press 1\n") + badLine, &e, &err)) << badLine;
        EXPECT_EQ(err, "2: expected 'at SECONDS press|release ID'");
    }
}

TEST(CameraOs, EventsAreDeliveredAtTheirTimeAndHandedBack) {
    Bench b;
    b.s->os().postButton(sim::seconds(0.9), true, 12);  // seen at the next poll, 1 s
    b.s->os().postButton(sim::seconds(2), false, 12);
    static std::vector<std::string> seen;
    seen.clear();
    b.s->spawn("events", 29, [] {
        uint8_t id = 0;
        AMGetSelfAppID(&id);
        EMOpen(id, 0);
        // Bounded so that the task ends by itself: an empty poll waits 30 ticks, half a second, so
        // 200 polls take about 100 s of the 120 s run.
        for (int polls = 0; polls < 200; ++polls) {
            void* e = nullptr;
            // A non-zero value in the low 16 bits means that no event is waiting.
            if (EMGetEvent(id, &e) & 0xFFFF) {
                taskDelay(30);
                continue;
            }
            // The record is read as 16-bit words: word 0 is the kind, word 5 the state (1 for
            // press, 0 for release) and word 7 the control.
            auto* r = static_cast<uint16_t*>(e);
            seen.push_back(std::to_string(sim::current()->now()) + " kind " + std::to_string(r[0]) + " state " +
                           std::to_string(r[5]) + " id " + std::to_string(r[7]));
            if (seen.size() == 1) EMReleaseEventRecord(e); // the second is kept
        }
        return 0;
    });
    b.s->runFor(sim::seconds(120));
    // The first event, posted at 0.9 s, is seen by the poll at one second, 44100. The second is
    // posted at 2 s, just when a poll is due, and is seen without delay.
    EXPECT_EQ(seen, (std::vector<std::string>{"44100 kind 2 state 1 id 12", "88200 kind 2 state 0 id 12"}));
    EXPECT_EQ(b.s->os().eventsOutstanding(), 1u);
    auto p = b.s->problems();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], "1 event record(s) not handed back");
}

TEST(CameraOs, AMillionEventsAtOneInstantDrainInOrderWithoutALivelockVerdict) {
    Bench b;
    constexpr int kEvents = 1000000;
    // State and control both follow from the index, so the order can be checked without a stored
    // list: event 1001 is a release of control 1.
    for (int i = 0; i < kEvents; ++i) b.s->os().postButton(sim::seconds(1), (i & 1) == 0, uint16_t(i % 1000));
    static int taken, outOfOrder;
    taken = outOfOrder = 0;
    b.s->spawn("events", 29, [] {
        uint8_t id = 0;
        AMGetSelfAppID(&id);
        EMOpen(id, 0);
        while (taken < kEvents) {
            void* e = nullptr;
            if (EMGetEvent(id, &e) & 0xFFFF) {
                // Lets time pass until the events fall due. Once they have, the loop takes them
                // without waiting.
                taskDelay(1);
                continue;
            }
            const auto* r = static_cast<const uint16_t*>(e);
            if (r[7] != taken % 1000 || r[5] != ((taken & 1) == 0)) ++outOfOrder; // posted order
            ++taken;
            EMReleaseEventRecord(e);
        }
        return 0;
    });
    const auto start = std::chrono::steady_clock::now();
    const sim::RunResult r = b.s->runFor(sim::seconds(10));
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The task must end by itself. A million kernel calls without time moving must not be judged a
    // livelock.
    EXPECT_EQ(r.reason, sim::StopReason::AllTasksEnded) << r.report;
    EXPECT_EQ(taken, kEvents);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(b.s->now(), sim::seconds(1)) << "all of them at one instant";
    // Measured on the host clock, since simulated time stands still while the events are drained.
    EXPECT_LT(host, 20.0) << "host seconds for a million events (quadratic delivery took minutes)";
}

TEST(CameraOs, StartUpStatusAndPowerDown) {
    sim::Config c;
    c.camera = "dc265";
    Bench b(c);
    static Time ready;
    b.s->spawn("app", 100, [] {
        MPUInit();
        while (smMconStat == 0) taskDelay(20);
        // The status is zero at the first look and set by the next one 20 ticks later, which gives
        // the time checked below.
        ready = sim::current()->now();
        MPUSetLED(0x200);
        PMPowerDown(0);
        // Keeps the task alive, so the run can end only through the power-down and not because its
        // tasks are finished.
        for (;;) taskDelay(10);
        return 0;
    });
    auto r = b.s->runFor(sim::seconds(60));
    EXPECT_EQ(r.reason, StopReason::PowerDown);
    EXPECT_EQ(ready, sim::ticks(20));
    EXPECT_EQ(b.s->os().callTexts(), (std::vector<std::string>{"MPUInit()", "MPUSetLED(512)", "PMPowerDown(0)"}));
    EXPECT_TRUE(b.s->os().poweredDown());
}

// ---- memory as a camera gives it -------------------------------------------------------------

TEST(Memory, BlocksComeUnclearedTheHeapHasTheCamerasSizeAndLeaksAreReported) {
    EXPECT_EQ(sim::Config{}.heapLimit, sim::kDefaultHeapLimit);
    sim::Config c;
    // 1048576 bytes, small enough for a few blocks to use up.
    c.heapLimit = 1 << 20;
    Bench b(c);
    auto filled = [](const void* p, size_t n) {
        const auto* q = static_cast<const unsigned char*>(p);
        // A fresh block carries a known fill byte, so code that counts on zeroed memory shows its
        // mistake.
        return std::all_of(q, q + n, [](unsigned char x) { return x == sim::kFreshByte; });
    };
    // Large blocks too: a host's fresh pages would be zero.
    void* big = malloc(300000);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(filled(big, 300000));
    void* frame = nullptr;
    ASSERT_EQ(MMNewAlignedPtr(248832, 16, &frame), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 16, 0u);
    EXPECT_TRUE(filled(frame, 248832));
    // Both kinds count against the camera's free memory: 1 MB here.
    EXPECT_EQ(b.s->memory().inUse(), 300000u + 248832u);
    // 548832 bytes are held, and 600000 more would make 1148832, above the limit of 1048576.
    EXPECT_EQ(malloc(600000), nullptr);
    // Starts as a non-null pointer, so the check below proves that a failed request sets the
    // result to null.
    void* other = &c;
    EXPECT_EQ(MMNewAlignedPtr(600000, 16, &other), -1);
    EXPECT_EQ(other, nullptr);
    void* small = malloc(1000);
    ASSERT_NE(small, nullptr);
    // Every block still held is a problem of the run, of either kind.
    const std::vector<std::string> held = b.s->problems();
    // The two malloc blocks, big and small. The aligned block is reported in other words and
    // looked for separately below.
    EXPECT_EQ(std::count_if(held.begin(), held.end(),
                            [](const std::string& p) { return p.find("not freed") != std::string::npos; }), 2);
    EXPECT_NE(std::find(held.begin(), held.end(), "aligned block 1 of 248832 bytes not disposed"), held.end());
    free(big);
    EXPECT_EQ(MMDisposePtr(frame), 0);
    // Only the 1000-byte block is still held, so the same size that was refused before now fits.
    void* again = malloc(600000); // fits once the others went back
    EXPECT_NE(again, nullptr);
    free(again);
    free(small);
    EXPECT_TRUE(b.s->problems().empty());
    EXPECT_EQ(b.s->memory().inUse(), 0u);
    // The peak is the later moment with 601000 bytes in use, above the earlier 549832. The refused
    // requests do not count towards it.
    EXPECT_EQ(b.s->memory().peakInUse(), 600000u + 1000u);
}
