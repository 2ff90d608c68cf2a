/* 16-bit PCM WAV files for the tests: reading (the "fmt " and "data" chunks, others skipped),
 * writing, and the generated test signal that encoders are fed. */
#ifndef TESTS_SUPPORT_WAV_H
#define TESTS_SUPPORT_WAV_H

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; /* interleaved */
};

/* False when the file cannot be read or is no 16-bit PCM WAV file; a "data" chunk that claims
 * more bytes than the file holds gives the samples that are there. */
bool read_wav(const std::string& path, Wav* wav);
bool write_wav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

/* A test signal: tones spread over the band that the player keeps, a sweep, and channel-specific
 * parts (so a wrong channel mix or joint-stereo rebuild shows), about -6 dBFS. */
bool write_test_wav(const std::string& path, int rate, int channels, double seconds);

} /* namespace testkit */

#endif
