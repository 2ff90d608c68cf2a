/* The stream probe of qdec and camsim (see stream_probe.h): the decoder's stream driver run on a
 * host file up to its first frame, and a description of a file that has none. */
#include "apps/common/stream_probe.h"

#include <cerrno>
#include <cstring>

#include "player/decoder/mpstream.h"
#include "player/playback/MP3Task.h"

namespace hostio {

int probe_read(void* ctx, unsigned char* dst, int max)
{
    ProbeReader* r = static_cast<ProbeReader*>(ctx);
    size_t got = std::fread(dst, 1, (size_t)max, r->file);
    if (got == 0 && std::ferror(r->file)) {
        return -1;
    }
    for (size_t i = 0; i < got && r->head_bytes < sizeof r->head; i++) {
        r->head[r->head_bytes++] = dst[i];
    }
    r->total += got;
    return (int)got;
}

namespace {
unsigned le(const unsigned char* p, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | p[i];
    }
    return v;
}
} /* namespace */

std::string nothing_to_play(const ProbeReader& r)
{
    if (r.total == 0) {
        return "an empty file";
    }
    const unsigned char* h = r.head;
    /* A WAVE file whose first chunk is its format (as writers put it): named by its format. */
    if (r.head_bytes >= 22 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0) {
        unsigned tag = le(h + 20, 2);
        if (tag == 1) {
            return "a RIFF WAVE file of PCM samples, not MPEG audio";
        }
        if (tag != 0x50 && tag != 0x55) {
            char b[80];
            std::snprintf(b, sizeof b, "a RIFF WAVE file of format 0x%04X, not MPEG audio", tag);
            return b;
        }
    }
    std::string why = "no MPEG audio frame header that the decoder can play";
    if (r.total > (unsigned long long)MPSTREAM_SEARCH_LIMIT) {
        why += " in its first " + std::to_string(MPSTREAM_SEARCH_LIMIT >> 20) + " MiB";
    }
    return why;
}

std::string probe_file(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    ProbeReader r;
    r.file = f;
    /* The playback task's bit-stream buffer (its size decides where the search looks). */
    static unsigned char buffer[BS_BUFFER_BYTES];
    unsigned char* base = buffer;
    unsigned char* ptr = buffer;
    int bytes = 0;
    mpstream s;
    mpstream_init(&s, &base, &ptr, &bytes, (int)sizeof buffer, probe_read, &r);
    int first = mpstream_start(&s);
    int e = errno;
    std::fclose(f);
    if (first < 0) {
        return std::string("cannot be read: ") + std::strerror(e);
    }
    return first > 0 ? "" : nothing_to_play(r);
}

} /* namespace hostio */
