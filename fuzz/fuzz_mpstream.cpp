// Fuzz target: the stream driver that the playback task and qdec share, over a file held in
// memory: the first frame behind tags and garbage, the decoder's initialisation, then one step
// after another (refills, resynchronisation after refused frames) to the end of the file. The
// bit-stream buffer is the driver's smallest (so that refills happen within a short input) in a
// block of exactly that size. Some inputs get a read error at their second read, as a damaged
// card gives. Every step must make progress: a step count above the file's length is a hang.
#include "fuzz/fuzz_target.h"
#include "fuzz/mp3_seeds.h"
#include "player/decoder/mpstream.h"
#include "tests/support/stream_decode.h"

namespace {
int read_mem(void* ctx, unsigned char* dst, int max) {
    fuzz::check(max >= 0, "the driver asks for a count of 0 or more");
    return testkit::mem_read(ctx, dst, max);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testkit::MemReader file{data, size};
    file.fail_at = size % 5 == 1 ? 1 : -1; // the second read
    const int cap = MPSTREAM_MIN_BUFFER;
    testkit::StreamOptions opt;
    opt.buffer_bytes = cap;
    opt.pcm_bytes = 576;
    long steps = 0;
    opt.on_step = [&](int rc, const decode_result& r, const testkit::StreamState& st) {
        // A frame at the very end may take its padding slot (4 bytes in Layer I, 1 in the
        // others) from the cleared bytes behind the data (the playback task's refill sets a
        // negative count to 0); no more.
        fuzz::check(st.bytes >= (st.s.header.layer_code == 3 ? -4 : -1) && st.bytes <= cap,
                    "a frame lies inside the data and its padding slot");
        fuzz::check(st.ptr >= st.base && st.ptr + (st.bytes > 0 ? st.bytes : 0) <= st.base + cap,
                    "unconsumed bytes inside the buffer");
        if (rc == MPSTREAM_END || rc == MPSTREAM_ERROR) return true;
        fuzz::check(rc == MPSTREAM_FRAME || rc == MPSTREAM_SKIPPED, "a known step result");
        fuzz::check(r.out_bytes >= 0 && r.out_bytes <= 576, "PCM of one frame fits 576 bytes");
        fuzz::counter_name = "frames decoded";
        if (rc == MPSTREAM_FRAME) ++fuzz::counter;
        fuzz::check(++steps <= long(size) + 16, "every step makes progress");
        return true;
    };
    testkit::decode_stream(read_mem, &file, opt);
    return 0;
}

namespace fuzz {
const Target& target() {
    static const Target t{"fuzz_mpstream", 12000, {".bit", ".mp3", ".mp2", ".mp1"}, mp3_seeds, mp3_tokens()};
    return t;
}
} // namespace fuzz
