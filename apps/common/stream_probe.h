/* Whether a file holds a stream the player can play, found by the decoder's own stream driver
 * (the search the playback task runs at each start), and in words why not. qdec and camsim's
 * card listing share it, so both say the same of one file. Host programs only. */
#ifndef APPS_COMMON_STREAM_PROBE_H
#define APPS_COMMON_STREAM_PROBE_H

#include <cstdio>
#include <string>

namespace hostio {

/* The stream driver's reader (mpstream_read_fn) for a FILE*, keeping the first bytes it reads and
 * the count of all of them, so that a file the driver finds nothing in can be described. */
struct ProbeReader {
    FILE* file = nullptr;
    unsigned char head[64] = {};
    unsigned int head_bytes = 0;
    unsigned long long total = 0;
};
int probe_read(void* ctx, unsigned char* dst, int max);

/* Why the stream driver found no first frame in what the reader read: "an empty file", "a RIFF
 * WAVE file of PCM samples, not MPEG audio", "no MPEG audio frame header that the decoder can
 * play" (with the searched length when the search gave up before the end). */
std::string nothing_to_play(const ProbeReader& r);

/* The driver's search on a host file, on a buffer of the player's size: "" when the file has a
 * first frame the decoder accepts, otherwise why it will not play ("cannot be read: ..." on a
 * read error). */
std::string probe_file(const std::string& path);

} /* namespace hostio */

#endif
