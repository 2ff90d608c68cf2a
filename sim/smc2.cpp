// The SMC2 transmitter model (principle of operation in smc2.h).
#include "sim/smc2.h"

#include <cstdio>
#include <cstring>

#include "sim/codec.h"
#include "sim/memory.h"
#include "platform/mpc8xx.h"
// Simulates the transmit half of a serial controller. A register write reaches store(), and an
// enable with a ready descriptor goes on to tryStart(), which copies the buffer and schedules
// finishBuffer() on the kernel's clock. Register values live in the Immr and are peeked afresh, so
// the interrupt level is derived, not stored. busy_ joins the paths: a start sets it together with
// endEvent_, and either finishBuffer() or closeTransmit() clears it. The codec hears of each start
// and end, and can itself cut a buffer short through its callback.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

namespace sim {

namespace {
constexpr uint32_t kBd = IMMR_SMC2_TXBD;
constexpr uint8_t kEventBits = SMCE_TXE | SMCE_BSY | SMCE_TX | SMCE_RX;

std::string hex(uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%0*x", digits, unsigned(v));
    return b;
}
} // namespace

Smc2::Smc2(Kernel& k, Immr& immr, Memory& m, Codec& codec) : k_(k), immr_(immr), m_(m), codec_(codec) {
    immr_.attach(IMMR_CISR, 4, this);
    immr_.attach(IMMR_SMCMR2, 2, this);
    immr_.attach(IMMR_SMCE2, 1, this);
    immr_.attach(IMMR_SMCM2, 1, this);
    immr_.attach(kBd, 8, this);
    // The second callback sets the in-service bit, which makes irqLevel() false until a handler
    // writes that bit back to CISR.
    k_.addInterruptSource(IV_SMC2_TRANSMIT, [this] { return irqLevel(); },
                          [this] { immr_.poke(IMMR_CISR, 4, cisr() | CISR_SMC2); });
    codec_.onTransmitClose = [this] { closeTransmit(); };
}

// The callback captures this, so it must not outlive the model.
Smc2::~Smc2() { codec_.onTransmitClose = nullptr; }

uint8_t Smc2::events() const { return uint8_t(immr_.peek(IMMR_SMCE2, 1)); }
uint8_t Smc2::mask() const { return uint8_t(immr_.peek(IMMR_SMCM2, 1)); }
uint32_t Smc2::cisr() const { return immr_.peek(IMMR_CISR, 4); }
uint16_t Smc2::mode() const { return uint16_t(immr_.peek(IMMR_SMCMR2, 2)); }
uint16_t Smc2::bdStatus() const { return uint16_t(immr_.peek(kBd + BD_STATUS_OFFSET, 2)); }

bool Smc2::irqLevel() const {
    // The one place that decides the interrupt line.
    return (events() & mask() & kEventBits) != 0 && (cisr() & CISR_SMC2) == 0;
}

void Smc2::report(const std::string& what) {
    faults_.push_back(what);
    k_.misuse("smc2: " + what);
}

void Smc2::store(uint32_t off, int width, uint32_t value) {
    auto expect = [&](int w, const char* reg) {
        if (width != w) report(std::string(reg) + " written with a " + std::to_string(width * 8) + "-bit store");
    };
    if (off >= kBd && off < kBd + 8) {
        // The store still takes effect. The running transfer keeps the address and length it
        // copied at its start, but finishBuffer() reads the status word afresh.
        if (busy_) report("transmit descriptor rewritten while a buffer is in flight");
        immr_.poke(off, width, value);
        return;
    }
    if (off >= IMMR_CISR && off < IMMR_CISR + 4) {
        expect(4, "CISR");
        if (off != IMMR_CISR || width != 4) return;
        immr_.poke(IMMR_CISR, 4, cisr() & ~value); // write 1 to clear
        return;
    }
    if (off == IMMR_SMCE2) {
        expect(1, "SMCE2");
        immr_.poke(IMMR_SMCE2, 1, events() & ~(value & 0xFF)); // write 1 to clear
        return;
    }
    if (off == IMMR_SMCM2) {
        expect(1, "SMCM2");
        immr_.poke(IMMR_SMCM2, 1, value & 0xFF);
        return;
    }
    if (off >= IMMR_SMCMR2 && off < IMMR_SMCMR2 + 2) {
        expect(2, "SMCMR2");
        if (off != IMMR_SMCMR2 || width != 2) return;
        immr_.poke(IMMR_SMCMR2, 2, value);
        if (value & SMCMR_TEN) {
            if (busy_) report("transmitter restarted while a buffer is in flight");
            else tryStart();
        } else if (busy_) {
            k_.log("smc2: transmitter disabled during a buffer");
            closeTransmit();
        }
        return;
    }
    immr_.poke(off, width, value);
}

void Smc2::tryStart() {
    uint16_t status = bdStatus();
    if (!(status & BD_READY)) {
        k_.log("smc2: enabled, descriptor not ready");
        return;
    }
    if (!codec_.transmitReady()) {
        report("transmitter enabled while the codec's transmit path is not set up");
        return;
    }
    uint32_t len = immr_.peek(kBd + BD_LENGTH_OFFSET, 2);
    uint32_t addr = immr_.peek(kBd + BD_ADDRESS_OFFSET, 4);
    if (len & 1) report("odd transmit length " + std::to_string(len) + " (16-bit characters)");
    // A zero length skips this check and starts an empty buffer, whose end falls on its start
    // time.
    if (len && !m_.known(addr, len)) {
        std::string what = "bus error: transmit buffer " + hex(addr, 8) + " (" + std::to_string(len) +
                           " bytes) outside known memory";
        report(what);
        k_.requestStop(StopReason::Halted, what);
        return;
    }
    // An odd length loses its last byte: 7 bytes give 3 samples, while bytes_ stays 7 for the
    // later memory check.
    samples_ = len / 2;
    address_ = addr;
    bytes_ = len;
    // This copy goes to the codec and is also what finishBuffer() compares with memory to notice
    // changes.
    words_.assign(samples_, 0);
    if (samples_) std::memcpy(words_.data(), reinterpret_cast<const void*>(uintptr_t(addr)), samples_ * 2);
    // The next sample edge: the codec's sample clock ticks every 4 units.
    start_ = (k_.now() + kUnitsPerSample - 1) / kUnitsPerSample * kUnitsPerSample;
    busy_ = true;
    ++started_;
    // errorAt_ is an absolute count and 0 means none. Injecting 1 after three starts stores 4,
    // which matches here because started_ has already been incremented.
    bool error = errorAt_ && started_ == errorAt_;
    std::string where = m_.describe(addr);
    k_.log("smc2: start " + std::to_string(samples_) + " samples from " + where + " at " +
           std::to_string(start_));
    codec_.bufferStarted(start_, addr, where, words_);
    // With 4 units per sample, 5 samples starting at 12 end at 32; an injected error ends them at
    // 20, as 5 / 2 gives 2.
    Time end = start_ + Time(error ? samples_ / 2 : samples_) * kUnitsPerSample;
    endEvent_ = k_.schedule(end, [this, error] { finishBuffer(error); });
}

void Smc2::finishBuffer(bool error) {
    busy_ = false;
    endEvent_ = 0;
    // Memory may have been released during the transfer, so it is looked up again before memcmp
    // reads it.
    if (m_.known(address_, bytes_)) {
        if (samples_ && std::memcmp(words_.data(), reinterpret_cast<const void*>(uintptr_t(address_)), samples_ * 2) != 0)
            report("buffer contents changed while it was being sent");
    } else if (bytes_) {
        report("buffer freed while it was being sent");
    }
    uint16_t status = bdStatus();
    // Ready is cleared before any event is set, so the descriptor already reads as free when the
    // interrupt line can rise.
    immr_.poke(kBd + BD_STATUS_OFFSET, 2, status & ~BD_READY);
    uint32_t sent = error ? samples_ / 2 : samples_;
    codec_.bufferEnded(sent, error, error);
    if (error) {
        immr_.poke(IMMR_SMCE2, 1, events() | SMCE_TXE);
        k_.log("smc2: transmit error after " + std::to_string(sent) + " samples");
    } else {
        ++completed_;
        if (status & BD_INTERRUPT) immr_.poke(IMMR_SMCE2, 1, events() | SMCE_TX);
        k_.log("smc2: end " + std::to_string(sent) + " samples");
    }
    words_.clear();
}

void Smc2::closeTransmit() {
    if (busy_) {
        // Without the cancel, finishBuffer() would still run later and end the buffer a second
        // time.
        k_.cancel(endEvent_);
        endEvent_ = 0;
        Time now = k_.now();
        // The comparison keeps the unsigned subtraction from wrapping when the close comes before
        // the first sample edge. With a start at 12 and now at 21, 9 / 4 counts 2 whole samples.
        uint32_t sent = now > start_ ? uint32_t((now - start_) / kUnitsPerSample) : 0;
        if (sent > samples_) sent = samples_;
        busy_ = false;
        codec_.bufferEnded(sent, true, false);
        k_.log("smc2: buffer cut after " + std::to_string(sent) + " of " + std::to_string(samples_) + " samples");
        words_.clear();
    }
    // Runs for an idle transmitter too, so a descriptor made ready but not yet started is
    // withdrawn as well.
    immr_.poke(IMMR_SMCMR2, 2, mode() & ~SMCMR_TEN);
    immr_.poke(kBd + BD_STATUS_OFFSET, 2, bdStatus() & ~BD_READY);
}

} // namespace sim
