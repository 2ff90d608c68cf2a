// Host side of the codec: WAV files (see wav_bottom.h).
#include "sim/wav_bottom.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim::host {

namespace {
void le16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void le32(uint8_t* p, uint32_t v) { le16(p, v & 0xFFFF); le16(p + 2, v >> 16); }
uint32_t rd16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t rd32(const uint8_t* p) { return rd16(p) | rd16(p + 2) << 16; }

void header(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    le32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    le32(h + 16, 16);       // fmt chunk size
    le16(h + 20, 1);        // PCM
    le16(h + 22, 1);        // mono
    le32(h + 24, rate);
    le32(h + 28, rate * 2); // bytes per second
    le16(h + 32, 2);        // block align
    le16(h + 34, 16);       // bits per sample
    std::memcpy(h + 36, "data", 4);
    le32(h + 40, dataBytes);
}
} // namespace

bool WavFile::create(const std::string& path, uint32_t rate, std::string* error,
                     const std::vector<std::string>& inputs) {
    std::string e;
    if (!out_.open(path, &e, inputs)) {
        if (error) *error = e;
        error_ = e;
        return false;
    }
    f_ = out_.file();
    rate_ = rate;
    uint8_t h[44];
    // Rewindable: sizes 0 now, the true ones at the end. Otherwise 0x7FFFF000 bytes of data, the
    // streaming writers' way of saying "read to the end".
    header(h, rate, out_.seekable() ? 0 : 0x7FFFF000u);
    if (std::fwrite(h, 1, 44, f_) != 44) fail(writeErrorText(errno));
    if (out_.inPlace()) std::fflush(f_);
    if (failed_ && error) *error = error_;
    return !failed_;
}

void WavFile::fail(const std::string& why) {
    if (error_.empty()) error_ = "cannot write " + (out_.path() == "-" ? std::string("to standard output") : out_.path()) +
                                 ": " + why;
    failed_ = true;
}

void WavFile::append(const int16_t* s, std::size_t n) {
    if (!f_ || failed_) return; // after a failed write (a reader gone) nothing more is tried
    uint8_t buf[4096];
    while (n) {
        std::size_t k = n < sizeof buf / 2 ? n : sizeof buf / 2;
        for (std::size_t i = 0; i < k; ++i) le16(buf + 2 * i, uint16_t(s[i]));
        if (std::fwrite(buf, 2, k, f_) != k) {
            fail(writeErrorText(errno));
            return;
        }
        s += k;
        n -= k;
        count_ += k;
    }
    // Written in place: the reader (a player on a pipe) hears it as it is made.
    if (out_.inPlace() && std::fflush(f_) != 0) fail(writeErrorText(errno));
}

void WavFile::abandon() {
    out_.abandon();
    f_ = nullptr;
}

bool WavFile::finish() {
    if (!f_) return !failed_;
    if (failed_) {
        out_.abandon();
        f_ = nullptr;
        return false;
    }
    uint64_t bytes = count_ * 2;
    if (bytes > 0xFFFFFFFFull - 36) bytes = 0xFFFFFFFFull - 36; // beyond what RIFF can say
    if (out_.seekable()) {
        uint8_t h[44];
        header(h, rate_, uint32_t(bytes));
        if (!out_.rewind() || std::fwrite(h, 1, 44, f_) != 44) fail(writeErrorText(errno));
    }
    f_ = nullptr;
    if (failed_) {
        out_.abandon();
        return false;
    }
    std::string e;
    if (!out_.commit(&e)) {
        error_ = e;
        failed_ = true;
    }
    return !failed_;
}

bool readWav(const std::string& path, uint32_t* rate, std::vector<int16_t>* samples) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    if (all.size() < 44 || std::memcmp(all.data(), "RIFF", 4) || std::memcmp(all.data() + 8, "WAVEfmt ", 8) ||
        rd16(all.data() + 20) != 1 || rd16(all.data() + 22) != 1 || rd16(all.data() + 34) != 16 ||
        std::memcmp(all.data() + 36, "data", 4))
        return false;
    *rate = rd32(all.data() + 24);
    uint32_t bytes = rd32(all.data() + 40);
    if (bytes > all.size() - 44) return false;
    samples->resize(bytes / 2);
    for (std::size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = int16_t(uint16_t(rd16(all.data() + 44 + 2 * i)));
    return true;
}

} // namespace sim::host
