/* WAV reading and writing for the tests, and the test signal. */
#include "tests/support/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/common/host_io.h"
#include "tests/support/programs.h"

namespace testkit {

namespace {

// Moves 16-bit samples between WAV files and memory and generates a repeatable test signal. Both
// writers build the whole file in memory, header first and samples appended with put_le, then hand
// it to write_all. read_wav walks the chunks with get_le; assembling values byte by byte makes
// them independent of the host's byte order.
void put_le(std::vector<unsigned char>& out, unsigned int x, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        out.push_back((unsigned char)((x >> (8 * i)) & 0xFF));
    }
}

unsigned int get_le(const unsigned char* p, int bytes)
{
    unsigned int x = 0;
    // Starts at the highest byte, so 44 AC (hex) gives 0xAC44, which is 44100.
    for (int i = bytes - 1; i >= 0; i--) {
        x = (x << 8) | p[i];
    }
    return x;
}

std::vector<unsigned char> header(int rate, int channels, unsigned int data_bytes)
{
    return hostio::wav_header((unsigned)rate, (unsigned)channels, data_bytes);
}

bool write_all(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes buffered data, so a write error may show only here; it comes first so that
    // the file is closed even after a short write.
    return (std::fclose(f) == 0) && wrote;
}

} /* namespace */

bool read_wav(const std::string& path, Wav* wav)
{
    std::vector<unsigned char> b;
    if (!read_file(path, &b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool have_fmt = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t len = get_le(&b[at + 4], 4);
        const size_t body = at + 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && len >= 16 && body + 16 <= b.size()) {
            const unsigned tag = get_le(&b[body], 2); /* PCM, or the extensible form of it */
            if ((tag != 1 && tag != 0xFFFE) || get_le(&b[body + 14], 2) != 16) {
                return false; /* not 16-bit PCM */
            }
            wav->channels = (int)get_le(&b[body + 2], 2);
            wav->rate = (int)get_le(&b[body + 4], 4);
            have_fmt = true;
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            // The format must come before the samples; on this failure wav is left without new
            // samples.
            if (!have_fmt) {
                return false;
            }
            // Clamped to the bytes present, with an odd last byte dropped: len 1000 with 501 bytes
            // left gives 250 samples.
            const size_t n = std::min(len, b.size() - body) / 2;
            wav->samples.resize(n);
            for (size_t i = 0; i < n; i++) {
                wav->samples[i] = (int16_t)(uint16_t)get_le(&b[body + 2 * i], 2);
            }
            return true;
        }
        // Stopping here bounds the sum below, which could otherwise wrap with a 32-bit size_t.
        if (len > b.size()) {
            break;
        }
        // Chunks are padded to even length, so a len of 5 advances 6 bytes past body.
        at = body + len + (len & 1);
    }
    return false;
}

bool write_wav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples)
{
    std::vector<unsigned char> bytes = header(rate, channels, (unsigned)(samples.size() * 2));
    for (int16_t s : samples) {
        put_le(bytes, (unsigned)(uint16_t)s, 2);
    }
    return write_all(path, bytes);
}

bool write_test_wav(const std::string& path, int rate, int channels, double seconds)
{
    const unsigned int frames = (unsigned)(rate * seconds);
    std::vector<unsigned char> bytes = header(rate, channels, frames * (unsigned)channels * 2);
    const double pi = 3.14159265358979323846;
    /* Tones at fractions of the rate inside the kept band (below rate / 10), a slow sweep over
     * that band, and parts that differ between the channels. */
    const double common[] = {0.0071, 0.023, 0.047, 0.081};
    const double left_only = 0.013, right_only = 0.061;
    unsigned int seed = 12345;
    for (unsigned int i = 0; i < frames; i++) {
        double t = (double)i;
        // t / rate is in seconds: the level swings between 0.2 and 1.0 at 1.3 Hz.
        double env = 0.6 + 0.4 * std::sin(2.0 * pi * t / rate * 1.3);
        double base = 0.0;
        for (double fr : common) {
            base += 0.08 * std::sin(2.0 * pi * fr * t);
        }
        // The phase grows with t squared, so the frequency actually heard runs from 0.001 to 0.091
        // of the rate.
        double sweep_f = 0.002 + 0.09 * (t / frames);
        base += 0.08 * std::sin(2.0 * pi * sweep_f * t / 2.0 + 0.0);
        // The fixed seed and unsigned wraparound give the same noise on each run.
        seed = seed * 1103515245u + 12345u;
        double noise = 0.02 * (((seed >> 16) & 0x7FFF) / 16384.0 - 1.0);
        // The peak is at most 5 * 0.08 + 0.1 + 0.02 = 0.52 of full scale, so the clamp below
        // matters only if these amplitudes are raised.
        double l = env * (base + 0.1 * std::sin(2.0 * pi * left_only * t)) + noise;
        double r = env * (base * 0.7 + 0.1 * std::sin(2.0 * pi * right_only * t)) - noise;
        for (int ch = 0; ch < channels; ch++) {
            // The noise has opposite signs in l and r, so it cancels in the mono mix.
            double v = (channels == 1) ? 0.5 * (l + r) : (ch == 0 ? l : r);
            long s = std::lround(v * 32767.0);
            s = std::max(-32768L, std::min(32767L, s));
            put_le(bytes, (unsigned)(s & 0xFFFF), 2);
        }
    }
    return write_all(path, bytes);
}

} /* namespace testkit */
