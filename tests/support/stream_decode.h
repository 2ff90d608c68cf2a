/* The decoder's stream driver run the way the playback task and qdec run it, for tests, fuzz
 * targets and benchmarks: readers for a file held in memory (with an optional read error) and
 * for a host file, and the decode loop (start, then one step after another to the end).
 *
 *   testkit::MemReader r{bytes.data(), bytes.size()};
 *   testkit::StreamRun run = testkit::decode_stream(testkit::mem_read, &r);
 *
 * The loop collects the PCM of every frame and stops at the end of the stream, at a read error,
 * after max_steps steps, or when on_step returns false; on_step sees every step's result with the
 * driver's state (buffer pointers included), for checks of its own. */
#ifndef TESTS_SUPPORT_STREAM_DECODE_H
#define TESTS_SUPPORT_STREAM_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/decoder/mpstream.h"

namespace testkit {

/* A file held in memory. fail_at: the read call (0-based) that fails with -1; -1 for none. */
struct MemReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int calls = 0;
    int fail_at = -1;
};
int mem_read(void* ctx, unsigned char* dst, int max); /* ctx: a MemReader */
int file_read(void* ctx, unsigned char* dst, int max); /* ctx: a FILE* */

/* The driver and its bit-stream buffer, as the playback task holds them. */
struct StreamState {
    mpstream s;
    std::vector<unsigned char> storage;
    unsigned char* base = nullptr;
    unsigned char* ptr = nullptr;
    int bytes = 0;
};

struct StreamRun {
    int start = 0;        /* mpstream_start: the first frame's length, 0 when none */
    int last = 0;         /* the last step's result */
    int frames = 0;
    int resyncs = 0;
    unsigned skipped = 0; /* bytes before the first frame */
    int out_rate = 0;
    int layer = 0;        /* the first frame's layer: 1, 2 or 3 */
    long steps = 0;
    std::vector<short> pcm;
};

struct StreamOptions {
    size_t buffer_bytes = 60000;  /* the playback task's buffer */
    unsigned char fill = 0;       /* what the buffer holds before the first read */
    size_t pcm_bytes = 4608;      /* the block one step decodes into (one frame gives 576 at most) */
    long max_steps = -1;          /* -1: no limit */
    std::function<bool(int rc, const decode_result& r, const StreamState& st)> on_step;
};

StreamRun decode_stream(mpstream_read_fn read, void* ctx, const StreamOptions& options = {});

/* The player's decode of a host file: mono PCM at the driver's output rate. False, with err
 * set, when the file cannot be opened or holds no playable frame. */
bool decode_file(const std::string& path, std::vector<int16_t>* pcm, int* rate, std::string* err);

} /* namespace testkit */

#endif
