// The codec model and its two call families (see codec.h).
#include "sim/codec.h"

#include <cerrno>
#include <cstring>

#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/wav_bottom.h"

namespace sim {

// Models the codec's state and lays what it plays on one sample timeline. The C entry points at
// the end go through codecCall to Codec::call, which records each call and tracks open, mute and
// transmit set-up. The transmitter side brackets each buffer with bufferStarted and bufferEnded;
// the latter fills the gap before the buffer with silence and passes the converted samples to
// emit. The first open fixes origin_, on which all sample positions rest, and finish pads the
// timeline and completes the WAV file.
std::string CodecCall::text() const {
    return name + "(" + (arg ? std::to_string(*arg) : std::string()) + ")";
}

Codec::Codec(Kernel& k, Memory& m, CodecFamily family, const std::string& wavPath, bool keepSamples)
    : k_(k), m_(m), family_(family), keep_(keepSamples) {
    if (!wavPath.empty()) {
        wav_ = std::make_unique<host::WavFile>();
        // When creation fails, wav_ is dropped but wavError_ keeps the reason; the run goes on
        // without a WAV file.
        if (!wav_->create(wavPath, kCodecRate, &wavError_)) wav_.reset();
    }
}

// Defined here because the header only declares WavFile, and unique_ptr needs the complete type to
// delete it.
Codec::~Codec() = default;

int Codec::call(CodecFamily fam, const char* name, std::optional<int> arg) {
    CodecCall c{k_.now(), name, arg, fam != family_};
    // Recorded before any check, so refused calls appear in the log too.
    calls_.push_back(c);
    if (c.misuse) {
        k_.misuse(c.text() + ": this camera's codec has the " +
                  (family_ == CodecFamily::Snd ? "snd" : "AUD") + " call family");
        return -1;
    }
    k_.log("codec " + c.text());
    // Both prefixes have three letters, so one chain serves both families. Names that match no
    // branch, such as the volume and power calls, are only recorded and return 0.
    std::string op = name + 3; // the part after "snd" / "AUD"
    if (op == "OpenCodec") {
        // Rounded up to a whole sample: with 10 units per sample, an open at 25 gives origin 30.
        // Later opens keep the first origin, so the timeline runs on across a close.
        if (!origin_) origin_ = (k_.now() + kUnitsPerSample - 1) / kUnitsPerSample * kUnitsPerSample;
        open_ = true;
    } else if (op == "ConfigureCodec") {
        config_ = arg.value_or(0);
        if (config_ != 1) k_.log("codec: configuration " + std::to_string(config_) + " is not modelled; 11025 Hz kept");
    } else if (op == "MuteAudio") {
        // muted_ starts out true, so buffers come out as zeros until a mute call with 0.
        muted_ = arg.value_or(0) != 0;
    } else if (op == "InitCodecTransmit") {
        if (!open_) {
            // The misuse flag of the recorded call covers only the wrong family, so this call
            // still shows in callTexts(false).
            k_.misuse(c.text() + " while the codec is not open");
            return -1;
        }
        transmitSetUp_ = true;
    } else if (op == "CloseCodecTransmit") {
        // The callback comes before the flag is cleared, so transmitReady() has not yet changed on
        // this account while the buffer in flight is being ended.
        if (onTransmitClose) onTransmitClose();
        transmitSetUp_ = false;
    } else if (op == "CloseCodec") {
        // Closing the codec also closes a transmit side left set up; after a separate
        // CloseCodecTransmit the callback is not run a second time.
        if (transmitSetUp_ && onTransmitClose) onTransmitClose();
        transmitSetUp_ = false;
        open_ = false;
    }
    return 0;
}

void Codec::abandonWav() {
    if (wav_) wav_->abandon();
    wav_.reset();
}

std::string Codec::wavFailure() const {
    // A stored error from creating or finishing the file wins; otherwise the live file is asked.
    if (!wavError_.empty()) return wavError_;
    return wav_ && wav_->failed() ? wav_->error() : std::string();
}

std::vector<std::string> Codec::callTexts(bool includeMisuse) const {
    std::vector<std::string> v;
    for (auto& c : calls_)
        if (includeMisuse || !c.misuse) v.push_back(c.text());
    return v;
}

void Codec::emit(const int16_t* s, std::size_t n) {
    if (keep_) samples_.insert(samples_.end(), s, s + n);
    if (wav_) wav_->append(s, n);
    // Counted even when samples are neither kept nor written to a file, because written_ is the
    // timeline's end that silence is measured from.
    written_ += n;
}

void Codec::extendSilence(uint64_t toSample) {
    if (toSample <= written_) return;
    uint64_t n = toSample - written_;
    Segment idle;
    idle.kind = Segment::Kind::Idle;
    // Needs origin_ to be set; both callers check it first.
    idle.start = *origin_ + written_ * kUnitsPerSample;
    idle.firstSample = written_;
    idle.samples = uint32_t(n);
    idle.allZero = true;
    segments_.push_back(idle);
    static const int16_t zeros[1024] = {};
    while (n) {
        // Goes out in blocks of at most 1024: 2500 samples of silence become 1024, 1024 and 452.
        std::size_t k = n < 1024 ? std::size_t(n) : 1024;
        emit(zeros, k);
        n -= k;
    }
}

void Codec::bufferStarted(Time start, uint32_t address, const std::string& where,
                          std::vector<uint16_t> words) {
    inFlight_ = true;
    current_ = Segment();
    current_.kind = Segment::Kind::Buffer;
    current_.start = start;
    // sampleAt must not run before the first open, when there is no origin to subtract.
    current_.firstSample = origin_ ? sampleAt(start) : 0;
    current_.requested = uint32_t(words.size());
    current_.address = address;
    current_.where = where;
    if (labeller_) {
        auto l = labeller_(address);
        current_.label = l.first;
        current_.entry = l.second;
    }
    // Held until bufferEnded, since only then is it known how many of the words were sent.
    words_ = std::move(words);
}

void Codec::bufferEnded(uint32_t samplesSent, bool cutShort, bool transmitError) {
    // An end without a start, or a second end for the same buffer, changes nothing.
    if (!inFlight_) return;
    inFlight_ = false;
    if (!origin_) return; // nothing can be sent before the first open
    if (samplesSent > words_.size()) samplesSent = uint32_t(words_.size());
    current_.samples = samplesSent;
    current_.cutShort = cutShort;
    current_.transmitError = transmitError;
    // Must come before the buffer's own segment and samples are added, so that the idle span
    // precedes them in both the log and the timeline.
    extendSilence(current_.firstSample);
    std::vector<int16_t> out(samplesSent);
    bool zero = true;
    for (uint32_t i = 0; i < samplesSent; ++i) {
        // For example 0x4000, the lowest 15-bit value, becomes 0x8000 or -32768, and 0x7FFF (-1)
        // becomes 0xFFFE or -2. A set top bit is counted as a format error, then masked off.
        uint16_t w = words_[i];
        if (w & 0x8000) ++formatErrors_;
        // Widen the 15-bit two's-complement sample below the top bit to 16 bits.
        out[i] = muted_ ? int16_t(0) : int16_t(uint16_t((w & 0x7FFF) << 1));
        // Judged after muting, so a muted buffer counts as all zero, as does one of which nothing
        // was sent.
        zero &= out[i] == 0;
    }
    current_.allZero = zero;
    segments_.push_back(current_);
    emit(out.data(), out.size());
    words_.clear();
}

void Codec::finish(Time end) {
    // Only the first call sets the end of the timeline.
    if (finished_) return;
    finished_ = true;
    if (origin_ && end > *origin_) extendSilence(sampleAt(end));
    // The file's finish() comes before the wavError_ test, so it runs whenever a file exists. The
    // fallback text keeps a failure from leaving wavError_ empty.
    if (wav_ && !wav_->finish() && wavError_.empty())
        wavError_ = wav_->error().empty() ? "writing the WAV file failed" : wav_->error();
    wav_.reset();
}

} // namespace sim

// ---- the two call families ---------------------------------------------------------------

#include "platform/digita.h"

namespace {
int codecCall(sim::CodecFamily fam, const char* name, std::optional<int> arg) {
    sim::Simulator* s = sim::current();
    if (!s) return -1;
    sim::Kernel& k = s->kernel();
    k.enter();
    // call returns its result for refused calls as well, so enter is matched by leave in both
    // cases.
    int rc = s->codec().call(fam, name, arg);
    k.leave();
    return rc;
}
constexpr sim::CodecFamily S = sim::CodecFamily::Snd;
constexpr sim::CodecFamily A = sim::CodecFamily::Aud;
} // namespace

extern "C" {
int sndOpenCodec(void) { return codecCall(S, "sndOpenCodec", {}); }
int sndConfigureCodec(int config) { return codecCall(S, "sndConfigureCodec", config); }
int sndHWSetBilevelVolume(int level) { return codecCall(S, "sndHWSetBilevelVolume", level); }
int sndHWPowerCodec(int mode) { return codecCall(S, "sndHWPowerCodec", mode); }
int sndMuteAudio(int muted) { return codecCall(S, "sndMuteAudio", muted); }
int sndInitCodecTransmit(void) { return codecCall(S, "sndInitCodecTransmit", {}); }
int sndCloseCodecTransmit(void) { return codecCall(S, "sndCloseCodecTransmit", {}); }
int sndCloseCodec(void) { return codecCall(S, "sndCloseCodec", {}); }
int AUDOpenCodec(void) { return codecCall(A, "AUDOpenCodec", {}); }
int AUDConfigureCodec(int config) { return codecCall(A, "AUDConfigureCodec", config); }
int AUDHWSetBilevelVolume(int level) { return codecCall(A, "AUDHWSetBilevelVolume", level); }
int AUDPowerCodec(int mode) { return codecCall(A, "AUDPowerCodec", mode); }
int AUDMuteAudio(int muted) { return codecCall(A, "AUDMuteAudio", muted); }
int AUDInitCodecTransmit(void) { return codecCall(A, "AUDInitCodecTransmit", {}); }
int AUDCloseCodecTransmit(void) { return codecCall(A, "AUDCloseCodecTransmit", {}); }
int AUDCloseCodec(void) { return codecCall(A, "AUDCloseCodec", {}); }
}
