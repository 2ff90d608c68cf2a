// Model of the serial management controller SMC2 in transparent mode, transmit side, with its
// one transmit buffer descriptor at IMMR + 0x2D60, feeding the codec.
//
// Principle of operation. Every store to SMCMR2 with the transmitter-enable bit set, while the
// transmitter is idle and the descriptor is ready, starts the descriptor's buffer at the next
// sample edge (the status-word store alone starts nothing). The buffer's words are taken when
// it starts; it lasts length/2 samples at the codec rate; at its end the model clears the ready
// bit, sets the "transmitted" event (TX, when the descriptor asks for an interrupt) and
// recomputes the interrupt line: vector 35 is raised while SMCE2 & SMCM2 is non-zero and the
// SMC2 in-service bit of CISR is clear, and delivery sets that bit. SMCE2 and CISR are
// write-1-to-clear, also when the value written is the value just read. After a buffer ends
// and no new one is started the transmitter idles quietly. The codec's transmit close ends a
// buffer in flight at once, clears the enable and ready bits and raises no event. A buffer
// address outside known memory is a bus error: reported, and the run stops.
//
// Reported as misuse: a restart or a descriptor rewrite while a buffer is in flight, a buffer
// whose contents change while it is being sent, a start while the codec's transmit path is not
// set up, register stores of the wrong width.
// Caveat: the receive side (RX, BSY) is not modelled; a transmit error (TXE) arises only by
// fault injection, and ends the buffer half-way without a "transmitted" event.
#ifndef SIM_SMC2_H
#define SIM_SMC2_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/immr.h"
#include "sim/kernel.h"

namespace sim {

class Codec;
class Memory;

class Smc2 : public ImmrDevice {
public:
    Smc2(Kernel& k, Immr& immr, Memory& m, Codec& codec);
    ~Smc2() override;

    void store(uint32_t offset, int width, uint32_t value) override;

    bool busy() const { return busy_; }
    // Ends the buffer in flight at once, without an event (the codec's transmit close).
    void closeTransmit();
    // Fault injection: the nth buffer started from now (1 = the next) ends in a transmit error.
    void injectTransmitError(uint64_t nth) { errorAt_ = nth ? started_ + nth : 0; }
    uint64_t buffersStarted() const { return started_; }
    uint64_t buffersCompleted() const { return completed_; }
    const std::vector<std::string>& faults() const { return faults_; }

    // Register values (plain reads of the memory map).
    uint8_t events() const;
    uint8_t mask() const;
    uint32_t cisr() const;
    uint16_t mode() const;
    uint16_t bdStatus() const;

private:
    bool irqLevel() const;
    void tryStart();
    void finishBuffer(bool error);
    void report(const std::string& what);

    Kernel& k_;
    Immr& immr_;
    Memory& m_;
    Codec& codec_;
    bool busy_ = false;
    Time start_ = 0;
    uint32_t samples_ = 0, address_ = 0, bytes_ = 0;
    std::vector<uint16_t> words_;
    uint64_t endEvent_ = 0;
    uint64_t started_ = 0, completed_ = 0, errorAt_ = 0;
    bool reportedInService_ = false;
    std::vector<std::string> faults_;
};

} // namespace sim

#endif
