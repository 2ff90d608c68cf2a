// Host side of the codec: a 16-bit mono PCM WAV file written as it grows. The header and the
// samples are written little-endian byte by byte, whatever the host's order; the sizes in the
// header are filled in when the file is completed. The file is an output_bottom OutputFile: a
// regular file appears under its name only when complete; standard output ("-"), a FIFO or a
// device gets the samples as they are made, behind a header whose size says "unknown".
#ifndef SIM_WAV_BOTTOM_H
#define SIM_WAV_BOTTOM_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/output_bottom.h"

namespace sim::host {

class WavFile {
public:
    WavFile() = default;
    ~WavFile() { finish(); }
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // False with one line in *error on failure; `inputs` are files the output must not be.
    bool create(const std::string& path, uint32_t rate, std::string* error = nullptr,
                const std::vector<std::string>& inputs = {});
    void append(const int16_t* samples, std::size_t n);
    bool finish(); // completes the header; false if anything failed on the way
    void abandon(); // drops the output: a regular file is not created (or keeps its old contents)
    uint64_t samples() const { return count_; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; } // the first failure, one line

private:
    void fail(const std::string& why);
    OutputFile out_;
    FILE* f_ = nullptr;
    std::string error_;
    uint64_t count_ = 0;
    uint32_t rate_ = 0;
    bool failed_ = false;
};

// Reads a 16-bit mono PCM WAV file (tests); false when it is not one.
bool readWav(const std::string& path, uint32_t* rate, std::vector<int16_t>* samples);

} // namespace sim::host

#endif
