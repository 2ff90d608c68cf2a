/* The stream driver's decode loop for tests, fuzz targets and benchmarks. */
#include "tests/support/stream_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/common/host_io.h"

namespace testkit {

int mem_read(void* ctx, unsigned char* dst, int max)
{
    MemReader* r = static_cast<MemReader*>(ctx);
    // The count starts at 0 and rises on every call, the failing one included, so fail_at = -1
    // never matches and a later call reads on from the same pos.
    if (r->calls++ == r->fail_at) {
        return -1;
    }
    if (max <= 0) {
        return 0;
    }
    // With 2 bytes left and max 4 this gives 2, and the next call gives 0, the end of the data.
    size_t n = std::min((size_t)max, r->size - r->pos);
    if (n > 0) {
        std::memcpy(dst, r->data + r->pos, n);
    }
    r->pos += n;
    return (int)n;
}

int file_read(void* ctx, unsigned char* dst, int max)
{
    return hostio::file_read(ctx, dst, max);
}

StreamRun decode_stream(mpstream_read_fn read, void* ctx, const StreamOptions& options)
{
    StreamState st;
    st.storage.assign(options.buffer_bytes, options.fill);
    // The driver is given the addresses of base, ptr and bytes, and base points into storage: st
    // must stay in place and storage keep its size until the loop ends.
    st.base = st.storage.data();
    st.ptr = st.base;
    st.bytes = 0;
    mpstream_init(&st.s, &st.base, &st.ptr, &st.bytes, (int)st.storage.size(), read, ctx);
    StreamRun run;
    run.start = mpstream_start(&st.s);
    run.skipped = st.s.skipped_bytes;
    run.out_rate = st.s.out_rate;
    run.layer = st.s.layer;
    if (run.start > 0) {
        std::vector<short> pcm(options.pcm_bytes / 2);
        while (options.max_steps < 0 || run.steps < options.max_steps) {
            decode_result r{};
            run.last = mpstream_step(&st.s, pcm.data(), &r);
            run.steps++;
            // The size is checked before the copy, so the insert stays within pcm; out_bytes
            // counts bytes, so 1152 of them add 576 samples.
            if (run.last == MPSTREAM_FRAME && r.out_bytes >= 0 && (size_t)r.out_bytes <= options.pcm_bytes) {
                run.pcm.insert(run.pcm.end(), pcm.data(), pcm.data() + r.out_bytes / 2);
            }
            // Called before the end test below, so on_step also sees the result that ends the
            // stream.
            if (options.on_step && !options.on_step(run.last, r, st)) {
                break;
            }
            // A skipped step adds no PCM but the stream goes on; any other result except a frame
            // ends it.
            if (run.last != MPSTREAM_FRAME && run.last != MPSTREAM_SKIPPED) {
                break;
            }
        }
    }
    run.frames = st.s.frames;
    run.resyncs = st.s.resyncs;
    return run;
}

// Only the start decides success: a stream that stops later still returns true with the PCM
// gathered until then. On failure *pcm and *rate are left as they were.
bool decode_file(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *err = "cannot open " + path;
        return false;
    }
    StreamRun run = decode_stream(file_read, f);
    std::fclose(f);
    if (run.start <= 0) {
        *err = "no playable frame in " + path;
        return false;
    }
    *rate = run.out_rate;
    pcm->assign(run.pcm.begin(), run.pcm.end());
    return true;
}

} /* namespace testkit */
