// Host side of the codec: WAV files (see wav_bottom.h).
#include "sim/wav_bottom.h"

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

bool WavFile::create(const std::string& path, uint32_t rate) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    rate_ = rate;
    uint8_t h[44];
    header(h, rate, 0);
    if (std::fwrite(h, 1, 44, f_) != 44) failed_ = true;
    return !failed_;
}

void WavFile::append(const int16_t* s, std::size_t n) {
    if (!f_) return;
    uint8_t buf[4096];
    while (n) {
        std::size_t k = n < sizeof buf / 2 ? n : sizeof buf / 2;
        for (std::size_t i = 0; i < k; ++i) le16(buf + 2 * i, uint16_t(s[i]));
        if (std::fwrite(buf, 2, k, f_) != k) failed_ = true;
        s += k;
        n -= k;
        count_ += k;
    }
}

bool WavFile::finish() {
    if (!f_) return !failed_;
    uint64_t bytes = count_ * 2;
    if (bytes > 0xFFFFFFFFull - 36) bytes = 0xFFFFFFFFull - 36; // beyond what RIFF can say
    uint8_t h[44];
    header(h, rate_, uint32_t(bytes));
    if (std::fseek(f_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, 44, f_) != 44) failed_ = true;
    if (std::fclose(f_) != 0) failed_ = true;
    f_ = nullptr;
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
