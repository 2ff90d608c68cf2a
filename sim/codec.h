// The camera's audio codec and both of its call families (snd* on class 0 cameras, AUD* on
// class 1). Both families are exported on every camera model; a call of the family that the
// camera does not have is recorded as misuse and does nothing. Every call is recorded in order.
//
// Output: the words that the serial transmitter delivers (16 bits, top bit 0, a 15-bit two's-
// complement sample below it) are widened to 16 bits and laid on a timeline at 11025 Hz whose
// sample 0 is the first codec open; whenever nothing is being sent (codec off, paused, idle)
// the timeline holds silence, so a pause of 5 s shows as 5 s of silence. The timeline goes to
// a WAV file and, for tests, stays in memory; a segment log records every buffer and every
// idle span.
#ifndef SIM_CODEC_H
#define SIM_CODEC_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim {

namespace host {
class WavFile;
}

constexpr uint32_t kCodecRate = 11025; // the rate of configuration 1

struct CodecCall {
    Time time;
    std::string name; // "sndOpenCodec", "AUDPowerCodec", ...
    std::optional<int> arg;
    bool misuse; // of the family the camera does not have
    std::string text() const; // "AUDPowerCodec(2)"
};

struct Segment {
    enum class Kind { Buffer, Idle } kind = Kind::Buffer;
    Time start = 0;           // simulated time of the first sample
    uint64_t firstSample = 0; // index in the timeline
    uint32_t samples = 0;     // samples sent (idle: samples of silence)
    uint32_t requested = 0; // samples the descriptor asked for
    uint32_t address = 0;
    std::string where;      // the memory the buffer lies in (Memory::describe)
    std::string label;      // from the labeller, e.g. "silence" or "cache"
    int entry = -1;         // from the labeller, e.g. the cache entry
    bool cutShort = false;  // ended by the transmit close (or a transmit error) before its end
    bool transmitError = false;
    bool allZero = false;   // every sample sent was 0
};

class Codec {
public:
    Codec(Kernel& k, Memory& m, CodecFamily family, const std::string& wavPath, bool keepSamples);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    CodecFamily family() const { return family_; }
    // A call of either family; returns the call's result (0, or -1 for misuse).
    int call(CodecFamily fam, const char* name, std::optional<int> arg);

    bool isOpen() const { return open_; }
    bool transmitReady() const { return open_ && transmitSetUp_; }

    // Called by the transmitter model.
    void bufferStarted(Time start, uint32_t address, const std::string& where,
                       std::vector<uint16_t> words);
    void bufferEnded(uint32_t samplesSent, bool cutShort, bool transmitError);
    std::function<void()> onTransmitClose; // the transmitter ends its buffer in flight

    // A name for buffers in the segment log, from their address: {label, entry}.
    void setLabeller(std::function<std::pair<std::string, int>(uint32_t address)> f) { labeller_ = std::move(f); }

    // Ends the timeline at `end` (silence up to there) and completes the WAV file.
    void finish(Time end);
    const std::string& wavError() const { return wavError_; }
    // Drops the WAV output of a run that played nothing: no file is created or replaced.
    void abandonWav();
    // A write of the WAV output has failed during the run (a full disk, the reader of a pipe
    // gone); later samples are not written. The text is the failure's one line.
    std::string wavFailure() const;

    const std::vector<CodecCall>& calls() const { return calls_; }
    std::vector<std::string> callTexts(bool includeMisuse = true) const;
    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<int16_t>& samples() const { return samples_; } // timeline so far
    std::optional<Time> origin() const { return origin_; }        // time of sample 0
    uint64_t formatErrors() const { return formatErrors_; }
    uint64_t timelineSamples() const { return written_; }

private:
    void extendSilence(uint64_t toSample);
    void emit(const int16_t* s, std::size_t n);
    uint64_t sampleAt(Time t) const { return (t - *origin_) / kUnitsPerSample; }

    Kernel& k_;
    Memory& m_;
    CodecFamily family_;
    bool open_ = false, muted_ = true, transmitSetUp_ = false;
    int config_ = 0;
    std::optional<Time> origin_;
    uint64_t written_ = 0;
    bool keep_;
    std::vector<int16_t> samples_;
    std::unique_ptr<host::WavFile> wav_;
    std::string wavError_;
    std::vector<CodecCall> calls_;
    std::vector<Segment> segments_;
    uint64_t formatErrors_ = 0;
    bool finished_ = false;
    // The buffer in flight.
    bool inFlight_ = false;
    Segment current_;
    std::vector<uint16_t> words_;
    std::function<std::pair<std::string, int>(uint32_t)> labeller_;
};

} // namespace sim

#endif
