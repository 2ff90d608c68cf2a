// Fuzz target: the stream driver that the playback task and qdec share, over a file held in
// memory: the first frame behind tags and garbage, the decoder's initialisation, then one step
// after another (refills, resynchronisation after refused frames) to the end of the file. The
// bit-stream buffer is the driver's smallest (so that refills happen within a short input) in a
// block of exactly that size. Some inputs get a read error at their second read, as a damaged
// card gives. Every step must make progress: a step count above the file's length is a hang.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "fuzz/mp3_seeds.h"
#include "player/decoder/mpstream.h"

namespace {
struct MemFile {
    const uint8_t* data;
    size_t size, pos;
    int reads, fail_at;
};

int read_mem(void* ctx, unsigned char* dst, int max) {
    MemFile* f = static_cast<MemFile*>(ctx);
    fuzz::check(max >= 0, "the driver asks for a count of 0 or more");
    if (++f->reads == f->fail_at) return -1;
    size_t n = f->size - f->pos;
    if (n > size_t(max)) n = size_t(max);
    std::memcpy(dst, f->data + f->pos, n);
    f->pos += n;
    return int(n);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile file{data, size, 0, 0, size % 5 == 1 ? 2 : 0};
    const int cap = MPSTREAM_MIN_BUFFER;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(cap));
    unsigned char* bufptr = buffer;
    int bufbytes = 0;
    short* pcm = static_cast<short*>(std::malloc(576));
    mpstream s;
    mpstream_init(&s, &buffer, &bufptr, &bufbytes, cap, read_mem, &file);
    int n = mpstream_start(&s);
    if (n > 0) {
        long steps = 0;
        for (;;) {
            decode_result r;
            int rc = mpstream_step(&s, pcm, &r);
            // A frame at the very end may take its padding slot (4 bytes in Layer I, 1 in the
            // others) from the cleared bytes behind the data (the playback task's refill sets a
            // negative count to 0); no more.
            fuzz::check(bufbytes >= (s.header.layer_code == 3 ? -4 : -1) && bufbytes <= cap,
                        "a frame lies inside the data and its padding slot");
            fuzz::check(bufptr >= buffer && bufptr + (bufbytes > 0 ? bufbytes : 0) <= buffer + cap, "unconsumed bytes inside the buffer");
            if (rc == MPSTREAM_END || rc == MPSTREAM_ERROR) break;
            fuzz::check(rc == MPSTREAM_FRAME || rc == MPSTREAM_SKIPPED, "a known step result");
            fuzz::check(r.out_bytes >= 0 && r.out_bytes <= 576, "PCM of one frame fits 576 bytes");
            fuzz::counter_name = "frames decoded";
            if (rc == MPSTREAM_FRAME) ++fuzz::counter;
            fuzz::check(++steps <= long(size) + 16, "every step makes progress");
        }
    }
    std::free(pcm);
    std::free(buffer);
    return 0;
}

namespace fuzz {
const Target& target() {
    static const Target t{"fuzz_mpstream", 12000, {".bit", ".mp3", ".mp2", ".mp1"}, mp3_seeds, mp3_tokens()};
    return t;
}
} // namespace fuzz
