// Host side of the codec: a 16-bit mono PCM WAV file written as it grows. The header and the
// samples are written little-endian byte by byte, whatever the host's order; the sizes in the
// header are filled in when the file is completed.
#ifndef SIM_WAV_BOTTOM_H
#define SIM_WAV_BOTTOM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim::host {

class WavFile {
public:
    WavFile() = default;
    ~WavFile() { finish(); }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    bool create(const std::string& path, uint32_t rate); // false (with errno) on failure
    void append(const int16_t* samples, std::size_t n);
    bool finish(); // completes the header; false if anything failed on the way
    uint64_t samples() const { return count_; }
    bool failed() const { return failed_; }

private:
    FILE* f_ = nullptr;
    uint64_t count_ = 0;
    uint32_t rate_ = 0;
    bool failed_ = false;
};

// Reads a 16-bit mono PCM WAV file (tests); false when it is not one.
bool readWav(const std::string& path, uint32_t* rate, std::vector<int16_t>* samples);

} // namespace sim::host

#endif
